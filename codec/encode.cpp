// The engine's code page 932 text out as code page 932 or UTF-8, with CR LF
// or LF line ends.
#include "codec.h"
#include "codepage.h"
#include "cp932_table.h"

namespace sorvelin {
namespace {

constexpr std::string_view kGetaMark = "\x81\xAC";  // 〓

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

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

// Calls emit(code, size) for each character of the text, paired as the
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
      if (found == carried.end()) {
        if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
        return;
      }
      const std::string_view form = OneWayForm(found->second);
      if (form.empty()) {
        out += kGetaMark;
        ++encoded.substituted;
      } else {
        out += form;
      }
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
      AppendUtf8(out, found->second);
      return;
    }
    const char32_t character = table.ToUnicode(code);
    if (character == codec::kNoCharacter) {
      AppendUtf8(out, 0xFFFD);
      ++encoded.substituted;
    } else {
      AppendUtf8(out, character);
    }
  });
  return encoded;
}

}  // namespace sorvelin
