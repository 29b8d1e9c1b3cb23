// The engine's code page 932 text out as code page 932 or UTF-8, with CR LF
// or LF line ends.
#include <algorithm>
#include <utility>

#include "carrying.h"
#include "codec.h"
#include "codepage.h"
#include "cp932_table.h"
#include "modern/tokens.h"

namespace sorvelin {
namespace {

constexpr std::string_view kGetaMark = "\x81\xAC";  // 〓

// The form Windows writes in code page 932 for a carried character that has
// a one-way mapping there; the yen sign and the overline are what Japanese
// fonts show at "\" and "~". Empty for every other character.
std::string_view OneWayForm(char32_t character) {
  switch (character) {
    case U'\u00A5': return "\x5C";
    case U'\u203E': return "\x7E";
    default: return {};
  }
}

void AppendCode(std::string& out, unsigned code) {
  if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

// A character code page 932 has no code for: its one-way form, else 〓,
// counted.
void AppendWithoutCode(std::string& out, char32_t character, std::size_t& substituted) {
  const std::string_view form = OneWayForm(character);
  if (form.empty()) {
    out += kGetaMark;
    ++substituted;
  } else {
    out += form;
  }
}

// Calls emit(code) for each character of the text, paired as the
// engine pairs bytes, and newline() for each CR LF when LF is asked for.
template <typename Emit>
void ForEachCharacter(std::string_view text, Newline newline, std::string& out, Emit emit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' && newline == Newline::Lf && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\n');
      ++i;
    } else if (IsLeadByte(byte) && i + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
      emit(byte * 256u + static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      emit(byte);
    }
  }
}

}  // namespace

EncodedText EncodeText(std::string_view cp932_crlf, const CarriedCharacters& carried, OutputEncoding encoding,
                       Newline newline) {
  EncodedText encoded;
  std::string& out = encoded.bytes;
  if (encoding == OutputEncoding::Cp932) {
    if (carried.empty() && newline == Newline::CrLf) {
      out.assign(cp932_crlf);
      return encoded;
    }
    out.reserve(cp932_crlf.size());
    ForEachCharacter(cp932_crlf, newline, out, [&](unsigned code) {
      const auto found = code > 0xFF ? carried.find(code) : carried.end();
      if (found == carried.end()) return AppendCode(out, code);
      AppendWithoutCode(out, found->second, encoded.substituted);
    });
    return encoded;
  }
  const codec::Cp932Table& table = codec::Cp932Table::Get();
  out.reserve(cp932_crlf.size() * 3 / 2);
  ForEachCharacter(cp932_crlf, newline, out, [&](unsigned code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
      return;
    }
    if (const auto found = carried.find(code); found != carried.end()) {
      modern::AppendUtf8(out, found->second);
      return;
    }
    const char32_t character = table.ToUnicode(code);
    if (character == codec::kNoCharacter) {
      modern::AppendUtf8(out, 0xFFFD);
      ++encoded.substituted;
    } else {
      modern::AppendUtf8(out, character);
    }
  });
  return encoded;
}

EncodedText EncodeUtf8Text(std::string text, OutputEncoding encoding, Newline newline) {
  EncodedText encoded;
  std::string& out = encoded.bytes;
  if (encoding == OutputEncoding::Utf8 && newline == Newline::Lf) {
    out = std::move(text);
    return encoded;
  }
  const std::string_view utf8 = text;
  if (encoding == OutputEncoding::Utf8) {
    out.reserve(utf8.size() + utf8.size() / 16);
    for (std::size_t at = 0; at < utf8.size();) {
      const std::size_t line_end = std::min(utf8.find('\n', at), utf8.size());
      out.append(utf8.substr(at, line_end - at));
      if (line_end == utf8.size()) break;
      out.append("\r\n");
      at = line_end + 1;
    }
    return encoded;
  }
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [character, length] = modern::CharacterAt(utf8, i);
    i += length;
    if (character < 0x80) {
      if (character == '\n' && newline == Newline::CrLf) out.push_back('\r');
      out.push_back(static_cast<char>(character));
      continue;
    }
    const unsigned code = codec::Cp932CodeOf(character);
    if (code != 0) {
      AppendCode(out, code);
      continue;
    }
    AppendWithoutCode(out, character, encoded.substituted);
  }
  return encoded;
}

}  // namespace sorvelin
