// How a character of code page 932 shows on a fixed-width terminal: the
// columns it takes, and where a line may break around it by the Japanese
// line-breaking rules (JIS X 4051). Codes are a single byte's value or
// lead * 256 + trail.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "settings.h"

namespace sorvelin {

// A double-byte character takes 2 columns, a single byte (ASCII and
// half-width katakana) 1; a carried character takes what the carrier says
// of the character it stands for.
int DisplayWidth(unsigned code, const CharacterCarrier* carrier);

// The classes of JIS X 4051 that restrict a line break, for the characters
// code page 932 has, full-width and half-width alike.
enum class LineBreakClass {
  None,
  OpeningBracket,       // may not end a line
  ClosingBracket,       // the rest may not begin one
  DividingPunctuation,  // ？！
  MiddleDot,            // ・：；
  FullStop,             // 。．
  Comma,                // 、，
  IterationMark,        // ヽヾゝゞ々
  ProlongedSoundMark,   // ー
  SmallKana,            // ぁァっッ...
  VoicedSoundMark,      // ゛゜ and the half-width ﾞﾟ, which belong to the kana before them
};

LineBreakClass LineBreakClassOf(unsigned code);
// The class of a Unicode character, for those code page 932 has.
LineBreakClass LineBreakClassOfCharacter(char32_t character);
// Every character that has a class, with it, in character order.
std::vector<std::pair<char32_t, LineBreakClass>> ClassedCharacters();

// No line may begin with a closing bracket, punctuation, an iteration or
// sound mark or a small kana, and none may end with an opening bracket.
bool MayNotBeginLine(unsigned code);
bool MayNotEndLine(unsigned code);

// One character of a line to break, with its display columns.
struct Glyph {
  unsigned code;
  int width;
};

// A piece of a broken line: the characters from `begin` to before `end`.
struct LinePiece {
  std::size_t begin;
  std::size_t end;
};

// Breaks a line into pieces of at most `columns` display columns (at least
// 2), each as long as the rules allow: no piece begins or ends against the
// JIS X 4051 classes, and a run of printable ASCII (a word, a number, a
// URL) is not split. Where no break is allowed within a piece's columns the
// piece is cut where it is full. An ASCII space at a break is dropped; an
// empty line gives one empty piece.
std::vector<LinePiece> BreakLine(std::span<const Glyph> glyphs, int columns);

}  // namespace sorvelin
