// Code page 932 bytes: stepping over their characters, and their character
// codes for the tests' plain reader and the codec.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine.h"

namespace sorvelin {

// A lead byte followed by a valid trail byte is one double-byte character;
// every other byte, a stray lead byte or one at the very end included, is a
// character of its own value.
constexpr bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

constexpr bool IsTrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// The bytes of the character that starts at `at` (below text.size()): 2 for
// a lead byte with a valid trail byte after it, else 1. Text is only ever
// walked forward from a character's start, since a trail byte may look like
// a lead byte or like ASCII.
constexpr std::size_t CharacterBytes(std::string_view text, std::size_t at) {
  return IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() &&
                 IsTrailByte(static_cast<unsigned char>(text[at + 1]))
             ? 2
             : 1;
}

// How many characters the bytes hold.
std::size_t CountCharacters(std::string_view text);

// The offset at which character `count` (counted from 0) starts, or
// text.size() when the text holds no more than `count` characters.
std::size_t SkipCharacters(std::string_view text, std::size_t count);

// The offset of the first character that is the single byte `c`, or npos;
// for the bytes that a trail byte may also take (0x40 and above).
std::size_t FindCharacter(std::string_view text, char c);

// Upper-cases the letters a to z that are characters of their own, not the
// trail byte of a double-byte character.
void UpperCaseAscii(char* text, std::size_t size);

// Character codes: a single byte's value, or lead * 256 + trail.
using CharacterCodes = std::u16string;
CharacterCodes DecodeCp932(std::string_view bytes);
std::string EncodeCp932(const CharacterCodes& codes);

}  // namespace sorvelin
