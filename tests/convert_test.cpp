// The in-memory conversion: the same run as the file-based one, given a page
// in memory. Every page run of the other test files is also compared with
// it (support/page_run.cpp); these cases add what only memory shows: the
// kept page, a cancel while loading, the bound on the output and many
// threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "convert.h"
#include "files.h"
#include "page_run.h"

namespace sorvelin {
namespace {

using test::ConvertPageBytes;
using test::PageRun;
using test::ReadFileBytes;
using test::RecordingProgress;
using test::Settings;
using namespace test;  // the message texts and Repeat

std::string FeaturePage() { return ReadFileBytes(std::string(SORVELIN_TEST_DATA) + "/feature_page.htm"); }

struct MemoryCase {
  const char* name;
  std::string page;  // code page 932 bytes
  Settings settings;
  int cancel_at_report = -1;
  RunOutcome outcome;
  const char* message;
  const char* title;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class InMemory : public testing::TestWithParam<MemoryCase> {};

// test::ConvertPageBytes runs the file-based run and the in-memory one and
// compares them; this checks where they both end.
TEST_P(InMemory, EndsAsTheFileBasedRun) {
  const MemoryCase& c = GetParam();
  RecordingProgress progress;
  progress.cancel_at_report = c.cancel_at_report;
  const PageRun run = ConvertPageBytes(c.page, c.settings, progress);
  EXPECT_EQ(run.outcome, c.outcome);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, c.message);
  EXPECT_EQ(run.messages[0].title, c.title);
}

const std::string kLargePage = Repeat("<P>" + std::string(1000, 'x'), 200);  // 200 KB, four read blocks

INSTANTIATE_TEST_SUITE_P(
    Pages, InMemory,
    testing::Values(
        MemoryCase{"FeaturePage",
                   FeaturePage(),
                   {},
                   -1,
                   RunOutcome::Completed,
                   "テキストファイルの作成が完了しました。",
                   "作業完了"},
        MemoryCase{
            "FeaturePageAllOff", FeaturePage(),
            Settings{
                .breaks = false, .rules = false, .delete_comments = false, .entities = false, .wrap = false},
            -1, RunOutcome::Completed, "テキストファイルの作成が完了しました。", "作業完了"},
        MemoryCase{"EmptyPage",
                   "",
                   {},
                   -1,
                   RunOutcome::Completed,
                   "テキストファイルの作成が完了しました。",
                   "作業完了"},
        MemoryCase{"UnclosedTagFails", "a<b", {}, -1, RunOutcome::Failed, kFailedText, "エラーメッセージ"},
        MemoryCase{"CancelAtSecondRead",
                   "a<BR>b<BR>c",
                   {},
                   2,
                   RunOutcome::Cancelled,
                   "テキストファイルの作成が中止されました。",
                   "中止"},
        MemoryCase{"CancelWhileLoading",
                   kLargePage,
                   {},
                   0,
                   RunOutcome::Cancelled,
                   "テキストファイルの作成が中止されました。",
                   "中止"},
        MemoryCase{"OutputAtItsBound", "abcdefghij", Settings{.max_output_characters = 10}, -1,
                   RunOutcome::Completed, "テキストファイルの作成が完了しました。", "作業完了"},
        MemoryCase{"OutputPastItsBoundFails", "abcdefghijk", Settings{.max_output_characters = 10}, -1,
                   RunOutcome::Failed, kFailedText, "エラーメッセージ"},
        // The table's one row is two columns of 3 + 3 characters.
        MemoryCase{"TableAtTheBound", "<TABLE><TR><TD>abc</TD><TD>d</TD></TR></TABLE>",
                   Settings{.max_output_characters = 12}, -1, RunOutcome::Completed,
                   "テキストファイルの作成が完了しました。", "作業完了"},
        MemoryCase{"TablePastTheBoundFails", "<TABLE><TR><TD>abc</TD><TD>d</TD></TR></TABLE>",
                   Settings{.max_output_characters = 11}, -1, RunOutcome::Failed, kFailedText,
                   "エラーメッセージ"}),
    CaseName());

TEST(InMemory, FeaturePageGivesTheKeptText) {
  const EngineResult result = sorvelin::ConvertBytes(FeaturePage(), Settings{});
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_EQ(result.icon, MessageIcon::None);
  EXPECT_TRUE(result.text == ReadFileBytes(std::string(SORVELIN_TEST_DATA) + "/feature_page.txt"));
}

// Each conversion has its own state: threads converting at once, one of them
// cancelled through a flag, do not disturb one another.
TEST(InMemory, ThreadsConvertIndependently) {
  const std::string page = FeaturePage();
  const std::string expected = sorvelin::ConvertBytes(page, Settings{}).text;
  std::atomic<bool> cancel{true};
  std::atomic<bool> go_on{false};
  EngineResult cancelled;
  std::vector<EngineResult> results(6);
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    CancelFlagProgress progress(cancel);
    cancelled = sorvelin::ConvertBytes(page, Settings{}, progress);
  });
  for (auto& result : results) {
    threads.emplace_back([&] {
      CancelFlagProgress progress(go_on);
      for (int i = 0; i < 20; ++i) result = sorvelin::ConvertBytes(page, Settings{}, progress);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(cancelled.outcome, RunOutcome::Cancelled);
  EXPECT_TRUE(cancelled.text.empty());
  for (const auto& result : results) {
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_TRUE(result.text == expected);
  }
}

// A state record kept from page to page, as each thread of a batch keeps
// one: every conversion in it ends exactly as one in a new record, whatever
// the page before it left behind (a table cut off in a span, an open list
// or <PRE>, a grid grown past its fixed size, a cancel, a bound passed).
struct KeptStateCase {
  const char* name;
  std::string page;
  Settings settings;
  RunOutcome outcome;
  int cancel_at_report = -1;
};

std::vector<KeptStateCase> KeptStateCases() {
  constexpr RunOutcome kDone = RunOutcome::Completed;
  constexpr RunOutcome kFails = RunOutcome::Failed;
  constexpr RunOutcome kStops = RunOutcome::Cancelled;
  const std::string cells = Repeat("<TD>a</TD>", 20);
  const Settings all_off{.breaks = false, .rules = false, .delete_comments = false, .entities = false, .wrap = false};
  return {
      {"FeaturePage", FeaturePage(), {}, kDone},
      {"FeaturePageAllOff", FeaturePage(), all_off, kDone},
      {"EmptyPage", "", {}, kDone},
      {"PlainTable", "<TABLE><TR><TD>a</TD><TD>b</TD></TR><TR><TD>c</TD><TD>d</TD></TR></TABLE>", {}, kDone},
      {"TableWithCaptionAndSpans",
       "<TABLE><CAPTION>cap</CAPTION><TR><TD COLSPAN=2>a</TD><TD>b</TD></TR>"
       "<TR><TD ROWSPAN=2>c</TD><TD>d</TD></TR><TR><TD>e</TD></TR></TABLE>after",
       {}, kDone},
      // Fails with the span of the cut-off cell still set.
      {"SpanPastTheGridFails", "<TABLE><CAPTION>left</CAPTION><TR>" + cells + "<TD COLSPAN=9>b</TD></TR></TABLE>",
       {}, kFails},
      {"RowSpanPastTheGridFails",
       "<TABLE><TR><TD>a</TD></TR>" + Repeat("<TR><TD>r</TD></TR>", 45) + "<TR><TD ROWSPAN=9>b</TD></TR></TABLE>",
       {}, kFails},
      {"TableLeftOpenFails", "<TABLE><CAPTION>open</CAPTION><TR><TD>a<TD>b", {}, kFails},
      {"TooManyColumnsFails", "<TABLE><TR>" + Repeat("<TD>w</TD>", 40) + "</TR></TABLE>", {}, kFails},
      {"OrderedListLeftOpenFails", "<OL><LI>one<LI>two<LI>three", {}, kFails},
      {"TooManyLinesFails", Repeat("x<BR>", 2100), {}, kFails},
      {"UnclosedTagFails", "text <TABLE><TR><TD>a<b", {}, kFails},
      {"OutputPastItsBoundFails", "<TITLE>t</TITLE>abcdefghijk", Settings{.max_output_characters = 10}, kFails},
      {"CancelledInATable", "<TABLE><CAPTION>c</CAPTION><TR><TD COLSPAN=3>a</TD><TD>b</TD></TR></TABLE>", {}, kStops,
       6},
      {"CancelledInAList", "<OL><LI>a<LI>b<LI>c</OL>", {}, kStops, 4},
      {"CancelledWhileLoading", kLargePage, {}, kStops, 0},
  };
}

TEST(InMemory, KeptStateEndsAsANewOne) {
  struct Fresh {
    std::string message;
    std::string title;
    std::string bytes;
    int reads;
  };
  const std::vector<KeptStateCase> cases = KeptStateCases();
  std::vector<Fresh> fresh;
  for (const KeptStateCase& c : cases) {
    RecordingProgress progress;
    progress.cancel_at_report = c.cancel_at_report;
    const PageRun run = ConvertPageBytes(c.page, c.settings, progress);  // a new record, from a file
    EXPECT_EQ(run.outcome, c.outcome) << c.name;
    ASSERT_EQ(run.messages.size(), 1u) << c.name;
    fresh.push_back({run.messages[0].text, run.messages[0].title, run.bytes, run.reads});
  }
  // Every case right after every case, all in one record.
  ConversionState kept;
  std::size_t previous = cases.size();
  const auto expect_fresh = [&](std::size_t i) {
    RecordingProgress progress;
    progress.cancel_at_report = cases[i].cancel_at_report;
    const EngineResult result = sorvelin::ConvertBytes(cases[i].page, cases[i].settings, progress, kept);
    const std::string where =
        std::string(cases[i].name) + " after " + (previous < cases.size() ? cases[previous].name : "nothing");
    EXPECT_EQ(result.outcome, cases[i].outcome) << where;
    EXPECT_EQ(result.message, fresh[i].message) << where;
    EXPECT_EQ(result.title, fresh[i].title) << where;
    EXPECT_TRUE(result.text == fresh[i].bytes) << where;
    EXPECT_EQ(progress.reports, fresh[i].reads) << where;
    previous = i;
  };
  for (std::size_t first = 0; first < cases.size(); ++first) {
    for (std::size_t second = 0; second < cases.size(); ++second) {
      expect_fresh(first);
      expect_fresh(second);
    }
  }
}

}  // namespace
}  // namespace sorvelin

namespace sorvelin {
namespace {

// Reading a whole page for the in-memory conversion: its bytes, a bound that
// stops an endless source at once, a missing file's error number, and a
// cancel request.
TEST(ReadPageFile, ReadsBoundsAndFails) {
  test::TempDir dir;
  const std::string page = test::Repeat("<P>abc", 30000);  // three read blocks
  const auto path = dir.Write("page.htm", page);
  test::RecordingProgress progress;
  std::string bytes;
  EXPECT_EQ(ReadPageFile(path.string(), progress, bytes), kFileDone);
  EXPECT_TRUE(bytes == page);
  EXPECT_EQ(ReadPageFile(path.string(), progress, bytes, page.size()), kFileDone);
  EXPECT_EQ(ReadPageFile(path.string(), progress, bytes, page.size() - 1), kOutOfMemory);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ReadPageFile("/dev/zero", progress, bytes, 1 << 20), kOutOfMemory);
  EXPECT_EQ(ReadPageFile((dir.path() / "missing.htm").string(), progress, bytes), kFileNotFound);
  progress.cancel_at_report = 0;
  EXPECT_EQ(ReadPageFile("/dev/zero", progress, bytes), kFileCancelled);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace sorvelin
