// How characters show on a fixed-width terminal: their display columns and
// the Japanese line-breaking classes, by code page 932 code.
#include <gtest/gtest.h>

#include <string>

#include "display.h"
#include "page_run.h"

namespace sorvelin::test {
namespace {

// The code of the one character that a UTF-8 text holds.
unsigned CodeOf(const std::string& utf8) {
  // A single-byte character is its own code; a double-byte one puts the lead byte high, so あ,
  // bytes 0x82 0xA0, becomes 0x82 * 256 + 0xA0 = 0x82A0. The casts to unsigned char matter because
  // plain char may be signed: 0xB1 for ｱ would otherwise turn negative and widen to a huge
  // unsigned value.
  const std::string bytes = ToCp932(utf8);
  if (bytes.size() == 1) return static_cast<unsigned char>(bytes[0]);
  EXPECT_EQ(bytes.size(), 2u) << utf8;
  return static_cast<unsigned char>(bytes[0]) * 256u + static_cast<unsigned char>(bytes[1]);
}

// Carries two codes of the user-defined area: one for a wide character, one
// for a narrow one.
class TwoCarried : public CharacterCarrier {
 public:
  unsigned CodeOf(char32_t) override { return 0; }
  // A width of 0 means the code is not carried. The case for 0xF042 relies on this: it expects
  // DisplayWidth to fall back to the two columns of a double-byte code.
  int CarriedWidth(unsigned code) const override {
    if (code == 0xF040) return 2;  // 😀
    if (code == 0xF041) return 1;  // é
    return 0;
  }
};

struct WidthCase {
  const char* name;
  unsigned code;
  int width;
};

// GoogleTest finds this overload by argument lookup and prints the case name on failure, instead
// of dumping the bytes of the struct.
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class DisplayWidths : public testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidths, CountColumns) {
  TwoCarried carrier;
  EXPECT_EQ(DisplayWidth(GetParam().code, &carrier), GetParam().width);
}

// The user-defined codes come in three states: carried wide, carried narrow and not carried. Just
// the narrow one, 0xF041, gives a double-byte code a width of 1, which shows that the carrier's
// answer overrides the default.
INSTANTIATE_TEST_SUITE_P(Codes, DisplayWidths,
                         testing::Values(WidthCase{"Ascii", 'A', 1}, WidthCase{"Space", ' ', 1},
                                         WidthCase{"HalfWidthKatakana", 0xB1, 1},  // ｱ
                                         WidthCase{"Hiragana", 0x82A0, 2},         // あ
                                         WidthCase{"Kanji", 0x8ABF, 2},            // 漢
                                         WidthCase{"FullWidthSpace", 0x8140, 2},
                                         WidthCase{"NecRow13", 0x8740, 2},       // ①
                                         WidthCase{"CarriedWide", 0xF040, 2},    // 😀
                                         WidthCase{"CarriedNarrow", 0xF041, 1},  // é
                                         WidthCase{"UserDefinedNotCarried", 0xF042, 2}),
                         CaseName());

// 0xF041 is one column wide with the carrier above but two without, so a null carrier is valid
// input and means that nothing is carried.
TEST(DisplayWidths, WithoutCarrierEveryDoubleByteCodeIsWide) {
  EXPECT_EQ(DisplayWidth(0xF041, nullptr), 2);
  EXPECT_EQ(DisplayWidth('a', nullptr), 1);
}

// The characters of one case are checked one by one, so the string is a set and its order has no
// meaning.
struct BreakCase {
  const char* name;
  std::string characters;  // UTF-8, each of them of the class below
  LineBreakClass line_break_class;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class LineBreakClasses : public testing::TestWithParam<BreakCase> {};

// Splits UTF-8 into its characters.
std::vector<std::string> Characters(const std::string& utf8) {
  // The lead byte alone decides the length, tested from the highest range down: "aあ" starts with
  // 0x61, length 1, then 0xE3, length 3. Continuation bytes are not checked, so the input must be
  // well-formed UTF-8. The length is at least 1, so the loop moves on at each step.
  std::vector<std::string> out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    out.push_back(utf8.substr(i, length));
    i += length;
  }
  return out;
}

TEST_P(LineBreakClasses, RestrictBreaksAsTheRuleSays) {
  const BreakCase& c = GetParam();
  for (const std::string& character : Characters(c.characters)) {
    const unsigned code = CodeOf(character);
    EXPECT_EQ(LineBreakClassOf(code), c.line_break_class) << character;
    // The two restrictions exclude each other: an opening bracket may not end a line but may begin
    // one, the other restricted classes are the reverse, and None allows both.
    const bool opening = c.line_break_class == LineBreakClass::OpeningBracket;
    const bool restricted = c.line_break_class != LineBreakClass::None;
    EXPECT_EQ(MayNotEndLine(code), opening) << character;
    EXPECT_EQ(MayNotBeginLine(code), restricted && !opening) << character;
  }
}

// Full-width and half-width forms of a mark share a class, as with 。 and ｡ or ー and ｰ. The
// ordinary characters include signs that look restricted, such as ＜, ＞ and …, and the full-width
// space; they must stay in None.
INSTANTIATE_TEST_SUITE_P(
    JisX4051, LineBreakClasses,
    testing::Values(
        BreakCase{"OpeningBrackets", "（〔［｛〈《「『【‘“〝([{｢", LineBreakClass::OpeningBracket},
        BreakCase{"ClosingBrackets", "）〕］｝〉》」』】’”〟)]}｣", LineBreakClass::ClosingBracket},
        BreakCase{"DividingPunctuation", "？！?!", LineBreakClass::DividingPunctuation},
        BreakCase{"MiddleDots", "・：；･:;", LineBreakClass::MiddleDot},
        BreakCase{"FullStops", "。．｡.", LineBreakClass::FullStop},
        BreakCase{"Commas", "、，､,", LineBreakClass::Comma},
        BreakCase{"IterationMarks", "々ヽヾゝゞ", LineBreakClass::IterationMark},
        BreakCase{"ProlongedSoundMarks", "ーｰ", LineBreakClass::ProlongedSoundMark},
        BreakCase{"SmallKana", "ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶｧｨｩｪｫｬｭｮｯ",
                  LineBreakClass::SmallKana},
        BreakCase{"VoicedSoundMarks", "゛゜ﾞﾟ", LineBreakClass::VoicedSoundMark},
        BreakCase{"OrdinaryCharacters", "あア漢字ｱAz09-/＜＞〜…　①", LineBreakClass::None}),
    CaseName());

}  // namespace
}  // namespace sorvelin::test

namespace sorvelin::test {
namespace {

// The characters of a UTF-8 text as glyphs of code page 932, and back.
std::vector<Glyph> Glyphs(const std::string& utf8) {
  // One glyph is made for each entry of Characters, in the same order, so an index into the glyphs
  // is also an index into the characters. BrokenLines depends on that to turn pieces back into
  // text. Without a carrier, double-byte codes here take two columns.
  std::vector<Glyph> glyphs;
  for (const std::string& character : Characters(utf8)) {
    const unsigned code = CodeOf(character);
    glyphs.push_back({code, DisplayWidth(code, nullptr)});
  }
  return glyphs;
}

// The limit counts terminal columns, not characters: 10 columns hold five full-width characters.
struct BreakLineCase {
  const char* name;
  std::string line;
  int columns;
  std::vector<std::string> pieces;
};

void PrintTo(const BreakLineCase& c, std::ostream* os) { *os << c.name; }

class BrokenLines : public testing::TestWithParam<BreakLineCase> {};

TEST_P(BrokenLines, FitTheColumnsByTheRules) {
  const BreakLineCase& c = GetParam();
  const std::vector<std::string> characters = Characters(c.line);
  std::vector<std::string> pieces;
  // A piece is a half-open range of glyph indices, begin included and end not. Pieces need not
  // touch: "one two three" in 8 columns is expected as 0 to 7 and 8 to 13, and the space at index
  // 7 belongs to neither.
  for (const LinePiece& piece : BreakLine(Glyphs(c.line), c.columns)) {
    std::string text;
    for (std::size_t i = piece.begin; i < piece.end; ++i) text += characters[i];
    pieces.push_back(text);
  }
  EXPECT_EQ(pieces, c.pieces);
}

// A forbidden break moves back to the nearest allowed one. In "あいうえお。かき" five characters fill the
// 10 columns, but 。 may not begin a line, so お goes down with it and the first piece has 8
// columns. With "、っ" two marks in a row push the break back before え. ASCII words move whole: これは
// takes 6 columns and "word" 4, one too many for 9. Where no break is allowed, as in a run of ー or
// an overlong word, the line is cut where it is full. An empty line still gives one empty piece.
INSTANTIATE_TEST_SUITE_P(
    Lines, BrokenLines,
    testing::Values(BreakLineCase{"EmptyLineStaysOne", "", 10, {""}},
                    BreakLineCase{"FitsExactly", "あいうえお", 10, {"あいうえお"}},
                    BreakLineCase{"FullWidthTakeTwoColumns", "あいうえおか", 10, {"あいうえお", "か"}},
                    BreakLineCase{"MixedWidthsFillTheColumns", "aあbいcうdえ", 6, {"aあbい", "cうdえ"}},
                    BreakLineCase{"WideCharacterNotSplitAtOddColumn", "abcあ", 4, {"abc", "あ"}},
                    BreakLineCase{"FullStopNotAtLineStart", "あいうえお。かき", 10, {"あいうえ", "お。かき"}},
                    BreakLineCase{"CommaAndSmallKanaKeptBack", "あいうえ、っか", 8, {"あいう", "え、っか"}},
                    BreakLineCase{"ClosingBracketNotAtLineStart", "あいうえ」か", 8, {"あいう", "え」か"}},
                    BreakLineCase{"OpeningBracketNotAtLineEnd", "あいう「えお", 8, {"あいう", "「えお"}},
                    BreakLineCase{"ProlongedMarkStaysWithItsKana", "あいうコー", 8, {"あいう", "コー"}},
                    BreakLineCase{"HalfWidthVoicedMarkStays", "abcｶﾞ", 4, {"abc", "ｶﾞ"}},
                    BreakLineCase{"AsciiWordMovesWhole", "これはword", 9, {"これは", "word"}},
                    BreakLineCase{"BreakAtSpaceDropsIt", "one two three", 8, {"one two", "three"}},
                    BreakLineCase{"SpacesAtBreakDropped", "abc   def", 4, {"abc", "def"}},
                    BreakLineCase{"LeadingSpacesOfFirstLineKept", "  ab", 4, {"  ab"}},
                    BreakLineCase{"TrailingSpacesOfLastPieceKept", "ab  ", 4, {"ab  "}},
                    BreakLineCase{"WordLongerThanLineIsCut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
                    BreakLineCase{"UrlAfterTextMovesWhole", "見てhttp://a.jp/", 15, {"見て", "http://a.jp/"}},
                    BreakLineCase{"NumberWithUnitBreaksBeforeKanji", "12345円です", 6, {"12345", "円です"}},
                    BreakLineCase{"NoAllowedBreakCutsWhereFull", "ーーーーー", 4, {"ーー", "ーー", "ー"}},
                    BreakLineCase{
                        "NinetyColumns", "あ" + std::string(89, 'b'), 90, {"あ", std::string(89, 'b')}}),
    CaseName());

}  // namespace
}  // namespace sorvelin::test
