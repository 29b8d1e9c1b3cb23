// Display columns and line-breaking classes by Unicode code point.
#include "measure.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>


namespace sorvelin::modern {
namespace {

// Turns UTF-8 into code points and tells how many terminal columns a code point takes and which
// line-breaking class it has. The range and class tables feed two routes: the CharacterTable
// constructor spreads them over one packed byte per code point of the Basic Multilingual Plane,
// while ColumnsByTable and ClassByTable search them for one character. Both routes must agree, so
// a new rule or exception belongs in both. TextColumns joins the parts, decoding a text and adding
// up the table's columns.
struct CharacterRange {
  char32_t first;
  char32_t last;
};

// Unicode's East Asian Wide and Fullwidth characters, the codec's table.
constexpr CharacterRange kWideCharacters[] = {
#include "../../codec/east_asian_width.inc"
};

// Characters a terminal draws in no column of their own: combining marks
// (the Latin accents, the kana voiced sound marks), joiners and variation
// selectors. Controls are handled apart.
constexpr CharacterRange kZeroWidthCharacters[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0000, 0xE01EF},
};

// InRanges searches this table by halves, so a range added wholly before its predecessor stops the
// build here.
static_assert(std::is_sorted(std::begin(kZeroWidthCharacters), std::end(kZeroWidthCharacters),
                             [](const CharacterRange& a, const CharacterRange& b) { return a.last < b.first; }));

// Finds the first range that starts after the character, then tests the one before it, the only
// candidate when ranges ascend without overlap. In the zero-width table U+0345 and U+0400 both
// land on 0300-036F; the first is inside, the second lies past its end. No earlier range means no
// match.
bool InRanges(char32_t character, const CharacterRange* begin, const CharacterRange* end) {
  const auto found =
      std::upper_bound(begin, end, character, [](char32_t c, const CharacterRange& range) { return c < range.first; });
  return found != begin && character <= std::prev(found)->last;
}

struct ClassedCharacter {
  char32_t character;
  LineBreakClass line_break_class;
};

// Kana and brackets of Unicode that code page 932 lacks, so the classic
// table cannot give their class; in character order.
constexpr ClassedCharacter kClassesBeyondCodePage[] = {
    {U'\u203C', LineBreakClass::DividingPunctuation},  // ‼
    {U'\u2047', LineBreakClass::DividingPunctuation},  // ⁇
    {U'\u2048', LineBreakClass::DividingPunctuation},  // ⁈
    {U'\u2049', LineBreakClass::DividingPunctuation},  // ⁉
    {U'\u3018', LineBreakClass::OpeningBracket},       // 〘
    {U'\u3019', LineBreakClass::ClosingBracket},       // 〙
    {U'\u301A', LineBreakClass::OpeningBracket},       // 〚
    {U'\u301B', LineBreakClass::ClosingBracket},       // 〛
    {U'\u303B', LineBreakClass::IterationMark},        // 〻
    {U'\u3095', LineBreakClass::SmallKana},            // ゕ
    {U'\u3096', LineBreakClass::SmallKana},            // ゖ
    {U'\uFF5F', LineBreakClass::OpeningBracket},       // ｟
    {U'\uFF60', LineBreakClass::ClosingBracket},       // ｠
};

// The class sits right below the column count in an entry, so a class of 16 on a zero-column
// character would read back as one column.
static_assert(static_cast<int>(LineBreakClass::VoicedSoundMark) < 16, "a class takes four bits of a table entry");

// The lower_bound in ClassByTable depends on this order.
static_assert(std::is_sorted(std::begin(kClassesBeyondCodePage), std::end(kClassesBeyondCodePage),
                             [](const ClassedCharacter& a, const ClassedCharacter& b) {
                               return a.character < b.character;
                             }));

}  // namespace

// Needs `at` inside the text. Each failure path advances one byte only, so the bytes after a bad
// lead are read afresh: E3 41 gives U+FFFD and then "A".
char32_t NextMultiByteCodePoint(std::string_view utf8, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned lead = byte(at);
  int length = 0;
  char32_t character = 0;
  // C0 and C1 could only begin overlong forms, so leaving them out here spares two-byte sequences
  // the check further down.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    character = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    character = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    character = lead & 0x07;
  } else {
    ++at;
    return U'\uFFFD';
  }
  // Must come before the loop, which reads the continuation bytes without a bounds check.
  if (at + length > utf8.size()) {
    ++at;
    return U'\uFFFD';
  }
  for (int i = 1; i < length; ++i) {
    const unsigned next = byte(at + i);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return U'\uFFFD';
    }
    // For E3 81 82 the lead leaves 3, then 3 << 6 | 1 is 0xC1, and 0xC1 << 6 | 2 is U+3042.
    character = character << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode.
  if ((length == 3 && character < 0x800) || (length == 4 && (character < 0x10000 || character > 0x10FFFF)) ||
      (character >= 0xD800 && character <= 0xDFFF)) {
    ++at;
    return U'\uFFFD';
  }
  at += length;
  return character;
}

namespace {

int ColumnsByTable(char32_t character) {
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return 0;
  if (character == U'\u00AD') return 0;  // a soft hyphen shows only where a line breaks, which we never do there
  // Tested before the wide ranges, so a character in both tables takes no column.
  if (InRanges(character, std::begin(kZeroWidthCharacters), std::end(kZeroWidthCharacters))) return 0;
  return InRanges(character, std::begin(kWideCharacters), std::end(kWideCharacters)) ? 2 : 1;
}

LineBreakClass ClassByTable(char32_t character) {
  // The classic table's answer wins; the rules below are reached only when it has none.
  if (const LineBreakClass c = LineBreakClassOfCharacter(character); c != LineBreakClass::None) return c;
  // The small katakana of the Ainu extension.
  if (character >= U'\u31F0' && character <= U'\u31FF') return LineBreakClass::SmallKana;
  const auto found = std::lower_bound(std::begin(kClassesBeyondCodePage), std::end(kClassesBeyondCodePage),
                                      character,
                                      [](const ClassedCharacter& row, char32_t key) { return row.character < key; });
  if (found == std::end(kClassesBeyondCodePage) || found->character != character) return LineBreakClass::None;
  return found->line_break_class;
}

}  // namespace

// Filled range by range, not looked up character by character: a process
// that converts one page builds it for that page alone.
CharacterTable::CharacterTable() {
  std::array<std::uint8_t, kPlane> columns;
  columns.fill(1);
  const auto set_columns = [&](const CharacterRange* begin, const CharacterRange* end, std::uint8_t value) {
    // Stopping at the first range beyond the plane relies on ascending order; the inner bound cuts
    // off a range that straddles the plane's end.
    for (const CharacterRange* range = begin; range != end && range->first < kPlane; ++range) {
      for (char32_t c = range->first; c <= range->last && c < kPlane; ++c) columns[c] = value;
    }
  };
  set_columns(std::begin(kWideCharacters), std::end(kWideCharacters), 2);
  // Written after the wide ranges so that 0 replaces 2 where the tables overlap, matching the
  // order of tests in ColumnsByTable.
  set_columns(std::begin(kZeroWidthCharacters), std::end(kZeroWidthCharacters), 0);
  for (char32_t c = 0; c < 0x20; ++c) columns[c] = 0;
  for (char32_t c = 0x7F; c < 0xA0; ++c) columns[c] = 0;
  columns[0xAD] = 0;

  std::array<LineBreakClass, kPlane> classes;
  classes.fill(LineBreakClass::None);
  // Indexes without a bounds check, so every row must stay below U+10000.
  for (const ClassedCharacter& row : kClassesBeyondCodePage) classes[row.character] = row.line_break_class;
  for (char32_t c = U'\u31F0'; c <= U'\u31FF'; ++c) classes[c] = LineBreakClass::SmallKana;
  // Runs last so that the classic classes override those set above, as in ClassByTable; skipping
  // None keeps it from erasing them.
  for (const auto& [character, line_break_class] : ClassedCharacters()) {
    if (character < kPlane && line_break_class != LineBreakClass::None) classes[character] = line_break_class;
  }
  for (char32_t c = 0; c < kPlane; ++c) {
    // Two columns with class 3 pack to 0x23; Columns shifts the 2 back down and Class masks out
    // the 3.
    entries_[c] = static_cast<std::uint8_t>(columns[c] << 4 | static_cast<int>(classes[c]));
  }
}

const CharacterTable& CharacterTable::Get() {
  // Built on the first call, and initialized once even if several threads arrive together.
  static const CharacterTable table;
  return table;
}

int CharacterTable::ColumnsBeyondPlane(char32_t c) { return ColumnsByTable(c); }
LineBreakClass CharacterTable::ClassBeyondPlane(char32_t c) { return ClassByTable(c); }

int TextColumns(std::string_view utf8) {
  const CharacterTable& table = CharacterTable::Get();
  int columns = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    // Printable ASCII is one column each, so it skips decoding and lookup; controls and DEL go
    // through the table, which gives them 0.
    if (byte >= 0x20 && byte < 0x7F) {
      ++columns;
      ++at;
    } else {
      columns += table.Columns(NextCodePoint(utf8, at));
    }
  }
  return columns;
}

// Any class added to the enumeration is barred from starting a line unless it is excluded here.
bool MayNotBeginLine(LineBreakClass c) { return c != LineBreakClass::None && c != LineBreakClass::OpeningBracket; }

bool MayNotEndLine(LineBreakClass c) { return c == LineBreakClass::OpeningBracket; }

}  // namespace sorvelin::modern
