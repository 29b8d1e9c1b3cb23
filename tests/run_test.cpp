// The run: input checks, the main loop's layout of text and tags, messages,
// and how every outcome ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "page_run.h"

namespace sorvelin {
namespace {

using test::ConvertPage;
using test::ConvertPageBytes;
using test::FakeInputs;
using test::PageCase;
using test::RecordingMessages;
using test::RecordingProgress;
using test::Settings;
using test::TempDir;

// Checks whole conversions, from the page and the settings to the written file, the messages and
// the outcome. A run shows progress, checks the inputs, reads token by token while laying out
// lines, applies the entity and wrap passes, asks for the output name again and writes. It ends as
// Completed, Failed, Cancelled or Rejected. The layout and limit tests use the ConvertPage
// helpers, while the tests of checks and messages call RunConversion with fake inputs in a
// temporary folder, so that they can change an answer between or during runs.
const std::string& kRule = test::Rule();
using test::kFailedText;

// Takes a pointer to the member to switch off and leaves the others at their defaults, so a case
// differs from the normal run in that one setting.
Settings Without(bool Settings::*setting) {
  Settings settings;
  settings.*setting = false;
  return settings;
}

// The main loop's layout of text and the tags it handles itself.
class MainLoopLayout : public testing::TestWithParam<test::PageCase> {};

TEST_P(MainLoopLayout, GivesLines) { test::ExpectPageLines(GetParam()); }

// Some results need tracing. A rule closes the current line and opens a new one, so "<HR>" alone
// gives an empty line, the rule and another empty line. After TITLE the next token is consumed
// even if it is a tag, which is why the BR in "a<TITLE><BR>b" starts no line. A kept comment loses
// its spaces and its "!--" and is upper-cased, so "!-- note --" leaves "NOTE--", followed by a
// line break. In the script case the "<" opens a tag that runs to the next ">", so "b)</SCRIPT"
// goes with it and "f(a" remains.
INSTANTIATE_TEST_SUITE_P(
    MainLoop, MainLoopLayout,
    testing::Values(
        PageCase{"BreakStartsALine", "abc<BR>def", {}, {"abc", "def"}},
        PageCase{"ParagraphStartsALine", "abc<P>def", {}, {"abc", "def"}},
        PageCase{"BreaksOff", "abc<BR>def<P>g", Without(&Settings::breaks), {"abcdefg"}},
        PageCase{"BreakFirstLeavesLine0Empty", "<BR>x", {}, {"", "x"}},
        PageCase{"OtherTagsLeaveNoTrace", "a<B>b</B>c", {}, {"abc"}},
        PageCase{"Rule", "a<HR>b", {}, {"a", kRule, "b"}},
        PageCase{"RulesOff", "a<HR>b", Without(&Settings::rules), {"ab"}},
        PageCase{"RuleFirst", "<HR>", {}, {"", kRule, ""}},
        PageCase{"TitleOnALineOfItsOwn", "<TITLE>T</TITLE>x", {}, {"T", "x"}},
        PageCase{"TextBeforeATitleStays", "ab<TITLE>T</TITLE>x", {}, {"ab", "T", "x"}},
        PageCase{"EmptyTitleKeepsWhatFollows", "<TITLE></TITLE>Hello", {}, {"Hello"}},
        PageCase{"TitlesFirstTagIsUsedUp", "a<TITLE><BR>b", {}, {"ab"}},
        PageCase{"TitleAtTheEndOfTheInput", "x<TITLE>", {}, {"x"}},
        PageCase{"CommentKept", "a<!-- note -->b", Without(&Settings::delete_comments), {"aNOTE--", "b"}},
        PageCase{"CommentDeleted", "a<!-- note -->b", {}, {"ab"}},
        PageCase{"BareCommentPrefix", "<!-->x", Without(&Settings::delete_comments), {"", "x"}},
        PageCase{"ScriptTextIsText", "<SCRIPT>f(a<b)</SCRIPT>", {}, {"f(a"}},
        PageCase{"SpacesAndBreaksVanish", "Hello world\r\nagain", {}, {"Helloworldagain"}},
        PageCase{"JapanesePassesThrough", "日本語<BR>ﾃｽﾄ　全角", {}, {"日本語", "ﾃｽﾄ　全角"}},
        PageCase{"EmptyPage", "", {}, {""}},
        PageCase{"LowercaseTags", "a<br>b<hr>c", {}, {"a", "b", kRule, "c"}}),
    test::CaseName());

TEST(MainLoop, KeptCharactersAreWrittenBackByteForByte) {
  // The literal is split before the "a" because "\xb1a" would be read as a single hex escape.
  const std::string page =
      "\x85\x40\xf0\x40\x82\xa0\xb1"
      "a";  // unassigned pairs included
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

struct LineLimitCase {
  const char* name;
  std::string page;
  Settings settings;
  RunOutcome outcome;
};

// googletest calls this to show a parameter, so a failure names the case instead of dumping its
// bytes or its long page.
void PrintTo(const LineLimitCase& c, std::ostream* os) { *os << c.name; }

class OutputLineLimit : public testing::TestWithParam<LineLimitCase> {};

// 2001 output lines fit; a 2002nd fails the run wherever it is first
// reached, and nothing is written.
TEST_P(OutputLineLimit, Is2001Lines) {
  const LineLimitCase& c = GetParam();
  const auto run = ConvertPageBytes(c.page, c.settings);
  EXPECT_EQ(run.outcome, c.outcome);
  EXPECT_EQ(run.written, c.outcome == RunOutcome::Completed);
  if (c.outcome == RunOutcome::Completed) {
    EXPECT_EQ(run.lines.size(), 2001u);
  }
}

// With both passes off, a page with too many lines gets past them and has to be stopped by another
// stage.
constexpr Settings kNoPasses{.entities = false, .wrap = false};

// 2001 breaks lead to a 2002nd line. With the default settings the passes come to it first; with
// kNoPasses it is left to the writing. The added "x" is text that has to go onto that line, so
// there the main loop itself reaches it.
INSTANTIATE_TEST_SUITE_P(
    MainLoop, OutputLineLimit,
    testing::Values(LineLimitCase{"Lines2001", Breaks(2000), {}, RunOutcome::Completed},
                    LineLimitCase{"Lines2002FailInThePasses", Breaks(2001), {}, RunOutcome::Failed},
                    LineLimitCase{"Lines2002FailInWriting", Breaks(2001), kNoPasses, RunOutcome::Failed},
                    LineLimitCase{"Lines2002FailInTheMainLoop", Breaks(2001) + "x", kNoPasses,
                                  RunOutcome::Failed}),
    test::CaseName());

// Line breaks in the page's source vanish and do not count towards the 2001 output lines, so 2500
// source lines become a single line of 11393 characters. Wrapping is off because it would cut that
// line up.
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

// The "abc" is lost as well: a failure while reading leaves no partial file, just the one general
// message.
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
  // The cancel comes with the read of the first "<BR>". The count staying at 2 shows that no
  // further read is started, and the "a" already laid out is not written.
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
  // Sets up inputs that would complete; a test then spoils the one it is about.
  RunChecks() {
    dir_.Write("page.htm", "a");
    inputs_.SelectPage(dir_.path(), dir_.path() / "out.txt");
  }
  // The log is not cleared here, so a second call in the same test would return the events of both
  // runs.
  std::vector<std::string> Run() {
    ConversionState state;
    RunConversion(state, inputs_, log_, log_);
    return log_.events;
  }
  TempDir dir_;
  FakeInputs inputs_;
  EventLog log_;
};

// The order differs by outcome: a completed run hides progress and then shows its message, whereas
// the rejected and failed runs below show the message first and hide progress afterwards.
TEST_F(RunChecks, CompletionHidesProgressBeforeItsMessage) {
  EXPECT_EQ(Run(),
            (std::vector<std::string>{"show", "hide", "作業完了: テキストファイルの作成が完了しました。"}));
}

TEST_F(RunChecks, NoFileSelectedIsTheFirstCheck) {
  // Both inputs are empty, yet the message is about the selected file, which proves that this
  // check comes before the one on the output name.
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

struct OutputNameCase {
  const char* name;
  std::string output;  // in the test's folder, except "C:"
  bool accepted;
};

void PrintTo(const OutputNameCase& c, std::ostream* os) { *os << c.name; }

// RunChecks already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class OutputNameCheck : public RunChecks, public testing::WithParamInterface<OutputNameCase> {};

// The last four characters, letters in any case, must be ".txt".
TEST_P(OutputNameCheck, AcceptsOnlyNamesEndingInTxt) {
  const OutputNameCase& c = GetParam();
  // Needed by the case that writes into "dir", which must exist for its run to complete.
  std::filesystem::create_directories(dir_.path() / "dir");
  inputs_.output = c.output == "C:" ? c.output : (dir_.path() / c.output).string();
  const auto events = Run();
  // A completed run logs three events too, so the count alone does not tell them apart. There
  // events[1] is "hide", while in a rejected run it is the message.
  const bool rejected = events.size() == 3 && events[1].find(test::kBadNameText) != std::string::npos;
  EXPECT_EQ(!rejected, c.accepted);
}

// The ending is compared as it stands: a space after it is not trimmed and full-width letters do
// not count as their ASCII forms. ".txt" is exactly the four characters required, whereas "C:" and
// "txt" are shorter than that.
INSTANTIATE_TEST_SUITE_P(
    RunChecks, OutputNameCheck,
    testing::Values(OutputNameCase{"LowerCase", "a.txt", true}, OutputNameCase{"UpperCase", "a.TXT", true},
                    OutputNameCase{"MixedCase", "a.Txt", true}, OutputNameCase{"OnlyTheEnding", ".txt", true},
                    OutputNameCase{"JapaneseNameInAFolder", "dir/日本.txt", true},
                    OutputNameCase{"TheWindowsFirstText", "C:", false},
                    OutputNameCase{"LongerEnding", "a.text", false},
                    OutputNameCase{"SpaceAfterTheEnding", "a.txt ", false},
                    OutputNameCase{"NoDot", "txt", false}, OutputNameCase{"ShortEnding", "a.tx", false},
                    OutputNameCase{"FullWidthLetters", "a.ｔｘｔ", false},
                    OutputNameCase{"JapaneseEndingInADot", "日本語.", false}),
    test::CaseName());

TEST_F(RunChecks, SourcePathJoinsFolderAndNameWithOneSeparator) {
  inputs_.directory = dir_.path().string() + "/";  // as the root folder "/" would end
  EXPECT_EQ(Run().back(), "作業完了: テキストファイルの作成が完了しました。");
}

TEST_F(RunChecks, MissingPageFailsWithTheGeneralMessage) {
  inputs_.selected = "missing.htm";
  EXPECT_EQ(Run(), (std::vector<std::string>{"show", std::string("エラーメッセージ: ") + kFailedText + " (!)",
                                             "hide"}));
  // The page is read before the output is opened, so a failed read must not leave an empty file
  // behind.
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
  // The folder's path has to fit into sun_path, 108 bytes on Linux. A longer one would be cut and
  // the socket would get another name than the one the run opens.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  // Binding is what creates the socket file in the folder.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  inputs_.selected = "device.htm";
  const auto events = Run();
  ::close(fd);
  EXPECT_EQ(events, (std::vector<std::string>{"show", "エラーメッセージ: デバイスが用意されていません。 (!)",
                                              "hide"}));
}

TEST_F(RunChecks, SettingsAreAskedWhenTheyAreUsed) {
  // Comment deletion is asked at each comment, entities and wrapping once the input ends,
  // and the output name when writing starts: a change during the run counts.
  struct ChangingInputs : FakeInputs {
    // mutable because IsChecked is const but has to count its calls.
    mutable int comments_asked = 0;
    bool IsChecked(CheckBox box) const override {
      if (box == CommentDeletionBox) return ++comments_asked == 1;  // delete the first comment only
      return FakeInputs::IsChecked(box);
    }
  } inputs;
  inputs.SelectPage(dir_.path(), dir_.path() / "out.txt");
  dir_.Write("page.htm", "<!--one--><!--two-->");
  ConversionState state;
  RecordingMessages messages;
  RecordingProgress progress;
  ASSERT_EQ(RunConversion(state, inputs, progress, messages), RunOutcome::Completed);
  // The second comment is kept and written without its "!--", and the break after it opens an
  // empty second line, hence two line ends.
  EXPECT_EQ(test::ReadFileBytes(inputs.output), "TWO--\r\n\r\n");
  EXPECT_EQ(inputs.comments_asked, 2);
}

TEST_F(RunChecks, StateOfThePreviousRunDoesNotLeak) {
  // The same state serves both runs. The first leaves three lines and an advanced cursor, so if
  // the second did not start from scratch, "page" or "x" would turn up after "second" or the new
  // page would not be read from its start.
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

namespace sorvelin {
namespace {

// An output name that stands for the page itself, by its name, a link or a
// hard link, is refused like a bad name, right after the name's checks, and
// also when it is changed to the page during the run (the window's output
// name is asked again when writing starts). The page stays as it was.
struct SameFileCase {
  const char* name;
  // Called after the page has been written, since a hard link needs an existing file. It creates
  // the link, if there is one, and returns the path to use as the output name.
  std::function<std::string(const std::filesystem::path& dir)> output;  // prepares it
  bool changed_during_run;
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

class OutputIsThePage : public testing::TestWithParam<SameFileCase> {};

TEST_P(OutputIsThePage, IsRejectedAndThePageStays) {
  const SameFileCase& c = GetParam();
  TempDir dir;
  constexpr char kPage[] = "a<BR>b";
  // The page is named .txt so that its name passes the check on the ending, leaving the comparison
  // with the page as the reason to refuse it.
  dir.Write("page.txt", kPage);
  struct LateName : FakeInputs {
    std::string late;
    mutable int asked = 0;
    // The first question, asked by the checks, gets output; later ones get late. With late empty
    // the answer stays the same throughout.
    std::string OutputName() const override { return ++asked == 1 || late.empty() ? output : late; }
  } inputs;
  const std::string output = c.output(dir.path());
  // When the name changes during the run, it starts with other.txt, which passes the checks.
  inputs.SelectPage(dir.path(),
                    c.changed_during_run ? dir.path() / "other.txt" : std::filesystem::path(output),
                    "page.txt");
  if (c.changed_during_run) inputs.late = output;
  ConversionState state;
  RecordingMessages messages;
  RecordingProgress progress;
  EXPECT_EQ(RunConversion(state, inputs, progress, messages), RunOutcome::Rejected);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "作成するファイル名が誤っています。");
  // A name that is bad from the start is refused before anything is read. A late one is noticed
  // after the whole page has been read, when writing is about to begin.
  EXPECT_EQ(progress.reports, c.changed_during_run ? 4 : 0);  // "a", "<BR>", "b" and the end
  EXPECT_EQ(progress.hides, 1);
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "page.txt"), kPage);
  // The name accepted first must not have been created either, so the file is not opened before
  // the second question.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.txt"));
}

std::string Itself(const std::filesystem::path& dir) { return (dir / "page.txt").string(); }

std::string ThroughALink(const std::filesystem::path& dir) {
  // The relative target is resolved from the link's own folder, so it means the page beside it.
  std::filesystem::create_symlink("page.txt", dir / "link.txt");
  return (dir / "link.txt").string();
}

std::string ThroughAHardLink(const std::filesystem::path& dir) {
  // A hard link is a second name for the same file and has no target to resolve, so comparing
  // resolved paths would not reveal it; the files themselves have to be compared.
  std::filesystem::create_hard_link(dir / "page.txt", dir / "hard.txt");
  return (dir / "hard.txt").string();
}

std::string ThroughAFolderLink(const std::filesystem::path& dir) {
  // Here the last part of the path is the page's real name and the link is in the folder part, so
  // checking whether the named file is itself a link would miss it.
  std::filesystem::create_directory_symlink(dir, dir / "same");
  return (dir / "same" / "page.txt").string();
}

INSTANTIATE_TEST_SUITE_P(Names, OutputIsThePage,
                         testing::Values(SameFileCase{"ItsOwnName", Itself, false},
                                         SameFileCase{"ALink", ThroughALink, false},
                                         SameFileCase{"AHardLink", ThroughAHardLink, false},
                                         SameFileCase{"AFolderLink", ThroughAFolderLink, false},
                                         SameFileCase{"ItsOwnNameGivenDuringTheRun", Itself, true},
                                         SameFileCase{"AHardLinkGivenDuringTheRun", ThroughAHardLink, true}),
                         test::CaseName());

}  // namespace
}  // namespace sorvelin
