// Tables as a browser draws them: columns as wide as their cells want when
// that fits, shared out over the minimums when it does not, each cell
// wrapped inside its column, spans, nested tables, and a table too wide for
// any columns written one cell per block.
#include <gtest/gtest.h>

#include "cases.h"
#include "layout_cases.h"
#include "modern/measure.h"

namespace sorvelin::modern::test {
namespace {

class Tables : public testing::TestWithParam<LayoutCase> {};

TEST_P(Tables, GiveTheirLines) { ExpectLayout(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    WidthsAndWrapping, Tables,
    testing::Values(
        LayoutCase{"PreferredWidthsWhenTheyFit", "<table><tr><td>名前<td>山田<tr><td>年齢<td>三十歳</table>", 80,
                   {"名前 山田", "年齢 三十歳"}},
        LayoutCase{"ColumnsAsWideAsTheirWidestCell", "<table><tr><td>a<td>b<tr><td>longer<td>c</table>", 80,
                   {"a      b", "longer c"}},
        LayoutCase{"CellWrappedInsideItsColumn",
                   "<table><tr><td>名前<td>山田太郎さんは東京都に住んでいます。毎日電車で会社に通っています。</table>", 30,
                   {"名前 山田太郎さんは東京都に住", "     んでいます。毎日電車で会", "     社に通っています。"}},
        LayoutCase{"WordsKeptWholeInNarrowColumns",
                   "<table><tr><td>alpha beta gamma delta<td>one two three four</table>", 20,
                   {"alpha beta  one two", "gamma delta three", "            four"}},
        LayoutCase{"RowAsTallAsItsTallestCell", "<table><tr><td>一<br>二<br>三<td>右<tr><td>下<td>下右</table>", 80,
                   {"一 右", "二", "三", "下 下右"}},
        LayoutCase{"EmptyColumnsTakeNoRoom", "<table><tr><td><td>あ<td><td>い</table>", 80, {"あ い"}},
        LayoutCase{"CaptionAboveTheTable", "<table><caption>表題</caption><tr><td>a<td>b</table>", 80,
                   {"表題", "a b"}},
        LayoutCase{"CaptionsAmongTheRowsAllAbove", "<table><tr><td>a<caption>表題</caption><tr><td>b<caption>二</table>",
                   80, {"表題", "二", "a", "b"}},
        LayoutCase{"TableStartsAndEndsLines", "前<table><tr><td>中</table>後", 80, {"前", "中", "後"}},
        LayoutCase{"TableInsideAListItem", "<ul><li><table><tr><td>a<td>b</table></ul>", 80, {"・a b"}}),
    sorvelin::test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Spans, Tables,
    testing::Values(
        LayoutCase{"ColumnSpanOverItsColumns", "<table><tr><td colspan=2>見出しの行<tr><td>左<td>右</table>", 80,
                   {"見出しの行", "左    右"}},
        LayoutCase{"ColumnSpanWidensThem", "<table><tr><td>a<td>b<tr><td colspan=2>abcdefgh</table>", 80,
                   {"a    b", "abcdefgh"}},
        // Wider than ten of its columns and narrower than its twelve: a span cut to ten would widen them.
        LayoutCase{"ColumnSpanOverTwelveColumns",
                   "<table><tr><td COLSPAN=12>abcdefghijklmnopqrstu<tr>" + Repeated("<td>x", 12) + "</table>", 80,
                   {"abcdefghijklmnopqrstu", "x x x x x x x x x x x x"}},
        LayoutCase{"RowSpanBesideTwoRows", "<table><tr><td rowspan=2>縦<td>上<tr><td>下</table>", 80,
                   {"縦 上", "   下"}},
        LayoutCase{"RowSpanTallerThanItsRows",
                   "<table><tr><td rowspan=2>一<br>二<br>三<td>上<tr><td>下<tr><td>次<td>行</table>", 80,
                   {"一 上", "二 下", "三", "次 行"}},
        LayoutCase{"ColumnSpanStopsAtARowSpan",
                   "<table><tr><td>左<td rowspan=2>縦<br>二<tr><td colspan=2>あいうえお</table>", 80,
                   {"左         縦", "あいうえお 二"}},
        LayoutCase{"RowSpanPastTheLastRow", "<table><tr><td rowspan=5>縦<td>上</table>", 80, {"縦 上"}}),
    sorvelin::test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Nested, Tables,
    testing::Values(
        LayoutCase{"NestedTableInsideItsCell",
                   "<table><tr><td>外<table><tr><td>内A<td>内B</table><td>隣</table>", 80,
                   {"外      隣", "内A 内B"}},
        LayoutCase{"NestedTableWrapsInsideItsColumn",
                   "<table><tr><td>左<td><table><tr><td>一二三四五六<td>七八九十</table></table>", 16,
                   {"左 一二三  七八", "   四五六  九十"}}),
    sorvelin::test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    TooWide, Tables,
    testing::Values(
        LayoutCase{"OneCellPerBlock",
                   "<table><tr><td>Supercalifragilisticexpialidocious<td>Antidisestablishmentarianism</table>", 40,
                   {"Supercalifragilisticexpialidocious", "Antidisestablishmentarianism"}},
        LayoutCase{"CellsInReadingOrder",
                   "<table><tr><td>abcdefghij1<td>abcdefghij2<tr><td>abcdefghij3<td>abcdefghij4</table>", 20,
                   {"abcdefghij1", "abcdefghij2", "abcdefghij3", "abcdefghij4"}},
        LayoutCase{"CellBlocksKeepTheirOwnBlocks",
                   "<table><tr><td>abcdefghijklmno<br>p<td><p>abcdefghijklmno</table>", 20,
                   {"abcdefghijklmno", "p", "", "abcdefghijklmno"}},
        LayoutCase{"NestedTableTooWideForItsCellStillLaidOut",
                   "<table><tr><td>abcdefghijkl<td><table><tr><td>abcdefgh<td>ijklmnop</table></table>", 20,
                   {"abcdefghijkl", "abcdefgh ijklmnop"}},
        LayoutCase{"SpansPastAThousandColumns", "<table><tr><td colspan=999>x<td colspan=2>y</table>", 80, {"x", "y"}},
        LayoutCase{"MoreColumnsThanTheWidth", "<table><tr>" + Repeated("<td>ab", 30) + "</table>", 80,
                   std::vector<std::string>(30, "ab")}),
    sorvelin::test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Widths, Tables,
    testing::Values(
        LayoutCase{"Width80", "<p>日本語の文章はどこでも折り返せるのですが、句読点は行頭に来ません。", 80,
                   {"日本語の文章はどこでも折り返せるのですが、句読点は行頭に来ません。"}},
        // The comma would be the 21st character: the line breaks before the one before it.
        LayoutCase{"Width40", "<p>日本語の文章はどこでも折り返せるのですが、句読点は行頭に来ません。", 40,
                   {"日本語の文章はどこでも折り返せるのです", "が、句読点は行頭に来ません。"}},
        LayoutCase{"Width0NeverWraps",
                   "<p>" + Repeated("長い文章", 30) + "</p><table><tr><td>" + Repeated("セル", 30) + "<td>隣</table>", 0,
                   {Repeated("長い文章", 30), "", Repeated("セル", 30) + " 隣"}}),
    sorvelin::test::CaseName());

// Whatever the cells hold, a table fits its width: no row is ever broken
// across its cells by a line too long.
TEST(Tables, NoLineWiderThanTheWidth) {
  std::string page = "<table>";
  for (int row = 0; row < 6; ++row) {
    page += "<tr>";
    for (int cell = 0; cell < 5; ++cell) {
      page += "<td>" + Repeated("文字", row * cell + 1) + " word" + std::to_string(cell) + " " +
              Repeated("かな", cell);
    }
  }
  page += "</table>";
  for (const int width : {40, 80}) {
    for (const std::string& line : LinesOf(LaidOut(page, width))) {
      EXPECT_LE(TextColumns(line), width) << width << ": " << line;
    }
  }
}

// Nesting far deeper than any reader can follow still gives lines within
// the width: indents stop growing, and tables that deep are written one
// cell per block.
TEST(Layout, DeepNestingStaysWithinTheWidth) {
  const std::string lists = Repeated("<ul><li>項目", 20000);
  const std::string tables = Repeated("<table><tr><td>セル<td>隣", 2000);
  const std::string quotes = Repeated("<blockquote>引用", 20000);
  for (const std::string* page : {&lists, &tables, &quotes}) {
    const std::vector<std::string> lines = LinesOf(LaidOut(*page, 80));
    EXPECT_GE(lines.size(), 2000u);
    for (const std::string& line : lines) ASSERT_LE(TextColumns(line), 80) << line;
  }
}

// The run fails on a text past the output bound; the layout only has to get
// past it, and soon, rather than lay out a page that will not be written.
TEST(Layout, StopsSoonAfterTheOutputBound) {
  const std::string paragraphs = Repeated("<p>段落の文章です。", 100000);
  const std::string cells = "<table>" + Repeated("<tr><td>セルの文章<td>隣のセル", 100000) + "</table>";
  for (const std::string* page : {&paragraphs, &cells}) {
    Document tree;
    ASSERT_TRUE(BuildTree(*page, TreeSettings{}, tree));
    LayoutSettings settings;
    settings.max_output_bytes = 1000;
    const std::string text = LayOut(tree, settings);
    EXPECT_GT(text.size(), 1000u);
    EXPECT_LT(text.size(), 1200u);
  }
}

}  // namespace
}  // namespace sorvelin::modern::test
