// How Unicode text shows on a fixed-width terminal: the display columns of a
// character and of a text, and the Japanese line-breaking class of a
// character, for the modern form, which lays text out by code points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "display.h"

namespace sorvelin::modern {

// The code point that starts at `at` in UTF-8 text, moving `at` past it. A
// malformed sequence gives U+FFFD for its first byte, so any bytes can be
// walked.
char32_t NextMultiByteCodePoint(std::string_view utf8, std::size_t& at);
inline char32_t NextCodePoint(std::string_view utf8, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  return NextMultiByteCodePoint(utf8, at);
}

// The columns and line-breaking class of every character, from a table of
// the Basic Multilingual Plane built once: a page's text asks for them
// character by character.
class CharacterTable {
 public:
  static const CharacterTable& Get();

  // 2 for an East Asian wide or fullwidth character, 0 for a combining
  // mark, a format character or a control, 1 for any other.
  int Columns(char32_t c) const { return c < kPlane ? entries_[c] >> 4 : ColumnsBeyondPlane(c); }
  // The class the classic form gives the same character in code page 932,
  // and a class for the few kana and brackets the code page lacks.
  LineBreakClass Class(char32_t c) const {
    return c < kPlane ? static_cast<LineBreakClass>(entries_[c] & 0x0F) : ClassBeyondPlane(c);
  }

  // The same, looked up in the rules for one character: the table's plain
  // form, for any character.
  static int ColumnsBeyondPlane(char32_t c);
  static LineBreakClass ClassBeyondPlane(char32_t c);

 private:
  static constexpr char32_t kPlane = 0x10000;
  CharacterTable();
  std::array<std::uint8_t, kPlane> entries_;  // columns << 4 | class
};

inline int CharacterColumns(char32_t character) { return CharacterTable::Get().Columns(character); }
inline LineBreakClass LineBreakClassOf(char32_t character) { return CharacterTable::Get().Class(character); }

// The display columns of UTF-8 text.
int TextColumns(std::string_view utf8);

bool MayNotBeginLine(LineBreakClass c);
bool MayNotEndLine(LineBreakClass c);
inline bool MayNotBeginLine(char32_t character) { return MayNotBeginLine(LineBreakClassOf(character)); }
inline bool MayNotEndLine(char32_t character) { return MayNotEndLine(LineBreakClassOf(character)); }

}  // namespace sorvelin::modern
