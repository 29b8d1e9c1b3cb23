// Display columns and the JIS X 4051 line-breaking classes of code page 932.
#include "display.h"

#include <algorithm>
#include <iterator>

namespace sorvelin {
namespace {

// One row of the table below: a character code, either a single byte's value or lead * 256 +
// trail, and its class. Codes without a row have the class None.
struct ClassedCode {
  unsigned code;
  LineBreakClass line_break_class;
};

// JIS X 4051's classes for line breaking, by code page 932 code, in code
// order so that a lookup is a binary search. The half-width forms (ASCII and
// half-width katakana) stand beside their full-width ones in their class.
constexpr ClassedCode kJisX4051Classes[] = {
    {0x0021, LineBreakClass::DividingPunctuation},  // !
    {0x0028, LineBreakClass::OpeningBracket},       // (
    {0x0029, LineBreakClass::ClosingBracket},       // )
    {0x002C, LineBreakClass::Comma},                // ,
    {0x002E, LineBreakClass::FullStop},             // .
    {0x003A, LineBreakClass::MiddleDot},            // :
    {0x003B, LineBreakClass::MiddleDot},            // ;
    {0x003F, LineBreakClass::DividingPunctuation},  // ?
    {0x005B, LineBreakClass::OpeningBracket},       // [
    {0x005D, LineBreakClass::ClosingBracket},       // ]
    {0x007B, LineBreakClass::OpeningBracket},       // {
    {0x007D, LineBreakClass::ClosingBracket},       // }
    {0x00A1, LineBreakClass::FullStop},             // ｡
    {0x00A2, LineBreakClass::OpeningBracket},       // ｢
    {0x00A3, LineBreakClass::ClosingBracket},       // ｣
    {0x00A4, LineBreakClass::Comma},                // ､
    {0x00A5, LineBreakClass::MiddleDot},            // ･
    {0x00A7, LineBreakClass::SmallKana},            // ｧ
    {0x00A8, LineBreakClass::SmallKana},            // ｨ
    {0x00A9, LineBreakClass::SmallKana},            // ｩ
    {0x00AA, LineBreakClass::SmallKana},            // ｪ
    {0x00AB, LineBreakClass::SmallKana},            // ｫ
    {0x00AC, LineBreakClass::SmallKana},            // ｬ
    {0x00AD, LineBreakClass::SmallKana},            // ｭ
    {0x00AE, LineBreakClass::SmallKana},            // ｮ
    {0x00AF, LineBreakClass::SmallKana},            // ｯ
    {0x00B0, LineBreakClass::ProlongedSoundMark},   // ｰ
    {0x00DE, LineBreakClass::VoicedSoundMark},      // ﾞ
    {0x00DF, LineBreakClass::VoicedSoundMark},      // ﾟ
    {0x8141, LineBreakClass::Comma},                // 、
    {0x8142, LineBreakClass::FullStop},             // 。
    {0x8143, LineBreakClass::Comma},                // ，
    {0x8144, LineBreakClass::FullStop},             // ．
    {0x8145, LineBreakClass::MiddleDot},            // ・
    {0x8146, LineBreakClass::MiddleDot},            // ：
    {0x8147, LineBreakClass::MiddleDot},            // ；
    {0x8148, LineBreakClass::DividingPunctuation},  // ？
    {0x8149, LineBreakClass::DividingPunctuation},  // ！
    {0x814A, LineBreakClass::VoicedSoundMark},      // ゛
    {0x814B, LineBreakClass::VoicedSoundMark},      // ゜
    {0x8152, LineBreakClass::IterationMark},        // ヽ
    {0x8153, LineBreakClass::IterationMark},        // ヾ
    {0x8154, LineBreakClass::IterationMark},        // ゝ
    {0x8155, LineBreakClass::IterationMark},        // ゞ
    {0x8158, LineBreakClass::IterationMark},        // 々
    {0x815B, LineBreakClass::ProlongedSoundMark},   // ー
    {0x8165, LineBreakClass::OpeningBracket},       // ‘
    {0x8166, LineBreakClass::ClosingBracket},       // ’
    {0x8167, LineBreakClass::OpeningBracket},       // “
    {0x8168, LineBreakClass::ClosingBracket},       // ”
    {0x8169, LineBreakClass::OpeningBracket},       // （
    {0x816A, LineBreakClass::ClosingBracket},       // ）
    {0x816B, LineBreakClass::OpeningBracket},       // 〔
    {0x816C, LineBreakClass::ClosingBracket},       // 〕
    {0x816D, LineBreakClass::OpeningBracket},       // ［
    {0x816E, LineBreakClass::ClosingBracket},       // ］
    {0x816F, LineBreakClass::OpeningBracket},       // ｛
    {0x8170, LineBreakClass::ClosingBracket},       // ｝
    {0x8171, LineBreakClass::OpeningBracket},       // 〈
    {0x8172, LineBreakClass::ClosingBracket},       // 〉
    {0x8173, LineBreakClass::OpeningBracket},       // 《
    {0x8174, LineBreakClass::ClosingBracket},       // 》
    {0x8175, LineBreakClass::OpeningBracket},       // 「
    {0x8176, LineBreakClass::ClosingBracket},       // 」
    {0x8177, LineBreakClass::OpeningBracket},       // 『
    {0x8178, LineBreakClass::ClosingBracket},       // 』
    {0x8179, LineBreakClass::OpeningBracket},       // 【
    {0x817A, LineBreakClass::ClosingBracket},       // 】
    {0x829F, LineBreakClass::SmallKana},            // ぁ
    {0x82A1, LineBreakClass::SmallKana},            // ぃ
    {0x82A3, LineBreakClass::SmallKana},            // ぅ
    {0x82A5, LineBreakClass::SmallKana},            // ぇ
    {0x82A7, LineBreakClass::SmallKana},            // ぉ
    {0x82C1, LineBreakClass::SmallKana},            // っ
    {0x82E1, LineBreakClass::SmallKana},            // ゃ
    {0x82E3, LineBreakClass::SmallKana},            // ゅ
    {0x82E5, LineBreakClass::SmallKana},            // ょ
    {0x82EC, LineBreakClass::SmallKana},            // ゎ
    {0x8340, LineBreakClass::SmallKana},            // ァ
    {0x8342, LineBreakClass::SmallKana},            // ィ
    {0x8344, LineBreakClass::SmallKana},            // ゥ
    {0x8346, LineBreakClass::SmallKana},            // ェ
    {0x8348, LineBreakClass::SmallKana},            // ォ
    {0x8362, LineBreakClass::SmallKana},            // ッ
    {0x8383, LineBreakClass::SmallKana},            // ャ
    {0x8385, LineBreakClass::SmallKana},            // ュ
    {0x8387, LineBreakClass::SmallKana},            // ョ
    {0x838E, LineBreakClass::SmallKana},            // ヮ
    {0x8395, LineBreakClass::SmallKana},            // ヵ
    {0x8396, LineBreakClass::SmallKana},            // ヶ
    {0x8780, LineBreakClass::OpeningBracket},       // 〝
    {0x8781, LineBreakClass::ClosingBracket},       // 〟
};

// A row put in the wrong place stops the build, since the binary search would silently miss codes.
// Two rows with the same code still pass, and the lookup would then use the first.
static_assert(std::is_sorted(std::begin(kJisX4051Classes), std::end(kJisX4051Classes),
                             [](const ClassedCode& a, const ClassedCode& b) { return a.code < b.code; }));

}  // namespace

// Single bytes, half-width katakana included, take one column. For larger codes the carrier is
// asked first, and its answer of 0 falls through to the usual two columns, as does a null carrier.
int DisplayWidth(unsigned code, const CharacterCarrier* carrier) {
  if (code <= 0xFF) return 1;
  if (carrier != nullptr) {
    if (const int width = carrier->CarriedWidth(code); width != 0) return width;
  }
  return 2;
}

// The search finds the first row whose code is not below the one asked for, which need not be a
// match. Code 0x0022, for example, lands on the row of 0x0028 and so gives None.
LineBreakClass LineBreakClassOf(unsigned code) {
  const auto found = std::lower_bound(std::begin(kJisX4051Classes), std::end(kJisX4051Classes), code,
                                      [](const ClassedCode& row, unsigned key) { return row.code < key; });
  // The end test must come first, because a code above the last row, such as 0x8782, leaves no row
  // to read.
  if (found == std::end(kJisX4051Classes) || found->code != code) return LineBreakClass::None;
  return found->line_break_class;
}

// Every class in the table except opening brackets is kept from the start of a line. So 0x8142 (。)
// gives true, while 0x8175 (「) and an ordinary kana such as 0x82A0, which has no row, give false.
bool MayNotBeginLine(unsigned code) {
  const LineBreakClass c = LineBreakClassOf(code);
  return c != LineBreakClass::None && c != LineBreakClass::OpeningBracket;
}

bool MayNotEndLine(unsigned code) { return LineBreakClassOf(code) == LineBreakClass::OpeningBracket; }

namespace {

// Only the ASCII space counts. The full-width space 0x8140 has no row in the table either, so it
// is treated as an ordinary character and is not trimmed at a break.
bool IsSpace(unsigned code) { return code == ' '; }

// Printable ASCII other than the space: the characters of a Latin word,
// a number or an address, which stay together.
bool IsWordCharacter(unsigned code) { return code >= 0x21 && code <= 0x7E; }

// Whether a line may break between glyphs[at - 1] and glyphs[at].
bool MayBreakBefore(std::span<const Glyph> glyphs, std::size_t at) {
  // `at` must be at least 1 and below the number of glyphs, since both neighbours are read.
  const unsigned before = glyphs[at - 1].code;
  const unsigned after = glyphs[at].code;
  // The order of the tests matters. A space on either side allows a break even beside a bracket or
  // full stop, and a word is held together before the classes are looked at, so "a,b" stays whole
  // although a comma has a class.
  if (IsSpace(before) || IsSpace(after)) return true;
  if (IsWordCharacter(before) && IsWordCharacter(after)) return false;
  // Reached when at least one side is not a word character, for example between kanji and a Latin
  // word, which may part unless a class forbids it.
  return !MayNotBeginLine(after) && !MayNotEndLine(before);
}

}  // namespace

// Fills each line as far as it goes, then backs up to the nearest permitted break. Pieces are
// half-open index ranges into `glyphs`, and spaces at a break belong to no piece. With 6 columns,
// "abc defgh" first takes indexes 0 to 5, backs up to 4, trims the space and gives {0, 3}, then
// {4, 9}.
std::vector<LinePiece> BreakLine(std::span<const Glyph> glyphs, int columns) {
  std::vector<LinePiece> pieces;
  const std::size_t count = glyphs.size();
  std::size_t start = 0;
  // The second condition lets an empty line through once, so it gives one empty piece {0, 0}
  // rather than none.
  while (start < count || pieces.empty()) {
    std::size_t end = start;
    int width = 0;
    while (end < count && width + glyphs[end].width <= columns) width += glyphs[end++].width;
    // A character wider than the whole line still takes a line of its own.
    if (end == start && end < count) ++end;
    // The rest fits, so it becomes the last piece as it stands, with any trailing spaces kept.
    if (end >= count) {
      pieces.push_back({start, count});
      break;
    }
    // `end` is below `count` here, so glyphs[at] can be read. With 6 columns, "あいう。" is full after
    // three kana, but 。 may not begin a line, so the break moves back one and gives あい and う。.
    std::size_t at = end;
    while (at > start && !MayBreakBefore(glyphs, at)) --at;
    // If no permitted break was found, `at` has reached `start` and the line is cut where the
    // columns ran out, even inside a word: "abcdefgh" at 6 columns gives {0, 6} and {6, 8}.
    if (at > start) end = at;
    // The break is remembered before `end` is trimmed. It is always past `start`, so the loop
    // moves on even when trimming empties the piece: three spaces and "abcdef" at 6 columns give
    // {0, 0} and then {3, 9}.
    std::size_t next = end;
    while (end > start && IsSpace(glyphs[end - 1].code)) --end;
    pieces.push_back({start, end});
    while (next < count && IsSpace(glyphs[next].code)) ++next;
    // If only spaces were left after the break, `start` is now `count` and the loop ends without
    // adding an empty last piece.
    start = next;
  }
  return pieces;
}

}  // namespace sorvelin
