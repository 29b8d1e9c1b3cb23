// sorvelin-convert against hostile inputs and signals, each run as a child
// process with a time bound: endless sources, pipes nobody writes or reads,
// an output that is the page itself, stop signals while loading or writing,
// pages that would build gigabytes of text, and names at the length limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "converter.h"
#include "page_run.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using namespace test;  // the converter launcher, folders and message lines

const std::string& kCompleted = test::kCompletedLine;
const std::string& kCancelled = test::kCancelledLine;
const std::string& kFailed = test::kFailedLine;
const std::string& kBadName = test::kBadNameLine;
constexpr char kOldOutput[] = "old output\r\n";
constexpr char kPage[] = "<B>page</B>";

// A table whose one cell of 32767 characters (the widest a cell may be)
// pads all 26 columns of every row to 32770 characters. The cell comes as
// two text tokens on two lines, since a source line holds fewer.
std::string WidenedTable(int rows) {
  std::string table =
      "<TABLE><TR><TD>" + std::string(20000, 'a') + "\n<B>" + std::string(12767, 'a') + "\n</TD>";
  for (int column = 1; column < 26; ++column) table += "<TD></TD>";
  table += "</TR>";
  for (int row = 1; row < rows; ++row) table += "<TR></TR>";
  return table + "</TABLE>\n";
}

// 38 tables of 50 rows: 1.6 G characters of text if nothing bounded it.
std::string WidenedTablesPage() {
  std::string page = "<HTML>\n";
  for (int table = 0; table < 38; ++table) page += WidenedTable(50);
  return page + "</HTML>\n";
}

// The one table: 51 lines of 26 * 32770 characters, 43 M in all.
constexpr std::uintmax_t kWidenedTableBytes = 43453128;

void SignalAfter(pid_t pid, int signal, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  ::kill(pid, signal);
}


#ifndef SORVELIN_TIME_SCALE
#define SORVELIN_TIME_SCALE 1
#endif
// How much longer than an optimised build this build may take.
constexpr double kTimeScale = SORVELIN_TIME_SCALE;

struct HostileCase {
  const char* name;
  // Prepares the folder; returns the arguments.
  std::function<std::vector<std::string>(const fs::path& dir)> prepare;
  std::function<void(pid_t)> while_running;
  int status;
  std::string err;
  double most_seconds;
  // The folder's names after the run, with their bytes where given.
  std::vector<std::pair<std::string, std::string>> left;
  long most_peak_mib = 512;  // the memory bound holds whatever the page
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInputs : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputs, EndInTimeAndLeaveTheFolderAsExpected) {
  const HostileCase& c = GetParam();
  TempDir dir;
  dir.Write("page.htm", kPage);
  dir.Write("old.txt", kOldOutput);
  ConverterRun run;
  run.args = c.prepare(dir.path());
  run.cwd = dir.path();
  run.while_running = c.while_running;
  const double most_seconds = c.most_seconds * kTimeScale;
  run.time_limit = std::max(run.time_limit, std::chrono::milliseconds(static_cast<long>(most_seconds * 1000)));
  std::unique_ptr<test::FifoWriter> writer;
  if (fs::exists(dir.path() / "endless.htm"))
    writer = std::make_unique<test::FifoWriter>(dir.path() / "endless.htm");
  const ConverterEnd end = RunConverter(run);
  writer.reset();
  ASSERT_TRUE(end.in_time) << "still running after " << end.seconds << " s";
  EXPECT_EQ(end.status, c.status) << "signal " << end.signal;
  // The message first; the line after a failure's message, with its cause,
  // is the converter's own tests' to check.
  EXPECT_EQ(end.err.substr(0, c.err.size()), c.err) << end.err;
  EXPECT_LT(end.seconds, most_seconds);
  EXPECT_LT(end.peak_kib, c.most_peak_mib * 1024) << "peak memory in KiB";
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
  std::set<std::string> expected{"page.htm", "old.txt"};
  for (const auto& [name, bytes] : c.left) {
    expected.insert(name);
    if (!bytes.empty()) {
      EXPECT_EQ(ReadFileBytes(dir.path() / name), bytes) << name;
    }
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(ReadFileBytes(dir.path() / "old.txt"), kOldOutput);
  EXPECT_EQ(ReadFileBytes(dir.path() / "page.htm"), kPage);
}

using Args = std::vector<std::string>;

Args MakeFifo(const fs::path& dir, const char* name, Args args) {
  ::mkfifo((dir / name).c_str(), 0600);
  return args;
}

// Arguments that need nothing prepared.
std::function<Args(const fs::path&)> Fixed(Args args) {
  return [args](const fs::path&) { return args; };
}

// An absolute output path of exactly `length` bytes, in folders of 100
// bytes with a name of 100 to 200; a link beside the page shows the result.
HostileCase LongOutputPath(const char* name, std::size_t length) {
  return HostileCase{name,
                     [length](const fs::path& dir) {
                       fs::path folder = dir;
                       while (folder.string().size() + 101 + 5 + 100 <= length) {
                         folder /= std::string(100, 'd');
                         fs::create_directory(folder);
                       }
                       const std::size_t name_length = length - folder.string().size() - 1 - 4;
                       const fs::path output = folder / (std::string(name_length, 'n') + ".txt");
                       fs::create_symlink(output, dir / "long.txt");
                       return Args{"page.htm", output.string()};
                     },
                     nullptr,
                     0,
                     kCompleted,
                     5.0,
                     {{"long.txt", "page\r\n"}, {std::string(100, 'd'), ""}}};
}

const auto kInterrupt = [](pid_t pid) { SignalAfter(pid, SIGINT, std::chrono::milliseconds(300)); };
const auto kTerminate = [](pid_t pid) { SignalAfter(pid, SIGTERM, std::chrono::milliseconds(300)); };

INSTANTIATE_TEST_SUITE_P(
    Converter, HostileInputs,
    testing::Values(
        HostileCase{"EndlessZeroDeviceInterrupted",
                    Fixed(Args{"/dev/zero", "z.txt"}),
                    kInterrupt,
                    130,
                    kCancelled,
                    2.0,
                    {}},
        HostileCase{"EndlessRandomDeviceInterrupted",
                    Fixed(Args{"/dev/urandom", "z.txt"}),
                    kInterrupt,
                    130,
                    kCancelled,
                    2.0,
                    {}},
        HostileCase{"EndlessZeroDeviceTerminated",
                    Fixed(Args{"/dev/zero", "z.txt"}),
                    kTerminate,
                    128 + SIGTERM,
                    kCancelled,
                    2.0,
                    {}},
        // A file of 5 GB (sparse, so it costs no disk) stops without being read through.
        HostileCase{"FileOf5GbInterrupted",
                    [](const fs::path& dir) {
                      const fs::path big = dir / "big.htm";
                      test::WriteFileBytes(big, "");
                      fs::resize_file(big, std::uintmax_t{5} << 30);
                      return Args{"big.htm", "z.txt"};
                    },
                    kInterrupt,
                    130,
                    kCancelled,
                    2.0,
                    {{"big.htm", ""}}},
        HostileCase{"FifoWithoutWriterInterrupted",
                    [](const fs::path& dir) {
                      return MakeFifo(dir, "in.htm", {"in.htm", "z.txt"});
                    },
                    kInterrupt,
                    130,
                    kCancelled,
                    2.0,
                    {{"in.htm", ""}}},
        HostileCase{"FifoWithEndlessWriterInterrupted",
                    [](const fs::path& dir) {
                      return MakeFifo(dir, "endless.htm", {"endless.htm", "z.txt"});
                    },
                    kInterrupt,
                    130,
                    kCancelled,
                    2.0,
                    {{"endless.htm", ""}}},
        HostileCase{"OutputFifoWithoutReaderHungUp",
                    [](const fs::path& dir) {
                      return MakeFifo(dir, "out.txt", {"page.htm", "out.txt"});
                    },
                    [](pid_t pid) { SignalAfter(pid, SIGHUP, std::chrono::milliseconds(300)); },
                    128 + SIGHUP,
                    kCancelled,
                    2.0,
                    {{"out.txt", ""}}},
        HostileCase{"OutputIsTheInput", Fixed(Args{"old.txt", "old.txt"}), nullptr, 2, kBadName, 5.0, {}},
        HostileCase{"OutputIsALinkToTheInput",
                    [](const fs::path& dir) {
                      fs::create_symlink("old.txt", dir / "link.txt");
                      return Args{"old.txt", "link.txt"};
                    },
                    nullptr,
                    2,
                    kBadName,
                    5.0,
                    {{"link.txt", kOldOutput}}},
        HostileCase{"OutputIsALinkToALinkToTheInput",
                    [](const fs::path& dir) {
                      fs::create_symlink("old.txt", dir / "link.txt");
                      fs::create_symlink(dir / "link.txt", dir / "link2.txt");
                      return Args{"./link.txt", "link2.txt"};
                    },
                    nullptr,
                    2,
                    kBadName,
                    5.0,
                    {{"link.txt", kOldOutput}, {"link2.txt", kOldOutput}}},
        HostileCase{"OutputIsAHardLinkToTheInput",
                    [](const fs::path& dir) {
                      fs::create_hard_link(dir / "old.txt", dir / "hard.txt");
                      return Args{"old.txt", "hard.txt"};
                    },
                    nullptr,
                    2,
                    kBadName,
                    5.0,
                    {{"hard.txt", kOldOutput}}},
        HostileCase{"WidenedTablesFailInBoundedTime",
                    [](const fs::path& dir) {
                      test::WriteFileBytes(dir / "tables.htm", WidenedTablesPage());
                      return Args{"tables.htm", "tables.txt"};
                    },
                    nullptr,
                    1,
                    kFailed,
                    3.0,
                    {{"tables.htm", ""}}},
        HostileCase{"WidenedTablesFailWithoutWrapping",
                    [](const fs::path& dir) {
                      test::WriteFileBytes(dir / "tables.htm", WidenedTablesPage());
                      return Args{"--no-wrap", "tables.htm", "tables.txt"};
                    },
                    nullptr,
                    1,
                    kFailed,
                    3.0,
                    {{"tables.htm", ""}}},
        HostileCase{"WidenedTableConverts",
                    [](const fs::path& dir) {
                      test::WriteFileBytes(dir / "table.htm", "<HTML>\n" + WidenedTable(51) + "</HTML>\n");
                      return Args{"--no-wrap", "table.htm", "table.txt"};
                    },
                    nullptr,
                    0,
                    kCompleted,
                    20.0,
                    {{"table.htm", ""}, {"table.txt", ""}}},
        HostileCase{"WidenedTableAboveAMovedBoundFails",
                    [](const fs::path& dir) {
                      test::WriteFileBytes(dir / "table.htm", "<HTML>\n" + WidenedTable(51) + "</HTML>\n");
                      return Args{"--no-wrap", "--max-output-size", "41", "table.htm", "table.txt"};
                    },
                    nullptr,
                    1,
                    kFailed,
                    5.0,
                    {{"table.htm", ""}}},
        HostileCase{"WidenedTableBelowAMovedBoundConverts",
                    [](const fs::path& dir) {
                      test::WriteFileBytes(dir / "table.htm", "<HTML>\n" + WidenedTable(51) + "</HTML>\n");
                      return Args{"--no-wrap", "--max-output-size=42", "table.htm", "table.txt"};
                    },
                    nullptr,
                    0,
                    kCompleted,
                    20.0,
                    {{"table.htm", ""}, {"table.txt", ""}}},
        LongOutputPath("OutputPathOf4000Bytes", 4000),
        // The longest path the system takes: a temporary name beside it
        // cannot be any longer.
        LongOutputPath("OutputPathOf4095Bytes", 4095)),
    test::CaseName());

// Whether the converter has a file of the folder open besides the folder
// itself: the temporary output, unnamed or not.
bool IsWritingInto(pid_t pid, const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.size() > folder.string().size() + 1 && target.rfind(folder.string() + "/#", 0) == 0)
      return true;
    if (!ec && target.find(".sorvelin-") != std::string::npos) return true;
  }
  return false;
}

class StopWhileWriting : public testing::TestWithParam<int> {};

// A stop signal that arrives while the output is written ends the run as
// cancelled: no temporary file is left and the old output is whole. The
// converter is stopped the moment its temporary file shows, signalled, and
// let go on; should it still have finished, the run is repeated.
TEST_P(StopWhileWriting, LeavesTheOldOutputAndNoTemporaryFile) {
  const int signal = GetParam();
  TempDir dir;
  dir.Write("table.htm", "<HTML>\n" + WidenedTable(51) + "</HTML>\n");
  for (int attempt = 0; attempt < 10; ++attempt) {
    dir.Write("table.txt", kOldOutput);
    ConverterRun run;
    run.args = {"--no-wrap", "table.htm", "table.txt"};
    run.cwd = dir.path();
    run.while_running = [&](pid_t pid) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        if (IsWritingInto(pid, dir.path())) {
          ::kill(pid, SIGSTOP);
          ::kill(pid, signal);
          ::kill(pid, SIGCONT);
          return;
        }
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
          return;
        }
      }
    };
    const ConverterEnd end = RunConverter(run);
    ASSERT_TRUE(end.in_time);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"table.htm", "table.txt"}));
    if (end.status == 0) {
      // Finished before the signal came, or while it linked the file in.
      EXPECT_EQ(fs::file_size(dir.path() / "table.txt"), kWidenedTableBytes);
      continue;
    }
    EXPECT_EQ(end.status, 128 + signal);
    EXPECT_EQ(end.err, kCancelled);
    EXPECT_EQ(ReadFileBytes(dir.path() / "table.txt"), kOldOutput);
    return;
  }
  ADD_FAILURE() << "ten runs ignored the signal while writing";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopWhileWriting, testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(strsignal(info.param));
                         });

// A standard error that nobody reads does not change how a run ends.
TEST(ClosedStandardError, KeepsTheExitStatus) {
  TempDir dir;
  dir.Write("page.htm", kPage);
  for (const auto& [args, status] : {std::pair<Args, int>{{"page.htm", "page.txt"}, 0},
                                     std::pair<Args, int>{{"missing.htm", "page.txt"}, 1},
                                     std::pair<Args, int>{{"page.htm", "page.doc"}, 2}}) {
    ConverterRun run;
    run.args = args;
    run.cwd = dir.path();
    run.standard_error_closed = true;
    const ConverterEnd end = RunConverter(run);
    EXPECT_EQ(end.signal, 0) << args[0];
    EXPECT_EQ(end.status, status) << args[0];
  }
  EXPECT_EQ(ReadFileBytes(dir.path() / "page.txt"), "page\r\n");
}

// Replacing keeps who owns the output and who may read it, as sed -i does;
// only the superuser may give a file to another user.
TEST(ReplacedOutput, KeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser";
  TempDir dir;
  dir.Write("page.htm", kPage);
  const fs::path output = dir.Write("page.txt", kOldOutput);
  ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(output.c_str(), 0604), 0);
  const ConverterEnd end = RunConverter({"page.htm", "page.txt"}, dir.path());
  ASSERT_EQ(end.status, 0) << end.err;
  struct stat status {};
  ASSERT_EQ(::stat(output.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadFileBytes(output), "page\r\n");
}

}  // namespace
}  // namespace sorvelin
