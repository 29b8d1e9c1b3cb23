// The run: input checks, the main loop's layout of text and tags, messages,
// and how every outcome ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "page_run.h"

namespace sorvelin {
namespace {

using test::ConvertPageBytes;
using test::ConvertPage;
using test::FakeInputs;
using test::RecordingMessages;
using test::RecordingProgress;
using test::Settings;
using test::TempDir;

const std::string kRule = [] {
  std::string rule;
  for (int i = 0; i < 45; ++i) rule += "－";
  return rule;
}();

constexpr const char* kFailedText =
    "テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。";

Settings Without(bool Settings::*setting) {
  Settings settings;
  settings.*setting = false;
  return settings;
}

TEST(MainLoop, LaysOutTextBreaksRulesTitlesAndComments) {
  const struct {
    const char* name;
    const char* page;
    Settings settings;
    std::vector<std::string> lines;
  } cases[] = {
      {"break starts a line", "abc<BR>def", {}, {"abc", "def"}},
      {"paragraph starts a line", "abc<P>def", {}, {"abc", "def"}},
      {"breaks off", "abc<BR>def<P>g", Without(&Settings::breaks), {"abcdefg"}},
      {"break first leaves line 0 empty", "<BR>x", {}, {"", "x"}},
      {"other tags leave no trace", "a<B>b</B>c", {}, {"abc"}},
      {"rule", "a<HR>b", {}, {"a", kRule, "b"}},
      {"rules off", "a<HR>b", Without(&Settings::rules), {"ab"}},
      {"rule first", "<HR>", {}, {"", kRule, ""}},
      {"title on a line of its own", "<TITLE>T</TITLE>x", {}, {"T", "x"}},
      {"text before a title stays", "ab<TITLE>T</TITLE>x", {}, {"ab", "T", "x"}},
      {"empty title keeps what follows", "<TITLE></TITLE>Hello", {}, {"Hello"}},
      {"title's first tag is used up", "a<TITLE><BR>b", {}, {"ab"}},
      {"title at the end of the input", "x<TITLE>", {}, {"x"}},
      {"comment kept", "a<!-- note -->b", Without(&Settings::delete_comments), {"aNOTE--", "b"}},
      {"comment deleted", "a<!-- note -->b", {}, {"ab"}},
      {"bare comment prefix", "<!-->x", Without(&Settings::delete_comments), {"", "x"}},
      {"script text is text", "<SCRIPT>f(a<b)</SCRIPT>", {}, {"f(a"}},
      {"spaces and breaks vanish", "Hello world\r\nagain", {}, {"Helloworldagain"}},
      {"Japanese passes through", "日本語<BR>ﾃｽﾄ　全角", {}, {"日本語", "ﾃｽﾄ　全角"}},
      {"empty page", "", {}, {""}},
      {"lower-case tags", "a<br>b<hr>c", {}, {"a", "b", kRule, "c"}},
  };
  for (const auto& c : cases) {
    const auto run = ConvertPage(c.page, c.settings);
    EXPECT_EQ(run.outcome, RunOutcome::Completed) << c.name;
    EXPECT_EQ(run.lines, c.lines) << c.name;
  }
}

TEST(MainLoop, KeptCharactersAreWrittenBackByteForByte) {
  const std::string page = "\x85\x40\xf0\x40\x82\xa0\xb1" "a";  // unassigned pairs included
  const auto run = ConvertPageBytes(page);
  ASSERT_EQ(run.outcome, RunOutcome::Completed);
  EXPECT_EQ(run.bytes, page + "\r\n");
}

TEST(MainLoop, EmptyPageWritesOneEmptyLine) {
  const auto run = ConvertPageBytes("");
  EXPECT_EQ(run.outcome, RunOutcome::Completed);
  EXPECT_EQ(run.bytes, "\r\n");
}

std::string Breaks(int count) {
  std::string page;
  for (int i = 0; i < count; ++i) page += "<BR>";
  return page;
}

TEST(MainLoop, OutputLineLimitIs2001) {
  Settings no_passes;
  no_passes.entities = false;
  no_passes.wrap = false;
  const struct {
    const char* name;
    std::string page;
    Settings settings;
    RunOutcome outcome;
  } cases[] = {
      {"2001 lines", Breaks(2000), {}, RunOutcome::Completed},
      {"2002 lines fail in the passes", Breaks(2001), {}, RunOutcome::Failed},
      {"2002 lines fail in writing", Breaks(2001), no_passes, RunOutcome::Failed},
      {"2002 lines fail in the main loop", Breaks(2001) + "x", no_passes, RunOutcome::Failed},
  };
  for (const auto& c : cases) {
    const auto run = ConvertPageBytes(c.page, c.settings);
    EXPECT_EQ(run.outcome, c.outcome) << c.name;
    EXPECT_EQ(run.written, c.outcome == RunOutcome::Completed) << c.name;
    if (c.outcome == RunOutcome::Completed) {
      EXPECT_EQ(run.lines.size(), 2001u) << c.name;
    }
  }
}

TEST(MainLoop, PageOf2500ShortLinesLosesNothing) {
  std::string page;
  std::string expected;
  for (int i = 1; i <= 2500; ++i) {
    page += "w" + std::to_string(i) + "\n";
    expected += "w" + std::to_string(i);
  }
  Settings no_wrap;
  no_wrap.wrap = false;
  const auto run = ConvertPage(page, no_wrap);
  ASSERT_EQ(run.outcome, RunOutcome::Completed);
  EXPECT_EQ(run.lines, std::vector<std::string>{expected});
}

TEST(MainLoop, UnclosedTagFailsAndWritesNothing) {
  const auto run = ConvertPage("abc<B");
  EXPECT_EQ(run.outcome, RunOutcome::Failed);
  EXPECT_FALSE(run.written);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, kFailedText);
}

TEST(MainLoop, FirstTokenShowsLineZero) {
  RecordingProgress progress;
  ConvertPageBytes("a<BR>b", {}, progress);
  EXPECT_EQ(progress.first_text, "( 0行目処理中)");
  EXPECT_EQ(progress.last_text, "( 1行目処理中)");
  EXPECT_EQ(progress.reports, 4);  // a, <BR>, b and the end
}

TEST(MainLoop, CancelEndsTheRunAndWritesNothing) {
  RecordingProgress progress;
  progress.cancel_at_report = 2;
  const auto run = ConvertPageBytes("a<BR>b<BR>c", {}, progress);
  EXPECT_EQ(run.outcome, RunOutcome::Cancelled);
  EXPECT_FALSE(run.written);
  EXPECT_EQ(progress.reports, 2);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, "テキストファイルの作成が中止されました。");
  EXPECT_EQ(run.messages[0].title, "中止");
  EXPECT_EQ(run.messages[0].icon, MessageIcon::Exclamation);
}

// Records the order in which progress and messages are used.
struct EventLog : ProgressSink, MessageService {
  std::vector<std::string> events;
  void ShowProgress() override { events.push_back("show"); }
  void ReportProgress(const std::string&) override {}
  bool IsCancelRequested() override { return false; }
  void HideProgress() override { events.push_back("hide"); }
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
    events.push_back(title + ": " + text + (icon == MessageIcon::Exclamation ? " (!)" : ""));
  }
};

class RunChecks : public ::testing::Test {
 protected:
  RunChecks() {
    dir_.Write("page.htm", "a");
    inputs_.selected = "page.htm";
    inputs_.directory = dir_.path().string();
    inputs_.output = (dir_.path() / "out.txt").string();
  }
  std::vector<std::string> Run() {
    ConversionState state;
    RunConversion(state, inputs_, log_, log_);
    return log_.events;
  }
  TempDir dir_;
  FakeInputs inputs_;
  EventLog log_;
};

TEST_F(RunChecks, CompletionHidesProgressBeforeItsMessage) {
  EXPECT_EQ(Run(), (std::vector<std::string>{"show", "hide", "作業完了: テキストファイルの作成が完了しました。"}));
}

TEST_F(RunChecks, NoFileSelectedIsTheFirstCheck) {
  inputs_.selected = "";
  inputs_.output = "";
  EXPECT_EQ(Run(), (std::vector<std::string>{
                       "show", "エラーメッセージ: htm/htmlファイルが選択されていません。 (!)", "hide"}));
}

TEST_F(RunChecks, EmptyOutputName) {
  inputs_.output = "";
  EXPECT_EQ(Run(), (std::vector<std::string>{
                       "show", "エラーメッセージ: 作成するファイル名が入力されていません。 (!)", "hide"}));
}

TEST_F(RunChecks, OutputNameMustEndInTxt) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"a.txt", true},     {"a.TXT", true},      {"a.Txt", true},   {".txt", true},
      {"dir/日本.txt", true}, {"C:", false},      {"a.text", false}, {"a.txt ", false},
      {"txt", false},      {"a.tx", false},      {"a.ｔｘｔ", false}, {"日本語.", false},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(dir_.path() / "dir");
    inputs_.output = c.name == "C:" ? c.name : (dir_.path() / c.name).string();
    log_.events.clear();
    const auto events = Run();
    const bool rejected = events.size() == 3 && events[1].find("作成するファイル名が誤っています。") != std::string::npos;
    EXPECT_EQ(!rejected, c.accepted) << c.name;
  }
}

TEST_F(RunChecks, SourcePathJoinsFolderAndNameWithOneSeparator) {
  inputs_.directory = dir_.path().string() + "/";  // as the root folder "/" would end
  EXPECT_EQ(Run().back(), "作業完了: テキストファイルの作成が完了しました。");
}

TEST_F(RunChecks, MissingPageFailsWithTheGeneralMessage) {
  inputs_.selected = "missing.htm";
  EXPECT_EQ(Run(), (std::vector<std::string>{"show", std::string("エラーメッセージ: ") + kFailedText + " (!)", "hide"}));
  EXPECT_FALSE(std::filesystem::exists(inputs_.output));
}

TEST_F(RunChecks, DeviceThatIsNotThereHasItsOwnMessage) {
  // Opening a socket file is refused as "no such device", the kind of error
  // a drive without its medium gives.
  const auto socket_path = dir_.path() / "device.htm";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  inputs_.selected = "device.htm";
  const auto events = Run();
  ::close(fd);
  EXPECT_EQ(events, (std::vector<std::string>{"show", "エラーメッセージ: デバイスが用意されていません。 (!)", "hide"}));
}

TEST_F(RunChecks, SettingsAreAskedWhenTheyAreUsed) {
  // Check3 is asked at each comment, Check4 and Check5 once the input ends,
  // and the output name when writing starts: a change during the run counts.
  struct ChangingInputs : FakeInputs {
    mutable int comments_asked = 0;
    bool IsChecked(CheckBox box) const override {
      if (box == Check3) return ++comments_asked == 1;  // delete the first comment only
      return FakeInputs::IsChecked(box);
    }
  } inputs;
  inputs.selected = "page.htm";
  inputs.directory = dir_.path().string();
  inputs.output = (dir_.path() / "out.txt").string();
  dir_.Write("page.htm", "<!--one--><!--two-->");
  ConversionState state;
  RecordingMessages messages;
  RecordingProgress progress;
  ASSERT_EQ(RunConversion(state, inputs, progress, messages), RunOutcome::Completed);
  EXPECT_EQ(test::ReadFileBytes(inputs.output), "TWO--\r\n\r\n");
  EXPECT_EQ(inputs.comments_asked, 2);
}

TEST_F(RunChecks, StateOfThePreviousRunDoesNotLeak) {
  ConversionState state;
  RecordingMessages messages;
  RecordingProgress progress;
  dir_.Write("page.htm", "first<BR>page<BR>x");
  ASSERT_EQ(RunConversion(state, inputs_, progress, messages), RunOutcome::Completed);
  dir_.Write("page.htm", "second");
  ASSERT_EQ(RunConversion(state, inputs_, progress, messages), RunOutcome::Completed);
  EXPECT_EQ(test::ReadFileBytes(inputs_.output), "second\r\n");
}

}  // namespace
}  // namespace sorvelin
