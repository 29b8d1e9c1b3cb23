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

#include "page_run.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::ToCp932;

constexpr const char* kCompleted = "作業完了: テキストファイルの作成が完了しました。\n";
constexpr const char* kFailed =
    "エラーメッセージ: テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。\n";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string data;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(n));
  return data;
}

// Starts the converter in `cwd`; `between` runs while it is going.
Result Convert(std::vector<std::string> args, const fs::path& cwd,
               const std::function<void(pid_t)>& between = nullptr) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(99);
    std::vector<char*> argv;
    static std::string program = SORVELIN_CONVERT;
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(98);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (between) between(pid);
  Result result;
  result.out = ReadAll(out_pipe[0]);
  result.err = ReadAll(err_pipe[0]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class ConverterTest : public ::testing::Test {
 protected:
  ConverterTest() {
    dir_.Write("page.htm", ToCp932(
        "<HTML><TITLE>題名</TITLE>一行目<BR>二行目<HR><!-- memo -->"
        "&lt;b&gt;<P>" + std::string(50, 'x') + "</HTML>"));
  }
  Result Run(std::vector<std::string> args) { return Convert(std::move(args), dir_.path()); }
  std::string Output(const char* name = "page.txt") { return ReadFileBytes(dir_.path() / name); }
  TempDir dir_;
};

TEST_F(ConverterTest, FlagsUntickTheFiveSettings) {
  std::string rule;
  for (int i = 0; i < 45; ++i) rule += "－";
  const std::string x45(45, 'x');
  const std::string x50(50, 'x');
  const struct {
    std::vector<std::string> flags;
    std::string expected;
  } cases[] = {
      {{}, "題名\r\n一行目\r\n二行目\r\n" + rule + "\r\n<b>\r\n" + x45 + "\r\nxxxxx\r\n"},
      {{"--no-breaks"}, "題名\r\n一行目二行目\r\n" + rule + "\r\n<b>" + x45.substr(3) + "\r\nxxxxxxxx\r\n"},
      {{"--no-rules"}, "題名\r\n一行目\r\n二行目<b>\r\n" + x45 + "\r\nxxxxx\r\n"},
      {{"--keep-comments"}, "題名\r\n一行目\r\n二行目\r\n" + rule + "\r\nMEMO--\r\n<b>\r\n" + x45 + "\r\nxxxxx\r\n"},
      {{"--no-entities"}, "題名\r\n一行目\r\n二行目\r\n" + rule + "\r\n&lt;b&gt;\r\n" + x45 + "\r\nxxxxx\r\n"},
      {{"--no-wrap"}, "題名\r\n一行目\r\n二行目\r\n" + rule + "\r\n<b>\r\n" + x50 + "\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.flags;
    args.push_back("page.htm");
    args.push_back("page.txt");
    const Result result = Run(args);
    EXPECT_EQ(result.status, 0) << testing::PrintToString(c.flags);
    EXPECT_EQ(result.err, kCompleted);
    EXPECT_EQ(Output(), ToCp932(c.expected)) << testing::PrintToString(c.flags);
  }
}

TEST_F(ConverterTest, OutcomesGiveTheirExitStatusAndMessage) {
  fs::create_directory(dir_.path() / "folder.htm");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--quiet", "page.htm", "page.txt"}, 0, ""},
      {{"./page.htm", "sub.txt"}, 0, kCompleted},
      {{"missing.htm", "page.txt"}, 1, kFailed},
      {{"folder.htm", "page.txt"}, 1, kFailed},
      {{"page.htm", "nofolder/page.txt"}, 1, kFailed},
      {{"--quiet", "missing.htm", "page.txt"}, 1, kFailed},
      {{"page.htm", "page.doc"}, 2, "エラーメッセージ: 作成するファイル名が誤っています。\n"},
      {{"page.htm", ""}, 2, "エラーメッセージ: 作成するファイル名が入力されていません。\n"},
      {{"", "page.txt"}, 2, "エラーメッセージ: htm/htmlファイルが選択されていません。\n"},
      {{"somewhere/", "page.txt"}, 2, "エラーメッセージ: htm/htmlファイルが選択されていません。\n"},
  };
  for (const auto& c : cases) {
    const Result result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(result.err, c.err) << testing::PrintToString(c.args);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "nofolder"));
}

TEST_F(ConverterTest, AbsolutePathsAndTheRootFolder) {
  const Result result = Run({(dir_.path() / "page.htm").string(), (dir_.path() / "abs.txt").string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir_.path() / "abs.txt"));
  // A device read as a page holds nothing: one empty line.
  const Result root = Run({"/dev/null", "root.txt"});
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(Output("root.txt"), "\r\n");
}

TEST_F(ConverterTest, UsageHelpAndVersion) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_start;
    std::string err_start;
  } cases[] = {
      {{"--version"}, 0, "Sorvelin Version 1.0\n", ""},
      {{"--help"}, 0, "usage: sorvelin-convert", ""},
      {{}, 2, "", "sorvelin-convert: expected INPUT and OUTPUT"},
      {{"page.htm"}, 2, "", "sorvelin-convert: expected INPUT and OUTPUT"},
      {{"a", "b", "c"}, 2, "", "sorvelin-convert: expected INPUT and OUTPUT"},
      {{"--bogus", "page.htm", "page.txt"}, 2, "", "sorvelin-convert: unknown option --bogus"},
  };
  for (const auto& c : cases) {
    const Result result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << testing::PrintToString(c.args);
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start) << testing::PrintToString(c.args);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "page.txt"));
}

TEST_F(ConverterTest, DoubleDashEndsTheOptions) {
  dir_.Write("--page.htm", "x");
  const Result result = Run({"--", "--page.htm", "page.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Output(), "x\r\n");
}

TEST_F(ConverterTest, InterruptIsTheCancelButton) {
  // The page comes through a pipe, so the interrupt is certain to arrive
  // while the page loads; the first token read then sees it.
  const fs::path fifo = dir_.path() / "pipe.htm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir_.Write("page.txt", "old");
  const Result result = Convert({"pipe.htm", "page.txt"}, dir_.path(), [&](pid_t pid) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // returns once the converter opened it
    ::kill(pid, SIGINT);
    const std::string page = "a<BR>b";
    EXPECT_EQ(::write(fd, page.data(), page.size()), static_cast<ssize_t>(page.size()));
    ::close(fd);
  });
  EXPECT_EQ(result.status, 130);
  EXPECT_EQ(result.err, "中止: テキストファイルの作成が中止されました。\n");
  EXPECT_EQ(Output(), "old");
}

}  // namespace
}  // namespace sorvelin
