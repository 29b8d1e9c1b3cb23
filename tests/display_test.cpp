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

class DisplayWidths : public testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidths, CountColumns) {
  TwoCarried carrier;
  EXPECT_EQ(DisplayWidth(GetParam().code, &carrier), GetParam().width);
}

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

TEST(DisplayWidths, WithoutCarrierEveryDoubleByteCodeIsWide) {
  EXPECT_EQ(DisplayWidth(0xF041, nullptr), 2);
  EXPECT_EQ(DisplayWidth('a', nullptr), 1);
}

struct BreakCase {
  const char* name;
  std::string characters;  // UTF-8, each of them of the class below
  LineBreakClass line_break_class;
};

class LineBreakClasses : public testing::TestWithParam<BreakCase> {};

// Splits UTF-8 into its characters.
std::vector<std::string> Characters(const std::string& utf8) {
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
    const bool opening = c.line_break_class == LineBreakClass::OpeningBracket;
    const bool restricted = c.line_break_class != LineBreakClass::None;
    EXPECT_EQ(MayNotEndLine(code), opening) << character;
    EXPECT_EQ(MayNotBeginLine(code), restricted && !opening) << character;
  }
}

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
