// A page in any of the Japanese encodings into code page 932: which
// encoding, its characters by iconv, then each character's code page 932
// code, or a borrowed code that carries it through the engine.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

#include "carrying.h"
#include "codec.h"
#include "codepage.h"
#include "cp932_table.h"
#include "modern/tokens.h"
#include "sniffing.h"

namespace sorvelin {
namespace {

using codec::ByteOrderMark;
using codec::Cp932Table;

constexpr char32_t kReplacement = 0xFFFD;

// The page's characters in an encoding, with the count of byte sequences
// that were not valid in it.
struct Characters {
  std::u32string text;
  std::size_t invalid = 0;
};

class Iconv {
 public:
  explicit Iconv(const char* from) : handle_(iconv_open("UTF-32LE", from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from);
    }
  }
  ~Iconv() { iconv_close(handle_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Appends the characters of `bytes`; a sequence iconv rejects becomes one
  // U+FFFD and the decoding goes on `unit` bytes further.
  void Append(std::string_view bytes, std::size_t unit, Characters& out) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::array<char, 1 << 14> buffer;
    while (in_left > 0) {
      char* put = buffer.data();
      std::size_t room = buffer.size();
      const std::size_t done = iconv(handle_, &in, &in_left, &put, &room);
      const int error = errno;
      Take(buffer.data(), put, out);
      if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
      out.text.push_back(kReplacement);
      ++out.invalid;
      if (error != EILSEQ) break;  // an incomplete sequence at the end
      const std::size_t skip = std::min(unit, in_left);
      in += skip;
      in_left -= skip;
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  static void Take(const char* begin, const char* end, Characters& out) {
    for (const char* p = begin; p + 4 <= end; p += 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(p);
      out.text.push_back(
          static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24));
    }
  }

  iconv_t handle_;
};

// EUC-JP as Windows and most Japanese sites wrote it: with the NEC and IBM
// extensions and the user-defined rows, a superset of plain EUC-JP.
constexpr const char* kEucJp = "EUC-JP-MS";

Characters DecodeWithIconv(std::string_view bytes, const char* name, std::size_t unit) {
  Characters out;
  out.text.reserve(bytes.size());
  Iconv(name).Append(bytes, unit, out);
  return out;
}

// ISO-2022-JP's escapes are read here and its two-byte runs handed to the
// EUC-JP table, which is the same JIS table with the high bits set, so the
// NEC and IBM extensions that Windows writes in ISO-2022-JP are read too.
// Accepted: ASCII, JIS X 0201 Roman and katakana (also by SO and SI), JIS X
// 0208 (1978 and 1983) and JIS X 0212.
Characters DecodeIso2022Jp(std::string_view bytes) {
  enum class Set { Ascii, Roman, Katakana, Jis0208, Jis0212 };
  Characters out;
  out.text.reserve(bytes.size());
  Iconv euc(kEucJp);
  std::string pending;  // EUC-JP bytes not yet decoded
  auto flush = [&] {
    euc.Append(pending, 1, out);
    pending.clear();
  };
  auto invalid = [&] {
    flush();
    out.text.push_back(kReplacement);
    ++out.invalid;
  };
  Set set = Set::Ascii;
  bool shifted = false;  // SO: katakana until SI
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const std::string_view rest = bytes.substr(i);
    if (byte == 0x1B) {
      struct Escape {
        std::string_view bytes;
        Set set;
      };
      static constexpr Escape kEscapes[] = {
          {"\x1B(B", Set::Ascii},    {"\x1B(J", Set::Roman},   {"\x1B(I", Set::Katakana},
          {"\x1B$@", Set::Jis0208},  {"\x1B$B", Set::Jis0208}, {"\x1B$(B", Set::Jis0208},
          {"\x1B$(D", Set::Jis0212},
      };
      const Escape* match = nullptr;
      for (const Escape& escape : kEscapes) {
        if (rest.substr(0, escape.bytes.size()) == escape.bytes) match = &escape;
      }
      if (match == nullptr) {
        invalid();
        ++i;
      } else {
        set = match->set;
        i += match->bytes.size();
      }
      continue;
    }
    if (byte == 0x0E || byte == 0x0F) {
      shifted = byte == 0x0E;
      ++i;
      continue;
    }
    if (byte >= 0x80) {
      invalid();
      ++i;
      continue;
    }
    const bool graphic = byte >= 0x21 && byte <= 0x7E;
    const Set current = shifted ? Set::Katakana : set;
    if (!graphic || current == Set::Ascii) {
      pending.push_back(static_cast<char>(byte));  // controls and spaces in any set
      ++i;
    } else if (current == Set::Roman) {
      // The yen sign and the overline sit where ASCII has "\" and "~".
      if (byte == 0x5C || byte == 0x7E) {
        flush();
        out.text.push_back(byte == 0x5C ? U'\u00A5' : U'\u203E');
      } else {
        pending.push_back(static_cast<char>(byte));
      }
      ++i;
    } else if (current == Set::Katakana) {
      if (byte <= 0x5F) {
        pending.push_back('\x8E');
        pending.push_back(static_cast<char>(byte | 0x80));
      } else {
        invalid();
      }
      ++i;
    } else {
      const auto trail = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
      if (trail < 0x21 || trail > 0x7E) {
        invalid();
        ++i;
        continue;
      }
      if (current == Set::Jis0212) pending.push_back('\x8F');
      pending.push_back(static_cast<char>(byte | 0x80));
      pending.push_back(static_cast<char>(trail | 0x80));
      i += 2;
    }
  }
  flush();
  return out;
}

// The zero bytes among the first units of a page: HTML markup is ASCII, so
// in UTF-16 one half of most units is zero, which no other encoding of a
// page has; that half tells the byte order.
struct ZeroBytes {
  std::size_t units = 0;
  std::size_t even = 0;  // zero first bytes: big-endian ASCII
  std::size_t odd = 0;   // zero second bytes: little-endian ASCII
};

ZeroBytes CountZeroBytes(std::string_view bytes) {
  ZeroBytes zeros;
  const std::size_t limit = std::min<std::size_t>(bytes.size(), 4096);
  for (std::size_t i = 0; i + 1 < limit; i += 2) {
    ++zeros.units;
    if (bytes[i] == 0) ++zeros.even;
    if (bytes[i + 1] == 0) ++zeros.odd;
  }
  return zeros;
}

bool LooksBigEndian(std::string_view bytes) {
  const ZeroBytes zeros = CountZeroBytes(bytes);
  return zeros.even > zeros.odd;
}

// UTF-16 without a byte order mark, which the detector does not find: a
// quarter of the units or more zero on one side and hardly any on the other.
bool LooksLikeUtf16(std::string_view bytes) {
  const ZeroBytes zeros = CountZeroBytes(bytes);
  const std::size_t most = std::max(zeros.even, zeros.odd);
  const std::size_t least = std::min(zeros.even, zeros.odd);
  return zeros.units >= 4 && most * 4 >= zeros.units && least * 8 <= most;
}

Characters DecodeCharacters(std::string_view bytes, InputEncoding encoding, ByteOrderMark mark) {
  switch (encoding) {
    case InputEncoding::EucJp: return DecodeWithIconv(bytes, kEucJp, 1);
    case InputEncoding::Iso2022Jp: return DecodeIso2022Jp(bytes);
    case InputEncoding::Utf16: {
      const bool big =
          mark == ByteOrderMark::Utf16Be || (mark != ByteOrderMark::Utf16Le && LooksBigEndian(bytes));
      return DecodeWithIconv(bytes, big ? "UTF-16BE" : "UTF-16LE", 2);
    }
    default: return DecodeWithIconv(bytes, "UTF-8", 1);
  }
}

void AppendCode(std::string& out, unsigned code) {
  if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

// Every character to its code page 932 code; those the code page lacks to
// a borrowed code that the page itself does not use, one per character.
void ToCp932(const std::u32string& text, DecodedPage& page) {
  const Cp932Table& table = Cp932Table::Get();
  codec::CharacterCodes codes;
  for (const char32_t character : text) {
    const unsigned code = table.FromUnicode(character);
    if (codec::IsUserDefinedArea(code)) codes.MarkUsed(code);
  }
  std::string& out = page.cp932;
  out.reserve(text.size() * 2);
  for (const char32_t character : text) {
    if (character < 0x80) {
      out.push_back(static_cast<char>(character));
      continue;
    }
    // C1 controls become DEL, which the engine removes like every control.
    if (character <= 0x9F) {
      out.push_back('\x7F');
      continue;
    }
    AppendCode(out, codes.CodeOf(character));
  }
  page.carried = std::move(codes.carried());
  page.uncarried = codes.uncarried();
}

// ISO-2022-JP text is ASCII bytes, so its escapes into the Japanese sets
// are what tells it apart from ASCII in any other encoding.
bool HasIso2022JpEscapes(std::string_view bytes) {
  for (const std::string_view escape : {"\x1B$B", "\x1B$@", "\x1B(I", "\x1B$(D"}) {
    if (bytes.find(escape) != std::string_view::npos) return true;
  }
  return false;
}

// Whether the bytes can be in the declared encoding. A declaration of a
// legacy encoding on bytes that are valid UTF-8 beyond ASCII is taken as
// wrong: Japanese text in UTF-8 often reads as code page 932 without error,
// while text in code page 932 or EUC-JP almost never is valid UTF-8.
bool BytesAgree(std::string_view bytes, InputEncoding encoding, Characters& decoded) {
  const codec::Utf8Check utf8 = codec::CheckUtf8(bytes);
  if (encoding != InputEncoding::Iso2022Jp && !utf8.beyond_ascii && HasIso2022JpEscapes(bytes)) {
    return false;
  }
  if (encoding == InputEncoding::Utf8) return utf8.valid;
  if (utf8.valid && utf8.beyond_ascii) return false;
  if (encoding == InputEncoding::Cp932 || encoding == InputEncoding::ShiftJis) {
    return codec::IsValidCp932(bytes);
  }
  decoded = DecodeCharacters(bytes, encoding, ByteOrderMark::None);
  return decoded.invalid == 0;
}

std::optional<InputEncoding> FromDetector(const std::string& name) {
  if (name == "ASCII") return InputEncoding::Cp932;  // the same bytes in code page 932
  const std::optional<InputEncoding> encoding = ParseInputEncoding(name);
  if (!encoding || *encoding == InputEncoding::Auto) return std::nullopt;
  return encoding;
}

bool IsPassThrough(InputEncoding encoding) {
  return encoding == InputEncoding::Cp932 || encoding == InputEncoding::ShiftJis;
}

struct Choice {
  InputEncoding encoding = InputEncoding::Cp932;
  std::string reason;
  std::string detail;
  ByteOrderMark mark = ByteOrderMark::None;
  std::optional<Characters> decoded;  // already decoded while checking
};

// Tries a declaration; on agreement it is the choice, otherwise the
// reason it was set aside joins the detail.
bool TryDeclaration(std::string_view bytes, const std::optional<std::string>& label, const char* source,
                    const char* reason, Choice& choice, std::string& notes) {
  if (!label) return false;
  std::optional<InputEncoding> declared = ParseInputEncoding(*label);
  const std::string quoted = "\"" + *label + "\"";
  if (!declared || *declared == InputEncoding::Auto) {
    notes += std::string("the ") + source + " says " + quoted + ", not a Japanese encoding; ";
    return false;
  }
  // A page whose declaration can be read as ASCII is not UTF-16, as browsers hold.
  if (*declared == InputEncoding::Utf16) declared = InputEncoding::Utf8;
  Characters decoded;
  if (!BytesAgree(bytes, *declared, decoded)) {
    notes += std::string("the ") + source + " says " + quoted + " but the bytes are not " +
             EncodingName(*declared) + "; ";
    return false;
  }
  choice.encoding = *declared;
  choice.reason = reason;
  choice.detail = notes + EncodingName(*declared) + ", as the " + source + " says";
  if (!decoded.text.empty() || decoded.invalid != 0) choice.decoded = std::move(decoded);
  return true;
}

Choice Choose(std::string_view bytes, InputEncoding requested, std::string_view http_charset) {
  Choice choice;
  const ByteOrderMark mark = codec::SniffByteOrderMark(bytes);
  if (requested != InputEncoding::Auto) {
    choice.encoding = requested;
    choice.reason = "requested";
    choice.detail = EncodingName(requested) + ", as requested";
    // A byte order mark of the requested encoding is dropped; for UTF-16 it
    // also gives the byte order.
    const bool utf16_mark = mark == ByteOrderMark::Utf16Le || mark == ByteOrderMark::Utf16Be;
    if ((requested == InputEncoding::Utf8 && mark == ByteOrderMark::Utf8) ||
        (requested == InputEncoding::Utf16 && utf16_mark)) {
      choice.mark = mark;
    }
    return choice;
  }
  if (mark != ByteOrderMark::None) {
    choice.encoding = mark == ByteOrderMark::Utf8 ? InputEncoding::Utf8 : InputEncoding::Utf16;
    choice.reason = "byte order mark";
    choice.detail = EncodingName(choice.encoding) + ", by its byte order mark";
    choice.mark = mark;
    return choice;
  }
  std::string notes;
  std::optional<std::string> http;
  if (!http_charset.empty()) http = std::string(http_charset);
  if (TryDeclaration(bytes, http, "HTTP header", "http charset", choice, notes)) return choice;
  if (TryDeclaration(bytes, codec::FindMetaCharset(bytes), "meta charset", "meta charset", choice, notes)) {
    return choice;
  }
  if (LooksLikeUtf16(bytes)) {
    choice.encoding = InputEncoding::Utf16;
    choice.reason = "detected";
    choice.detail = notes + "utf-16, found by the zero bytes of its markup";
    return choice;
  }
  const std::string detected = codec::DetectCharset(bytes);
  if (const std::optional<InputEncoding> encoding = FromDetector(detected)) {
    choice.encoding = *encoding;
    choice.reason = "detected";
    choice.detail = notes + EncodingName(*encoding) + ", found by uchardet";
    return choice;
  }
  if (!detected.empty()) notes += "uchardet finds " + detected + ", not a Japanese encoding; ";
  // The detector does not know the Windows rows (①, 髙) and is unsure of
  // short pages; bytes valid in only one Japanese encoding still tell.
  const codec::Utf8Check utf8 = codec::CheckUtf8(bytes);
  std::optional<InputEncoding> valid;
  if (utf8.valid && utf8.beyond_ascii) {
    valid = InputEncoding::Utf8;
  } else if (!codec::IsValidCp932(bytes)) {
    Characters decoded = DecodeCharacters(bytes, InputEncoding::EucJp, ByteOrderMark::None);
    if (decoded.invalid == 0) {
      valid = InputEncoding::EucJp;
      choice.decoded = std::move(decoded);
    }
  }
  if (valid) {
    choice.encoding = *valid;
    choice.reason = "detected";
    choice.detail = notes + EncodingName(*valid) + ", the one Japanese encoding its bytes are valid in";
    return choice;
  }
  choice.encoding = InputEncoding::Cp932;
  choice.reason = "fallback";
  choice.detail = notes + "cp932, since nothing else was found";
  return choice;
}

// Whether the modern form keeps a character: every one but the controls a
// page can not show.
bool IsShown(char32_t character) {
  if (character < 0x20) return character == '\t' || character == '\n' || character == '\r' || character == '\f';
  return character != 0x7F && (character < 0x80 || character > 0x9F);
}

// Code page 932 bytes as UTF-8, by the Windows table; a byte or pair the
// code page leaves unassigned is U+FFFD.
void Cp932ToUtf8(std::string_view bytes, DecodedText& page) {
  const Cp932Table& table = Cp932Table::Get();
  std::string& out = page.utf8;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      // A run of ASCII goes in at once.
      std::size_t end = i;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80 &&
             (bytes[end] >= 0x20 ? bytes[end] != 0x7F : IsShown(static_cast<unsigned char>(bytes[end]))))
        ++end;
      if (end == i) continue;
      out.append(bytes.substr(i, end - i));
      i = end - 1;
      continue;
    }
    unsigned code = byte;
    if (IsLeadByte(byte) && i + 1 < bytes.size() && IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
      code = byte * 256u + static_cast<unsigned char>(bytes[++i]);
    }
    char32_t character = table.ToUnicode(code);
    if (character == codec::kNoCharacter) {
      character = kReplacement;
      ++page.invalid;
    }
    if (IsShown(character)) modern::AppendUtf8(out, character);
  }
}

}  // namespace

DecodedText DecodePageText(std::string_view bytes, InputEncoding requested, std::string_view http_charset) {
  Choice choice = Choose(bytes, requested, http_charset);
  DecodedText page;
  page.encoding = choice.encoding;
  page.reason = std::move(choice.reason);
  page.detail = std::move(choice.detail);
  const std::string_view body = bytes.substr(codec::ByteOrderMarkSize(choice.mark));
  if (IsPassThrough(choice.encoding)) {
    Cp932ToUtf8(body, page);
    return page;
  }
  // Valid UTF-8 is already the text; only its controls go, C1 ones being
  // the pairs C2 80 to C2 9F.
  if (choice.encoding == InputEncoding::Utf8 && codec::CheckUtf8(body).valid) {
    page.utf8.reserve(body.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
      const auto byte = static_cast<unsigned char>(body[i]);
      const bool control = byte < 0x20 ? !IsShown(byte) : byte == 0x7F;
      const bool c1 = byte == 0xC2 && i + 1 < body.size() && static_cast<unsigned char>(body[i + 1]) <= 0x9F;
      if (!control && !c1) continue;
      page.utf8.append(body.substr(kept, i - kept));
      if (c1) ++i;
      kept = i + 1;
    }
    page.utf8.append(body.substr(kept));
    return page;
  }
  const Characters characters =
      choice.decoded ? std::move(*choice.decoded) : DecodeCharacters(body, choice.encoding, choice.mark);
  page.invalid = characters.invalid;
  page.utf8.reserve(characters.text.size() * 2);
  for (const char32_t character : characters.text) {
    if (IsShown(character)) modern::AppendUtf8(page.utf8, character);
  }
  return page;
}

DecodedPage DecodePage(std::string_view bytes, InputEncoding requested, std::string_view http_charset) {
  Choice choice = Choose(bytes, requested, http_charset);
  DecodedPage page;
  page.encoding = choice.encoding;
  page.reason = std::move(choice.reason);
  page.detail = std::move(choice.detail);
  if (IsPassThrough(choice.encoding)) {
    page.cp932.assign(bytes);
    return page;
  }
  const std::string_view body = bytes.substr(codec::ByteOrderMarkSize(choice.mark));
  const Characters characters =
      choice.decoded ? std::move(*choice.decoded) : DecodeCharacters(body, choice.encoding, choice.mark);
  page.invalid = characters.invalid;
  ToCp932(characters.text, page);
  return page;
}

}  // namespace sorvelin
