// Writing: what the output name ends up holding after every kind of end,
// and that no temporary file is ever left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "files.h"
#include "output_tree.h"
#include "page_run.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using namespace test;  // folders, scripted inputs, progress and messages

// Every case runs twice: with the unnamed temporary file the system offers,
// and with the named one that stands in where it offers none.
class WriteOutputTest : public testing::TestWithParam<bool> {
 protected:
  WriteOutputTest() {
    UseNamedTemporaryFiles(GetParam());
    dir_.Write("page.htm", "new<BR>text");
    out_ = dir_.path() / "out";
    fs::create_directory(out_);
    inputs_.SelectPage(dir_.path(), out_ / "page.txt");
  }

  ~WriteOutputTest() override { UseNamedTemporaryFiles(false); }

  RunOutcome Run() {
    ConversionState state;
    RecordingProgress progress;
    RecordingMessages messages;
    return RunConversion(state, inputs_, progress, messages);
  }

  // Nothing but the named entries stands in the output folder.
  void ExpectOnlyInOutputFolder(std::set<std::string> names) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(out_)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, names);
  }

  TempDir dir_;
  FakeInputs inputs_;
  fs::path out_;
};

// Cancel is also seen while the page loads and while the output is written,
// the stages that read no tokens; the run then ends as cancelled and the old
// output stays whole.
TEST_P(WriteOutputTest, CancelWhileLoadingOrWritingLeavesTheOldOutput) {
  struct CancelAt : RecordingProgress {
    bool in_writing = false;  // else while loading, before the first read
    int polls = 0;
    bool PollCancel() override {
      ++polls;
      return in_writing ? reports > 0 : reports == 0;
    }
  };
  dir_.Write("out/page.txt", "old");
  for (const bool in_writing : {false, true}) {
    CancelAt progress;
    progress.in_writing = in_writing;
    ConversionState state;
    RecordingMessages messages;
    EXPECT_EQ(RunConversion(state, inputs_, progress, messages), RunOutcome::Cancelled) << in_writing;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "中止");
    EXPECT_EQ(progress.reports, in_writing ? 4 : 0);
    EXPECT_GE(progress.polls, 1);
    EXPECT_EQ(ReadFileBytes(inputs_.output), "old");
    ExpectOnlyInOutputFolder({"page.txt"});
  }
}

TEST_P(WriteOutputTest, CreatesTheFile) {
  ASSERT_EQ(Run(), RunOutcome::Completed);
  EXPECT_EQ(ReadFileBytes(inputs_.output), "new\r\ntext\r\n");
  ExpectOnlyInOutputFolder({"page.txt"});
}

// A new output takes its name at once; one that another program makes while
// the text is written is replaced whole, never left half linked over.
TEST_P(WriteOutputTest, OutputMadeMeanwhileIsReplaced) {
  struct MakeOutputWhileWriting : RecordingProgress {
    fs::path output;
    bool PollCancel() override {
      if (reports > 0 && !fs::exists(output)) WriteFileBytes(output, "made meanwhile, longer than the text");
      return false;
    }
  } progress;
  progress.output = inputs_.output;
  ConversionState state;
  RecordingMessages messages;
  ASSERT_EQ(RunConversion(state, inputs_, progress, messages), RunOutcome::Completed);
  EXPECT_EQ(ReadFileBytes(inputs_.output), "new\r\ntext\r\n");
  ExpectOnlyInOutputFolder({"page.txt"});
}

TEST_P(WriteOutputTest, ReplacesAnExistingFileKeepingItsPermissions) {
  dir_.Write("out/page.txt", "old contents that are longer");
  fs::permissions(inputs_.output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Run(), RunOutcome::Completed);
  EXPECT_EQ(ReadFileBytes(inputs_.output), "new\r\ntext\r\n");
  EXPECT_EQ(fs::status(inputs_.output).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ExpectOnlyInOutputFolder({"page.txt"});
}

TEST_P(WriteOutputTest, FailureLeavesAnExistingFileUnchanged) {
  // One output line too many is only found while writing, with both passes off.
  std::string page;
  for (int i = 0; i < 2001; ++i) page += "x<BR>";
  dir_.Write("page.htm", page);
  inputs_.settings.entities = false;
  inputs_.settings.wrap = false;
  dir_.Write("out/page.txt", "old");
  EXPECT_EQ(Run(), RunOutcome::Failed);
  EXPECT_EQ(ReadFileBytes(inputs_.output), "old");
  ExpectOnlyInOutputFolder({"page.txt"});
}

TEST_P(WriteOutputTest, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  dir_.Write("out/target.txt", "old");
  fs::create_symlink("target.txt", out_ / "page.txt");
  ASSERT_EQ(Run(), RunOutcome::Completed);
  EXPECT_TRUE(fs::is_symlink(out_ / "page.txt"));
  EXPECT_EQ(ReadFileBytes(out_ / "target.txt"), "new\r\ntext\r\n");
  ExpectOnlyInOutputFolder({"page.txt", "target.txt"});
}

TEST_P(WriteOutputTest, DeviceIsWrittenDirectly) {
  fs::create_symlink("/dev/null", out_ / "page.txt");
  EXPECT_EQ(Run(), RunOutcome::Completed);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  ExpectOnlyInOutputFolder({"page.txt"});
}

TEST_P(WriteOutputTest, UnwritableTargetsFailAndLeaveNothingBehind) {
  const struct {
    const char* name;
    std::function<void(const fs::path& out)> prepare;
    std::string output;
    std::set<std::string> left;
  } cases[] = {
      {"missing folder", [](const fs::path&) {}, "nofolder/page.txt", {}},
      {"a folder as the name",
       [](const fs::path& out) { fs::create_directory(out / "dir.txt"); },
       "dir.txt",
       {"dir.txt"}},
      {"full disk",
       [](const fs::path& out) { fs::create_symlink("/dev/full", out / "full.txt"); },
       "full.txt",
       {"full.txt"}},
      {"dangling link into a missing folder",
       [](const fs::path& out) { fs::create_symlink("gone/x.txt", out / "link.txt"); },
       "link.txt",
       {"link.txt"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(out_);
    fs::create_directory(out_);
    c.prepare(out_);
    inputs_.output = (out_ / c.output).string();
    EXPECT_EQ(Run(), RunOutcome::Failed) << c.name;
    ExpectOnlyInOutputFolder(c.left);
  }
}

TEST_P(WriteOutputTest, FolderWithoutWritePermissionFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  dir_.Write("out/page.txt", "old");
  fs::permissions(out_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(Run(), RunOutcome::Failed);
  fs::permissions(out_, fs::perms::owner_all);
  EXPECT_EQ(ReadFileBytes(inputs_.output), "old");
  ExpectOnlyInOutputFolder({"page.txt"});
}

TEST_P(WriteOutputTest, OutputNameIsAskedWhenWritingStarts) {
  // The name in force when the input ends wins, without another check.
  struct LateName : FakeInputs {
    mutable int asked = 0;
    std::string later;
    std::string OutputName() const override { return ++asked == 1 ? output : later; }
  } inputs;
  inputs.SelectPage(dir_.path(), inputs_.output);
  inputs.later = (out_ / "later.dat").string();
  ConversionState state;
  RecordingProgress progress;
  RecordingMessages messages;
  ASSERT_EQ(RunConversion(state, inputs, progress, messages), RunOutcome::Completed);
  ExpectOnlyInOutputFolder({"later.dat"});
}

// The window's Exit ends the program on the spot; what it removes first
// leaves the folder as it was, even with a named temporary file half written.
TEST_P(WriteOutputTest, ExitWhileWritingLeavesNoTemporaryFile) {
  struct ExitWhileWriting : RecordingProgress {
    std::set<std::string> seen;  // the output folder's names when Exit comes
    fs::path folder;
    bool PollCancel() override {
      if (reports == 0) return false;
      for (const auto& entry : fs::directory_iterator(folder)) seen.insert(entry.path().filename().string());
      RemoveTemporaryFilesInProgress();
      return true;  // the run does not go on; a real Exit ends the process here
    }
  } progress;
  progress.folder = out_;
  dir_.Write("out/page.txt", "old");
  ConversionState state;
  RecordingMessages messages;
  EXPECT_EQ(RunConversion(state, inputs_, progress, messages), RunOutcome::Cancelled);
  EXPECT_EQ(progress.seen.size(), GetParam() ? 2u : 1u) << "the named temporary file is there while writing";
  EXPECT_EQ(ReadFileBytes(inputs_.output), "old");
  ExpectOnlyInOutputFolder({"page.txt"});
}

// A batch's output in a folder it made is linked in with no look-up before;
// whatever stands at the name after all is dealt with as by WriteOutputFile,
// except a link, which is never written through.
TEST_P(WriteOutputTest, NewOutputFileTakesItsNameOrReplacesWhatIsThere) {
  struct Before {
    const char* name;
    std::function<void(const fs::path& output, const fs::path& elsewhere)> make;
    int result;
    fs::perms perms;  // of the file the output's name ends up naming
  };
  const fs::perms kNewFile =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const fs::perms kKept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const Before cases[] = {
      {"Nothing", [](const fs::path&, const fs::path&) {}, kFileDone, kNewFile},
      {"AFileWithItsOwnMode",
       [&](const fs::path& output, const fs::path&) {
         WriteFileBytes(output, "old contents, longer than the text");
         fs::permissions(output, kKept);
       },
       kFileDone, kKept},
      {"ALinkToAFileElsewhere",
       [&](const fs::path& output, const fs::path& elsewhere) {
         WriteFileBytes(elsewhere, "old");
         fs::permissions(elsewhere, kKept);
         fs::create_symlink(elsewhere, output);
       },
       kPathFileAccessError, kKept},
  };
  // New files get 0644 whatever the caller's mask, and the caller's comes back.
  struct Mask {
    mode_t old = ::umask(022);
    ~Mask() { ::umask(old); }
  } mask;
  const int folder = ::open(out_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const Before& before : cases) {
    SCOPED_TRACE(before.name);
    const std::string name = std::string(before.name) + ".txt";
    const fs::path output = out_ / name;
    const fs::path elsewhere = dir_.path() / (std::string(before.name) + "-target.txt");
    before.make(output, elsewhere);
    RecordingProgress progress;
    ASSERT_EQ(WriteNewOutputFileAt(folder, out_.string(), name, "new\r\n", progress), before.result);
    EXPECT_EQ(ReadFileBytes(output), before.result == kFileDone ? "new\r\n" : "old");
    EXPECT_EQ(fs::status(output).permissions(), before.perms);
    EXPECT_EQ(fs::is_symlink(output), fs::exists(elsewhere));
    if (before.result != kFileDone) {
      EXPECT_EQ(LastSystemError(), ELOOP);
    }
  }
  ::close(folder);
  ExpectOnlyInOutputFolder({"Nothing.txt", "AFileWithItsOwnMode.txt", "ALinkToAFileElsewhere.txt"});
}

INSTANTIATE_TEST_SUITE_P(Temporary, WriteOutputTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Named" : "Unnamed");
                         });

}  // namespace
}  // namespace sorvelin
