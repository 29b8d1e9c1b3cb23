// sorvelin-convert: the conversion run from the command line. The flags play
// the window's check boxes, INPUT its file list, OUTPUT its output name.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "terminal.h"

namespace {

using namespace sorvelin;

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRejected = 2;     // also bad usage
constexpr int kExitCancelled = 130;  // 128 + SIGINT; the other stop signals give 128 + theirs
constexpr int kExitSignalBase = 128;
constexpr std::size_t kCharactersPerMib = std::size_t{1} << 20;

constexpr const char* kUsage =
    "usage: sorvelin-convert [--no-breaks] [--no-rules] [--keep-comments]\n"
    "                        [--no-entities] [--no-wrap] [--max-output-size MIB]\n"
    "                        [-q|--quiet] INPUT OUTPUT\n"
    "\n"
    "Converts the HTML page INPUT (code page 932) into the text file OUTPUT,\n"
    "whose name must end in .txt. Every setting is on unless a flag turns it off:\n"
    "  --no-breaks      <BR> and <P> do not start new lines\n"
    "  --no-rules       <HR> does not become a rule of dashes\n"
    "  --keep-comments  comments are written out instead of deleted\n"
    "  --no-entities    character entities such as &amp;lt; are not decoded\n"
    "  --no-wrap        lines longer than 45 characters are not wrapped\n"
    "  --max-output-size MIB\n"
    "                   the converted text may hold at most MIB Mi characters\n"
    "                   (default 64); a page that would build more fails\n"
    "  -q, --quiet      no message when the conversion completes\n"
    "  -h, --help       this text\n"
    "  -V, --version    the program's name and version\n"
    "\n"
    "Ctrl-C, SIGTERM, SIGHUP and SIGQUIT cancel the conversion; the output is\n"
    "then left as it was.\n"
    "Exit status: 0 completed, 1 failed, 2 rejected or bad usage, 128 + the\n"
    "signal's number when cancelled (130 for Ctrl-C).\n";

// The number of the signal that asked to stop, 0 while none has.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void OnStopSignal(int signal) { g_stop_signal = signal; }

// Ctrl-C and the signals that ask a program to end politely are the Cancel
// button: the run ends as cancelled and the output stays as it was. A signal
// that the caller ignores (nohup) stays ignored.
void CatchStopSignals() {
  std::signal(SIGINT, OnStopSignal);
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  // A closed standard error makes its writes fail instead of ending the
  // program, so the exit status still tells how the run ended.
  std::signal(SIGPIPE, SIG_IGN);
}

struct Arguments {
  bool checks[6] = {false, true, true, true, true, true};  // by CheckBox, BreaksBox to WrappingBox
  bool quiet = false;
  std::size_t max_output_characters = kDefaultMaxOutputCharacters;
  std::vector<std::string> names;
};

class CommandLineInputs : public RunInputs {
 public:
  CommandLineInputs(const Arguments& arguments, std::string directory, std::string file)
      : arguments_(arguments), directory_(std::move(directory)), file_(std::move(file)) {}
  std::string SelectedFileName() const override { return file_; }
  std::string FileListDirectory() const override { return directory_; }
  std::string OutputName() const override { return arguments_.names[1]; }
  bool IsChecked(CheckBox box) const override { return arguments_.checks[box]; }
  std::size_t MaxOutputCharacters() const override { return arguments_.max_output_characters; }

 private:
  const Arguments& arguments_;
  std::string directory_;
  std::string file_;
};

// Shows the progress text on one line of a terminal, rewritten in place and
// only when it changes; Ctrl-C is the Cancel button.
class TerminalProgress : public ProgressSink {
 public:
  TerminalProgress() : live_(StandardErrorIsTerminal()) {}
  void ShowProgress() override { shown_.clear(); }
  void ReportProgress(const std::string& text) override {
    if (!live_ || text == shown_) return;
    Clear();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    shown_ = text;
  }
  bool IsCancelRequested() override { return g_stop_signal != 0; }
  void HideProgress() override { Clear(); }
  // Takes the progress line away, so a message starts on a clean line.
  void Clear() {
    if (!live_ || shown_.empty()) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_.clear();
  }

 private:
  bool live_;
  std::string shown_;
};

class StandardErrorMessages : public MessageService {
 public:
  StandardErrorMessages(TerminalProgress& progress, bool quiet) : progress_(progress), quiet_(quiet) {}
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
    progress_.Clear();
    // The completion message is the only one without an icon.
    if (quiet_ && icon == MessageIcon::None) return;
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }

 private:
  TerminalProgress& progress_;
  bool quiet_;
};

int UsageError(const std::string& problem) {
  std::cerr << "sorvelin-convert: " << problem << "\n" << kUsage;
  return kExitRejected;
}

// INPUT plays the file list: its folder (the current one when it names
// none) and its last component as the selected file name.
void SplitInput(const std::string& input, std::string& directory, std::string& file) {
  const size_t slash = input.rfind('/');
  if (slash == std::string::npos) {
    std::error_code ec;
    directory = std::filesystem::current_path(ec).string();
    file = input;
    return;
  }
  file = input.substr(slash + 1);
  directory = input.substr(0, slash);
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  if (directory.empty()) directory = "/";
}

int ExitStatus(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return kExitCompleted;
    case RunOutcome::Failed: return kExitFailed;
    case RunOutcome::Rejected: return kExitRejected;
    case RunOutcome::Cancelled: return g_stop_signal > 0 ? kExitSignalBase + g_stop_signal : kExitCancelled;
  }
  return kExitFailed;
}

// A whole number of MiB from 1 up to what the memory can count, or 0.
std::size_t ParseMib(std::string_view text) {
  if (text.empty() || text.size() > 9) return 0;
  std::size_t mib = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    mib = mib * 10 + static_cast<std::size_t>(c - '0');
  }
  return mib;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Besides the three short forms, a word not starting with "--" is a name.
    const bool short_form = arg == "-h" || arg == "-V" || arg == "-q";
    if (options_done || (!short_form && (arg.size() < 2 || arg.substr(0, 2) != "--"))) {
      arguments.names.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitCompleted;
    } else if (arg == "--version" || arg == "-V") {
      std::cout << "Sorvelin Version 1.0\n";
      return kExitCompleted;
    } else if (arg == "--no-breaks") {
      arguments.checks[BreaksBox] = false;
    } else if (arg == "--no-rules") {
      arguments.checks[RulesBox] = false;
    } else if (arg == "--keep-comments") {
      arguments.checks[CommentDeletionBox] = false;
    } else if (arg == "--no-entities") {
      arguments.checks[EntitiesBox] = false;
    } else if (arg == "--no-wrap") {
      arguments.checks[WrappingBox] = false;
    } else if (arg == "--quiet" || arg == "-q") {
      arguments.quiet = true;
    } else if (arg == "--max-output-size" || arg.substr(0, 18) == "--max-output-size=") {
      std::string_view value;
      if (arg.size() > 17) {
        value = arg.substr(18);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      const std::size_t mib = ParseMib(value);
      if (mib == 0) return UsageError("--max-output-size needs a whole number of MiB from 1");
      arguments.max_output_characters = mib * kCharactersPerMib;
    } else {
      return UsageError("unknown option " + std::string(arg));
    }
  }
  if (arguments.names.size() != 2) return UsageError("expected INPUT and OUTPUT");

  std::string directory;
  std::string file;
  SplitInput(arguments.names[0], directory, file);
  CommandLineInputs inputs(arguments, directory, file);
  TerminalProgress progress;
  StandardErrorMessages messages(progress, arguments.quiet);
  CatchStopSignals();
  // The state record is large; it lives on the heap, not on the stack.
  auto state = std::make_unique<ConversionState>();
  return ExitStatus(RunConversion(*state, inputs, progress, messages));
}
