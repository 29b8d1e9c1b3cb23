// The archive settings, each through whole conversions of small pages: the
// page is written in UTF-8 and read as UTF-8, and the text comes out in
// UTF-8 with LF line ends, so that every character can be written as itself.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cases.h"
#include "page.h"

namespace sorvelin::test {
namespace {

// Converts small pages held in memory and checks the text that comes out, mostly line by line.
// Tables of page cases, each with a page, engine settings and the lines expected, feed one
// parameterized test. With sets the archive flags over optional base settings, Utf8 wraps the
// result for ConvertPage, and Lines cuts the text apart for the comparison. The tests outside the
// tables cover what a list of lines cannot express: pages that must fail, output in code page 932,
// random markup and very large input. Several tables end with a case under default settings, which
// pins the behaviour the flag changes.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line feed ends a line rather than separating two, so "a\n\nb\n" gives "a", "" and "b", and
  // an empty text gives no lines at all.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    // The line feed itself is left out, but a carriage return would stay at the end of the line.
    lines.push_back(text.substr(start, end - start));
  }
  // After the loop, start is just past the last line feed, so it equals the size only if nothing
  // follows that line feed. A remainder is reported here because it is not among the lines
  // returned. The check is EXPECT since gtest's ASSERT macros need a function that returns void.
  EXPECT_EQ(start, text.size()) << "the text does not end with a line end";
  return lines;
}

// Fields not set here keep their defaults. A test that needs another encoding or line end changes
// the returned copy before converting. The line end has to stay LF for the results that go through
// Lines, which splits on that character alone.
PageSettings Utf8(const Settings& engine) {
  PageSettings settings;
  settings.engine = engine;
  settings.input_encoding = InputEncoding::Utf8;
  settings.output_encoding = OutputEncoding::Utf8;
  settings.newline = Newline::Lf;
  return settings;
}

// The archive member is replaced as a whole, so flags already set in the second argument's archive
// are lost, not merged. The second argument is for options outside the archive group, such as wrap
// or entities. Both are taken by value, so the shared constants below cannot be changed through
// it.
Settings With(ArchiveSettings archive, Settings settings = {}) {
  settings.archive = archive;
  return settings;
}

// Each constant turns on one flag and leaves the others at their defaults, so a failing case
// points to a single setting. This also shapes the expected text: in the tables without
// keep_spaces, spaces between words disappear.
const Settings kKeepSpaces = With({.keep_spaces = true});
const Settings kSkipScripts = With({.skip_scripts = true});
const Settings kAllEntities = With({.all_entities = true});
const Settings kImpliedEnds = With({.implied_ends = true});
const Settings kNoLimits = With({.no_limits = true});
const Settings kDisplayWidth = With({.display_width = true});

// Empty because TestWithParam already supplies GetParam. All the tables instantiate this one
// suite, and the prefix of each instantiation tells in the test's name which setting it belongs
// to.
class ArchiveSetting : public testing::TestWithParam<PageCase> {};

TEST_P(ArchiveSetting, GivesItsText) {
  const PageCase& c = GetParam();
  const PageResult result = ConvertPage(c.page, Utf8(c.settings));
  // Stops here if the page did not complete, so that the engine's message is shown instead of a
  // misleading difference in lines.
  ASSERT_EQ(result.outcome, RunOutcome::Completed) << result.message;
  // The whole list is compared, so a missing or additional empty line fails the case just as wrong
  // words do.
  EXPECT_EQ(Lines(result.text), c.lines);
}

// White space collapses to one space between words and vanishes at the edges of lines, titles and
// cells. Between two Japanese characters a line end leaves nothing, while between Latin and
// Japanese it leaves a space. In PRE the spaces stay and a tab runs to the next multiple of eight:
// after "a" it becomes seven spaces. In the span case the columns are four wide, one letter and
// three spaces, so "W" over two columns is padded to eight.
INSTANTIATE_TEST_SUITE_P(
    KeepSpaces, ArchiveSetting,
    testing::Values(
        PageCase{"SpaceBetweenWords", "Hello world", kKeepSpaces, {"Hello world"}},
        PageCase{"LineEndsBetweenWords", "Hello\nworld\r\nagain", kKeepSpaces, {"Hello world again"}},
        PageCase{"JapaneseJoinsAcrossLineEnds", "日本\n語の\r\n文", kKeepSpaces, {"日本語の文"}},
        PageCase{"SpaceBetweenLatinAndJapanese", "Linux\nカーネル", kKeepSpaces, {"Linux カーネル"}},
        PageCase{"AroundInlineTags", "<P> a  <B>b</B> c </P>", kKeepSpaces, {"", "a b c"}},
        PageCase{"NoSpaceAtLineStartAfterBreak", "a <BR> b", kKeepSpaces, {"a", "b"}},
        PageCase{"PreKeepsSpacesAndLineEnds",
                 "<PRE>\n  a  b\n\n c\n</PRE>x",
                 kKeepSpaces,
                 {"", "  a  b", "", " c", "x"}},
        PageCase{"PreExpandsTabs", "<pre>a\tb</pre>", kKeepSpaces, {"", "a       b"}},
        PageCase{"TitleTrimmed", "<TITLE>\n My  page \n</TITLE>x", kKeepSpaces, {"My page", "x"}},
        PageCase{"SpacesAroundEqualsInSpans",
                 "<TABLE><TR><TD COLSPAN = \"2\">W</TD></TR><TR><TD>A</TD><TD>B</TD></TR></TABLE>",
                 kKeepSpaces,
                 {"", "", "W       ", "A   B   ", ""}},
        PageCase{"CellTextTrimmed",
                 "<TABLE>\n<TR>\n<TD> a b </TD>\n</TR>\n</TABLE>",
                 kKeepSpaces,
                 {"", "", "a b   ", ""}},
        PageCase{"ListBetweenLineEnds",
                 "<UL>\n<LI> apple pie\n<LI>pear\n</UL>",
                 kKeepSpaces,
                 {"", "・apple pie", "・pear"}},
        PageCase{"CommentKeptWithItsSpaces",
                 "<!-- a  note -->x",
                 With({.keep_spaces = true}, {.delete_comments = false}),
                 {"A NOTE --", "x"}},
        PageCase{"NoBreakSpaceStays", "a&nbsp;&nbsp;b", kKeepSpaces, {"a  b"}},
        PageCase{"ClassicRemovesEverySpace", "Hello world", {}, {"Helloworld"}}),
    CaseName());

// A skipped element leaves neither a space nor a line break, so the text on both sides joins to
// "ab". Its content must not be read as markup: the ">" in "y>x", the quoted B tags and the
// comment marks must not end the skipping early. In the cell case the column is still four wide,
// which shows that the script's text does not count towards the width. A script left open takes
// the rest of the page with it.
INSTANTIATE_TEST_SUITE_P(
    SkipScripts, ArchiveSetting,
    testing::Values(
        PageCase{"Script", "a<SCRIPT>var x = 1;</SCRIPT>b", kSkipScripts, {"ab"}},
        PageCase{"Style", "a<STYLE>p {color: red}</STYLE>b", kSkipScripts, {"ab"}},
        PageCase{"LowerCaseWithAttributes",
                 "a<script type=\"text/javascript\">x()</script>b",
                 kSkipScripts,
                 {"ab"}},
        PageCase{
            "AngleBracketsInside", "a<SCRIPT>if (x<y) z(); if (y>x) w();</SCRIPT>b", kSkipScripts, {"ab"}},
        PageCase{"MarkupInStrings", "a<SCRIPT>document.write('<B>x</B>');</SCRIPT>b", kSkipScripts, {"ab"}},
        PageCase{"HiddenInComment", "a<SCRIPT><!--\nif (a>b) c();\n//--></SCRIPT>b", kSkipScripts, {"ab"}},
        PageCase{"InsideTableCell",
                 "<TABLE><TR><TD>A<SCRIPT>w()</SCRIPT></TD></TR></TABLE>",
                 kSkipScripts,
                 {"", "", "A   ", ""}},
        PageCase{"InsideListItem", "<UL><LI>a<SCRIPT>w()</SCRIPT>b</UL>", kSkipScripts, {"", "・ab"}},
        PageCase{"LeftOpenAtEnd", "a<SCRIPT>x", kSkipScripts, {"a"}},
        PageCase{"ClassicWritesScripts", "a<SCRIPT>x</SCRIPT>b", {}, {"axb"}}),
    CaseName());

// Decoding happens once, so "&amp;lt;" ends as "&lt;" and not as "<". It also comes before cells
// are measured: "&lt;a&gt;" counts as the three characters "<a>", which makes both columns six
// wide, where the nine source characters would have made them twelve. The flag works even with the
// entities option off. Unknown names stay as written; the spaces missing around them are gone
// because keep_spaces is off here.
INSTANTIATE_TEST_SUITE_P(
    AllEntities, ArchiveSetting,
    testing::Values(PageCase{"Numeric", "&#12354;&#x3042;&#X3044;", kAllEntities, {"ああい"}},
                    PageCase{"NamedInCodePage", "&hellip;&alpha;&rarr;", kAllEntities, {"…α→"}},
                    PageCase{"NamedOutsideCodePage", "caf&eacute; &euro;", kAllEntities, {"café€"}},
                    PageCase{"BeyondTheBasicPlane", "&#128512;&#x20BB7;", kAllEntities, {"😀𠮷"}},
                    PageCase{"ClassicSevenAsAlways", "&lt;&copy;&nbsp;&AMP;", kAllEntities, {"<(C) &"}},
                    PageCase{"DecodedOnce", "&amp;lt;&amp;#65;", kAllEntities, {"&lt;&#65;"}},
                    PageCase{"UnknownStay", "&foo; R&D &#;", kAllEntities, {"&foo;R&D&#;"}},
                    PageCase{"BesideJapanese", "日本&#x8A9E;です", kAllEntities, {"日本語です"}},
                    PageCase{"InCellsBeforePadding",
                             "<TABLE><TR><TD>&lt;a&gt;</TD><TD>b</TD></TR></TABLE>",
                             kAllEntities,
                             {"", "", "<a>   b     ", ""}},
                    PageCase{"WithTheEntitiesBoxOff",
                             "&lt;&#65;",
                             With({.all_entities = true}, {.entities = false}),
                             {"<A"}},
                    PageCase{"ClassicLeavesNumeric", "&#12354;&hellip;", {}, {"&#12354;&hellip;"}}),
    CaseName());

// A table gives an opening line, a caption line that is empty without a caption, its rows, and a
// last line that takes any text after it. All columns share one width, the longest cell text plus
// three: "outerintail" has 11 characters, so each is 14 wide and "x" gets 13 spaces. Text outside
// cells moves before the table, hence "xnotemore". THEAD must not pass for TH although it begins
// with the same letters. In the fixed grid of 26 columns, cells 26 to 28 share the last one as
// "aaa".
INSTANTIATE_TEST_SUITE_P(
    ImpliedEnds, ArchiveSetting,
    testing::Values(
        PageCase{"MissingCellEnds",
                 "<TABLE><TR><TD>A<TD>B</TR><TR><TD>C</TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "", "A   B   ", "C       ", ""}},
        PageCase{"MissingRowEnds",
                 "<TABLE><TR><TD>A</TD><TR><TD>B</TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "", "A   ", "B   ", ""}},
        PageCase{"NoEndTagsAtAll",
                 "<TABLE><TR><TD>A<TD>B<TR><TD>C<TD>D</TABLE>x",
                 kImpliedEnds,
                 {"", "", "A   B   ", "C   D   ", "x"}},
        PageCase{
            "CellWithoutRow", "<TABLE><TD>A</TD><TD>B</TD></TABLE>", kImpliedEnds, {"", "", "A   B   ", ""}},
        PageCase{"TableLeftOpenAtEnd", "<TABLE><TR><TD>A</TD></TR>", kImpliedEnds, {"", "", "A   ", ""}},
        PageCase{"TableLeftOpenInCell", "<TABLE><TR><TD>A", kImpliedEnds, {"", "", "A   ", ""}},
        PageCase{"TextBetweenRowsBeforeTable",
                 "x<TABLE>note<TR><TD>A</TD></TR>more</TABLE>y",
                 kImpliedEnds,
                 {"xnotemore", "", "A   ", "y"}},
        PageCase{"AllTextOfACell",
                 "<TABLE><TR><TD>Hello<B>world</B></TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "", "Helloworld   ", ""}},
        PageCase{"CaptionWithMarkup",
                 "<TABLE><CAPTION><B>Sales</B></CAPTION><TR><TD>A</TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "Sales", "A   ", ""}},
        PageCase{"CaptionWithoutEnd",
                 "<TABLE><CAPTION>Sales<TR><TD>A</TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "Sales", "A   ", ""}},
        PageCase{"QuotedSpan",
                 "<TABLE><TR><TD COLSPAN=\"2\">A</TD><TD>B</TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "", "A       B   ", ""}},
        PageCase{"SpanOfSeveralDigits",
                 "<TABLE><TR><TD COLSPAN=10>A</TD><TD>B</TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "", "A" + Spaces(39) + "B   ", ""}},
        PageCase{"BothSpansOnOneTag",
                 "<TABLE><TR><TD ROWSPAN=2 COLSPAN=2>A</TD><TD>B</TD></TR><TR><TD>C</TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "", "A       B   ", "        C   ", ""}},
        PageCase{"OtherAttributesFirst",
                 "<TABLE><TR><TD STYLE=\"x\" COLSPAN=2>A</TD><TD>B</TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "", "A       B   ", ""}},
        PageCase{"NestedTableKeepsItsText",
                 "<TABLE><TR><TD>outer<TABLE><TR><TD>in</TD></TR></TABLE>tail</TD><TD>x</TD></TR></TABLE>",
                 kImpliedEnds,
                 {"", "", "outerintail   x" + Spaces(13), ""}},
        PageCase{"HeaderGroupIsNoCell",
                 "<TABLE><THEAD><TR><TH>H</TH></TR></THEAD><TBODY><TR><TD>A</TD></TR></TBODY></TABLE>",
                 kImpliedEnds, {"", "", "H   ", "A   ", ""}},
        PageCase{"CellsPastTheFixedGridJoinItsLastColumn",
                 "<TABLE><TR>" + Repeat("<TD>a</TD>", 28) + "</TR></TABLE>",
                 With({.implied_ends = true}, {.wrap = false}), {"", "", Repeat("a     ", 25) + "aaa   ", ""}},
        PageCase{"ListLeftOpenAtEnd", "<UL><LI>a<LI>b", kImpliedEnds, {"", "・a", "・b"}},
        PageCase{"TextAfterListOnItsOwnLine", "<UL><LI>a</UL>b", kImpliedEnds, {"", "・a", "b"}},
        PageCase{"NestedListsKeepTheirItems",
                 "<UL><LI>a<UL><LI>b</UL><LI>c</UL>",
                 kImpliedEnds,
                 {"", "・a", "  ・b", "・c", ""}},
        PageCase{"OrderedInsideUnordered",
                 "<UL><LI>a<OL><LI>x<LI>y</OL><LI>c</UL>",
                 kImpliedEnds,
                 {"", "・a", "   1  x", "   2  y", "・c", ""}},
        PageCase{"ParagraphEndEndsTheLine", "<P>a</P>b", kImpliedEnds, {"", "a", "b"}},
        PageCase{"ClassicMissingCellEnd",
                 "<TABLE><TR><TD>A<TD>B</TR><TR><TD>C</TD></TR></TABLE>",
                 {},
                 {"", "", "AB   C    ", ""}}),
    CaseName());

// One letter more than a line holds, with no place to break, so the cut falls after the 90th
// letter and one is left for the next line.
const std::string kLongWord(91, 'a');

// Lines hold 90 columns, with "あ" counting two and "a" one. After 45 "あ" a full stop would begin
// the next line, so the last "あ" moves down with it; after 44, an opening bracket would fit at
// column 90 but moves down to its text. Eighteen words with spaces take 89 columns, and a
// nineteenth would need 94. In the wide row, 80 columns of text and 3 of padding leave room for
// three "い", since a fourth would reach 91. Cells are padded by columns too: "あい" counts four, so
// both columns are seven wide.
INSTANTIATE_TEST_SUITE_P(
    DisplayWidth, ArchiveSetting,
    testing::Values(
        PageCase{"FullWidthWrapAtNinetyColumns", Repeat("あ", 46), kDisplayWidth, {Repeat("あ", 45), "あ"}},
        PageCase{"HalfWidthFillNinetyColumns",
                 "<P>" + Repeat("ab", 46),
                 kDisplayWidth,
                 {"", Repeat("ab", 45), "ab"}},
        PageCase{"MixedWidths", Repeat("aあ", 31), kDisplayWidth, {Repeat("aあ", 30), "aあ"}},
        PageCase{"NoFullStopAtLineStart", Repeat("あ", 45) + "。", kDisplayWidth, {Repeat("あ", 44), "あ。"}},
        PageCase{"NoOpeningBracketAtLineEnd",
                 Repeat("あ", 44) + "「い」",
                 kDisplayWidth,
                 {Repeat("あ", 44), "「い」"}},
        PageCase{"AsciiWordsMoveWhole",
                 Repeat("word ", 20),
                 With({.keep_spaces = true, .display_width = true}),
                 {"word" + Repeat(" word", 17), "word word"}},
        PageCase{"WordLongerThanALineIsCut", kLongWord, kDisplayWidth, {std::string(90, 'a'), "a"}},
        PageCase{"CellsPaddedByColumns",
                 "<TABLE><TR><TD>あい</TD><TD>b</TD></TR><TR><TD>abc</TD><TD>c</TD></TR></TABLE>",
                 kDisplayWidth,
                 {"", "", "あい   b      ", "abc    c      ", ""}},
        PageCase{"WideRowWrappedInReadingOrder",
                 "<TABLE><TR><TD>" + Repeat("あ", 40) + "</TD><TD>" + Repeat("い", 40) + "</TD></TR></TABLE>",
                 kDisplayWidth,
                 {"", "", Repeat("あ", 40) + "   " + Repeat("い", 3), Repeat("い", 37) + "   ", ""}},
        PageCase{"CarriedWideCharacters", Repeat("😀", 46), kDisplayWidth, {Repeat("😀", 45), "😀"}},
        PageCase{"CarriedNarrowCharacters", Repeat("é", 91), kDisplayWidth, {Repeat("é", 90), "é"}},
        PageCase{"WrapOffPadsOnly",
                 Repeat("あ", 46),
                 With({.display_width = true}, {.wrap = false}),
                 {Repeat("あ", 46)}},
        PageCase{"ClassicCountsCharacters", Repeat("a", 46), {}, {Repeat("a", 45), "a"}}),
    CaseName());

// Each page goes past the size its name gives. Wrapping is switched off where the expected text is
// one line wider than a wrapped line could be, such as 30 cells of four characters, 120 in all. In
// the case with many source lines the line ends vanish because keep_spaces is off, so 2500 "x" and
// "end" run together.
INSTANTIATE_TEST_SUITE_P(NoLimits, ArchiveSetting,
                         testing::Values(PageCase{"MoreThan2001OutputLines", Repeat("x<BR>", 2100), kNoLimits,
                                                  [] {
                                                    // Each BR ends a line holding one "x", and the last
                                                    // BR leaves an empty line open, so 2101 lines are
                                                    // expected.
                                                    std::vector<std::string> lines(2100, "x");
                                                    lines.push_back("");
                                                    return lines;
                                                  }()},
                                         PageCase{"MoreThan26Columns",
                                                  "<TABLE><TR>" + Repeat("<TD>a</TD>", 30) + "</TR></TABLE>",
                                                  With({.no_limits = true}, {.wrap = false}),
                                                  {"", "", Repeat("a   ", 30), ""}},
                                         PageCase{"MoreThan51Rows",
                                                  "<TABLE>" + Repeat("<TR><TD>a</TD></TR>", 60) + "</TABLE>",
                                                  kNoLimits,
                                                  [] {
                                                    // The two lines that come before the rows of a table
                                                    // without a caption.
                                                    std::vector<std::string> lines{"", ""};
                                                    for (int i = 0; i < 60; ++i) lines.push_back("a   ");
                                                    // The line after the table, empty because no text
                                                    // follows it.
                                                    lines.push_back("");
                                                    return lines;
                                                  }()},
                                         PageCase{"LineLongerThan32767",
                                                  Repeat("a", 40000),
                                                  With({.no_limits = true}, {.wrap = false}),
                                                  {Repeat("a", 40000)}},
                                         PageCase{"MoreThan2000SourceLines",
                                                  Repeat("x\n", 2500) + "end",
                                                  With({.no_limits = true}, {.wrap = false}),
                                                  {Repeat("x", 2500) + "end"}}),
                         CaseName());

// Lifting the fixed limits does not lift max_output_characters. The 2000 letters alone exceed the
// bound of 1000, and the page must then fail rather than come out cut short.
TEST(NoLimits, KeepTheBoundOnTheOutput) {
  Settings settings = kNoLimits;
  settings.max_output_characters = 1000;
  const PageResult result = ConvertPage(Repeat("x<BR>", 2000), Utf8(settings));
  EXPECT_EQ(result.outcome, RunOutcome::Failed);
}

// These pages have the same markup as the cases for output lines and columns in the table above.
// Failing here shows that they do exceed the classic limits, so that those cases prove something
// about no_limits.
TEST(ClassicLimits, StillFailWithoutNoLimits) {
  EXPECT_EQ(ConvertPage(Repeat("x<BR>", 2100), Utf8({})).outcome, RunOutcome::Failed);
  EXPECT_EQ(ConvertPage("<TABLE><TR>" + Repeat("<TD>a</TD>", 30) + "</TR></TABLE>", Utf8({})).outcome,
            RunOutcome::Failed);
}

// The case tables write UTF-8, where "é" can appear as itself. Here the output encoding has no
// code for it, so a replacement must be written and counted.
TEST(AllEntities, CarriedCharactersAreGetaMarksInCodePage932) {
  PageSettings settings = Utf8(kAllEntities);
  settings.output_encoding = OutputEncoding::Cp932;
  settings.newline = Newline::CrLf;
  const PageResult result = ConvertPage("caf&eacute;&#12354;", settings);
  // Compared as bytes: 81 AC is the geta mark standing for "é", and 82 A0 is "あ", which the code
  // page does have.
  EXPECT_EQ(result.text, "caf\x81\xAC\x82\xA0\r\n");
  // Only "é" counts. "あ" also came from an entity but was written as itself.
  EXPECT_EQ(result.substituted, 1u);
}

TEST(AllEntities, CarriedCharactersAvoidThoseOfThePage) {
  // The page carries ü itself; the entity's é must take another code.
  const PageResult result = ConvertPage("\u00FC&eacute;\u00FC", Utf8(kAllEntities));
  // Had both letters shared a code, they would come out alike. The "ü" on either side checks that
  // the page's own letter survives before and after the entity.
  EXPECT_EQ(result.text, "\u00FC\u00E9\u00FC\n");
}

}  // namespace
}  // namespace sorvelin::test

namespace sorvelin::test {
namespace {

// Tag soup from the pieces that each setting looks at, in random order: with
// every archive setting each page completes, in every output encoding.
TEST(ArchiveSettings, CompleteEveryPageOfTagSoup) {
  // Start and end tags are separate pieces, so random pages nest wrongly, close what was never
  // opened and leave elements open. STYLE has no end piece, so a page never closes one. The bare
  // "&" and "<" can run into the next piece and look like the start of an entity or a tag. "é" and
  // "😀" are outside code page 932 and exercise the replacement on output.
  const char* const pieces[] = {"<TABLE>",
                                "<TR>",
                                "<TD COLSPAN=3>",
                                "<TD ROWSPAN=\"99\" COLSPAN=2>",
                                "</TD>",
                                "<TH>",
                                "</TR>",
                                "</TABLE>",
                                "<CAPTION>",
                                "</CAPTION>",
                                "<UL>",
                                "<OL>",
                                "<LI>",
                                "</UL>",
                                "</OL>",
                                "<PRE>",
                                "</PRE>",
                                "<SCRIPT>",
                                "</SCRIPT>",
                                "<STYLE>",
                                "<P>",
                                "</P>",
                                "<BR>",
                                "<HR>",
                                "<TITLE>",
                                "</TITLE>",
                                "<!-- x -->",
                                "&#12354;",
                                "&hellip;",
                                "&#x1F600;",
                                "&amp;",
                                "&",
                                "<",
                                ">",
                                "あ",
                                "。",
                                "「",
                                "」",
                                "ｱﾞ",
                                "text ",
                                "word",
                                " ",
                                "\n",
                                "\t",
                                "\r\n",
                                "é",
                                "😀",
                                "</HTML>"};
  // The fixed seed repeats the same pages on every run with a given standard library. The engine's
  // sequence is fixed by the standard but the distribution's is not, so another library may build
  // other pages. Adding or removing a piece also changes the pages.
  std::mt19937 random(20261220);
  // Both ends of the distribution are included, hence the size less one.
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  for (int page_number = 0; page_number < 1000; ++page_number) {
    std::string page;
    for (int i = 0; i < 200; ++i) page += pieces[piece(random)];
    // The same page is converted to both encodings, so a failure in only one of them points to the
    // writing of characters rather than to the markup.
    for (const OutputEncoding output : {OutputEncoding::Utf8, OutputEncoding::Cp932}) {
      PageSettings settings = Utf8(With(ArchiveSettings::All()));
      settings.output_encoding = output;
      const PageResult result = ConvertPage(page, settings);
      // Only completion is checked, since random markup has no expected text to compare. The page
      // is printed with its number so that it can be reduced to a case of its own, and ASSERT ends
      // the run at the first failure instead of printing many such pages.
      ASSERT_EQ(result.outcome, RunOutcome::Completed) << page_number << ": " << result.message << "\n"
                                                       << page;
    }
  }
}

}  // namespace
}  // namespace sorvelin::test

namespace sorvelin::test {
namespace {

// The largest spans HTML allows cover more cells than the bound on the text
// lets a grid hold: the page fails as one past its bound, at once.
TEST(NoLimits, HugeSpansFailWithinTheBound) {
  // The first cell spans 1000 times 65534 places, about 65.5 million. The end tags of the second
  // cell and of the row are missing, so both conversions also rely on implied_ends.
  const std::string page = "<TABLE><TR><TD COLSPAN=1000 ROWSPAN=65534>x</TD><TD>y</TABLE>";
  const PageResult result = ConvertPage(page, Utf8(With(ArchiveSettings::All())));
  EXPECT_EQ(result.outcome, RunOutcome::Failed);
  // Within the fixed grid, the spans stop at its edges instead.
  const PageResult fixed = ConvertPage(page, Utf8(With({.implied_ends = true}, {.wrap = false})));
  // Here no_limits is off, so the same spans are clipped and the page completes. Only the presence
  // of "x" is checked, which leaves the layout of the clipped grid open.
  ASSERT_EQ(fixed.outcome, RunOutcome::Completed);
  EXPECT_NE(fixed.text.find('x'), std::string::npos);
}

}  // namespace
}  // namespace sorvelin::test

namespace sorvelin::test {
namespace {

// Without limits the page is one chunk: a page of line ends alone keeps no
// number per line, and its text is one empty line.
TEST(NoLimits, PageOfLineEndsAlone) {
  // About 21 million line ends. The count is given in parentheses because braces would make the
  // string from a list of characters.
  const std::string page(std::size_t{20} << 20, '\n');
  const PageResult result = ConvertPage(page, Utf8(With(ArchiveSettings::All())));
  ASSERT_EQ(result.outcome, RunOutcome::Completed);
  // White space at the start of a line is dropped, so none of the line ends reaches the text. What
  // remains is the line end of the single empty line.
  EXPECT_EQ(result.text, "\n");
}

}  // namespace
}  // namespace sorvelin::test
