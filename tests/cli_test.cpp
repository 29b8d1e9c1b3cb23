// sorvelin-convert end to end: exit status, the message on standard error
// and the bytes of the output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "converter.h"
#include "page_run.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::ConverterEnd;
using test::ConverterRun;
using test::ReadFileBytes;
using test::RunConverter;
using test::TempDir;
using test::ToCp932;

const std::string& kCompleted = test::kCompletedLine;
const std::string& kFailed = test::kFailedLine;
const std::string kExpectedNames = "sorvelin-convert: expected INPUT and OUTPUT";
const std::string kBadBound = "sorvelin-convert: --max-output-size needs a whole number of MiB from 1";

// A page that every setting changes.
std::string SettingsPage() {
  return ToCp932("<HTML><TITLE>題名</TITLE>一行目<BR>二行目<HR><!-- memo -->&lt;b&gt;<P>" +
                 std::string(50, 'x') + "</HTML>");
}

class ConverterTest : public ::testing::Test {
 protected:
  ConverterTest() { dir_.Write("page.htm", SettingsPage()); }
  ConverterEnd Run(std::vector<std::string> args) { return RunConverter(std::move(args), dir_.path()); }
  std::string Output(const char* name = "page.txt") { return ReadFileBytes(dir_.path() / name); }
  TempDir dir_;
};

struct FlagCase {
  const char* name;
  std::vector<std::string> flags;
  std::string expected;  // UTF-8
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class SettingFlag : public ConverterTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(SettingFlag, UnticksItsSetting) {
  const FlagCase& c = GetParam();
  std::vector<std::string> args = c.flags;
  args.push_back("page.htm");
  args.push_back("page.txt");
  const ConverterEnd result = Run(args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, kCompleted);
  EXPECT_EQ(Output(), ToCp932(c.expected));
}

const std::string kX45(45, 'x');
const std::string kX50(50, 'x');

INSTANTIATE_TEST_SUITE_P(
    Converter, SettingFlag,
    testing::Values(
        FlagCase{"AllOn",
                 {},
                 "題名\r\n一行目\r\n二行目\r\n" + test::Rule() + "\r\n<b>\r\n" + kX45 + "\r\nxxxxx\r\n"},
        FlagCase{"NoBreaks",
                 {"--no-breaks"},
                 "題名\r\n一行目二行目\r\n" + test::Rule() + "\r\n<b>" + kX45.substr(3) + "\r\nxxxxxxxx\r\n"},
        FlagCase{"NoRules", {"--no-rules"}, "題名\r\n一行目\r\n二行目<b>\r\n" + kX45 + "\r\nxxxxx\r\n"},
        FlagCase{
            "KeepComments",
            {"--keep-comments"},
            "題名\r\n一行目\r\n二行目\r\n" + test::Rule() + "\r\nMEMO--\r\n<b>\r\n" + kX45 + "\r\nxxxxx\r\n"},
        FlagCase{
            "NoEntities",
            {"--no-entities"},
            "題名\r\n一行目\r\n二行目\r\n" + test::Rule() + "\r\n&lt;b&gt;\r\n" + kX45 + "\r\nxxxxx\r\n"},
        FlagCase{"NoWrap",
                 {"--no-wrap"},
                 "題名\r\n一行目\r\n二行目\r\n" + test::Rule() + "\r\n<b>\r\n" + kX50 + "\r\n"}),
    test::CaseName());

// --archive, --width and each of the six flags that were once parts of the
// modern form select it: script dropped, spaces collapsed, references decoded.
class ModernFlag : public ConverterTest, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ModernFlag, SelectsTheModernForm) {
  dir_.Write("modern.htm", ToCp932("a  b<SCRIPT>x</SCRIPT>&#12354;"));
  std::vector<std::string> args = GetParam();
  args.push_back("modern.htm");
  args.push_back("modern.txt");
  const ConverterEnd result = Run(args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, kCompleted);
  EXPECT_EQ(Output("modern.txt"), ToCp932("a bあ\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Converter, ModernFlag,
                         testing::Values(std::vector<std::string>{"--archive"},
                                         std::vector<std::string>{"--keep-spaces"},
                                         std::vector<std::string>{"--skip-scripts"},
                                         std::vector<std::string>{"--all-entities"},
                                         std::vector<std::string>{"--implied-ends"},
                                         std::vector<std::string>{"--no-limits"},
                                         std::vector<std::string>{"--display-width"},
                                         std::vector<std::string>{"--width", "0"}));

TEST_F(ConverterTest, WidthOutsideItsRangeIsBadUsage) {
  for (const char* width : {"-1", "10001", "wide", ""}) {
    const ConverterEnd result = Run({"--width", width, "page.htm", "page.txt"});
    EXPECT_EQ(result.status, 2) << width;
    EXPECT_NE(result.err.find("--width needs a whole number of columns from 0 to 10000"), std::string::npos)
        << result.err;
  }
}

TEST_F(ConverterTest, ArchiveSettingsAreOffByDefault) {
  dir_.Write("archive.htm", ToCp932("a  b&#12354;<SCRIPT>x</SCRIPT>"));
  EXPECT_EQ(Run({"archive.htm", "archive.txt"}).status, 0);
  EXPECT_EQ(Output("archive.txt"), "ab&#12354;x\r\n");
}

TEST_F(ConverterTest, HelpNamesEveryArchiveSetting) {
  const ConverterEnd result = Run({"--help"});
  for (const char* flag : {"--archive", "--width", "--keep-spaces", "--skip-scripts", "--all-entities",
                           "--implied-ends", "--no-limits", "--display-width"}) {
    EXPECT_NE(result.out.find(flag), std::string::npos) << flag;
  }
}

struct OutcomeCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out_start;
  std::string err_start;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class Outcome : public ConverterTest, public testing::WithParamInterface<OutcomeCase> {};

// Each end of a run, and each use of the command line, has its exit status
// and its words on standard output or standard error.
TEST_P(Outcome, GivesItsExitStatusAndMessage) {
  const OutcomeCase& c = GetParam();
  fs::create_directory(dir_.path() / "folder.htm");
  const ConverterEnd result = Run(c.args);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
  if (c.err_start.empty() || c.err_start.back() == '\n') {
    EXPECT_EQ(result.err, c.err_start);
  } else {
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "nofolder"));
}

INSTANTIATE_TEST_SUITE_P(
    Converter, Outcome,
    testing::Values(
        OutcomeCase{"QuietCompletion", {"--quiet", "page.htm", "page.txt"}, 0, "", ""},
        OutcomeCase{"QuietShortForm", {"-q", "page.htm", "page.txt"}, 0, "", ""},
        OutcomeCase{"Completion", {"./page.htm", "sub.txt"}, 0, "", kCompleted},
        OutcomeCase{"MissingPage", {"missing.htm", "page.txt"}, 1, "", kFailed},
        OutcomeCase{"FolderAsPage", {"folder.htm", "page.txt"}, 1, "", kFailed},
        OutcomeCase{"OutputInAMissingFolder", {"page.htm", "nofolder/page.txt"}, 1, "", kFailed},
        OutcomeCase{"QuietKeepsTheFailure", {"--quiet", "missing.htm", "page.txt"}, 1, "", kFailed},
        OutcomeCase{"OutputNotEndingInTxt", {"page.htm", "page.doc"}, 2, "", test::kBadNameLine},
        OutcomeCase{"EmptyOutputName",
                    {"page.htm", ""},
                    2,
                    "",
                    "エラーメッセージ: 作成するファイル名が入力されていません。\n"},
        OutcomeCase{"EmptyInput",
                    {"", "page.txt"},
                    2,
                    "",
                    "エラーメッセージ: htm/htmlファイルが選択されていません。\n"},
        OutcomeCase{"InputIsAFolderName",
                    {"somewhere/", "page.txt"},
                    2,
                    "",
                    "エラーメッセージ: htm/htmlファイルが選択されていません。\n"},
        OutcomeCase{"Version", {"--version"}, 0, "Sorvelin Version 1.0\n", ""},
        OutcomeCase{"VersionShortForm", {"-V"}, 0, "Sorvelin Version 1.0\n", ""},
        OutcomeCase{"Help", {"--help"}, 0, "usage: sorvelin-convert", ""},
        OutcomeCase{"HelpShortForm", {"-h"}, 0, "usage: sorvelin-convert", ""},
        OutcomeCase{"NoNames", {}, 2, "", kExpectedNames},
        OutcomeCase{"OneName", {"page.htm"}, 2, "", kExpectedNames},
        OutcomeCase{"ThreeNames", {"a", "b", "c"}, 2, "", kExpectedNames},
        OutcomeCase{"UnknownOption",
                    {"--bogus", "page.htm", "page.txt"},
                    2,
                    "",
                    "sorvelin-convert: unknown option --bogus"},
        OutcomeCase{"UnknownShortFormIsAName", {"-x", "page.htm", "page.txt"}, 2, "", kExpectedNames},
        OutcomeCase{"BoundWithoutANumber", {"page.htm", "page.txt", "--max-output-size"}, 2, "", kBadBound},
        OutcomeCase{"BoundOfZero", {"--max-output-size=0", "page.htm", "page.txt"}, 2, "", kBadBound},
        OutcomeCase{"BoundNotANumber", {"--max-output-size", "4x", "page.htm", "page.txt"}, 2, "", kBadBound},
        OutcomeCase{
            "OneMibBoundFitsAPage", {"--max-output-size", "1", "page.htm", "page.txt"}, 0, "", kCompleted}),
    test::CaseName());

TEST_F(ConverterTest, AbsolutePathsAndTheRootFolder) {
  const ConverterEnd result = Run({(dir_.path() / "page.htm").string(), (dir_.path() / "abs.txt").string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir_.path() / "abs.txt"));
  // A device read as a page holds nothing: one empty line.
  const ConverterEnd root = Run({"/dev/null", "root.txt"});
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(Output("root.txt"), "\r\n");
}

TEST_F(ConverterTest, DoubleDashEndsTheOptions) {
  dir_.Write("--page.htm", "x");
  const ConverterEnd result = Run({"--", "--page.htm", "page.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Output(), "x\r\n");
}

TEST_F(ConverterTest, InterruptIsTheCancelButton) {
  // The page comes through a pipe, so the interrupt is certain to arrive
  // while the page loads; the first token read then sees it.
  const fs::path fifo = dir_.path() / "pipe.htm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir_.Write("page.txt", "old");
  ConverterRun run;
  run.args = {"pipe.htm", "page.txt"};
  run.cwd = dir_.path();
  run.while_running = [&](pid_t pid) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // returns once the converter opened it
    ::kill(pid, SIGINT);
    const std::string page = "a<BR>b";
    EXPECT_EQ(::write(fd, page.data(), page.size()), static_cast<ssize_t>(page.size()));
    ::close(fd);
  };
  const ConverterEnd result = RunConverter(run);
  EXPECT_EQ(result.status, 130);
  EXPECT_EQ(result.err, "中止: テキストファイルの作成が中止されました。\n");
  EXPECT_EQ(Output(), "old");
}

}  // namespace
}  // namespace sorvelin
