// Stepping over code page 932 characters, and their codes.
#include "codepage.h"

namespace sorvelin {
namespace {

// Whether a byte can begin a character of two bytes; most text of a page is
// below this, so the walks below test it first.
constexpr bool MayLead(unsigned char byte) { return byte >= 0x81; }

}  // namespace

std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  const std::size_t size = text.size();
  for (std::size_t at = 0; at < size; ++count) {
    at += MayLead(static_cast<unsigned char>(text[at])) ? CharacterBytes(text, at) : 1;
  }
  return count;
}

std::size_t SkipCharacters(std::string_view text, std::size_t count) {
  if (count >= text.size()) return text.size();
  std::size_t at = 0;
  for (; count > 0 && at < text.size(); --count) {
    at += MayLead(static_cast<unsigned char>(text[at])) ? CharacterBytes(text, at) : 1;
  }
  return at;
}

std::size_t FindCharacter(std::string_view text, char c) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == static_cast<unsigned char>(c)) return at;
    at += MayLead(byte) ? CharacterBytes(text, at) : 1;
  }
  return std::string_view::npos;
}

void UpperCaseAscii(char* text, std::size_t size) {
  const std::string_view view(text, size);
  for (std::size_t at = 0; at < size;) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (MayLead(byte)) {
      at += CharacterBytes(view, at);
      continue;
    }
    if (byte >= 'a' && byte <= 'z') text[at] = static_cast<char>(byte - 'a' + 'A');
    ++at;
  }
}

CharacterCodes DecodeCp932(std::string_view bytes) {
  CharacterCodes codes;
  codes.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += CharacterBytes(bytes, i)) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    codes.push_back(CharacterBytes(bytes, i) == 2
                        ? static_cast<char16_t>(lead * 256 + static_cast<unsigned char>(bytes[i + 1]))
                        : static_cast<char16_t>(lead));
  }
  return codes;
}

std::string EncodeCp932(const CharacterCodes& codes) {
  std::string bytes;
  bytes.reserve(codes.size() * 2);
  for (const char16_t code : codes) {
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
  }
  return bytes;
}

}  // namespace sorvelin
