// The text work of the archive settings on code page 932 bytes: white
// space, preformatted lines, references, display columns and wrapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_text.h"
#include "page_run.h"

namespace sorvelin::test {
namespace {

// Japanese test texts are written as readable UTF-8, turned into code page 932 with ToCp932, and
// compared after FromCp932 or against an expected text converted the same way. White space and
// references run from tables, where a case struct feeds one TEST_P; the rest are plain tests.
// OneCarried stands in as the CharacterCarrier for characters that the code page lacks.
struct SpacingCase {
  const char* name;
  std::string line;                // what the line holds already
  std::vector<std::string> texts;  // appended one after another
  std::string result;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case name in place of
// the struct's bytes.
void PrintTo(const SpacingCase& c, std::ostream* os) { *os << c.name; }

class Spacing : public testing::TestWithParam<SpacingCase> {};

TEST_P(Spacing, ShowsWhiteSpaceAsHtmlDoes) {
  const SpacingCase& c = GetParam();
  std::string line = ToCp932(c.line);
  // Lives across the loop because a space that ends one text is held back until a later text needs
  // it: "a " adds "a", then "b" adds " b".
  bool pending = false;
  for (const std::string& text : c.texts) line += SpacedText(line, ToCp932(text), pending);
  EXPECT_EQ(FromCp932(line), c.result);
}

// A run of white space between two double-byte characters vanishes; if either side is a single
// byte, half-width katakana included, it becomes one space. At the start of a line it gives
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, Spacing,
    testing::Values(SpacingCase{"SpaceBetweenWords", "", {"Hello world"}, "Hello world"},
                    SpacingCase{"RunBecomesOneSpace", "", {"a \t\r\n  b"}, "a b"},
                    SpacingCase{"LineEndBetweenWords", "", {"Hello\nworld"}, "Hello world"},
                    SpacingCase{"JapaneseJoinsAcrossLineEnd", "", {"日本\n語"}, "日本語"},
                    SpacingCase{"BetweenAsciiAndJapaneseKept", "", {"Linux カーネル"}, "Linux カーネル"},
                    SpacingCase{"HalfWidthKatakanaAreSingleByte", "", {"ｱ ｲ"}, "ｱ ｲ"},
                    SpacingCase{"NoneAtLineStart", "", {"  \n a"}, "a"},
                    SpacingCase{"NoneAtTextEnd", "", {"a  "}, "a"},
                    SpacingCase{"CarriedAcrossTexts", "", {"a ", "b"}, "a b"},
                    SpacingCase{"AcrossTextsBeforeSpace", "", {"a", " b"}, "a b"},
                    SpacingCase{"JapaneseAcrossTexts", "", {"日本 ", " 語"}, "日本語"},
                    SpacingCase{"AfterWhatTheLineHolds", "日本", {" 語 x"}, "日本語 x"},
                    SpacingCase{"AfterHalfWidthOnLine", "ｱ", {" あ"}, "ｱ あ"},
                    SpacingCase{"FullWidthSpaceIsACharacter", "", {"a　b"}, "a　b"},
                    SpacingCase{"OnlySpacesGiveNothing", "x", {"   "}, "x"}),
    CaseName());

// The last byte alone cannot decide, since trail bytes overlap ASCII and lead bytes. What counts
// is whether an odd number of lead bytes stands directly before it.
TEST(EndsWithDoubleByte, PairsTheBytesFromTheEnd) {
  EXPECT_FALSE(EndsWithDoubleByte(""));
  EXPECT_FALSE(EndsWithDoubleByte("a"));
  EXPECT_TRUE(EndsWithDoubleByte(ToCp932("あ")));
  EXPECT_TRUE(EndsWithDoubleByte(ToCp932("aああ")));
  EXPECT_FALSE(EndsWithDoubleByte(ToCp932("あｱ")));
  EXPECT_FALSE(EndsWithDoubleByte(ToCp932("あA")));
  // 表 is 95 5C: its trail byte is "\" in ASCII.
  EXPECT_TRUE(EndsWithDoubleByte(ToCp932("表")));
  // Lead bytes that pair with each other: 82 82 82 A0 is (82 82)(82 A0).
  EXPECT_TRUE(EndsWithDoubleByte("\x82\x82\x82\xA0"));
  // The literal is split because a hex escape takes in every hex digit that follows, so "\x82A"
  // would be one escape. Two lead bytes pair up and leave the A single.
  EXPECT_FALSE(
      EndsWithDoubleByte("\x82\x82"
                         "A"));
}

TEST(PreformattedLines, KeepEverySpaceAndLineEnd) {
  EXPECT_EQ(PreformattedLines("a  b\n  c\r\n\nd", 0), (std::vector<std::string>{"a  b", "  c", "", "d"}));
  // A line end at the very end still opens a new, empty line.
  EXPECT_EQ(PreformattedLines("x\n", 0), (std::vector<std::string>{"x", ""}));
  // Tabs stop every 8 columns, counted on the line from what it holds.
  EXPECT_EQ(PreformattedLines("a\tb\n\tc", 0), (std::vector<std::string>{"a       b", "        c"}));
  // The second argument is the columns already taken on the first line: from column 3 the tab adds
  // five spaces to reach 8.
  EXPECT_EQ(PreformattedLines("\tb", 3), (std::vector<std::string>{"     b"}));
  // あ takes two columns, so the tab adds six spaces.
  EXPECT_EQ(PreformattedLines(ToCp932("あ\tb"), 0), (std::vector<std::string>{ToCp932("あ      b")}));
}

// Carries é at F040 and counts what it is asked.
class OneCarried : public CharacterCarrier {
 public:
  // Returning 0 means that no code stands for the character, and its reference then stays as
  // written.
  unsigned CodeOf(char32_t character) override {
    ++asked;
    if (character == U'あ') return 0x82A0;
    if (character == U'é') return 0xF040;
    return 0;
  }
  // A width of 0 leaves a code its usual width: with this carrier あ still counts two columns.
  int CarriedWidth(unsigned code) const override { return code == 0xF040 ? 1 : 0; }
  int asked = 0;
};

struct ReferenceCase {
  const char* name;
  std::string text;
  std::string decoded;  // UTF-8; é stands for its carried code
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class DecodedReferences : public testing::TestWithParam<ReferenceCase> {};

TEST_P(DecodedReferences, BecomeTheirCharacters) {
  OneCarried carrier;
  std::string expected = ToCp932(GetParam().decoded.substr(0, GetParam().decoded.find("é")));
  if (GetParam().decoded.find("é") != std::string::npos) {
    // Skips two bytes because é is C3 A9 in UTF-8; its carried code goes in between. Only the
    // first é of a case is replaced.
    expected += "\xF0\x40" + ToCp932(GetParam().decoded.substr(GetParam().decoded.find("é") + 2));
  }
  EXPECT_EQ(DecodeReferences(ToCp932(GetParam().text), &carrier), expected);
}

// Decoded text is not scanned again, so "&amp;lt;" ends as "&lt;". References to control
// characters other than white space stay as written.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodedReferences,
    testing::Values(ReferenceCase{"ClassicSevenAsAlways", "&nbsp;&LT;&gt;&amp;&quot;&copy;&reg;",
                                  " <>&\"(C)(R)"},
                    ReferenceCase{"NumericInCodePage", "&#12354;&#x3042;", "ああ"},
                    ReferenceCase{"NamedOutsideCodePage", "caf&eacute;", "café"},
                    ReferenceCase{"DecodedOnce", "&amp;lt;", "&lt;"},
                    ReferenceCase{"AsciiByNumber", "&#65;&#x42;", "AB"},
                    ReferenceCase{"WhiteSpaceBecomesSpace", "a&#10;b&#9;c&#160;d", "a b c d"},
                    ReferenceCase{"ControlsStayWritten", "&#1;&#127;&#129;", "&#1;&#127;&#129;"},
                    ReferenceCase{"NothingToStandForIt", "&#x1F600;", "&#x1F600;"},
                    ReferenceCase{"UnknownNameStays", "&foo; &lt;", "&foo; <"},
                    ReferenceCase{"BesideJapanese", "日本&#x3042;", "日本あ"}),
    CaseName());

// Even あ, which the code page holds, stays a reference here, because characters beyond ASCII are
// looked up through the carrier.
TEST(DecodedReferences, WithoutCarrierOnlyAsciiAndClassic) {
  EXPECT_EQ(DecodeReferences("&#65;&#12354;&eacute;&lt;", nullptr), "A&#12354;&eacute;<");
}

TEST(DisplayColumns, CountWideAndNarrow) {
  OneCarried carrier;
  EXPECT_EQ(DisplayColumns(ToCp932("aあｱ"), &carrier), 4u);
  EXPECT_EQ(DisplayColumns("\xF0\x40", &carrier), 1u);
  EXPECT_EQ(DisplayColumns("\xF0\x40", nullptr), 2u);
  EXPECT_EQ(DisplayColumns("", nullptr), 0u);
}

// Eight characters would fill the 16 columns exactly, but "。" would then begin the next line, so
// "す" moves down with it.
TEST(WrapByColumns, CutsTheBytesOfEachPiece) {
  const std::string line = ToCp932("日本語の文章です。これは");
  std::vector<std::string> pieces;
  for (const std::string_view piece : WrapByColumns(line, 16, nullptr)) pieces.push_back(FromCp932(piece));
  EXPECT_EQ(pieces, (std::vector<std::string>{"日本語の文章で", "す。これは"}));
}

// The name is matched as a prefix, because a tag whose spaces were removed has its first attribute
// glued to the name.
TEST(TagNames, MatchTheNameSpacedOrGlued) {
  EXPECT_TRUE(TagNames("SCRIPT", "SCRIPT"));
  EXPECT_TRUE(TagNames("SCRIPT LANGUAGE=X", "SCRIPT"));
  EXPECT_TRUE(TagNames("SCRIPTLANGUAGE=X", "SCRIPT"));
  EXPECT_FALSE(TagNames("/SCRIPT", "SCRIPT"));
  EXPECT_FALSE(TagNames("SCRIP", "SCRIPT"));
}

}  // namespace
}  // namespace sorvelin::test
