// sorvelin-convert: the conversion run from the command line. The flags play
// the window's check boxes, INPUT its file list, OUTPUT its output name; a
// batch converts every page of its sources into a folder.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"
#include "engine.h"
#include "files.h"
#include "options.h"
#include "page.h"
#include "page_ends.h"
#include "progress.h"
#include "sources.h"
#include "terminal.h"

namespace {

using namespace sorvelin;
using cli::Options;

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRejected = 2;     // also bad usage
constexpr int kExitCancelled = 130;  // 128 + SIGINT; the other stop signals give 128 + theirs
constexpr int kExitSignalBase = 128;

// "-" as INPUT or OUTPUT: standard input or output instead of a file.
constexpr std::string_view kStandardStream = "-";
// For "-" as OUTPUT the run checks this name instead, which passes the
// checks of an output name: the ".txt" rule is for files.
constexpr const char* kStandardOutputName = "standard-output.txt";

// The number of the signal that asked to stop, 0 while none has; the flag
// is the same for the batch's threads.
volatile std::sig_atomic_t g_stop_signal = 0;
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int signal) {
  g_stop_signal = signal;
  g_stop_requested.store(true);
}

// Ctrl-C and the signals that ask a program to end politely are the Cancel
// button: the run ends as cancelled and the output stays as it was. A signal
// that the caller ignores (nohup) stays ignored.
void CatchStopSignals() {
  // Without SA_RESTART, so that a read of standard input waiting for a
  // writer returns when one of them comes.
  struct sigaction interrupt {};
  interrupt.sa_handler = OnStopSignal;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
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

// A reader of the records or the report that goes away (`| head`) ends the
// batch as its signal would have, instead of failing every page after it.
void StopForClosedPipe() {
  if (g_stop_signal == 0) g_stop_signal = SIGPIPE;
  g_stop_requested.store(true);
}

int CancelledStatus() { return g_stop_signal > 0 ? kExitSignalBase + g_stop_signal : kExitCancelled; }

class CommandLineInputs : public RunInputs {
 public:
  CommandLineInputs(const Options& options, std::string directory, std::string file)
      : options_(options), directory_(std::move(directory)), file_(std::move(file)) {}
  std::string SelectedFileName() const override { return file_; }
  std::string FileListDirectory() const override { return directory_; }
  std::string OutputName() const override {
    return options_.names[1] == kStandardStream ? kStandardOutputName : options_.names[1];
  }
  bool IsChecked(CheckBox box) const override {
    const Settings& s = options_.settings.engine;
    switch (box) {
      case BreaksBox: return s.breaks;
      case RulesBox: return s.rules;
      case CommentDeletionBox: return s.delete_comments;
      case EntitiesBox: return s.entities;
      case WrappingBox: return s.wrap;
    }
    return true;
  }
  std::size_t MaxOutputCharacters() const override { return options_.settings.engine.max_output_characters; }

 private:
  const Options& options_;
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

void Note(const std::string& text) {
  if (!text.empty()) std::fprintf(stderr, "sorvelin-convert: %s\n", text.c_str());
}

// The page's ends when an encoding option or "-" is given: the page is read
// whole (from standard input for "-"), decoded into code page 932 for the
// run, and the run's text is encoded out to the file or standard output.
// The run between, with its checks and messages, is the one-page run.
// A page past the cap of a page held whole: the run's error of a page
// without room, told apart only for the cause line.
struct PageTooLarge : RunError {
  PageTooLarge() : RunError{kOutOfMemory} {}
};

// A modern-form conversion, which runs while the page loads, that found no
// room: told apart so that the cause line does not blame the read.
struct ConversionWithoutRoom : RunError {
  ConversionWithoutRoom() : RunError{kOutOfMemory} {}
};

class EncodingEnds : public PageEnds {
 public:
  EncodingEnds(const Options& options, TerminalProgress& progress)
      : settings_(options.settings),
        verbose_(options.verbose),
        from_standard_input_(options.names[0] == kStandardStream),
        to_standard_output_(options.names[1] == kStandardStream),
        terminal_(progress) {}

  bool OutputIsSource(const std::string& source, const std::string& output) override {
    return !from_standard_input_ && !to_standard_output_ && IsSameFile(source, output);
  }

  void Load(PageLoader& loader, const std::string& source, ProgressSink& progress) override {
    const std::string bytes = ReadWhole(source, progress);
    page_.emplace(bytes, settings_.input_encoding);
    const DecodedPage& decoded = page_->decoded();
    terminal_.Clear();
    if (verbose_) Note("input encoding: " + decoded.detail);
    Note(InvalidInputWarning(decoded.invalid, decoded.encoding));
    loader.LoadBytes(page_->cp932());
  }

  void Write(const std::string& output, const std::string& source, std::string text,
             ProgressSink& progress) override {
    const EncodedText encoded = page_->Encode(text, settings_.output_encoding, settings_.newline);
    WriteWhole(output, source, encoded.bytes, progress);
    Note(SubstitutionWarning(encoded.substituted, settings_.output_encoding));
  }

 private:
  // The page's bytes, held whole before they are decoded, so bounded as a
  // batch bounds its pages: an endless device fails instead of taking all
  // memory.
  std::string ReadWhole(const std::string& source, ProgressSink& progress) const {
    std::string bytes;
    if (from_standard_input_) {
      ReadStandardInput(progress, bytes);
      return bytes;
    }
    const int read = ReadPageFile(source, progress, bytes, kMaxPageBytes);
    if (read == kFileCancelled) throw RunCancelled{};
    // Only a page past the cap gives this number: a failed allocation throws.
    if (read == kOutOfMemory) throw PageTooLarge{};
    if (read != kFileDone) throw RunError{read};
    return bytes;
  }

  void WriteWhole(const std::string& output, const std::string& source, const std::string& bytes,
                  ProgressSink& progress) const {
    if (to_standard_output_) {
      if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        throw RunError{kDeviceIoError};
    } else {
      const int written = WriteOutputFile(output, bytes, progress, source);
      if (written == kFileCancelled) throw RunCancelled{};
      // The output was checked not to be the page before loading; one that
      // has become it since is refused as the run refuses a bad name.
      if (written == kFileIsInput) throw OutputIsInput{};
      if (written != kFileDone) throw RunError{written};
    }
    terminal_.Clear();
  }

  // Standard input is read through the stream the process was given, never
  // opened again by a name: a pipe whose writer has finished would then
  // have no writer and no end.
  static void ReadStandardInput(ProgressSink& progress, std::string& bytes) {
    char block[1 << 16];
    for (;;) {
      if (progress.PollCancel()) throw RunCancelled{};
      const size_t n = std::fread(block, 1, sizeof block, stdin);
      if (n > kMaxPageBytes - bytes.size()) throw PageTooLarge{};
      bytes.append(block, n);
      if (n == sizeof block) continue;
      if (progress.PollCancel()) throw RunCancelled{};
      if (std::ferror(stdin)) throw RunError{kDeviceIoError};
      return;
    }
  }

  const PageSettings& settings_;
  bool verbose_;
  bool from_standard_input_;
  bool to_standard_output_;
  TerminalProgress& terminal_;
  // The page decoded, with its carried characters and those that decoded
  // references add.
  std::optional<CarriedPage> page_;

  friend class ModernEnds;
};

// The page's ends in the modern form: the page is read as by EncodingEnds
// and converted whole by ConvertPage, and its text replaces the output.
// The one-page run around it keeps its checks, its messages and its way of
// replacing the output; what it converts is the empty page left to it.
class ModernEnds : public PageEnds {
 public:
  ModernEnds(const Options& options, TerminalProgress& progress) : ends_(options, progress) {}

  bool OutputIsSource(const std::string& source, const std::string& output) override {
    return ends_.OutputIsSource(source, output);
  }

  void Load(PageLoader& loader, const std::string& source, ProgressSink& progress) override {
    std::string bytes = ends_.ReadWhole(source, progress);
    result_ = ConvertPage(bytes, ends_.settings_, progress);
    std::string().swap(bytes);
    ends_.terminal_.Clear();
    if (ends_.verbose_) Note("input encoding: " + result_.encoding_detail);
    Note(InvalidInputWarning(result_.invalid, result_.encoding));
    if (result_.outcome == RunOutcome::Cancelled) throw RunCancelled{};
    if (result_.outcome != RunOutcome::Completed) throw ConversionWithoutRoom{};
    loader.LoadBytes({});
  }

  void Write(const std::string& output, const std::string& source, std::string,
             ProgressSink& progress) override {
    ends_.WriteWhole(output, source, result_.text, progress);
    Note(SubstitutionWarning(result_.substituted, ends_.settings_.output_encoding));
  }

 private:
  EncodingEnds ends_;
  PageResult result_;
};

// A system error that the run's error number stands for, when errno no
// longer tells the one that failed.
int SystemErrorFor(int number) {
  switch (number) {
    case kFileNotFound: return ENOENT;
    case kPathNotFound: return ENOTDIR;
    case kPermissionDenied: return EACCES;
    case kDiskFull: return ENOSPC;
    case kDeviceUnavailable: return ENXIO;
    case kOutOfMemory: return ENOMEM;
    default: return EIO;
  }
}

// The page's ends of a run that record why they failed, for the line that
// follows the classic message on the command line.
class ExplainingEnds : public PageEnds {
 public:
  ExplainingEnds(PageEnds& ends, std::string input, std::string output)
      : ends_(ends), input_(std::move(input)), output_(std::move(output)) {}

  bool OutputIsSource(const std::string& source, const std::string& output) override {
    const bool same = ends_.OutputIsSource(source, output);
    if (same) cause_ = "OUTPUT '" + output_ + "' is the page INPUT itself";
    return same;
  }
  void Load(PageLoader& loader, const std::string& source, ProgressSink& progress) override {
    try {
      ends_.Load(loader, source, progress);
    } catch (const ConversionWithoutRoom&) {
      cause_ = "the page would build more text than --max-output-size allows";
      throw;
    } catch (const PageTooLarge&) {
      cause_ = "cannot read " + Quoted(input_, "standard input") + ": the page is larger than the " +
               std::to_string(kMaxPageBytes >> 20) + " MiB a page may have";
      throw;
    } catch (const RunError& error) {
      const int system_error = errno;
      cause_ = "cannot read " + Quoted(input_, "standard input") + ": " + Reason(error.number, system_error);
      throw;
    }
  }
  void Write(const std::string& output, const std::string& source, std::string text,
             ProgressSink& progress) override {
    try {
      ends_.Write(output, source, std::move(text), progress);
    } catch (const OutputIsInput&) {
      cause_ = "OUTPUT '" + output_ + "' is the page INPUT itself";
      throw;
    } catch (const RunError& error) {
      const int system_error = errno;
      cause_ = "cannot write " + Quoted(output_, "standard output") + ": " + Reason(error.number, system_error);
      throw;
    }
  }
  // Empty when no end failed.
  const std::string& Cause() const { return cause_; }

 private:
  static std::string Quoted(const std::string& name, const char* stream) {
    return name == kStandardStream ? stream : "'" + name + "'";
  }
  // errno still holds the failed call's error unless something since has
  // changed it; the run's number then gives the kind of error.
  static std::string Reason(int number, int system_error) {
    if (system_error == 0 || ErrorNumberFromSystem(system_error) != number) system_error = SystemErrorFor(number);
    return SystemReason(system_error);
  }

  PageEnds& ends_;
  std::string input_;
  std::string output_;
  std::string cause_;
};

// A run that failed between reading and writing: a fixed limit of the
// classic form, the bound of --max-output-size, or the memory.
constexpr const char* kNoRoomCause =
    "the page needs more room than the conversion has: more than 2001 lines, a table beyond 26 columns "
    "or 51 rows, a source line of 32767 characters, or more text than --max-output-size "
    "(--archive has none of them but the last)";

// The rule that a rejected run's names broke, in the order the run checks
// them; `ends` tells the one rule it checks itself.
std::string RejectionCause(const std::string& file, const std::string& input, const std::string& output,
                           const ExplainingEnds& ends) {
  if (file.empty()) return input.empty() ? "INPUT is empty" : "INPUT '" + input + "' names a folder, not a page";
  if (output.empty()) return "OUTPUT is empty";
  if (!ends.Cause().empty()) return ends.Cause();
  return "OUTPUT must end in .txt";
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
  if (directory.empty()) directory = '/';
}

int ExitStatus(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return kExitCompleted;
    case RunOutcome::Failed: return kExitFailed;
    case RunOutcome::Rejected: return kExitRejected;
    case RunOutcome::Cancelled: return CancelledStatus();
  }
  return kExitFailed;
}

int ConvertOnePage(const Options& options) {
  std::string directory;
  std::string file;
  SplitInput(options.names[0], directory, file);
  CommandLineInputs inputs(options, directory, file);
  TerminalProgress progress;
  StandardErrorMessages messages(progress, options.quiet);
  // The state record is large; it lives on the heap, not on the stack.
  auto state = std::make_unique<ConversionState>();
  const bool streams = options.names[0] == kStandardStream || options.names[1] == kStandardStream;
  FileEnds files;
  EncodingEnds encoding(options, progress);
  ModernEnds modern(options, progress);
  PageEnds& ends = options.settings.engine.modern                    ? static_cast<PageEnds&>(modern)
                   : options.encodings_given || streams ? static_cast<PageEnds&>(encoding)
                                                        : files;
  ExplainingEnds explaining(ends, options.names[0], options.names[1]);
  const RunOutcome outcome = RunConversion(*state, inputs, progress, messages, explaining);
  // The classic message says what failed; this line says why.
  if (outcome == RunOutcome::Rejected) Note(RejectionCause(file, options.names[0], options.names[1], explaining));
  if (outcome == RunOutcome::Failed) Note(explaining.Cause().empty() ? kNoRoomCause : explaining.Cause());
  return ExitStatus(outcome);
}

// Tells the batch's pages: each one's line to the report, the pages that did
// not complete on standard error, and the progress bar on a terminal.
class BatchOutput : public BatchObserver {
 public:
  BatchOutput(const Options& options, std::FILE* report, RecordWriter* records)
      : options_(options), report_(report), records_(records) {
    if (StandardErrorIsTerminal()) bar_ = std::make_unique<ProgressBar>(stderr);
  }
  ~BatchOutput() override { Clear(); }

  void Settle(PageReport& report) override {
    if (records_) records_->Write(report);
    if (records_ && records_->ReaderGone()) StopForClosedPipe();
  }

  void PageDone(const PageReport& report) override {
    if (report_) {
      const std::string line = ReportLine(report) + "\n";
      if (std::fwrite(line.data(), 1, line.size(), report_) != line.size() && errno == EPIPE) StopForClosedPipe();
    }
    // A record's text is UTF-8 whatever --output-encoding says.
    const OutputEncoding encoding = records_ ? OutputEncoding::Utf8 : options_.settings.output_encoding;
    for (const std::string& note : PageNotes(report, options_.verbose, encoding)) {
      Clear();
      Note(note);
    }
  }

  void Progress(std::size_t done, std::size_t found, bool all_found) override {
    if (records_) records_->Flush();
    if (bar_) bar_->Update(done, found, all_found);
  }

  void Clear() {
    if (bar_) bar_->Clear();
  }

 private:
  const Options& options_;
  std::FILE* report_;
  RecordWriter* records_;
  std::unique_ptr<ProgressBar> bar_;  // on a terminal only
};

int ConvertBatch(const Options& options) {
  // Nothing is opened before the report's place is known to be safe: a
  // report written over a source would destroy the pages it is about.
  if (const std::string problem = ReportPathProblem(options.report, options.names); !problem.empty())
    return cli::UsageError(EscapeControls(problem));
  const bool records = options.format != RecordFormat::Text;
  // A file of records is checked as the report is: it may not destroy a
  // source, nor be the report.
  if (records && options.output_folder != kStandardStream && !IsShardFolder(options.output_folder)) {
    if (const std::string problem = ReportPathProblem(options.output_folder, options.names); !problem.empty())
      return cli::UsageError(EscapeControls(problem));
    std::error_code ec;
    if (!options.report.empty() && options.report != kStandardStream &&
        (options.report == options.output_folder || std::filesystem::equivalent(options.report, options.output_folder, ec)))
      return cli::UsageError("the records and the report cannot be the same file");
  }
  ReportFile report_file;
  std::FILE* report = nullptr;
  if (options.report == kStandardStream) {
    report = stdout;
  } else if (!options.report.empty()) {
    if (const int error = report_file.Open(options.report); error != 0) {
      Note(EscapeControls("cannot write the report " + options.report + ": " + std::strerror(error)));
      return kExitRejected;
    }
    report = report_file.stream();
  }
  KeepFreedMemory();
  BatchOptions batch;
  batch.settings = options.settings;
  batch.output_folder = options.output_folder;
  batch.report = options.report;
  batch.jobs = options.jobs;
  batch.max_memory = options.max_memory;
  batch.format = options.format;
  batch.languages = options.languages;
  std::unique_ptr<RecordWriter> record_writer;
  if (records) record_writer = std::make_unique<RecordWriter>(options.format, options.output_folder, WarcinfoSettings(options.settings, options.languages));
  BatchCounts counts;
  {
    BatchOutput output(options, report, record_writer.get());
    counts = RunBatch(options.names, batch, output, g_stop_requested);
  }
  bool records_written = true;
  if (record_writer && !record_writer->Close()) {
    records_written = false;
    Note(EscapeControls("the records could not be written whole: " + record_writer->Error()));
  }
  bool report_written = true;
  if (report == stdout) report_written = std::fflush(report) == 0 && !std::ferror(report);
  if (report != nullptr && report != stdout) report_written = report_file.Commit();
  if (!report_written) Note(EscapeControls("the report " + options.report + " could not be written whole"));
  const bool all_completed =
      counts.completed + counts.skipped == counts.total() && report_written && records_written;
  if (!options.quiet || !all_completed || counts.interrupted) Note(SummaryLine(counts));
  if (counts.interrupted) return CancelledStatus();
  return all_completed ? kExitCompleted : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const cli::Parsed parsed = cli::ParseCommandLine(argc, argv);
  if (!parsed.options) return parsed.status;
  CatchStopSignals();
  const Options& options = *parsed.options;
  return options.batch ? ConvertBatch(options) : ConvertOnePage(options);
}
