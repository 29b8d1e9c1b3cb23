// How a character of code page 932 shows on a fixed-width terminal: the
// columns it takes, and where a line may break around it by the Japanese
// line-breaking rules (JIS X 4051). Codes are a single byte's value or
// lead * 256 + trail.
#pragma once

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

// No line may begin with a closing bracket, punctuation, an iteration or
// sound mark or a small kana, and none may end with an opening bracket.
bool MayNotBeginLine(unsigned code);
bool MayNotEndLine(unsigned code);

}  // namespace sorvelin
