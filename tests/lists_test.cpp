// Lists as bulleted and numbered item lines, run through whole conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_run.h"

namespace sorvelin::test {
namespace {

const char kFailedText[] =
    "テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。";

struct ListCase {
  const char* name;
  std::string page;
  Settings settings;
  std::vector<std::string> lines;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListLayout : public testing::TestWithParam<ListCase> {};

TEST_P(ListLayout, GivesItemLines) {
  const ListCase& c = GetParam();
  const PageRun run = ConvertPage(c.page, c.settings);
  ASSERT_EQ(run.outcome, RunOutcome::Completed);
  EXPECT_EQ(run.lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListLayout,
    testing::Values(
        ListCase{"TextAfterEndTagJoinsLastItem", "intro<UL><LI>apple<LI>pear</UL>after", {},
                 {"intro", "・apple", "・pearafter"}},
        ListCase{"BreakAfterListStartsLine", "intro<UL><LI>apple<LI>pear</UL><P>after", {},
                 {"intro", "・apple", "・pear", "after"}},
        ListCase{"OrderedItemsNumberedFromOne", "<OL><LI>one<LI>two<LI>three</OL>", {},
                 {"", " 1  one", " 2  two", " 3  three"}},
        ListCase{"EleventhItemNumber",
                 "<OL><LI>a<LI>b<LI>c<LI>d<LI>e<LI>f<LI>g<LI>h<LI>i<LI>j<LI>k</OL>",
                 {},
                 {"", " 1  a", " 2  b", " 3  c", " 4  d", " 5  e", " 6  f", " 7  g", " 8  h",
                  " 9  i", " 10  j", " 11  k"}},
        ListCase{"EachOrderedListCountsAgain", "<OL><LI>a<LI>b</OL><OL><LI>c</OL>", {},
                 {"", " 1  a", " 2  b", " 1  c"}},
        ListCase{"TextAndBreakBeforeFirstItemStartLines",
                 "<UL>head<BR><LI>a<B>b</B>c<BR>d<LI>e</UL>", {},
                 {"head", "", "", "・abcd", "・e"}},
        // Before the first item a break counts even with breaks switched off.
        ListCase{"BreakBeforeFirstItemIgnoresBreakSetting",
                 "<UL>head<BR><LI>a<BR>b</UL>", Settings{.breaks = false},
                 {"head", "", "", "・ab"}},
        ListCase{"TextBeforeFirstItemJoinsCurrentLine", "intro<UL>head<LI>a</UL>", {},
                 {"introhead", "", "・a"}},
        ListCase{"LineTagsInsideItemProduceNothing",
                 "<OL><LI>a<BR>b<HR>c<!-- note -->d<TITLE>t</TITLE>e</OL>",
                 Settings{.delete_comments = false}, {"", " 1  abcdte"}},
        ListCase{"InnerEndTagEndsWholeList", "<UL><LI>a<UL><LI>b</UL><LI>c</UL>", {},
                 {"", "・a", "・bc"}},
        ListCase{"OtherKindInsideListIsDropped", "<UL><LI>a<OL><LI>b</OL><LI>c</UL>", {},
                 {"", "・a", "・b", "・c"}},
        ListCase{"AttributesOfListTagsHaveNoEffect", "<OL START=3><LI>a<LI VALUE=7>b</OL>", {},
                 {"", " 1  a", " 2  b"}},
        ListCase{"ItemWithoutTextLeavesEmptyLine", "<UL><LI><LI>x</UL>", {}, {"", "", "・x"}},
        ListCase{"ItemEndTagsAreDropped", "<UL><LI>a</LI><LI>b</LI></UL>", {},
                 {"", "・a", "・b"}},
        ListCase{"EmptyListStartsNoLine", "x<UL></UL>y", {}, {"xy"}},
        ListCase{"DocumentEndClosesList", "<UL><LI>a</HTML>rest", {}, {"", "・arest"}},
        ListCase{"DocumentEndClosesListInSeek", "x<OL></HTML>y", {}, {"xy"}},
        ListCase{"TableInsideItemJoinsItsText",
                 "<UL><LI>a<TABLE><TR><TD>b</TD></TR></TABLE></UL>", {}, {"", "・ab"}},
        ListCase{"JapaneseItems", "<p>果物<ul>\n<li>りんご\n<li>みかん　と　梨\n</ul>", {},
                 {"", "果物", "・りんご", "・みかん　と　梨"}},
        ListCase{"FinalDocumentEndClosesOpenList", "<UL><LI>a<LI>b</HTML>", {},
                 {"", "・a", "・b"}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// A list left open at the end of the input keeps reading end tokens until the
// reader's walk past the last slot fails the run; nothing is written.
struct OpenListCase {
  const char* name;
  std::string page;
};

void PrintTo(const OpenListCase& c, std::ostream* os) { *os << c.name; }

class OpenList : public testing::TestWithParam<OpenListCase> {};

TEST_P(OpenList, FailsWithoutWriting) {
  const PageRun run = ConvertPage(GetParam().page);
  EXPECT_EQ(run.outcome, RunOutcome::Failed);
  EXPECT_FALSE(run.written);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, kFailedText);
  // Progress goes on while the open list reads past the end.
  EXPECT_GT(run.reads, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, OpenList,
    testing::Values(OpenListCase{"AfterItemText", "<UL><LI>a<LI>b"},
                    // Each read past the end starts another item line.
                    OpenListCase{"AfterItemTag", "<OL><LI>a<LI>"},
                    // Each read past the end starts another line.
                    OpenListCase{"AfterBreakBeforeFirstItem", "<UL>x<BR>"},
                    // </HTML> closes only when it is the last tag.
                    OpenListCase{"DocumentEndFollowedByOpenList", "<UL><LI>a</HTML><UL><LI>b"}),
    [](const testing::TestParamInfo<OpenListCase>& info) { return std::string(info.param.name); });

TEST(Lists, CancelDuringListEndsRunUnwritten) {
  struct CancelCase {
    const char* name;
    std::string page;
    int cancel_at_report;
  };
  const std::vector<CancelCase> cases = {
      // Reads: <UL>, <LI>, a, <LI>; the fourth is inside the list.
      {"InsideItems", "<UL><LI>a<LI>b</UL>", 4},
      {"PastEndOfInputInOpenList", "<UL><LI>a<LI>b", 200},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCancelledAtRead(c.page, c.cancel_at_report);
  }
}

TEST(Lists, ItemsPastLastOutputLineFailRun) {
  std::string page = "<UL>";
  for (int i = 0; i < 2000; ++i) page += "<LI>x";
  EXPECT_EQ(ConvertPage(page + "</UL>").outcome, RunOutcome::Completed);
  EXPECT_EQ(ConvertPage(page + "<LI>x</UL>").outcome, RunOutcome::Failed);
}

}  // namespace
}  // namespace sorvelin::test
