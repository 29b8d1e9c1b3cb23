// Stepping over code page 932 characters, and their codes.
#include "codepage.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace sorvelin {
namespace {

// Whether a byte can begin a character of two bytes; most text of a page is
// below this, so the walks below test it first.
constexpr bool MayLead(unsigned char byte) { return byte >= 0x81; }

// Japanese text mixes single- and double-byte characters at random, so the
// two walks below step by table rather than branch on each byte's kind.
constexpr auto kByteKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    kinds[byte] = static_cast<std::uint8_t>((IsLeadByte(static_cast<unsigned char>(byte)) ? 1 : 0) |
                                            (IsTrailByte(static_cast<unsigned char>(byte)) ? 2 : 0));
  }
  return kinds;
}();

// The bytes of the character at `at`, as CharacterBytes gives them; the byte
// after the text counts as no trail byte.
inline std::size_t StepAt(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  const unsigned next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
  return 1 + ((kByteKinds[byte] & (kByteKinds[next] >> 1)) & 1);
}

}  // namespace

std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  const std::size_t size = text.size();
  for (std::size_t at = 0; at < size; ++count) at += StepAt(text, at);
  return count;
}

std::size_t SkipCharacters(std::string_view text, std::size_t count) {
  if (count >= text.size()) return text.size();
  std::size_t at = 0;
  for (; count > 0 && at < text.size(); --count) at += StepAt(text, at);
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
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::string_view view(text, size);
  for (std::size_t at = 0; at < size;) {
    // Eight bytes without a byte that may lead are eight characters: each
    // a to z among them loses the bit 0x20 (a byte is a letter when adding
    // 0x80 - 'a' sets its high bit and adding 0x80 - 'z' - 1 does not).
    if (at + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, text + at, 8);
      if ((word & kHighs) == 0) {
        const std::uint64_t from_a = word + kOnes * (0x80 - 'a');
        const std::uint64_t past_z = word + kOnes * (0x80 - 'z' - 1);
        const std::uint64_t letters = (from_a & ~past_z) & kHighs;
        word &= ~(letters >> 2);
        std::memcpy(text + at, &word, 8);
        at += 8;
        continue;
      }
    }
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
