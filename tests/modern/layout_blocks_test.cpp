// Blocks laid out into lines: where lines start and end, the empty lines
// that set paragraphs and headings apart, list markers and indents, rules,
// preformatted text, and the same blocks inside a table cell.
#include <gtest/gtest.h>

#include "cases.h"
#include "layout_cases.h"

namespace sorvelin::modern::test {
namespace {

// Runs small HTML pages through the modern conversion and compares every output line with the
// expected list. A LayoutCase carries the page, the width and the lines; ExpectLayout converts the
// page, checks that the run completed, splits the text at its line ends and compares. The two
// tables of cases share one test body, the first for blocks directly in the page and the second
// for blocks in a table cell. The last test builds its own settings, because the shared helper
// sets only the modern form and the width.
class Blocks : public testing::TestWithParam<LayoutCase> {};

// The lists must match exactly: an empty string is an empty line, and a missing indent or a stray
// trailing space fails the row. A failure prints the page.
TEST_P(Blocks, GiveTheirLines) { ExpectLayout(GetParam()); }

// Widths count display columns, and a kana or kanji takes two. At width 12 the list marker takes
// 2, leaving 10 for five kana, and the next lines indent by 2. The rule in a block quote has 20 -
// 4 = 16 columns, so eight marks. A tab after 日本 starts at column 4 and adds four spaces to reach
// 8.
INSTANTIATE_TEST_SUITE_P(
    Pages, Blocks,
    testing::Values(
        LayoutCase{"EmptyPage", "", 80, {}},
        LayoutCase{"ParagraphsApart", "<p>一つ目の段落<p>二つ目の段落", 80, {"一つ目の段落", "", "二つ目の段落"}},
        LayoutCase{"HeadingApartFromTheParagraphBefore",
                   "本文<h2>見出し</h2>次の文", 80, {"本文", "", "見出し", "", "次の文"}},
        LayoutCase{"DivisionsStartLines", "<div>段落A</div><div>段落B</div><center>中央</center><address>住所</address>",
                   80, {"段落A", "段落B", "中央", "住所"}},
        LayoutCase{"TextAfterABlockStartsALine", "<div>区分<p>段落</p>続き</div>", 80, {"区分", "", "段落", "", "続き"}},
        LayoutCase{"BreaksEndLines", "一<br>二<br><br>三", 80, {"一", "二", "", "三"}},
        LayoutCase{"UnorderedListNested", "<ul><li>一<li>二<ul><li>三</ul><li>四</ul>", 80,
                   {"・一", "・二", "  ・三", "・四"}},
        LayoutCase{"OrderedListFromItsStart", "<ol start=9><li>九<li>十</ol>", 80, {"9. 九", "10. 十"}},
        LayoutCase{"ListInsideOrderedItem", "<ol><li>手順<ul><li>詳細</ul></ol>", 80, {"1. 手順", "   ・詳細"}},
        LayoutCase{"ItemWrapsUnderItsText", "<ul><li>あいうえおかきくけこさしすせそ</ul>", 12,
                   {"・あいうえお", "  かきくけこ", "  さしすせそ"}},
        LayoutCase{"EmptyItemShowsItsMarker", "<ul><li><li>二</ul>", 80, {"・", "・二"}},
        LayoutCase{"ItemStartingWithAListShowsBothMarkers", "<ul><li><ul><li>内</ul></ul>", 80, {"・・内"}},
        LayoutCase{"DefinitionIndented", "<dl><dt>用語<dd>説明の文<dt>次の用語<dd>次の説明</dl>", 80,
                   {"用語", "    説明の文", "次の用語", "    次の説明"}},
        LayoutCase{"BlockQuoteIndentedAndApart", "前<blockquote>引用の文</blockquote>後", 80,
                   {"前", "", "    引用の文", "", "後"}},
        LayoutCase{"BlockQuoteWrapsInsideItsIndent", "<blockquote>あいうえおかきくけこ</blockquote>", 14,
                   {"    あいうえお", "    かきくけこ"}},
        // Four columns of indent would push the word past 18: the indent gives way.
        LayoutCase{"IndentGivesWayToALongWord", "<blockquote>abcdefghijklmnop</blockquote>", 18,
                   {"  abcdefghijklmnop"}},
        LayoutCase{"RuleAsWideAsTheText", "上<hr>下", 20, {"上", Repeated("－", 10), "下"}},
        LayoutCase{"RuleInsideAnIndent", "<blockquote><hr></blockquote>", 20, {"    " + Repeated("－", 8)}},
        LayoutCase{"PreformattedKeepsSpacesAndLines", "<pre>\na  b\n\tc\n\nd</pre>", 80,
                   {"a  b", "        c", "", "d"}},
        LayoutCase{"PreformattedTabStopsFromTheLineStart", "<pre>ab\tc\n日本\td</pre>", 80,
                   {"ab      c", "日本    d"}},
        LayoutCase{"PreformattedWiderThanTheWidthStaysWhole",
                   "<pre>this preformatted line is wider than twenty</pre><p>but this paragraph wraps</p>", 20,
                   {"this preformatted line is wider than twenty", "", "but this paragraph", "wraps"}},
        LayoutCase{"KinsokuAcrossRuns", "<p>あいう<b>。</b>え", 6, {"あい", "う。え"}},
        LayoutCase{"AltTextWhereTheImageStood", "<p>見て<img src=a.gif alt=\"会社概要\">下さい", 80,
                   {"見て[会社概要]下さい"}}),
    sorvelin::test::CaseName());

// Neighbouring columns stand one space apart. 二行目 makes its column 6 wide, so 左 is followed by 4
// columns of padding and the gap, five spaces in all. In the wrapping item the second line starts
// after 4 columns for 項目, 1 for the gap and 2 for the marker, seven spaces.
INSTANTIATE_TEST_SUITE_P(
    InsideCells, Blocks,
    testing::Values(
        LayoutCase{"BreaksInsideACell", "<table><tr><td>左<br>二行目<td>右</table>", 80, {"左     右", "二行目"}},
        LayoutCase{"ParagraphsInsideACell", "<table><tr><td><p>一段落<p>二段落<td>隣</table>", 80,
                   {"一段落 隣", "", "二段落"}},
        LayoutCase{"HeadingInsideACell", "<table><tr><td>前文<h3>見出し</h3>本文<td>隣</table>", 80,
                   {"前文   隣", "", "見出し", "", "本文"}},
        LayoutCase{"ListInsideACell", "<table><tr><td><ul><li>一<li>二</ul><td>隣</table>", 80,
                   {"・一 隣", "・二"}},
        LayoutCase{"DivisionsInsideACell", "<table><tr><td><div>上</div><div>下</div><td>右</table>", 80,
                   {"上 右", "下"}},
        LayoutCase{"RuleAsWideAsItsColumn", "<table><tr><td>あいう<hr>え<td>右</table>", 80,
                   {"あいう 右", "－－－", "え"}},
        LayoutCase{"PreformattedInsideACell", "<table><tr><td><pre>a  b\n c</pre><td>右</table>", 80,
                   {"a  b 右", " c"}},
        LayoutCase{"BreakInPreformattedInsideACell", "<table><tr><td><pre>aaaa<br>bb</pre><td>右</table>", 80,
                   {"aaaa 右", "bb"}},
        LayoutCase{"ItemWrapsInsideItsColumn",
                   "<table><tr><td>項目<td><ul><li>あいうえおかきくけこ</ul></table>", 18,
                   {"項目 ・あいうえお", "       かきくけこ"}}),
    sorvelin::test::CaseName());

// A kept comment stands on lines of its own as it was written, and its
// column is as wide as its widest line, so that it does not run into the
// next cell.
TEST(Blocks, KeptCommentStandsAsWrittenInItsColumn) {
  Settings settings;
  settings.modern = true;
  // With comments deleted there would be no comment lines to measure.
  settings.delete_comments = false;
  const std::atomic<bool> never{false};
  CancelFlagProgress progress(never);
  const EngineResult result =
      ConvertModernBytes("<table><tr><td>前<!-- 注記  二行\nの注記 -->後<td>隣</table>", settings, progress);
  // The comment's first line is the widest at 4 + 1 + 4 + 2 + 4 = 15 columns, its double space
  // kept. 前 fills 2 of them, so 13 of padding and the gap put 14 spaces before 隣.
  EXPECT_EQ(LinesOf(result.text),
            (std::vector<std::string>{"前              隣", "<!-- 注記  二行", "の注記 -->", "後"}));
}

}  // namespace
}  // namespace sorvelin::modern::test
