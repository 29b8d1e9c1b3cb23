// Lists as bulleted and numbered item lines, run through whole conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_run.h"

namespace sorvelin::test {
namespace {

// Feeds small HTML pages with lists through the whole conversion and checks the output lines or
// the way the run ends. The table of page cases fixes the layout: where an item starts a line, how
// numbers are set, and which tags lose their effect inside a list. A second table holds pages
// whose list never closes, which must fail rather than complete. Two single tests then cancel a
// run inside a list and fill the output to its last line. The tests share no state, as each
// conversion starts from its own page string.
class ListLayout : public testing::TestWithParam<PageCase> {};

TEST_P(ListLayout, GivesItemLines) { ExpectPageLines(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Lists, ListLayout,
    testing::Values(
        PageCase{"TextAfterEndTagJoinsLastItem",
                 "intro<UL><LI>apple<LI>pear</UL>after",
                 {},
                 {"intro", "・apple", "・pearafter"}},
        PageCase{"BreakAfterListStartsLine",
                 "intro<UL><LI>apple<LI>pear</UL><P>after",
                 {},
                 {"intro", "・apple", "・pear", "after"}},
        PageCase{"OrderedItemsNumberedFromOne",
                 "<OL><LI>one<LI>two<LI>three</OL>",
                 {},
                 {"", " 1  one", " 2  two", " 3  three"}},
        PageCase{"EleventhItemNumber",
                 "<OL><LI>a<LI>b<LI>c<LI>d<LI>e<LI>f<LI>g<LI>h<LI>i<LI>j<LI>k</OL>",
                 {},
                 {"", " 1  a", " 2  b", " 3  c", " 4  d", " 5  e", " 6  f", " 7  g", " 8  h", " 9  i",
                  " 10  j", " 11  k"}},
        PageCase{"EachOrderedListCountsAgain",
                 "<OL><LI>a<LI>b</OL><OL><LI>c</OL>",
                 {},
                 {"", " 1  a", " 2  b", " 1  c"}},
        PageCase{"TextAndBreakBeforeFirstItemStartLines",
                 "<UL>head<BR><LI>a<B>b</B>c<BR>d<LI>e</UL>",
                 {},
                 {"head", "", "", "・abcd", "・e"}},
        // Before the first item a break counts even with breaks switched off.
        PageCase{"BreakBeforeFirstItemIgnoresBreakSetting",
                 "<UL>head<BR><LI>a<BR>b</UL>",
                 Settings{.breaks = false},
                 {"head", "", "", "・ab"}},
        PageCase{
            "TextBeforeFirstItemJoinsCurrentLine", "intro<UL>head<LI>a</UL>", {}, {"introhead", "", "・a"}},
        PageCase{"LineTagsInsideItemProduceNothing",
                 "<OL><LI>a<BR>b<HR>c<!-- note -->d<TITLE>t</TITLE>e</OL>",
                 Settings{.delete_comments = false},
                 {"", " 1  abcdte"}},
        PageCase{"InnerEndTagEndsWholeList", "<UL><LI>a<UL><LI>b</UL><LI>c</UL>", {}, {"", "・a", "・bc"}},
        PageCase{"OtherKindInsideListIsDropped",
                 "<UL><LI>a<OL><LI>b</OL><LI>c</UL>",
                 {},
                 {"", "・a", "・b", "・c"}},
        PageCase{"AttributesOfListTagsHaveNoEffect",
                 "<OL START=3><LI>a<LI VALUE=7>b</OL>",
                 {},
                 {"", " 1  a", " 2  b"}},
        PageCase{"ItemWithoutTextLeavesEmptyLine", "<UL><LI><LI>x</UL>", {}, {"", "", "・x"}},
        PageCase{"ItemEndTagsAreDropped", "<UL><LI>a</LI><LI>b</LI></UL>", {}, {"", "・a", "・b"}},
        PageCase{"EmptyListStartsNoLine", "x<UL></UL>y", {}, {"xy"}},
        PageCase{"DocumentEndClosesList", "<UL><LI>a</HTML>rest", {}, {"", "・arest"}},
        PageCase{"DocumentEndClosesListInSeek", "x<OL></HTML>y", {}, {"xy"}},
        PageCase{"TableInsideItemJoinsItsText",
                 "<UL><LI>a<TABLE><TR><TD>b</TD></TR></TABLE></UL>",
                 {},
                 {"", "・ab"}},
        PageCase{"JapaneseItems",
                 "<p>果物<ul>\n<li>りんご\n<li>みかん　と　梨\n</ul>",
                 {},
                 {"", "果物", "・りんご", "・みかん　と　梨"}},
        PageCase{"FinalDocumentEndClosesOpenList", "<UL><LI>a<LI>b</HTML>", {}, {"", "・a", "・b"}}),
    CaseName());

// A list left open at the end of the input keeps reading end tokens until the
// reader's walk past the last slot fails the run; nothing is written.
struct OpenListCase {
  const char* name;
  // Must leave its list open to the end: a final </HTML> would close it and the run would
  // complete.
  std::string page;
};

// gtest finds this by argument lookup and prints the name instead of the raw bytes of the struct.
void PrintTo(const OpenListCase& c, std::ostream* os) { *os << c.name; }

class OpenList : public testing::TestWithParam<OpenListCase> {};

TEST_P(OpenList, FailsWithoutWriting) {
  const PageRun run = ConvertPage(GetParam().page);
  EXPECT_EQ(run.outcome, RunOutcome::Failed);
  EXPECT_FALSE(run.written);
  // Asserted, not just expected, because the next check indexes the first message.
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, kFailedText);
  // Progress goes on while the open list reads past the end.
  EXPECT_GT(run.reads, 1000);
}

INSTANTIATE_TEST_SUITE_P(Lists, OpenList,
                         testing::Values(OpenListCase{"AfterItemText", "<UL><LI>a<LI>b"},
                                         // Each read past the end starts another item line.
                                         OpenListCase{"AfterItemTag", "<OL><LI>a<LI>"},
                                         // Each read past the end starts another line.
                                         OpenListCase{"AfterBreakBeforeFirstItem", "<UL>x<BR>"},
                                         // </HTML> closes only when it is the last tag.
                                         OpenListCase{"DocumentEndFollowedByOpenList",
                                                      "<UL><LI>a</HTML><UL><LI>b"}),
                         CaseName());

TEST(Lists, CancelDuringListEndsRunUnwritten) {
  struct CancelCase {
    const char* name;
    std::string page;
    // Counts from one, so 4 cancels at the fourth read.
    int cancel_at_report;
  };
  // The second page has only five tokens, so report 200 falls among the end tokens. The same page
  // in OpenList makes over 1000 reads before it fails, so the cancel comes first.
  const std::vector<CancelCase> cases = {
      // Reads: <UL>, <LI>, a, <LI>; the fourth is inside the list.
      {"InsideItems", "<UL><LI>a<LI>b</UL>", 4},
      {"PastEndOfInputInOpenList", "<UL><LI>a<LI>b", 200},
  };
  for (const CancelCase& c : cases) {
    // Names the case when a check inside the shared helper fails.
    SCOPED_TRACE(c.name);
    ExpectCancelledAtRead(c.page, c.cancel_at_report);
  }
}

TEST(Lists, ItemsPastLastOutputLineFailRun) {
  // Left without its end tag, which each use below adds; an unclosed list would fail whatever its
  // length.
  std::string page = "<UL>";
  for (int i = 0; i < 2000; ++i) page += "<LI>x";
  EXPECT_EQ(ConvertPage(page + "</UL>").outcome, RunOutcome::Completed);
  EXPECT_EQ(ConvertPage(page + "<LI>x</UL>").outcome, RunOutcome::Failed);
}

}  // namespace
}  // namespace sorvelin::test
