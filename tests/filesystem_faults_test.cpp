// Faults of the file system around a run: a page that vanishes or cannot be
// read, an output that cannot be written, a full disk, a run killed while it
// writes. None may create, damage or leave behind a file; the cases that
// need another user, a session without a terminal or a file size limit run
// in a child process.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "files.h"
#include "page_run.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::FakeInputs;
using test::ReadFileBytes;
using test::RecordingMessages;
using test::RecordingProgress;
using test::TempDir;

constexpr char kOldOutput[] = "old output\r\n";
using test::kCompletedText;
using test::kDeviceText;
using test::kFailedText;
constexpr uid_t kNobody = 65534;

// What a run ended with, as one value a child process can exit with.
enum RunEnd : int { kCompleted = 0, kFailedGeneral = 1, kFailedDevice = 2, kOtherEnd = 3 };

RunEnd EndOf(RunOutcome outcome, const RecordingMessages& messages) {
  if (messages.shown.size() != 1) return kOtherEnd;
  const std::string& text = messages.shown[0].text;
  if (outcome == RunOutcome::Completed && text == kCompletedText) return kCompleted;
  if (outcome == RunOutcome::Failed && text == kFailedText) return kFailedGeneral;
  if (outcome == RunOutcome::Failed && text == kDeviceText) return kFailedDevice;
  return kOtherEnd;
}

// How a child process sets itself up before the run.
struct ChildSetup {
  bool as_nobody = false;        // drop the superuser's rights, which ignore permissions
  bool new_session = false;      // no controlling terminal: /dev/tty is then "no such device"
  long file_size_limit = -1;     // bytes a file may grow to
  bool killed_at_limit = false;  // SIGKILL when a write passes the limit, else the write fails
};

constexpr int kSetupFailed = 77;

struct ChildEnd {
  bool exited = false;
  int code = -1;
  int signal = 0;
};

void KillSelf(int) { ::kill(::getpid(), SIGKILL); }

ChildEnd RunInChild(const ChildSetup& setup, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (setup.new_session && ::setsid() < 0) ::_exit(kSetupFailed);
    if (setup.as_nobody && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(kSetupFailed);
    }
    if (setup.file_size_limit >= 0) {
      ::signal(SIGXFSZ, setup.killed_at_limit ? KillSelf : SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(setup.file_size_limit),
                         static_cast<rlim_t>(setup.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kSetupFailed);
    }
    ::_exit(body());
  }
  ChildEnd end;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return end;
  end.exited = WIFEXITED(status);
  if (end.exited) end.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

class FileSystemFaults : public ::testing::Test {
 protected:
  FileSystemFaults() {
    dir_.Write("page.htm", Page(3));
    out_ = dir_.path() / "out";
    fs::create_directory(out_);
    dir_.Write("out/page.txt", kOldOutput);
    inputs_.SelectPage(dir_.path(), out_ / "page.txt");
  }

  // A page of `lines` output lines, each "line" and its number.
  static std::string Page(int lines) {
    std::string page;
    for (int i = 0; i < lines; ++i) page += "line" + std::to_string(i) + "<BR>";
    return page;
  }

  RunEnd Run(FakeInputs& inputs, RecordingProgress& progress) {
    ConversionState state;
    RecordingMessages messages;
    return EndOf(RunConversion(state, inputs, progress, messages), messages);
  }

  RunEnd Run() {
    RecordingProgress progress;
    return Run(inputs_, progress);
  }

  ChildEnd RunAside(const ChildSetup& setup) {
    return RunInChild(setup, [this] { return static_cast<int>(Run()); });
  }

  std::set<std::string> OutputFolder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_)) names.insert(entry.path().filename().string());
    return names;
  }

  // The output folder holds what it held before the run, unchanged.
  void ExpectOutputUntouched(const std::string& name) {
    EXPECT_EQ(OutputFolder(), std::set<std::string>{"page.txt"}) << name;
    EXPECT_EQ(ReadFileBytes(out_ / "page.txt"), kOldOutput) << name;
  }

  // Gives a child without the superuser's rights the way into the folders.
  void OpenFoldersToEveryone() {
    fs::permissions(dir_.path(), fs::perms::all);
    fs::permissions(out_, fs::perms::all);
  }

  TempDir dir_;
  fs::path out_;
  FakeInputs inputs_;
};

TEST_F(FileSystemFaults, PageThatCannotBeReadFailsAndLeavesTheOutputAlone) {
  const struct {
    const char* name;
    std::function<void(const fs::path& page)> prepare;
  } cases[] = {
      {"a link to a page that is gone",
       [](const fs::path& page) {
         fs::remove(page);
         fs::create_symlink("gone.htm", page);
       }},
      {"a folder",
       [](const fs::path& page) {
         fs::remove(page);
         fs::create_directory(page);
       }},
      {"a read error",
       [](const fs::path& page) {
         // Reading this process's memory from address 0 fails with EIO.
         fs::remove(page);
         fs::create_symlink("/proc/self/mem", page);
       }},
      {"a loop of links",
       [](const fs::path& page) {
         fs::remove(page);
         fs::create_symlink("page.htm", page);
       }},
  };
  for (const auto& c : cases) {
    const fs::path page = dir_.path() / "page.htm";
    fs::remove_all(page);
    dir_.Write("page.htm", Page(3));
    c.prepare(page);
    EXPECT_EQ(Run(), kFailedGeneral) << c.name;
    ExpectOutputUntouched(c.name);
  }
}

TEST_F(FileSystemFaults, PageThatVanishesAfterTheChecksFails) {
  // The output name is asked between the selection and the loading: the
  // page goes away right then.
  struct VanishingPage : FakeInputs {
    fs::path page;
    std::string OutputName() const override {
      std::error_code ec;
      fs::remove(page, ec);
      return output;
    }
  } inputs;
  static_cast<FakeInputs&>(inputs) = inputs_;
  inputs.page = dir_.path() / "page.htm";
  RecordingProgress progress;
  EXPECT_EQ(Run(inputs, progress), kFailedGeneral);
  EXPECT_EQ(progress.reports, 0);
  ExpectOutputUntouched("vanished page");
}

TEST_F(FileSystemFaults, OutputFolderThatVanishesDuringTheRunFails) {
  RecordingProgress progress;
  progress.on_report = [this](int report) {
    if (report == 2) fs::remove_all(out_);
  };
  EXPECT_EQ(Run(inputs_, progress), kFailedGeneral);
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(FileSystemFaults, WithoutPermissionNothingIsReadOrWritten) {
  const struct {
    const char* name;
    std::function<void(const fs::path& page, const fs::path& out)> prepare;
  } cases[] = {
      {"an unreadable page",
       [](const fs::path& page, const fs::path&) { fs::permissions(page, fs::perms::none); }},
      {"an output folder without write permission",
       [](const fs::path&, const fs::path& out) {
         fs::permissions(out, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       }},
      {"a read-only output file in a writable folder",
       [](const fs::path&, const fs::path& out) {
         fs::permissions(out / "page.txt", fs::perms::owner_write, fs::perm_options::remove);
       }},
  };
  for (const auto& c : cases) {
    OpenFoldersToEveryone();
    fs::permissions(dir_.path() / "page.htm", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    fs::permissions(out_ / "page.txt", fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
    c.prepare(dir_.path() / "page.htm", out_);
    const ChildEnd end = RunAside({.as_nobody = true});
    if (end.code == kSetupFailed) GTEST_SKIP() << "cannot run a child process as another user";
    EXPECT_TRUE(end.exited) << c.name;
    EXPECT_EQ(end.code, kFailedGeneral) << c.name;
    fs::permissions(out_, fs::perms::all);
    ExpectOutputUntouched(c.name);
  }
}

TEST_F(FileSystemFaults, FullDiskWhileWritingTheTemporaryFileFails) {
  // A file size limit stands in for a full disk: the write past it fails.
  dir_.Write("page.htm", Page(2000));
  const ChildEnd end = RunAside({.file_size_limit = 4096});
  ASSERT_NE(end.code, kSetupFailed);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, kFailedGeneral);
  ExpectOutputUntouched("full disk");
}

TEST_F(FileSystemFaults, OutputDeviceThatIsNotThereHasItsOwnMessage) {
  // Without a controlling terminal, /dev/tty is "no such device".
  fs::remove(out_ / "page.txt");
  fs::create_symlink("/dev/tty", out_ / "page.txt");
  const ChildEnd end = RunAside({.new_session = true});
  ASSERT_NE(end.code, kSetupFailed);
  EXPECT_EQ(end.code, kFailedDevice);
  EXPECT_EQ(OutputFolder(), std::set<std::string>{"page.txt"});
  EXPECT_TRUE(fs::is_symlink(out_ / "page.txt"));
}

// The new output is written to an unnamed file that the system drops with
// the process, so even SIGKILL leaves nothing beside the old output.
TEST_F(FileSystemFaults, RunKilledWhileWritingLeavesOnlyTheOldOutput) {
  dir_.Write("page.htm", Page(2000));
  const ChildEnd end = RunAside({.file_size_limit = 4096, .killed_at_limit = true});
  ASSERT_NE(end.code, kSetupFailed);
  ASSERT_EQ(end.signal, SIGKILL) << "the child was not killed while writing";
  ExpectOutputUntouched("killed while writing");
}

// Where the system offers no unnamed file, a killed run leaves its named
// temporary file, and the name says what it is.
TEST_F(FileSystemFaults, RunKilledWhileWritingANamedTemporaryFileLeavesItNamedAfterTheOutput) {
  dir_.Write("page.htm", Page(2000));
  const ChildEnd end = RunInChild({.file_size_limit = 4096, .killed_at_limit = true}, [this] {
    UseNamedTemporaryFiles(true);
    return static_cast<int>(Run());
  });
  ASSERT_NE(end.code, kSetupFailed);
  ASSERT_EQ(end.signal, SIGKILL) << "the child was not killed while writing";
  EXPECT_EQ(ReadFileBytes(out_ / "page.txt"), kOldOutput);

  // What is left beside it says what it is: the output's name, the program
  // and that it is temporary, with the first lines of the new output.
  std::set<std::string> names = OutputFolder();
  ASSERT_EQ(names.size(), 2u);
  names.erase("page.txt");
  const std::string left = *names.begin();
  const std::string prefix = "page.txt.sorvelin-";
  ASSERT_EQ(left.rfind(prefix, 0), 0u) << left;
  ASSERT_GT(left.size(), prefix.size() + 4);
  EXPECT_EQ(left.substr(left.size() - 4), ".tmp") << left;
  const std::string middle = left.substr(prefix.size(), left.size() - prefix.size() - 4);
  EXPECT_EQ(middle.find_first_not_of("0123456789"), std::string::npos) << left;
  const std::string partial = ReadFileBytes(out_ / left);
  EXPECT_EQ(partial.size(), 4096u);
  EXPECT_EQ(partial.rfind("line0\r\nline1\r\n", 0), 0u);
}

TEST_F(FileSystemFaults, OutputNamesOfEveryKind) {
  const std::string longest(251, 'n');  // with ".txt", as long as a name may be
  const struct {
    const char* name;
    std::function<void(const fs::path& out)> prepare;
    std::string output;
    RunEnd end;
    std::set<std::string> left;
  } cases[] = {
      {"a loop of links",
       [](const fs::path& out) {
         fs::create_symlink("b.txt", out / "a.txt");
         fs::create_symlink("a.txt", out / "b.txt");
       },
       "a.txt",
       kFailedGeneral,
       {"a.txt", "b.txt", "page.txt"}},
      {"a link to a file not yet there",
       [](const fs::path& out) { fs::create_symlink("new.txt", out / "link.txt"); },
       "link.txt",
       kCompleted,
       {"link.txt", "new.txt", "page.txt"}},
      {"a link to a folder",
       [](const fs::path& out) {
         fs::create_directory(out / "folder");
         fs::create_directory_symlink("folder", out / "dir.txt");
       },
       "dir.txt",
       kFailedGeneral,
       {"dir.txt", "folder", "page.txt"}},
      {"the longest name a file may have",
       [](const fs::path&) {},
       longest + ".txt",
       kCompleted,
       {longest + ".txt", "page.txt"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(out_);
    fs::create_directory(out_);
    dir_.Write("out/page.txt", kOldOutput);
    c.prepare(out_);
    inputs_.output = (out_ / c.output).string();
    EXPECT_EQ(Run(), c.end) << c.name;
    EXPECT_EQ(OutputFolder(), c.left) << c.name;
    EXPECT_EQ(ReadFileBytes(out_ / "page.txt"), kOldOutput) << c.name;
  }
  EXPECT_EQ(ReadFileBytes(out_ / (longest + ".txt")), "line0\r\nline1\r\nline2\r\n\r\n");
}

TEST_F(FileSystemFaults, PipeIsWrittenDirectly) {
  const fs::path pipe = out_ / "pipe.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFileBytes(pipe); });
  inputs_.output = pipe.string();
  EXPECT_EQ(Run(), kCompleted);
  reader.join();
  EXPECT_EQ(received, "line0\r\nline1\r\nline2\r\n\r\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(OutputFolder(), (std::set<std::string>{"page.txt", "pipe.txt"}));
}

}  // namespace
}  // namespace sorvelin
