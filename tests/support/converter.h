// Runs sorvelin-convert as a child process, as a user would from a shell:
// arguments, a current folder, its exit status, what it printed, how long it
// took and how much memory it used. Every run has a time bound, so that a
// converter that hangs fails its test instead of the whole suite.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sorvelin::test {

// Whether a run's memory_limit is applied: not under AddressSanitizer, which
// reserves terabytes of address space for its shadow at start.
#ifdef SORVELIN_NO_MEMORY_BOUND
inline constexpr bool kMemoryBounded = false;
#else
inline constexpr bool kMemoryBounded = true;
#endif

struct ConverterRun {
  std::vector<std::string> args;
  std::filesystem::path cwd = ".";
  std::chrono::milliseconds time_limit{20000};
  // Runs in the test while the converter is going (it is waited for after).
  std::function<void(pid_t)> while_running;
  // Standard error is a pipe that nobody reads: writing to it raises SIGPIPE.
  bool standard_error_closed = false;
  // The same for standard output, as `| head -c 0` leaves it; `out` stays empty.
  bool standard_output_closed = false;
  // A file (or FIFO) the converter reads as its standard input; empty: the
  // test's own.
  std::filesystem::path standard_input;
  // The address space the converter may take (RLIMIT_AS), in bytes; 0 for
  // none (and none where kMemoryBounded is false). A regression that would
  // exhaust the machine fails its test instead.
  std::size_t memory_limit = 0;
  // Variables ("NAME=value") set in the converter's environment over the
  // test's own. The locale is the classic one unless a test asks for
  // another, as what "-" writes follows it.
  std::vector<std::string> environment{"LC_ALL=C"};
  // The user and group the converter runs as when the test runs as the
  // superuser, to whom every file is readable; 0 keeps the test's own.
  uid_t user = 0;
};

struct ConverterEnd {
  bool in_time = false;  // false: killed at the time limit
  int status = -1;       // the exit status; -1 when a signal ended it
  int signal = 0;        // the signal that ended it, 0 when it exited
  std::string out;       // standard output
  std::string err;       // standard error
  double seconds = 0;
  long peak_kib = 0;  // the largest resident memory it had
};

ConverterEnd RunConverter(const ConverterRun& run);

// A writer into a FIFO in a process of its own, ended with the test: of
// endless bytes, or of `bytes` once.
class FifoWriter {
 public:
  explicit FifoWriter(const std::filesystem::path& fifo, std::string bytes = {});
  ~FifoWriter();
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  pid_t pid_;
};

// The same with arguments only, in the given folder.
ConverterEnd RunConverter(std::vector<std::string> args, const std::filesystem::path& cwd);

}  // namespace sorvelin::test
