// The modern form's tree, written out as a compact text of its blocks and
// runs: implied ends, tables, what a reader sees of images, comments,
// scripts and form controls, white space between scripts and references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases.h"
#include "modern/tree.h"

namespace sorvelin::modern {
namespace {

// A block is its element's name and its children in braces: `p{"a"}`; an
// ordered list item its number too (`li3`), a cell its spans when not 1
// (`td2x1`). Runs: text in quotes, an ALT text as alt"[x]", a comment as
// !"<!--x-->", a break as br.
std::string Dump(const Document& tree) {
  std::string out;
  TreeWalker walker(tree);
  Event event;
  std::uint32_t index = 0;
  // One entry for each list still open, true when it is ordered. An item looks at the innermost
  // entry alone, so an unordered list inside an ordered one writes plain `li` and numbering
  // resumes once the inner list is left.
  std::vector<bool> ordered;
  while (walker.Next(event, index)) {
    const Node& node = tree.nodes[index];
    // The document node has no place in the text format. Skipping it on both enter and exit makes
    // the dump begin with the page's own top-level blocks and runs, without an outer pair of
    // braces.
    if (node.kind == NodeKind::Document) continue;
    if (!IsBlock(node.kind)) {
      // A run is written once, on entry. Nothing is put between neighbouring runs, which makes the
      // split visible: `"x""y"` is two text nodes, while `"xy"` is one.
      if (event == Event::Exit) continue;
      switch (node.kind) {
        case NodeKind::Text: out += '"' + std::string(tree.TextOf(node)) + '"'; break;
        // Only the quotes are added here. The square brackets of an ALT text, like the `<!--` and
        // `-->` of a comment, are already part of the text stored for the node.
        case NodeKind::Alt: out += "alt\"" + std::string(tree.TextOf(node)) + '"'; break;
        case NodeKind::Comment: out += "!\"" + std::string(tree.TextOf(node)) + '"'; break;
        case NodeKind::Break: out += "br"; break;
        default: break;
      }
      continue;
    }
    if (event == Event::Exit) {
      // Undoes the push made when this list was entered. The two must stay paired, or later items
      // would consult the wrong list or the pop would hit an empty vector.
      if (node.kind == NodeKind::List) ordered.pop_back();
      // A rule counts as a block yet holds nothing, so it gets neither the closing brace here nor
      // the opening one below; `a<hr>b` comes out as `"a"hr"b"`.
      if (node.kind != NodeKind::Rule) out += '}';
      continue;
    }
    // The name comes from the element table and not from the node's kind, because several elements
    // share one kind: `td` and `th` are both cells, but the dump has to tell them apart.
    out += kBlockElements[node.element].name;
    // The empty test guards back(): an item can stand outside any list, as the `li{"cd"}` of one
    // form case does, and is then written without a number.
    if (node.kind == NodeKind::ListItem && !ordered.empty() && ordered.back()) out += std::to_string(node.number);
    // Both spans are written as soon as one differs from 1, columns first: colspan 2 with rowspan
    // 3 gives `td2x3`, and colspan 2 alone gives `td2x1`.
    if (node.kind == NodeKind::Cell && (node.colspan != 1 || node.rowspan != 1)) {
      out += std::to_string(node.colspan) + "x" + std::to_string(node.rowspan);
    }
    if (node.kind == NodeKind::List) ordered.push_back(node.ordered);
    if (node.kind != NodeKind::Rule) out += '{';
  }
  return out;
}

// The check on BuildTree does not end the test, so after a failed build the partial tree is still
// dumped and the comparison in the caller shows how far it got.
std::string TreeOf(std::string_view page, const TreeSettings& settings = {}) {
  Document tree;
  EXPECT_TRUE(BuildTree(page, settings, tree));
  return Dump(tree);
}

struct TreeCase {
  const char* name;
  std::string page;
  std::string tree;
  // Last and with a default, so that a case which needs no special settings can leave it out.
  TreeSettings settings{};
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// failure would show the struct's raw bytes instead of the case's name.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class TreeTest : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeTest, BuildsTheBlocksAReaderSees) {
  const TreeCase& c = GetParam();
  // The page is added to the message because the two compared strings are both trees and do not
  // show the markup they came from.
  EXPECT_EQ(TreeOf(c.page, c.settings), c.tree) << c.page;
}

// Puts a page in standards mode, where a table start tag closes an open paragraph. The other
// TreeTest pages have no doctype and are read in quirks mode, where the table stays inside the
// paragraph; the Quirks and Standards table cases differ in this prefix alone.
const char* const kStandards = "<!DOCTYPE html>";

// The search for an element to close stops at certain boundaries. An `<li>` looks past a div or
// legend and closes the earlier item, but a button stops it, so the new item lands inside the old
// one although the button itself makes no block. A heading closes another heading only when that
// is the innermost open element: in `<h1><b>a<h2>` the open `<b>` prevents it and h2 nests.
// Numbers run on from the last item: start=3 gives 3, value=7 gives 7, and the next item is 8.
// Ignored tags do not split a text run.
INSTANTIATE_TEST_SUITE_P(
    ImpliedEnds, TreeTest,
    testing::Values(
        TreeCase{"ParagraphClosesParagraph", "<p>段落A<p>段落B", R"(p{"段落A"}p{"段落B"})"},
        TreeCase{"BlockClosesParagraph", "<p>a<div>b</div>c", R"(p{"a"}div{"b"}"c")"},
        TreeCase{"HeadingClosesParagraphAndHeading", "<p>a<h1>b<h2>c</h2>d", R"(p{"a"}h1{"b"}h2{"c"}"d")"},
        TreeCase{"EndOfAnyHeadingClosesTheOpenOne", "<h2>a</h3>b", R"(h2{"a"}"b")"},
        TreeCase{"ItemClosesItem", "<ul><li>one<li>two</ul>", R"(ul{li{"one"}li{"two"}})"},
        TreeCase{"ItemClosesItemAcrossDiv", "<ul><li>a<div>b<li>c</ul>", R"(ul{li{"a"div{"b"}}li{"c"}})"},
        TreeCase{"ItemClosesItemAcrossLegend", "<ul><li>a<legend>b<li>c</ul>", R"(ul{li{"a"legend{"b"}}li{"c"}})"},
        TreeCase{"ItemInsideAButtonIsANewList", "<ul><li>a<button><li>b</ul>", R"(ul{li{"a"li{"b"}}})"},
        TreeCase{"InlineTagKeepsTheHeadingOpen", "<h1><b>a<h2>b</h2>c</h1>", R"(h1{"a"h2{"b"}"c"})"},
        TreeCase{"EndTagPassesAnInlineTag", "<legend><i>a</legend>b", R"(legend{"a"}"b")"},
        TreeCase{"NestedListKeepsItsItems", "<ul><li>a<ul><li>b<li>c</ul><li>d</ul>",
                 R"(ul{li{"a"ul{li{"b"}li{"c"}}}li{"d"}})"},
        TreeCase{"OrderedNumbersFromStartAndValue", "<ol start=3><li>a<li value=7>b<li>c</ol>",
                 R"(ol{li3{"a"}li7{"b"}li8{"c"}})"},
        TreeCase{"TermsAndDefinitions", "<dl><dt>語<dd>意味<dt>次</dl>", R"(dl{dt{"語"}dd{"意味"}dt{"次"}})"},
        TreeCase{"EndParagraphWithoutOneMakesAnEmptyOne", "a</p>b", R"("a"p{}"b")"},
        TreeCase{"ButtonBoundsTheParagraphsScope", "<p>a<button>押す<p>b</button>c", R"(p{"a押す"p{"b"}"c"})"},
        TreeCase{"ObjectAndMarqueeBoundScopes", "<div>a<marquee>流<div>b</marquee>c</div>d",
                 R"(div{"a流"div{"b"}"c"}"d")"},
        TreeCase{"ButtonBetweenRowsGoesBeforeTheTable", "<table><tr><button>押す</button><td>a</table>",
                 R"("押す"table{tr{td{"a"}}})"},
        TreeCase{"EndTagsBeforeTheBodyAreIgnored", "<head><title>t</title></p></head></li>a</p>b",
                 R"("a"p{}"b")"},
        TreeCase{"StrayEndTagsChangeNothing", "<div>a</span></li></td>b</div>", R"(div{"ab"})"},
        TreeCase{"QuirksTableStaysInParagraph", "<p>a<table><tr><td>b</table>c",
                 R"(p{"a"table{tr{td{"b"}}}"c"})"},
        TreeCase{"StandardsTableClosesParagraph", std::string(kStandards) + "<p>a<table><tr><td>b</table>c",
                 R"(p{"a"}table{tr{td{"b"}}}"c")"},
        TreeCase{"LeftOpenAtTheEnd", "<blockquote><ol><li>a<table><tr><td>b",
                 R"(blockquote{ol{li1{"a"table{tr{td{"b"}}}}}})"},
        TreeCase{"PreDropsItsFirstLineEnd", "<pre>\n  a  b\n</pre>", "pre{\"  a  b\n\"}"},
        TreeCase{"PreDecodesReferences", "<pre>&lt;x&gt;</pre>", R"(pre{"<x>"})"},
        TreeCase{"XmpIsRawText", "<xmp><b>&amp;</b></xmp>", R"(xmp{"<b>&amp;</b>"})"},
        TreeCase{"RuleIsALeaf", "a<hr>b", R"("a"hr"b")"},
        TreeCase{"BreakEndsTheLine", "a <br> b", R"("a"br"b")"}),
    test::CaseName());

// Content that may not stand directly in a table or row moves in front of the table:
// `<table>x<tr><td>a</td>y</tr>` gives `"x""y"` before it, as two runs because each was moved
// separately. White space there is dropped and not moved. A cell without a row gets one, while
// thead and tbody leave no trace. Spans tolerate leading zeros (`03` is 3), read a colspan of 0 as
// 1, and are capped at 1000 columns and 65534 rows.
INSTANTIATE_TEST_SUITE_P(
    Tables, TreeTest,
    testing::Values(
        TreeCase{"MissingCellAndRowEnds", "<table><tr><td>a<td>b<tr><td>c</table>",
                 R"(table{tr{td{"a"}td{"b"}}tr{td{"c"}}})"},
        TreeCase{"CellWithoutRowStartsOne", "<table><td>a</table>", R"(table{tr{td{"a"}}})"},
        TreeCase{"RowGroupsMakeNoBlock", "<table><thead><tr><th>h<tbody><tr><td>d</table>",
                 R"(table{tr{th{"h"}}tr{td{"d"}}})"},
        TreeCase{"TextBetweenRowsGoesBeforeTheTable", "<table>x<tr><td>a</td>y</tr></table>",
                 R"("x""y"table{tr{td{"a"}}})"},
        TreeCase{"BlockBetweenRowsGoesBeforeTheTable", "<table><tr><p>x</p><td>a</table>",
                 R"(p{"x"}table{tr{td{"a"}}})"},
        TreeCase{"WhiteSpaceBetweenPartsIsNothing", "<table> \n<tr> <td>a</td> </tr> </table>",
                 R"(table{tr{td{"a"}}})"},
        TreeCase{"BlocksInsideACell", "<table><tr><td>a<br>b<p>c<ul><li>d</ul></table>",
                 R"(table{tr{td{"a"br"b"p{"c"}ul{li{"d"}}}}})"},
        TreeCase{"NestedTableInItsCell", "<table><tr><td>a<table><tr><td>b</table>c</td><td>d</table>",
                 R"(table{tr{td{"a"table{tr{td{"b"}}}"c"}td{"d"}}})"},
        TreeCase{"CaptionFirst", "<table><caption>表題<tr><td>a</table>", R"(table{caption{"表題"}tr{td{"a"}}})"},
        TreeCase{"SpansAsHtmlReadsThem", "<table><tr><td colspan=\"2\" rowspan=03>a<td colspan=0>b</table>",
                 R"(table{tr{td2x3{"a"}td{"b"}}})"},
        TreeCase{"SpansAreCapped", "<table><tr><td colspan=99999 rowspan=99999>a</table>",
                 R"(table{tr{td1000x65534{"a"}}})"},
        TreeCase{"TableInTableClosesTheFirst", "<table><tr><td>a</td></tr><table><tr><td>b</table>",
                 R"(table{tr{td{"a"}}}table{tr{td{"b"}}})"},
        TreeCase{"ParagraphInsideACellIsClosedByTheCell", "<table><tr><td><p>a<td>b</table>",
                 R"(table{tr{td{p{"a"}}td{"b"}}})"}),
    test::CaseName());

// What is dropped without trace lets the text around it join, as in `"ab"` around a comment; a
// rule switched off still separates `"a""b"`, and a break switched off becomes a space. In the
// case of a form already left, the first `</form>` sits in a cell and does not close the block
// outside the table. The second has nothing left to end, so d joins c in the item and the form
// block stays open to the end of the page.
INSTANTIATE_TEST_SUITE_P(
    WhatAReaderSees, TreeTest,
    testing::Values(
        TreeCase{"AltInBrackets", "写真<img src=a.png alt=\"会社概要\">です", R"("写真"alt"[会社概要]""です")"},
        TreeCase{"AltDecodedAndCollapsed", "<img alt=' R&amp;D \n 部 '>", R"(alt"[R&D 部]")"},
        TreeCase{"NoAltOrEmptyAltGivesNothing", "a<img src=x.png>b<img alt=\"\">c<img alt=\" \">d", R"("abcd")"},
        TreeCase{"SpaceBeforeAnAltStays", "see <img alt=map> here", R"("see "alt"[map]"" here")"},
        TreeCase{"ImageButtonAndSubmitShowText",
                 "<form><input type=image alt=送信><input type=SUBMIT value=\"OK\"><input type=hidden value=h>"
                 "<input type=text value=t></form>",
                 R"(form{alt"[送信]"alt"[OK]"})"},
        TreeCase{"CommentEndsAtItsFirstCloser", "a<!-- <b>x</b> > y -->b", R"("ab")"},
        TreeCase{"CommentedOutMarkupIsNotText", "a<!--<table><tr><td>x</td></tr></table>-->b", R"("ab")"},
        TreeCase{"ShortestComments", "a<!-->b<!--->c", R"("abc")"},
        TreeCase{"CommentLeftOpenRunsToTheEnd", "a<!-- b <p>c", R"("a")"},
        TreeCase{"CommentKept", "a<!-- x -->b", R"("a"!"<!-- x -->""b")", TreeSettings{.keep_comments = true, .cancelled = {}}},
        TreeCase{"ScriptAndStyleDropped", "a<script>if (a<b) document.write('</p>')</script>b<style>p{}</style>c",
                 R"("abc")"},
        TreeCase{"ScriptEndTagNeedsItsName", "a<script>x</scripty>y</script>b", R"("ab")"},
        TreeCase{"TitleDropped", "<title>題名</title>本文", R"("本文")"},
        TreeCase{"NoscriptAlternativeKept", "a<noscript><p>要 JavaScript</p></noscript>b",
                 R"("a"p{"要 JavaScript"}"b")"},
        TreeCase{"TextAreaKeepsItsText", "<textarea>\n<b>&lt;</b> 1</textarea>", R"("<b><</b> 1")"},
        TreeCase{"SelectShowsItsSelectedOption",
                 "<select><option>東京<option selected>大阪<option>福岡</select>", R"("大阪")"},
        TreeCase{"SelectWithoutSelectionShowsTheFirst", "<select><option>東京<option>大阪</select>", R"("東京")"},
        TreeCase{"SelectLeftOpenAtTheEnd", "a <select><option>x", R"("a x")"},
        TreeCase{"SelectEndedByATableCell", "<table><tr><td><select><option>x<td>y</table>",
                 R"(table{tr{td{"x"}td{"y"}}})"},
        TreeCase{"FormIsABlock", "a<form>b<fieldset><legend>c</legend>d</fieldset></form>e",
                 R"("a"form{"b"fieldset{legend{"c"}"d"}}"e")"},
        TreeCase{"NestedFormIgnored", "<form>a<form>b</form>c", R"(form{"ab"}"c")"},
        TreeCase{"FormEndLeavesWhatItHoldsOpen", "<form><div>a</form>b</div>c", R"(form{div{"ab"}}"c")"},
        TreeCase{"FormAfterItsEndIsANewForm", "<form>a</form><form>b", R"(form{"a"}form{"b"})"},
        TreeCase{"FormEndOfAFormAlreadyLeftChangesNothing",
                 "<form>a<table><tr><td></form><ul><li>b</table><li>c</form>d", R"(form{"a"table{tr{td{ul{li{"b"}}}}}li{"cd"}})"},
        TreeCase{"RulesOff", "a<hr>b", R"("a""b")", TreeSettings{.rules = false, .cancelled = {}}},
        TreeCase{"BreaksOff", "<p>a<br>b", R"(p{"a b"})", TreeSettings{.breaks = false, .cancelled = {}}}),
    test::CaseName());

// A run of white space becomes one space, even when inline tags interrupt it, and vanishes between
// two Japanese characters. The neighbours on both sides decide: `Linux\nカーネル` keeps its space
// because one side is Latin. Being outside ASCII is not enough to join, which the Cyrillic and
// Greek cases pin down. No-break spaces are kept one for one, whether written as a reference or as
// the bytes C2 A0.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpaceAndScripts, TreeTest,
    testing::Values(
        TreeCase{"CollapsedToOneSpace", "a \t\r\n b", R"("a b")"},
        TreeCase{"DroppedAtABlocksEnds", "<p>  a  </p>  <p> b </p>", R"(p{"a"}p{"b"})"},
        TreeCase{"OneSpaceAcrossInlineTags", "a <b> b </b> c", R"("a b c")"},
        TreeCase{"CyrillicKeepsItsSpace", "Русский\n  текст", R"("Русский текст")"},
        TreeCase{"GreekKeepsItsSpace", "Ελληνικά κείμενο", R"("Ελληνικά κείμενο")"},
        TreeCase{"JapaneseJoinsAcrossLineEnds", "日本\n語の\r\n文です。\n「次」", R"("日本語の文です。「次」")"},
        TreeCase{"LatinBesideJapaneseKeepsItsSpace", "Linux\nカーネル 2.6", R"("Linux カーネル 2.6")"},
        TreeCase{"FullWidthFormsJoin", "ＡＢＣ\nｶﾀｶﾅ", R"("ＡＢＣｶﾀｶﾅ")"},
        TreeCase{"JoinAcrossInlineTags", "漢字 <b>ひらがな</b>", R"("漢字ひらがな")"},
        TreeCase{"NoBreakSpaceNeverCollapses", "a&nbsp;&nbsp;b\xC2\xA0 c", R"("a  b  c")"},
        TreeCase{"NothingAfterABreak", "a <br>\n b", R"("a"br"b")"}),
    test::CaseName());

// Decoding makes a single pass: `&amp;lt;` yields the text `&lt;`, which is not decoded again.
// Decimal 12354 and hexadecimal 3042 are the same character. Codes 150 and 133 are read as Windows
// characters, a dash and an ellipsis. A name without its semicolon is accepted in text, but in an
// attribute it stays as written before `=` or a letter, so that query strings in addresses
// survive.
INSTANTIATE_TEST_SUITE_P(
    References, TreeTest,
    testing::Values(
        TreeCase{"Numeric", "&#12354;&#x3042;&#X3044;&#12316;", R"("ああい〜")"},
        TreeCase{"Named", "&hellip;&mdash;&alpha;&eacute;&apos;", R"("…—αé'")"},
        TreeCase{"BeyondTheBasicPlane", "&#128512;&#x20BB7;", R"("😀𠮷")"},
        TreeCase{"DecodedOnce", "&amp;lt;&amp;#65;", R"("&lt;&#65;")"},
        TreeCase{"OldPagesLeaveOutTheSemicolon", "&copy 2003 &amp co&nbsp;x", R"("© 2003 & co x")"},
        TreeCase{"UnknownStayAsWritten", "&foo; R&D &#; &", R"("&foo; R&D &#; &")"},
        TreeCase{"WindowsCodesOfTheC1Range", "&#150;&#133;", R"("–…")"},
        TreeCase{"NullIsTheReplacementCharacter", "&#0;", "\"\xEF\xBF\xBD\""},
        TreeCase{"InAnAttributeBeforeALetterNot", "<img alt=\"&copy=&copyx&copy;\">", R"(alt"[&copy=&copyx©]")"},
        TreeCase{"EntitiesOffKeepsThem", "&lt;&#12354;", R"("&lt;&#12354;")", TreeSettings{.entities = false, .cancelled = {}}}),
    test::CaseName());

// A page's text runs and the block each belongs to, numbered in pre-order.
TEST(BlockRuns, NameTheNearestBlockAndItsNumber) {
  const std::vector<BlockRun> runs =
      ListBlockRuns("x<p>段落<b>太字</b>の  続き<table><tr><td>a<td><img alt=b>c</table><!--n-->y<script>s</script>");
  // Blocks are counted as they open, runs are not: body 0, p 1, table 2, tr 3, then the cells 4
  // and 5. With no doctype the table stays inside the paragraph, so y belongs to p 1 again. The
  // inline tag splits the paragraph's text into separate runs here, and the ALT text, comment and
  // script give no run.
  const std::vector<BlockRun> expected = {
      {"body", 0, "x"}, {"p", 1, "段落"}, {"p", 1, "太字"}, {"p", 1, "の 続き"},
      {"td", 4, "a"},   {"td", 5, "c"},   {"p", 1, "y"},
  };
  // Fatal, because the loop below indexes `expected` by the size of `runs`.
  ASSERT_EQ(runs.size(), expected.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].block, expected[i].block) << i;
    EXPECT_EQ(runs[i].block_number, expected[i].block_number) << i;
    EXPECT_EQ(runs[i].text, expected[i].text) << i;
  }
}

TEST(BlockRuns, FosteredTextComesBeforeItsTable) {
  const std::vector<BlockRun> runs = ListBlockRuns("<div><table><tr><td>a</td>x</tr></table></div>");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].block, "div");
  EXPECT_EQ(runs[0].text, "x");
  EXPECT_EQ(runs[1].block, "td");
  // body 0, div 1, table 2, tr 3, td 4. The moved x stands before the table in the tree and yet
  // takes no number, and the runs come in tree order, not in the order of the source.
  EXPECT_EQ(runs[1].block_number, 4);
}

// Every tag name of kBlockElements makes a block of its own kind.
TEST(BlockElements, EachNameMakesItsBlock) {
  for (std::size_t i = 1; i < kBlockElements.size(); ++i) {
    const BlockElement& element = kBlockElements[i];
    std::string page = "<" + std::string(element.name) + ">x";
    // HTML ignores the start tags of captions, rows and cells outside a table, so these names need
    // one around them to make a block at all.
    if (element.kind == NodeKind::Caption || element.kind == NodeKind::Row || element.kind == NodeKind::Cell) {
      page = "<table><" + std::string(element.name) + ">x</table>";
    }
    Document tree;
    ASSERT_TRUE(BuildTree(page, {}, tree));
    bool found = false;
    // Both the table index and the kind must match. Kind alone would let another element of the
    // same kind pass, such as the row that a bare cell brings with it when a different row element
    // was meant.
    for (const Node& node : tree.nodes) found = found || (node.element == i && node.kind == element.kind);
    EXPECT_TRUE(found) << element.name;
  }
}

// Deep nesting is linear: each scope test and each search for an open item
// is a comparison, not a walk down the stack.
TEST(Nesting, TwentyThousandLevelsBuildEveryBlock) {
  constexpr int kLevels = 20000;
  // The number beside each opening markup is how many blocks one repeat of it makes;
  // `<table><tr><td>x` makes 3, so 60000 are expected at the least.
  for (const auto& [open, blocks] : std::vector<std::pair<std::string, int>>{
           {"<ul><li>x", 2}, {"<div>x", 1}, {"<table><tr><td>x", 3}, {"<blockquote><p>x", 2}}) {
    // Only 100 rounds of end tags follow, which leaves most levels open. The last items and the
    // div must then be placed while the stack of open elements is still thousands deep.
    std::string page = test::Repeat(open, kLevels) + test::Repeat("</li></ul></div></td></tr></table>", 100) +
                       "<li>end<div><li>";
    Document tree;
    ASSERT_TRUE(BuildTree(page, {}, tree)) << open;
    EXPECT_GE(tree.nodes.size(), static_cast<std::size_t>(kLevels) * blocks) << open;
  }
}

// The bound is inclusive: 20 repeats are exactly 100 characters and pass, while 1000 repeats are
// 5000 and fail. ALT text counts towards the same bound, as the 200-character one shows.
TEST(Bounds, TextPastItsBoundStopsTheBuilding) {
  Document tree;
  EXPECT_FALSE(BuildTree(test::Repeat("abcd ", 1000), TreeSettings{.max_text_characters = 100, .cancelled = {}}, tree));
  EXPECT_TRUE(BuildTree(test::Repeat("abcd ", 20), TreeSettings{.max_text_characters = 100, .cancelled = {}}, tree));
  EXPECT_FALSE(BuildTree("<img alt=" + std::string(200, 'x') + ">", TreeSettings{.max_text_characters = 100, .cancelled = {}}, tree));
}

TEST(Bounds, CancelStopsTheBuilding) {
  int asked = 0;
  TreeSettings settings;
  // Says yes at the second question. The page is 1.6 million characters long so that the builder
  // gets round to asking twice, and the final count of 2 shows that it does not ask again after a
  // yes.
  settings.cancelled = [&] { return ++asked >= 2; };
  Document tree;
  EXPECT_FALSE(BuildTree(test::Repeat("<p>text ", 200000), settings, tree));
  EXPECT_EQ(asked, 2);
}

// Broken bytes and markup cut anywhere build a tree whose ends all hold.
TEST(Robustness, CutPagesBuildWellFormedTrees) {
  // The bytes E3 81 begin a three-byte UTF-8 character that is never completed, and FF cannot
  // occur in UTF-8 at all.
  const std::string page =
      "<!DOCTYPE html><p>a<table><caption>c<tr><td colspan=2>\xE3\x81<b>x<select><option>o"
      "<textarea>t</textarea><pre>\r\np</pre><!-- c --><ol><li>1<dl><dd>d<img alt='q'>\xFF";
  // Runs from the empty page to the whole one, cutting between bytes, so cuts also fall inside
  // tags, attribute values, the comment and the Japanese character.
  for (std::size_t cut = 0; cut <= page.size(); ++cut) {
    Document tree;
    ASSERT_TRUE(BuildTree(page.substr(0, cut), {}, tree));
    // Nodes lie in pre-order and `end` is the index just past a node's last descendant. The root
    // must therefore span the whole array, each node must reach at least past itself, and a run,
    // which has no children, must end at the very next index.
    ASSERT_EQ(tree.nodes[0].end, tree.nodes.size());
    for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
      const Node& node = tree.nodes[i];
      ASSERT_GT(node.end, i);
      ASSERT_LE(node.text_begin + node.text_size, tree.text.size());
      if (!IsBlock(node.kind)) {
        ASSERT_EQ(node.end, i + 1);
      }
    }
  }
}

}  // namespace
}  // namespace sorvelin::modern
