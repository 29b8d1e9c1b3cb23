// Rubies in the modern form, as pages and the lines they give in each
// notation, through the codec's UTF-8 and code page 932 output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec.h"
#include "layout_cases.h"
#include "page.h"

namespace sorvelin::modern::test {
namespace {

// Converts short ruby fragments and compares the lines they give in four notations: reading in
// brackets, Aozora marks, base alone and reading alone. RubyLines wraps a fragment in a page,
// converts it with RubySettings and always hands back UTF-8 lines. RubyTest can therefore run each
// row of kRubyCases twice, with UTF-8 and with code page 932 output, against one expected result.
struct RubyCase {
  const char* name;
  RubyMode mode;
  std::string body;
  // In columns, where a kana or kanji takes two and an ASCII character one.
  int width;
  std::vector<std::string> lines;
};

void PrintTo(const RubyCase& c, std::ostream* os) { *os << c.name; }

PageSettings RubySettings(RubyMode mode, int width, OutputEncoding output) {
  PageSettings settings;
  settings.engine.modern = true;
  settings.engine.ruby = mode;
  settings.engine.width = width;
  // The cases are UTF-8 literals, often very short, so the encoding is named and nothing is left
  // to detection.
  settings.input_encoding = InputEncoding::Utf8;
  settings.output_encoding = output;
  settings.newline = Newline::Lf;
  return settings;
}

// The html and body elements are left open, for the parser to close at the end of the page.
std::vector<std::string> RubyLines(const std::string& body, RubyMode mode, int width, OutputEncoding output) {
  const PageResult result = ConvertPage("<html><body>" + body, RubySettings(mode, width, output));
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  // Holds for both outputs, so a case may use just characters that code page 932 has; an é would
  // fail here.
  EXPECT_EQ(result.substituted, 0u);
  if (output == OutputEncoding::Utf8) return LinesOf(result.text);
  // Decoded back to UTF-8 so that one set of expected lines serves both runs. A character that is
  // folded on the way out, such as 〜, would come back as another and could not be used in a case.
  return LinesOf(DecodePageText(result.text, InputEncoding::Cp932).utf8);
}

constexpr RubyMode kParen = RubyMode::Paren;
constexpr RubyMode kAozora = RubyMode::Aozora;
constexpr RubyMode kBase = RubyMode::Base;
constexpr RubyMode kReading = RubyMode::Reading;

// These strings must stay above kRubyCases, which copies them during initialisation in order of
// definition.
const std::string kPlain = "この<ruby>漢字<rt>かんじ</rt></ruby>を読む";
// The page's brackets are ASCII while the converter's own for a kanji base are full-width, so the
// output shows whose were written.
const std::string kWithRp = "この<ruby>漢字<rp>(</rp><rt>かんじ</rt><rp>)</rp></ruby>を読む";
// Bases and readings pair by position: 東 with とう, 京 with きょう.
const std::string kPaired = "<ruby><rb>東</rb><rb>京</rb><rt>とう</rt><rt>きょう</rt></ruby>へ";
// The rtc holds a second reading that covers both bases together, so it follows the last pair as
// （Tokyo）.
const std::string kWithRtc =
    "<ruby><rb>東</rb><rb>京</rb><rp>（</rp><rt>とう</rt><rt>きょう</rt><rp>）</rp><rtc>Tokyo</rtc></ruby>へ";
const std::string kTwoReadings = "<ruby>大阪<rt>おおさか</rt><rt>Osaka</rt></ruby>";

// 漢字（かんじ） is seven full-width characters, 14 columns, and is never divided. In KinsokuAfterTheRuby
// ten columns of kana and the ruby fill 24 exactly; the full stop may not begin a line, so the
// break falls before the ruby. In InATableCell the ruby leaves 6 of 20 columns for the gap and the
// second cell, which gets two characters a line and needs six lines for its twelve.
const RubyCase kRubyCases[] = {
    {"PlainParen", kParen, kPlain, 80, {"この漢字（かんじ）を読む"}},
    {"PlainAozora", kAozora, kPlain, 80, {"この漢字《かんじ》を読む"}},
    {"PlainBase", kBase, kPlain, 80, {"この漢字を読む"}},
    {"PlainReading", kReading, kPlain, 80, {"このかんじを読む"}},
    // The page's own brackets are written once, never beside ours.
    {"RpParenKeepsThePagesBrackets", kParen, kWithRp, 80, {"この漢字(かんじ)を読む"}},
    {"RpAozora", kAozora, kWithRp, 80, {"この漢字《かんじ》を読む"}},
    {"RpBase", kBase, kWithRp, 80, {"この漢字を読む"}},
    {"RpReading", kReading, kWithRp, 80, {"このかんじを読む"}},
    {"RbPairsParen", kParen, kPaired, 80, {"東（とう）京（きょう）へ"}},
    {"RbPairsAozora", kAozora, kPaired, 80, {"東《とう》京《きょう》へ"}},
    {"RbPairsReading", kReading, kPaired, 80, {"とうきょうへ"}},
    {"BasesWithoutRbParen", kParen, "<ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby>", 80, {"漢（かん）字（じ）"}},
    {"RtcParen", kParen, kWithRtc, 80, {"東（とう）京（きょう）（Tokyo）へ"}},
    {"RtcAozoraIsALeftRuby", kAozora, kWithRtc, 80, {"東《とう》京《きょう》［＃「東京」の左に「Tokyo」のルビ］へ"}},
    {"RtcBase", kBase, kWithRtc, 80, {"東京へ"}},
    {"RtcReading", kReading, kWithRtc, 80, {"とうきょうへ"}},
    {"TwoReadingsParen", kParen, kTwoReadings, 80, {"大阪（おおさか）（Osaka）"}},
    {"TwoReadingsAozora", kAozora, kTwoReadings, 80, {"大阪《おおさか》［＃「大阪」の左に「Osaka」のルビ］"}},
    {"TwoReadingsReadingTakesTheFirst", kReading, kTwoReadings, 80, {"おおさか"}},
    {"LatinBaseTakesAsciiBrackets", kParen, "<ruby>Tokyo<rt>とうきょう</rt></ruby>", 80, {"Tokyo(とうきょう)"}},
    // The bar: where the base follows a kanji, or is not all kanji.
    {"AozoraBarAfterAKanji", kAozora, "日本<ruby>語<rt>ご</rt></ruby>", 80, {"日本｜語《ご》"}},
    {"AozoraBarForKana", kAozora, "<ruby>ひらがな<rt>hiragana</rt></ruby>", 80, {"｜ひらがな《hiragana》"}},
    {"AozoraBarForLatin", kAozora, "<ruby>Tokyo<rt>とうきょう</rt></ruby>", 80, {"｜Tokyo《とうきょう》"}},
    {"AozoraNoBarForKanjiMarks", kAozora, "町の<ruby>人々<rt>ひとびと</rt></ruby>", 80, {"町の人々《ひとびと》"}},
    {"AozoraBarAfterAKanjiAcrossWhiteSpace", kAozora, "日本\n<ruby>語<rt>ご</rt></ruby>", 80, {"日本｜語《ご》"}},
    {"WhiteSpaceInsideCollapses", kParen, "<ruby>\n 漢字 <rt> かんじ </rt>\n</ruby>", 80, {"漢字（かんじ）"}},
    {"AnImageIsABase", kParen, "<ruby><img alt=\"榊\" src=\"g.png\"><rt>さかき</rt></ruby>", 80, {"榊（さかき）"}},
    {"ABlockEndsAnOpenRuby", kParen, "<p><ruby>漢字<rt>かんじ</p><p>次", 80, {"漢字（かんじ）", "", "次"}},
    {"RtOutsideARubyIsText", kParen, "前<rt>後</rt>", 80, {"前後"}},
    // 18 columns of kana, then a ruby of 14: it goes to the next line whole.
    {"AtAWrapPointTheRubyMovesWhole", kParen, "あいうえおかきくけ<ruby>漢字<rt>かんじ</rt></ruby>です", 20,
     {"あいうえおかきくけ", "漢字（かんじ）です"}},
    {"AtAWrapPointAozora", kAozora, "あいうえおかきくけこさ<ruby>漢字<rt>かんじ</rt></ruby>", 20,
     {"あいうえおかきくけこ", "さ漢字《かんじ》"}},
    // The ruby fills the line, and the full stop may not begin the next.
    {"KinsokuAfterTheRuby", kParen, "あいうえお<ruby>漢字<rt>かんじ</rt></ruby>。", 24,
     {"あいうえお", "漢字（かんじ）。"}},
    {"WiderThanTheWidthStaysWhole", kParen, "<ruby>漢字<rt>かんじ</rt></ruby>", 8, {"漢字（かんじ）"}},
    // The cell's column is as wide as its ruby, so the ruby is not divided.
    {"InATableCell", kParen,
     "<table><tr><td>あ<ruby>漢字<rt>かんじ</rt></ruby></td><td>いろはにほへとちりぬるを</td></tr></table>", 20,
     {"あ              いろ", "漢字（かんじ）  はに", "                ほへ", "                とち",
      "                りぬ", "                るを"}},
};

class RubyTest : public testing::TestWithParam<RubyCase> {};

TEST_P(RubyTest, WritesTheNotationInUtf8AndCodePage932) {
  const RubyCase& c = GetParam();
  EXPECT_EQ(RubyLines(c.body, c.mode, c.width, OutputEncoding::Utf8), c.lines) << c.body;
  // The second run catches brackets or Aozora marks that do not survive code page 932.
  EXPECT_EQ(RubyLines(c.body, c.mode, c.width, OutputEncoding::Cp932), c.lines) << c.body;
}

// Each row is listed as its own test under its name, so one notation can be run alone with a
// filter.
INSTANTIATE_TEST_SUITE_P(Pages, RubyTest, testing::ValuesIn(kRubyCases),
                         [](const testing::TestParamInfo<RubyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvelin::modern::test
