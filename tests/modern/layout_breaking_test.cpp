// The modern form's measuring and breaking of text by code point: display
// columns, the line-breaking classes, a text's widths and its lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases.h"
#include "cp932_table.h"
#include "display.h"
#include "modern/breaking.h"
#include "modern/measure.h"

namespace sorvelin::modern {
namespace {

struct ColumnsCase {
  const char* name;
  std::string text;
  int columns;
};

void PrintTo(const ColumnsCase& c, std::ostream* os) { *os << c.name; }

class TextColumnsCount : public testing::TestWithParam<ColumnsCase> {};

TEST_P(TextColumnsCount, ByEastAsianWidth) { EXPECT_EQ(TextColumns(GetParam().text), GetParam().columns); }

INSTANTIATE_TEST_SUITE_P(
    Texts, TextColumnsCount,
    testing::Values(ColumnsCase{"Ascii", "abc def", 7}, ColumnsCase{"Kanji", "日本語", 6},
                    ColumnsCase{"HalfWidthKatakana", "ｱｲｳ", 3},
                    ColumnsCase{"HalfWidthSoundMarks", "ﾊﾟﾋﾞ", 4}, ColumnsCase{"FullWidthLetters", "ＡＢ", 4},
                    // Greek and Cyrillic are double-byte in code page 932 but narrow on a terminal.
                    ColumnsCase{"Cyrillic", "Русский", 7}, ColumnsCase{"Greek", "αβγ", 3},
                    ColumnsCase{"WaveDash", "〜", 2}, ColumnsCase{"IdeographicSpace", "\u3000", 2},
                    ColumnsCase{"CombiningAccent", "e\u0301", 1},
                    ColumnsCase{"CombiningVoicedSoundMark", "か\u3099", 2},
                    ColumnsCase{"ZeroWidthSpace", "a\u200Bb", 2}, ColumnsCase{"Emoji", "😀", 2},
                    ColumnsCase{"Supplementary", "𠮷", 2}, ColumnsCase{"Controls", "a\tb\x7F", 2},
                    // A malformed byte counts as the replacement character, one column.
                    ColumnsCase{"MalformedBytes", "a\xFF\xC3", 3}, ColumnsCase{"Overlong", "\xC0\xAF", 2},
                    ColumnsCase{"Surrogate", "\xED\xA0\x80", 3}, ColumnsCase{"Empty", "", 0}),
    test::CaseName());

TEST(NextCodePoint, WalksEverySequenceLength) {
  const std::string text = "a\u00E9\u3042\U0001F600";
  std::size_t at = 0;
  std::vector<char32_t> seen;
  while (at < text.size()) seen.push_back(NextCodePoint(text, at));
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', U'\u00E9', U'\u3042', U'\U0001F600'}));
}

TEST(NextCodePoint, TruncatedSequenceMovesOneByte) {
  const std::string text = "\xE3\x81";
  std::size_t at = 0;
  EXPECT_EQ(NextCodePoint(text, at), U'\uFFFD');
  EXPECT_EQ(at, 1u);
}

// Both forms must break by the same rules: every code page 932 character
// has the modern class that the classic form gives its code.
TEST(LineBreakClasses, AgreeWithTheClassicFormForEveryCode) {
  const codec::Cp932Table& table = codec::Cp932Table::Get();
  int classed = 0;
  for (unsigned code = 0x20; code <= 0xFCFC; ++code) {
    if (code > 0xFF && (code % 256 < 0x40)) continue;
    const char32_t character = table.ToUnicode(code);
    if (character == codec::kNoCharacter) continue;
    // Duplicated rows of the code page (NEC and IBM kanji) have no class.
    if (table.FromUnicode(character) != code && code > 0xFF) continue;
    EXPECT_EQ(LineBreakClassOf(character), sorvelin::LineBreakClassOf(code)) << std::hex << code;
    classed += sorvelin::LineBreakClassOf(code) != LineBreakClass::None ? 1 : 0;
  }
  EXPECT_GT(classed, 90);
}

TEST(LineBreakClasses, CoverKanaTheCodePageLacks) {
  EXPECT_EQ(LineBreakClassOf(U'ゕ'), LineBreakClass::SmallKana);
  EXPECT_EQ(LineBreakClassOf(U'ㇷ'), LineBreakClass::SmallKana);
  EXPECT_EQ(LineBreakClassOf(U'〘'), LineBreakClass::OpeningBracket);
  EXPECT_EQ(LineBreakClassOf(U'漢'), LineBreakClass::None);
}

// The table is filled range by range; its plain form looks each character
// up in the same rules.
TEST(CharacterTable, AgreesWithTheRulesForEveryCharacterOfThePlane) {
  const CharacterTable& table = CharacterTable::Get();
  int differing = 0;
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (table.Columns(c) != CharacterTable::ColumnsBeyondPlane(c) ||
        table.Class(c) != CharacterTable::ClassBeyondPlane(c)) {
      if (++differing <= 5) ADD_FAILURE() << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(differing, 0);
}

struct WidthsCase {
  const char* name;
  std::string text;
  int minimum;
  int preferred;
};

void PrintTo(const WidthsCase& c, std::ostream* os) { *os << c.name; }

class TextWidthsOf : public testing::TestWithParam<WidthsCase> {};

TEST_P(TextWidthsOf, LongestUnbreakableRunAndWholeLine) {
  const TextWidths widths = MeasureText(GetParam().text);
  EXPECT_EQ(widths.minimum, GetParam().minimum);
  EXPECT_EQ(widths.preferred, GetParam().preferred);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextWidthsOf,
    testing::Values(WidthsCase{"Words", "hello wide world", 5, 16}, WidthsCase{"Kanji", "日本語", 2, 6},
                    // 「 may not end a line and 」 may not begin one.
                    WidthsCase{"Brackets", "「日本」", 4, 8}, WidthsCase{"FullStop", "です。", 4, 6},
                    WidthsCase{"Address", "見て http://example.jp/a 下さい", 19, 31},
                    WidthsCase{"WordAgainstKanji", "日本Japan", 5, 9},
                    WidthsCase{"SpacesAtEnds", "  ab  ", 2, 2}, WidthsCase{"Empty", "", 0, 0}),
    test::CaseName());

struct BreakCase {
  const char* name;
  std::string text;
  int width;
  std::vector<std::string> lines;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BrokenText : public testing::TestWithParam<BreakCase> {};

TEST_P(BrokenText, GivesLines) {
  const std::vector<std::string_view> pieces = BreakText(GetParam().text, GetParam().width);
  EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenText,
    testing::Values(
        BreakCase{"Fits", "abc def", 10, {"abc def"}},
        BreakCase{"AtSpaces", "hello world foo", 11, {"hello world", "foo"}},
        BreakCase{"ExactlyFull", "abcde fgh", 5, {"abcde", "fgh"}},
        BreakCase{"KanjiAnywhere", "あいうえお", 6, {"あいう", "えお"}},
        BreakCase{"FullStopNotFirst", "あいう。え", 6, {"あい", "う。え"}},
        BreakCase{"CommaNotFirst", "あいう、", 6, {"あい", "う、"}},
        BreakCase{"SmallKanaNotFirst", "あいうっ", 6, {"あい", "うっ"}},
        BreakCase{"ProlongedMarkNotFirst", "あいうーえ", 6, {"あい", "うーえ"}},
        BreakCase{"OpeningBracketNotLast", "あい「うえ」", 6, {"あい", "「う", "え」"}},
        BreakCase{"AsciiBracketNotLast", "漢字(abc)", 5, {"漢字", "(abc)"}},
        BreakCase{"WordAfterKanji", "日本語English", 8, {"日本語", "English"}},
        BreakCase{"CyrillicWordsWhole", "Русский текст", 10, {"Русский", "текст"}},
        BreakCase{"HalfWidthKatakanaBreaks", "ｱｲｳｴｵ", 3, {"ｱｲｳ", "ｴｵ"}},
        BreakCase{"HalfWidthSmallKanaNotFirst", "ｱｲｯ", 2, {"ｱ", "ｲｯ"}},
        BreakCase{"HalfWidthSemiVoicedMarkNotFirst", "ｱﾊﾟﾋﾟ", 2, {"ｱ", "ﾊﾟ", "ﾋﾟ"}},
        // The mark is katakana, not a letter of the word after it.
        BreakCase{"HalfWidthSemiVoicedMarkBeforeAWord", "ﾍﾟpen", 4, {"ﾍﾟ", "pen"}},
        // A browser lets a word wider than the line overflow rather than cut it.
        BreakCase{"LongWordOverflows", "see http://example.com/abc now", 10, {"see", "http://example.com/abc", "now"}},
        BreakCase{"UnbreakableKinsokuRun", "あ」」」」い", 4, {"あ」」」」", "い"}},
        BreakCase{"NarrowerThanOneCharacter", "あい", 1, {"あ", "い"}},
        BreakCase{"CombiningMarkStaysWithItsLetter", "cafe\u0301 au lait", 5, {"cafe\u0301", "au", "lait"}},
        BreakCase{"NoWrapping", "a very long line that never breaks", 0, {"a very long line that never breaks"}},
        BreakCase{"SpacesAtEndsDropped", "  ab  cd  ", 80, {"ab  cd"}},
        BreakCase{"OnlySpaces", "   ", 80, {}},
        BreakCase{"Empty", "", 80, {}}),
    test::CaseName());

}  // namespace
}  // namespace sorvelin::modern
