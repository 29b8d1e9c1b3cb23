// Display columns and the JIS X 4051 line-breaking classes of code page 932.
#include "display.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace sorvelin {
namespace {

// One row serves both lookups: by `code` for code page 932 text and by `character` for Unicode
// text.
struct ClassedCode {
  unsigned code;
  char32_t character;  // the code's character in Unicode
  LineBreakClass line_break_class;
};

// JIS X 4051's classes for line breaking, by code page 932 code and its
// character, in code order so that a lookup is a binary search. The
// half-width forms (ASCII and half-width katakana) stand beside their
// full-width ones in their class.
constexpr ClassedCode kJisX4051Classes[] = {
    {0x0021, U'!', LineBreakClass::DividingPunctuation},
    {0x0028, U'(', LineBreakClass::OpeningBracket},
    {0x0029, U')', LineBreakClass::ClosingBracket},
    {0x002C, U',', LineBreakClass::Comma},
    {0x002E, U'.', LineBreakClass::FullStop},
    {0x003A, U':', LineBreakClass::MiddleDot},
    {0x003B, U';', LineBreakClass::MiddleDot},
    {0x003F, U'?', LineBreakClass::DividingPunctuation},
    {0x005B, U'[', LineBreakClass::OpeningBracket},
    {0x005D, U']', LineBreakClass::ClosingBracket},
    {0x007B, U'{', LineBreakClass::OpeningBracket},
    {0x007D, U'}', LineBreakClass::ClosingBracket},
    {0x00A1, U'｡', LineBreakClass::FullStop},
    {0x00A2, U'｢', LineBreakClass::OpeningBracket},
    {0x00A3, U'｣', LineBreakClass::ClosingBracket},
    {0x00A4, U'､', LineBreakClass::Comma},
    {0x00A5, U'･', LineBreakClass::MiddleDot},
    {0x00A7, U'ｧ', LineBreakClass::SmallKana},
    {0x00A8, U'ｨ', LineBreakClass::SmallKana},
    {0x00A9, U'ｩ', LineBreakClass::SmallKana},
    {0x00AA, U'ｪ', LineBreakClass::SmallKana},
    {0x00AB, U'ｫ', LineBreakClass::SmallKana},
    {0x00AC, U'ｬ', LineBreakClass::SmallKana},
    {0x00AD, U'ｭ', LineBreakClass::SmallKana},
    {0x00AE, U'ｮ', LineBreakClass::SmallKana},
    {0x00AF, U'ｯ', LineBreakClass::SmallKana},
    {0x00B0, U'ｰ', LineBreakClass::ProlongedSoundMark},
    {0x00DE, U'ﾞ', LineBreakClass::VoicedSoundMark},
    {0x00DF, U'ﾟ', LineBreakClass::VoicedSoundMark},
    {0x8141, U'、', LineBreakClass::Comma},
    {0x8142, U'。', LineBreakClass::FullStop},
    {0x8143, U'，', LineBreakClass::Comma},
    {0x8144, U'．', LineBreakClass::FullStop},
    {0x8145, U'・', LineBreakClass::MiddleDot},
    {0x8146, U'：', LineBreakClass::MiddleDot},
    {0x8147, U'；', LineBreakClass::MiddleDot},
    {0x8148, U'？', LineBreakClass::DividingPunctuation},
    {0x8149, U'！', LineBreakClass::DividingPunctuation},
    {0x814A, U'゛', LineBreakClass::VoicedSoundMark},
    {0x814B, U'゜', LineBreakClass::VoicedSoundMark},
    {0x8152, U'ヽ', LineBreakClass::IterationMark},
    {0x8153, U'ヾ', LineBreakClass::IterationMark},
    {0x8154, U'ゝ', LineBreakClass::IterationMark},
    {0x8155, U'ゞ', LineBreakClass::IterationMark},
    {0x8158, U'々', LineBreakClass::IterationMark},
    {0x815B, U'ー', LineBreakClass::ProlongedSoundMark},
    {0x8165, U'‘', LineBreakClass::OpeningBracket},
    {0x8166, U'’', LineBreakClass::ClosingBracket},
    {0x8167, U'“', LineBreakClass::OpeningBracket},
    {0x8168, U'”', LineBreakClass::ClosingBracket},
    {0x8169, U'（', LineBreakClass::OpeningBracket},
    {0x816A, U'）', LineBreakClass::ClosingBracket},
    {0x816B, U'〔', LineBreakClass::OpeningBracket},
    {0x816C, U'〕', LineBreakClass::ClosingBracket},
    {0x816D, U'［', LineBreakClass::OpeningBracket},
    {0x816E, U'］', LineBreakClass::ClosingBracket},
    {0x816F, U'｛', LineBreakClass::OpeningBracket},
    {0x8170, U'｝', LineBreakClass::ClosingBracket},
    {0x8171, U'〈', LineBreakClass::OpeningBracket},
    {0x8172, U'〉', LineBreakClass::ClosingBracket},
    {0x8173, U'《', LineBreakClass::OpeningBracket},
    {0x8174, U'》', LineBreakClass::ClosingBracket},
    {0x8175, U'「', LineBreakClass::OpeningBracket},
    {0x8176, U'」', LineBreakClass::ClosingBracket},
    {0x8177, U'『', LineBreakClass::OpeningBracket},
    {0x8178, U'』', LineBreakClass::ClosingBracket},
    {0x8179, U'【', LineBreakClass::OpeningBracket},
    {0x817A, U'】', LineBreakClass::ClosingBracket},
    {0x829F, U'ぁ', LineBreakClass::SmallKana},
    {0x82A1, U'ぃ', LineBreakClass::SmallKana},
    {0x82A3, U'ぅ', LineBreakClass::SmallKana},
    {0x82A5, U'ぇ', LineBreakClass::SmallKana},
    {0x82A7, U'ぉ', LineBreakClass::SmallKana},
    {0x82C1, U'っ', LineBreakClass::SmallKana},
    {0x82E1, U'ゃ', LineBreakClass::SmallKana},
    {0x82E3, U'ゅ', LineBreakClass::SmallKana},
    {0x82E5, U'ょ', LineBreakClass::SmallKana},
    {0x82EC, U'ゎ', LineBreakClass::SmallKana},
    {0x8340, U'ァ', LineBreakClass::SmallKana},
    {0x8342, U'ィ', LineBreakClass::SmallKana},
    {0x8344, U'ゥ', LineBreakClass::SmallKana},
    {0x8346, U'ェ', LineBreakClass::SmallKana},
    {0x8348, U'ォ', LineBreakClass::SmallKana},
    {0x8362, U'ッ', LineBreakClass::SmallKana},
    {0x8383, U'ャ', LineBreakClass::SmallKana},
    {0x8385, U'ュ', LineBreakClass::SmallKana},
    {0x8387, U'ョ', LineBreakClass::SmallKana},
    {0x838E, U'ヮ', LineBreakClass::SmallKana},
    {0x8395, U'ヵ', LineBreakClass::SmallKana},
    {0x8396, U'ヶ', LineBreakClass::SmallKana},
    {0x8780, U'〝', LineBreakClass::OpeningBracket},
    {0x8781, U'〟', LineBreakClass::ClosingBracket},
};

// A row added out of code order stops the build here, rather than making the binary search miss
// rows at run time.
static_assert(std::is_sorted(std::begin(kJisX4051Classes), std::end(kJisX4051Classes),
                             [](const ClassedCode& a, const ClassedCode& b) { return a.code < b.code; }));

// The same rows in character order, for text held as Unicode.
constexpr auto kJisX4051ClassesByCharacter = [] {
  std::array<ClassedCode, std::size(kJisX4051Classes)> rows{};
  std::copy(std::begin(kJisX4051Classes), std::end(kJisX4051Classes), rows.begin());
  // The two orders differ, so the code-ordered table can't serve both searches: the half-width
  // full stop has the low code 0x00A1 but is U+FF61, after the ideographic comma, which is 0x8141
  // but U+3001.
  std::sort(rows.begin(), rows.end(),
            [](const ClassedCode& a, const ClassedCode& b) { return a.character < b.character; });
  return rows;
}();

}  // namespace

// Single-byte codes, half-width katakana among them, take one column and are never looked up in
// the carrier.
int DisplayWidth(unsigned code, const CharacterCarrier* carrier) {
  if (code <= 0xFF) return 1;
  if (carrier != nullptr) {
    // A width of 0 from the carrier means it has none to give for this code, which then counts as
    // an ordinary double-byte character of two columns.
    if (const int width = carrier->CarriedWidth(code); width != 0) return width;
  }
  return 2;
}

// The search gives the first row whose code is not below the one asked for, which need not be a
// match: 'A' (0x41) lands on the row of '[' (0x5B) and so has no class.
LineBreakClass LineBreakClassOf(unsigned code) {
  const auto found = std::lower_bound(std::begin(kJisX4051Classes), std::end(kJisX4051Classes), code,
                                      [](const ClassedCode& row, unsigned key) { return row.code < key; });
  // The end is tested first, because a code above the last row, 0x8781, leaves no row to read.
  if (found == std::end(kJisX4051Classes) || found->code != code) return LineBreakClass::None;
  return found->line_break_class;
}

// Same search as LineBreakClassOf, but over the rows sorted by character; on the code-ordered
// table it would miss some of them.
LineBreakClass LineBreakClassOfCharacter(char32_t character) {
  const auto found = std::lower_bound(
      kJisX4051ClassesByCharacter.begin(), kJisX4051ClassesByCharacter.end(), character,
      [](const ClassedCode& row, char32_t key) { return row.character < key; });
  if (found == kJisX4051ClassesByCharacter.end() || found->character != character) return LineBreakClass::None;
  return found->line_break_class;
}

// The pairs come out in ascending character order, as the table they are copied from is sorted.
std::vector<std::pair<char32_t, LineBreakClass>> ClassedCharacters() {
  std::vector<std::pair<char32_t, LineBreakClass>> rows;
  rows.reserve(kJisX4051ClassesByCharacter.size());
  for (const ClassedCode& row : kJisX4051ClassesByCharacter) rows.emplace_back(row.character, row.line_break_class);
  return rows;
}

// Every class but the opening bracket is barred from a line's start, so a class newly added to the
// table is barred as well unless it is excepted here. Small っ (0x82C1) may not begin a line; か,
// which has no row, and 「 may.
bool MayNotBeginLine(unsigned code) {
  const LineBreakClass c = LineBreakClassOf(code);
  return c != LineBreakClass::None && c != LineBreakClass::OpeningBracket;
}

bool MayNotEndLine(unsigned code) { return LineBreakClassOf(code) == LineBreakClass::OpeningBracket; }

namespace {

// Only the single-byte space counts; the full-width space, 0x8140, is neither trimmed at a break
// nor a free place to break.
bool IsSpace(unsigned code) { return code == ' '; }

// Printable ASCII other than the space: the characters of a Latin word,
// a number or an address, which stay together.
bool IsWordCharacter(unsigned code) { return code >= 0x21 && code <= 0x7E; }

// Whether a line may break between glyphs[at - 1] and glyphs[at].
bool MayBreakBefore(std::span<const Glyph> glyphs, std::size_t at) {
  // `at` must be at least 1 and below the glyph count, as both neighbours are read; BreakLine's
  // search keeps to that.
  const unsigned before = glyphs[at - 1].code;
  const unsigned after = glyphs[at].code;
  // Tested before the classes, so a break beside a space is allowed even if the next character,
  // such as ")", may not otherwise begin a line.
  if (IsSpace(before) || IsSpace(after)) return true;
  // ASCII punctuation counts as part of a word, so "a,b" or "(a" is never parted here. The classes
  // below decide only where at least one side is not printable ASCII: no break between か and ")",
  // but one is allowed between 、 and "a".
  if (IsWordCharacter(before) && IsWordCharacter(after)) return false;
  return !MayNotBeginLine(after) && !MayNotEndLine(before);
}

}  // namespace

// Fills each line as far as it goes, then backs up to the nearest allowed break. Pieces are index
// ranges whose end is not included, and spaces at a break belong to no piece. "ab cde" at 4
// columns first takes "ab c", backs up to before "c" and drops the space, giving {0, 2} and then
// {3, 6}.
std::vector<LinePiece> BreakLine(std::span<const Glyph> glyphs, int columns) {
  std::vector<LinePiece> pieces;
  const std::size_t count = glyphs.size();
  std::size_t start = 0;
  // The second condition lets an empty line through once, so that it gives one empty piece {0, 0}
  // rather than none.
  while (start < count || pieces.empty()) {
    std::size_t end = start;
    int width = 0;
    while (end < count && width + glyphs[end].width <= columns) width += glyphs[end++].width;
    // A character wider than the whole line still takes a line of its own.
    if (end == start && end < count) ++end;
    // What is left fits, so it goes out whole with any trailing spaces; only pieces that end at a
    // break are trimmed.
    if (end >= count) {
      pieces.push_back({start, count});
      break;
    }
    // Here `end` is below the count, so the glyph after the break can be read. With あい。 at 4
    // columns, あい fits, but 。 may not begin a line, so the break moves back one and い goes down
    // with it.
    std::size_t at = end;
    while (at > start && !MayBreakBefore(glyphs, at)) --at;
    // With no allowed break in the whole stretch, the line is cut where the columns ran out:
    // "abcdef" at 4 columns gives "abcd" and "ef". Either way at least one glyph is used up, so
    // the loop always advances.
    if (at > start) end = at;
    // Remembered before the trimming below moves `end` back, so that the next line starts from the
    // break and not from the trimmed spaces.
    std::size_t next = end;
    while (end > start && IsSpace(glyphs[end - 1].code)) --end;
    pieces.push_back({start, end});
    while (next < count && IsSpace(glyphs[next].code)) ++next;
    // The spaces after the break are already skipped, so a continued line never begins with one;
    // if only spaces were left, the loop ends without adding a piece for them.
    start = next;
  }
  return pieces;
}

}  // namespace sorvelin
