/*
 * Runs the converter in a forked child and gathers its output, exit, time and memory; a second
 * kind of child feeds a FIFO. Arguments and environment are laid out before the fork, because the
 * child may not allocate between fork and exec. Output goes to files in a temporary folder, so a
 * talkative converter cannot block on a full pipe, and is read back once the child has been waited
 * for.
 */
#include "converter.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <thread>

#include "page_run.h"

namespace sorvelin::test {

ConverterEnd RunConverter(const ConverterRun& run) {
  TempDir captured;
  const std::string out_path = (captured.path() / "out").string();
  const std::string err_path = (captured.path() / "err").string();
  std::string program = SORVELIN_CONVERT;
  std::vector<std::string> owned = run.args;
  std::vector<char*> argv{program.data()};
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string cwd = run.cwd.string();
  const std::string in_path = run.standard_input.string();
  rlimit memory{static_cast<rlim_t>(run.memory_limit), static_cast<rlim_t>(run.memory_limit)};
  // The test's environment with the run's variables in place of its own.
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable = *entry;
    bool replaced = false;
    // Names are compared with their "=": "LC_ALL=C" displaces any "LC_ALL=" entry but leaves
    // "LC_ALLX=1" alone.
    for (const std::string& given : run.environment)
      replaced = replaced || variable.substr(0, variable.find('=') + 1) == given.substr(0, given.find('=') + 1);
    if (!replaced) variables.emplace_back(variable);
  }
  variables.insert(variables.end(), run.environment.begin(), run.environment.end());
  std::vector<char*> envp;
  // Pointers are taken after the last insertion, as growing the vector could move the strings.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int unread[2] = {-1, -1};
  if (run.standard_error_closed && ::pipe(unread) != 0) return {};
  int unread_out[2] = {-1, -1};
  if (run.standard_output_closed && ::pipe(unread_out) != 0) return {};

  ConverterEnd end;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  // A setup step that fails ends the child with a status of its own, from 120 to 125.
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    const int out =
        run.standard_output_closed ? unread_out[1] : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        run.standard_error_closed ? unread[1] : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(120);
    // A read end left open here would count as a reader, and writing would not raise SIGPIPE.
    if (run.standard_error_closed) ::close(unread[0]);
    if (run.standard_output_closed) ::close(unread_out[0]);
    if (!in_path.empty()) {
      // Opening a FIFO waits for its writer; in the child, that wait falls under the time limit.
      const int in = ::open(in_path.c_str(), O_RDONLY);
      if (in < 0 || ::dup2(in, 0) < 0) ::_exit(123);
    }
    if (kMemoryBounded && run.memory_limit != 0 && ::setrlimit(RLIMIT_AS, &memory) != 0) ::_exit(124);
    // Groups go first: after setuid the process no longer has the right to change them.
    if (run.user != 0 && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(run.user) != 0 || ::setuid(run.user) != 0))
      ::_exit(125);
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(cwd.c_str()) != 0) ::_exit(121);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(122);
  }
  // Drops the test's copies too, which leaves the pipes without a reader.
  for (const int fd : {unread[0], unread[1], unread_out[0], unread_out[1]})
    if (fd >= 0) ::close(fd);
  if (pid < 0) return end;
  // The child is not yet reaped, so the pid stays valid throughout the callback, whose time counts
  // towards the limit.
  if (run.while_running) run.while_running(pid);

  int status = 0;
  rusage usage{};
  const auto deadline = start + run.time_limit;
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      end.in_time = true;
      break;
    }
    if (done < 0) return end;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    // Polling in steps of 2 ms can add about that much to the measured time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  end.peak_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (!run.standard_output_closed) end.out = ReadFileBytes(out_path);
  if (!run.standard_error_closed) end.err = ReadFileBytes(err_path);
  return end;
}

ConverterEnd RunConverter(std::vector<std::string> args, const std::filesystem::path& cwd) {
  ConverterRun run;
  run.args = std::move(args);
  run.cwd = cwd;
  return RunConverter(run);
}

FifoWriter::FifoWriter(const std::filesystem::path& fifo, std::string bytes) {
  pid_ = ::fork();
  // The test returns at once, also when fork fails; the child never leaves the constructor.
  if (pid_ != 0) return;
  ::signal(SIGPIPE, SIG_DFL);
  // Blocks until a reader opens the FIFO, hence the separate process.
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  if (!bytes.empty()) {
    for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  const std::string block(1 << 16, 'x');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  ::_exit(0);
}

FifoWriter::~FifoWriter() {
  // Passing -1 to kill would signal every process the test may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace sorvelin::test
