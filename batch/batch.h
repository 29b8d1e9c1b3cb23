// Many pages in one run: the pages of every source converted on a pool of
// threads, each text written under the output folder at the page's name,
// and one report per page, in the order of the pages whatever the number of
// threads.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files.h"
#include "page.h"
#include "records.h"
#include "sources.h"

namespace sorvelin {

// A page ends as a run does, or is skipped: converted, but not in a
// language the batch keeps. The run's outcomes keep their values.
enum class PageOutcome {
  Rejected = static_cast<int>(RunOutcome::Rejected),
  Cancelled = static_cast<int>(RunOutcome::Cancelled),
  Failed = static_cast<int>(RunOutcome::Failed),
  Completed = static_cast<int>(RunOutcome::Completed),
  Skipped,
};

constexpr PageOutcome FromRun(RunOutcome outcome) { return static_cast<PageOutcome>(outcome); }

// The run's words for its outcomes (OutcomeName of convert.h), and "skipped".
std::string_view OutcomeName(PageOutcome outcome);

struct PageReport {
  std::string source;  // where the page came from (SourcePage::origin), or the source itself
  std::string output;  // the output file, output folder joined with name + ".txt"; empty if none
  PageOutcome outcome = PageOutcome::Failed;
  std::string message;          // UTF-8: the conversion's message, or why the page was not converted
  std::string encoding;         // the input encoding used ("cp932", ...); empty if not decoded
  std::string encoding_reason;  // why it was chosen ("default", "meta charset", ...)
  std::size_t substituted = 0;  // characters written as 〓 or U+FFFD
  PageRecord record;            // for the record formats
};

// One JSON object on one line, without the line end: source, output,
// outcome, message, encoding, encoding_reason, substituted.
std::string ReportLine(const PageReport& report);

struct BatchOptions {
  PageSettings settings;
  std::string output_folder;
  // The report's path ("-" or empty for none): no page's text may land on it.
  std::string report;
  unsigned jobs = 0;  // threads that convert; 0 is one per core
  // The bytes that the pages being converted may hold together (see
  // RunBatch); 0 is DefaultMemoryBudget().
  std::size_t max_memory = 0;
  // Text writes the tree under output_folder; the record formats hand each
  // page's text in UTF-8 with LF line ends to the observer instead, and
  // take no output names.
  RecordFormat format = RecordFormat::Text;
  // When not empty, a converted page whose likeliest language is none of
  // these is skipped.
  std::vector<std::string> languages;
  // For a batch that is one shard of a larger run: the outputs that pages
  // of the run's other shards took first ("a/b.txt" under the output
  // folder), each with the origin that took it, so that a page here is
  // rejected against them as in one batch over every source.
  std::vector<std::pair<std::string, std::string>> taken;
  // Opens each source in place of OpenPageSource(source, deferred): a part
  // of a folder, for such a shard.
  std::function<std::unique_ptr<PageReader>(const std::string& source, const std::atomic<bool>* cancel)> open_source;
};

// A quarter of the machine's memory, and no more than half the address
// space the process may take (RLIMIT_AS) where that is bounded.
std::size_t DefaultMemoryBudget();

struct BatchCounts {
  std::size_t completed = 0;
  std::size_t failed = 0;
  std::size_t rejected = 0;
  std::size_t cancelled = 0;
  std::size_t skipped = 0;
  bool interrupted = false;  // the cancel flag was set before the end
  std::size_t total() const { return completed + failed + rejected + cancelled + skipped; }
  void Count(PageOutcome outcome);
};

// "3 completed, 1 failed, 0 rejected, 0 cancelled", and ", 2 skipped" when
// any page was.
std::string SummaryLine(const BatchCounts& counts);

// The pieces of a batch that decide what becomes of each page, shared by
// RunBatch and by a driver whose conversions run elsewhere (a cluster), so
// that both name, reject, write and report every page alike.

// Which pages of a batch are converted, decided in page order: the first page
// of an output name takes it, and with it the folders above it, so a later
// page whose text would be one of those folders, or whose folder would be
// an earlier page's text, is rejected too.
class PageAdmission {
 public:
  // No page's text or folder takes the place of the report or of a source
  // file that lies in the output folder.
  explicit PageAdmission(const std::string& output_folder, const std::vector<std::string>& sources = {},
                         const std::string& report = {});

  // Starts the page's report: its source, and its output when the page has a
  // usable name. True when the page is to be converted; otherwise the report
  // is settled: failed for a page that could not be read or that no output
  // name can be made for, cancelled when `cancelled` (a read error then is
  // likely the stop's own), rejected when an earlier page took the name.
  bool Admit(const SourcePage& page, PageReport& report, bool cancelled = false);

  // Whether Admit would convert the page, if its bytes can be read: a page
  // whose file is read only later (SourcePage::file) is admitted when this
  // holds, and otherwise read first, since a page that cannot be read takes
  // no name.
  bool WouldConvert(const SourcePage& page, bool cancelled = false) const;

  // Gives back the name of an admitted page whose file turned out unreadable
  // (it fails, and the next page of its name may take the name).
  void Release(const std::string& name);

  // The name of the admitted page that keeps a page of this name out (the
  // same name, or a text where its folder would be, or a page in the folder
  // its text would be); empty when none does.
  std::string Blocker(const std::string& name) const;

  // Whether a page was admitted under the name.
  bool Taken(const std::string& name) const { return taken_.count(name + ".txt") != 0; }

  // Keeps an output path ("a/b.txt") and its folders out of every page's
  // reach; `by` names what holds it in the messages.
  void Reserve(const std::string& output, const std::string& by);

 private:
  struct Claim {
    std::string name;    // the first admitted page's name, or empty for the reserved path
    std::string origin;  // and its origin, for the message
    std::size_t pages = 1;  // admitted pages below a folder
  };
  // Why the name is kept out, or empty.
  std::string Conflict(const std::string& name) const;

  std::string output_prefix_;  // the output folder with its separator, to which a name is appended
  std::unordered_map<std::string, Claim> taken_;    // output path ("a/b.txt") -> its page
  std::unordered_map<std::string, Claim> folders_;  // folder of outputs ("a") -> the first page below it
};

// The report of a source that cannot be read, or breaks off, after its pages.
PageReport SourceFailed(const std::string& source, const std::string& error);

// Settles the report as cancelled, with the run's message for it.
void MarkCancelled(PageReport& report);

// The folder of outputs that a thread last wrote into, kept open: a batch
// writes its pages in turn into a few folders, and opening the folder again
// for each page cost a third of the system calls of writing it.
class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder() { Reset({}, -1); }

 private:
  friend class OutputWriter;
  void Reset(std::string relative, int fd);
  std::string relative_;
  int fd_ = -1;
};

// Writes the texts of completed pages beneath the output folder; many
// threads may share one. No text lands outside the folder: every folder
// under it is opened from the folder's own descriptor down, and neither a
// folder nor an output is ever reached through a symbolic link.
class OutputWriter {
 public:
  explicit OutputWriter(std::string output_folder);
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Writes `text` to report.output when the report is completed, making its
  // folders first. A write that fails or is cancelled leaves the old file
  // whole and settles the report as the run would, with the run's message
  // and why (the system's error and the path); an output path that meets a
  // symbolic link is rejected and nothing is written.
  void Write(PageReport& report, std::string_view text, ProgressSink& progress);
  // The same, for a thread that writes many pages: `folder` keeps the last
  // folder written into open for the next page.
  void Write(PageReport& report, std::string_view text, ProgressSink& progress, OutputFolder& folder);

 private:
  // Each folder of the outputs is made once, not asked for again per page,
  // and outside the lock of the table: a page for another folder does not
  // wait while one is made.
  struct Folder {
    std::once_flag settled;
    bool made = false;  // whether the batch made it, so that it held no output before
    int error = 0;      // why it could not be opened, and where
    std::string failed_at;
  };
  void OpenRoot();
  // Settles the report for a system error `error` at `path`.
  static void Fail(PageReport& report, int run_error, int error, const std::string& path);

  std::string folder_path_;
  std::string prefix_;  // the output folder with its separator, as the admission joins it
  std::once_flag root_settled_;
  int root_ = -1;
  int root_error_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Folder>> folders_;
};

// A name or a message as it may be shown on a terminal: every control byte
// (C0, DEL, and the C1 characters in UTF-8) written as %XX, so that a name
// cannot move the cursor or change the terminal's state.
std::string EscapeControls(std::string_view text);

// Why `report` cannot be the report of a batch of `sources`: it is one of
// them, or lies in a folder that is one; empty when it can.
std::string ReportPathProblem(const std::string& report, const std::vector<std::string>& sources);

// The path relative to the folder when it lies inside it, else empty: the
// report and the sources that a page's text must not land on.
std::string PathInFolder(const std::string& path, const std::string& folder);

// The report of a batch, written to a temporary file beside its path and
// renamed into place by Commit, so that an old report is only ever replaced
// by a whole one; a device or a pipe is written directly.
class ReportFile {
 public:
  ReportFile() = default;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();
  // Opens the temporary file beside `path`; an errno value, 0 on success.
  int Open(const std::string& path);
  std::FILE* stream() const { return stream_; }
  // Closes the temporary file and, when every line was written, renames it
  // over the report; false, with nothing renamed, when a write failed.
  bool Commit();

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

// What the command line tells on standard error for a page, one line each,
// without the program's name: the outcome of a page that was neither
// completed nor cancelled (else, when `verbose`, its input encoding and
// why), and the characters substituted in `output_encoding`.
std::vector<std::string> PageNotes(const PageReport& report, bool verbose, OutputEncoding output_encoding);

// Told what happens, always on the thread that called RunBatch.
class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // Every page and every source that fails to read, in the order of the
  // sources and of the pages in them.
  virtual void PageDone(const PageReport& report) = 0;
  // Called before PageDone and before the page is counted: the observer may
  // still settle the page otherwise (a record that cannot be written).
  virtual void Settle(PageReport& report) { (void)report; }
  // Pages done of those found so far; `all_found` once the sources are
  // read to their end. Called after each page and a few times a second.
  virtual void Progress(std::size_t done, std::size_t found, bool all_found) {
    (void)done, (void)found, (void)all_found;
  }
};

// For a program that runs a batch and then ends: the C library keeps the
// memory the pages free for the next pages instead of giving it back to the
// system after each, which costs every core running the batch an
// interruption. Nothing where the C library has no such setting.
void KeepFreedMemory();

// Converts every page of the sources (see OpenPageSource). Two pages with
// the same output name: the later one is rejected and nothing is written for
// it. A source that cannot be read, or breaks off, is reported as failed
// after the pages read before the damage. Once `cancel` is set no page is
// started, the conversions and writes in progress stop and leave nothing
// behind, the pages written stay, and the pages read but not finished are
// reported as cancelled. The sources are read on one thread in order, a few
// pages per converting thread (and at most 256 MiB) ahead of the conversions.
// A page is converted only once its cost (a multiple of its size) fits in
// options.max_memory beside the pages being converted, so that many large
// pages wait for each other instead of exhausting the memory; in a record
// format the records done that wait for a slower page before them count
// there too, with their own bytes.
BatchCounts RunBatch(const std::vector<std::string>& sources, const BatchOptions& options,
                     BatchObserver& observer, const std::atomic<bool>& cancel);

}  // namespace sorvelin
