#include "batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "files.h"
#include "language.h"
#include "output_tree.h"
#include "sources.h"
#include "threads.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

// The run's own messages, for the ends that the conversion does not reach
// itself: a write cancelled or failed after the text was made.
constexpr const char* kMeetsLink = "the output path meets a symbolic link: ";

// Pages read ahead of the conversions, per thread: enough to keep every
// thread busy, few enough that a large site is never held in memory.
constexpr std::size_t kQueuedPagesPerThread = 4;
constexpr std::size_t kQueuedBytes = std::size_t{256} << 20;

// What converting a page holds besides its bytes, as a multiple of them: its
// loaded lines, the tokens and the text as it is built. Measured on large
// pages with the archive settings, the costliest; a page that builds far
// more text than it had bytes is bounded by --max-output-size instead.
constexpr std::size_t kWorkingBytesPerPageByte = 6;

// A page that cost this much leaves its thread's heap holding that much
// free memory, which no other thread's page can use: it goes back to the
// system before the next page takes its share of the budget.
constexpr std::size_t kTrimAfterCost = std::size_t{256} << 20;

void GiveBackFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// A budget below this would hold back even a site's ordinary pages.
constexpr std::size_t kLeastMemoryBudget = std::size_t{64} << 20;

// A page's share of the memory budget, from its size.
std::size_t PageCost(std::size_t bytes) { return bytes * kWorkingBytesPerPageByte; }

// How long a page held back by the budget waits before it asks again
// whether the batch was cancelled (a signal sets the flag without a wake).
constexpr auto kBudgetWait = std::chrono::milliseconds(100);

// The reports are handed out in runs rather than one wake-up per page: the
// threads would otherwise spend more time waking each other than converting
// small pages.
constexpr auto kEmitInterval = std::chrono::milliseconds(20);
// Records done but not yet written wait for the pages before them; the
// reader keeps at most this many pages ahead of the last one written, and
// their bytes stay in the memory budget until written, so that a slow page
// makes neither many small records nor a few large ones pile up in memory.
constexpr std::size_t kRecordsAhead = 1024;
constexpr std::size_t kEmitRun = 64;

struct Job {
  std::size_t sequence = 0;
  SourcePage page;
  std::string output;
  PageRecord record;
  std::size_t cost = 0;  // the bytes of the memory budget the page holds
};

// A name made by the sources never climbs out of the output folder; this is
// the last guard that it does not.
bool IsSafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  // Read part by part as a path would be: "//" separates as "/" does.
  for (std::size_t start = 0; start < name.size();) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, slash - start);
    if (part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// The bytes that the conversions in progress may hold together. A page
// waits until its cost fits beside those in progress, and in its turn, so
// that a large page is not passed over for ever by small ones; a page that
// alone costs more than the whole budget runs when nothing else does, so
// the batch never stops for it.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t bytes) : bytes_(bytes) {}

  // False when `cancelled` turned true while the page waited.
  template <typename Cancelled>
  bool Take(std::size_t cost, Cancelled cancelled) {
    std::unique_lock lock(mutex_);
    const std::size_t ticket = next_ticket_++;
    while (ticket != serving_ || (in_use_ > 0 && cost > bytes_ - std::min(bytes_, in_use_))) {
      if (cancelled()) {
        // Its turn passes to the next, whether or not it has come.
        skipped_.insert(ticket);
        Advance();
        changed_.notify_all();
        return false;
      }
      changed_.wait_for(lock, kBudgetWait);
    }
    in_use_ += cost;
    ++serving_;
    Advance();
    changed_.notify_all();
    return true;
  }

  void Give(std::size_t cost) {
    {
      std::lock_guard lock(mutex_);
      in_use_ -= cost;
    }
    changed_.notify_all();
  }

 private:
  void Advance() {
    while (skipped_.erase(serving_) != 0) ++serving_;
  }

  const std::size_t bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t in_use_ = 0;
  std::size_t next_ticket_ = 0;
  std::size_t serving_ = 0;  // the ticket whose page may take its bytes next
  std::set<std::size_t> skipped_;  // tickets of pages cancelled before their turn
};

class Batch {
 public:
  Batch(const std::vector<std::string>& sources, const BatchOptions& options, BatchObserver& observer,
        const std::atomic<bool>& cancel)
      : options_(options),
        observer_(observer),
        cancel_(cancel),
        admission_(options.output_folder, sources, options.report),
        writer_(options.output_folder),
        budget_(options.max_memory ? options.max_memory : DefaultMemoryBudget()),
        records_(options.format != RecordFormat::Text) {
    for (const auto& [output, by] : options.taken) admission_.Reserve(output, by);
    threads_ = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // The records' texts are UTF-8 with LF line ends, whatever the tree's.
    settings_ = options.settings;
    if (records_) {
      settings_.output_encoding = OutputEncoding::Utf8;
      settings_.newline = Newline::Lf;
    }
  }

  BatchCounts Run(const std::vector<std::string>& sources) {
    // The reader starts first, so that pages are read while the workers start.
    BatchThread reader([this, &sources] { Read(sources); });
    std::vector<BatchThread> workers;
    std::exception_ptr failure;
    try {
      for (unsigned i = 0; i < threads_; ++i) workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The system gives fewer threads than asked: the batch runs on those.
      if (workers.empty()) {
        stopped_ = true;
        WakeReaderForEmit();
        SetThreads(0);
        reader.Join();
        throw;
      }
      SetThreads(static_cast<unsigned>(workers.size()));
    }
    try {
      Emit();
    } catch (...) {
      // The observer failed (a report that cannot be written, a caller's
      // exception): the batch stops as if cancelled, then passes it on.
      failure = std::current_exception();
      stopped_ = true;
      WakeReaderForEmit();
      std::lock_guard lock(queue_mutex_);
      space_ready_.notify_all();
    }
    reader.Join();
    for (BatchThread& worker : workers) worker.Join();
    if (failure) std::rethrow_exception(failure);
    counts_.interrupted = cancel_.load();
    return counts_;
  }

 private:
  bool Cancelled() const { return cancel_.load(std::memory_order_relaxed) || stopped_.load(); }

  // Once stopped_ is set: a reader that waits for records to be written
  // would otherwise wait for an Emit that has ended.
  void WakeReaderForEmit() {
    std::lock_guard lock(results_mutex_);
    emitted_more_.notify_all();
  }

  void SetThreads(unsigned threads) {
    {
      std::lock_guard lock(queue_mutex_);
      threads_ = threads;
      space_ready_.notify_all();
    }
    // Without workers no claim is ever settled; the reader stops (stopped_).
    std::lock_guard lock(claims_mutex_);
    claim_settled_.notify_all();
  }

  // Reads the sources in order on one thread: numbers the pages, settles
  // their names and the collisions, and queues the rest for the workers.
  void Read(const std::vector<std::string>& sources) {
    for (const std::string& source : sources) {
      if (Cancelled()) break;
      // A folder's files are read by the workers, many at once.
      std::unique_ptr<PageReader> reader = options_.open_source ? options_.open_source(source, &cancel_)
                                                                : OpenPageSource(source, /*deferred=*/true, &cancel_);
      SourcePage page;
      // A page that has been read is always reported, cancelled or not.
      while (reader->Next(page)) {
        Admit(std::move(page), source);
        if (Cancelled()) break;
      }
      if (!Cancelled() && !reader->Error().empty()) Finish(Number(), SourceFailed(source, reader->Error()));
    }
    {
      std::lock_guard lock(queue_mutex_);
      reading_done_ = true;
    }
    work_ready_.notify_all();
    {
      std::lock_guard lock(results_mutex_);
      all_found_ = true;
      found_ = numbered_;
    }
    result_ready_.notify_one();
  }

  // Only the reader numbers pages; the others see the count for the progress.
  std::size_t Number() {
    found_so_far_.store(numbered_ + 1, std::memory_order_relaxed);
    return numbered_++;
  }

  void Admit(SourcePage page, const std::string& source) {
    const std::size_t sequence = Number();
    PageReport report;
    report.record = RecordOf(page, source);
    if (records_) {
      // Records take no output names: two records of one URI are two lines.
      if (!AdmitRecord(page, report)) return Finish(sequence, std::move(report));
    } else if (!AdmitToTree(page, report)) {
      return Finish(sequence, std::move(report));
    }
    Queue(sequence, std::move(page), std::move(report));
  }

  bool AdmitRecord(SourcePage& page, PageReport& report) {
    report.source = page.origin;
    report.outcome = PageOutcome::Failed;
    if (Cancelled()) {
      MarkCancelled(report);
      return false;
    }
    if (!page.file.empty()) ReadPage(page);
    report.message = page.error;
    return page.error.empty();
  }

  bool AdmitToTree(SourcePage& page, PageReport& report) {
    // Whether a name is taken is known once every earlier page of the name
    // is read; a page that is not to be converted is read here, so that it
    // fails with its read error as it would have.
    SettleClaims(page.name);
    if (!page.file.empty() && !admission_.WouldConvert(page, Cancelled())) ReadPage(page, &cancel_);
    if (!admission_.Admit(page, report, Cancelled())) return false;
    if (!page.file.empty()) {
      std::lock_guard lock(claims_mutex_);
      unread_.insert(page.name);
    }
    return true;
  }

  void Queue(std::size_t sequence, SourcePage page, PageReport report) {
    if (records_) {
      std::unique_lock results(results_mutex_);
      reader_waiting_for_emit_ = true;
      emitted_more_.wait(results, [&] { return sequence < emitted_ + kRecordsAhead || Cancelled(); });
      reader_waiting_for_emit_ = false;
    }
    // A page read here takes its share of the budget before it is queued, so
    // that pages beyond the budget stay unread in their source; a folder's
    // file takes its share in the worker, before it is read.
    const std::size_t cost = page.file.empty() ? PageCost(page.bytes.size()) : 0;
    if (cost > 0 && !budget_.Take(cost, [this] { return Cancelled(); })) {
      MarkCancelled(report);
      return Finish(sequence, std::move(report));
    }
    std::unique_lock lock(queue_mutex_);
    if (queue_.size() >= threads_ * kQueuedPagesPerThread || queued_bytes_ >= kQueuedBytes) {
      // Waits until the workers have taken half, not one, so that each
      // wake-up lets several pages in.
      reader_waiting_ = true;
      space_ready_.wait(lock, [&] { return HalfEmpty() || Cancelled(); });
      reader_waiting_ = false;
    }
    if (Cancelled()) {
      lock.unlock();
      budget_.Give(cost);
      MarkCancelled(report);
      return Finish(sequence, std::move(report));
    }
    queued_bytes_ += page.bytes.size();
    queue_.push_back(Job{sequence, std::move(page), std::move(report.output), std::move(report.record), cost});
    // One wake at a time from here: the worker it wakes wakes the next while
    // pages wait, so that waking costs the reader, which every worker waits
    // on, one call per wake-up rather than one per page.
    const bool wake = idle_workers_ > 0 && wakes_pending_ == 0;
    if (wake) ++wakes_pending_;
    lock.unlock();
    if (wake) work_ready_.notify_one();
  }

  // Waits until each admitted page that keeps this name out has been read,
  // and gives the names of the pages that could not be read back to the
  // admission: a page that cannot be read takes no name, whatever the threads.
  void SettleClaims(const std::string& name) {
    for (std::string blocker = admission_.Blocker(name); !blocker.empty(); blocker = admission_.Blocker(name)) {
      std::unique_lock lock(claims_mutex_);
      if (unread_.count(blocker) != 0) {
        reader_waiting_for_claim_ = true;
        claim_settled_.wait(lock, [&] { return unread_.count(blocker) == 0 || Cancelled(); });
        reader_waiting_for_claim_ = false;
      }
      const bool released = !unreadable_.empty();
      for (const std::string& unreadable : unreadable_) admission_.Release(unreadable);
      unreadable_.clear();
      if (!released || Cancelled()) return;
    }
  }

  // Reads a job's page in the worker; false with the report settled as
  // failed when it cannot be read.
  bool ReadJobPage(Job& job, PageReport& report) {
    if (job.page.file.empty()) return true;
    ReadPage(job.page, &cancel_);
    const bool read = job.page.error.empty();
    if (!read) {
      report.outcome = PageOutcome::Failed;
      report.message = job.page.error;
      report.output.clear();
      // A read that a stop broke off is the stop's, not the page's.
      if (Cancelled()) {
        report.output = job.output;
        MarkCancelled(report);
      }
    }
    bool wake = false;
    {
      std::lock_guard lock(claims_mutex_);
      unread_.erase(job.page.name);
      if (!read) unreadable_.push_back(job.page.name);
      wake = reader_waiting_for_claim_;
    }
    if (wake) claim_settled_.notify_one();
    return read;
  }

  bool HalfEmpty() const {
    return queue_.empty() ||
           (queue_.size() <= threads_ * kQueuedPagesPerThread / 2 && queued_bytes_ <= kQueuedBytes / 2);
  }

  void Work() {
    OutputFolder folder;
    for (;;) {
      Job job;
      bool make_room = false;
      bool wake = false;
      {
        std::unique_lock lock(queue_mutex_);
        if (queue_.empty() && !reading_done_) {
          ++idle_workers_;
          while (queue_.empty() && !reading_done_) {
            work_ready_.wait(lock);
            // Any return settles a wake: one that finds no page waits again,
            // and a wake left counted would stop the reader's next ones.
            if (wakes_pending_ > 0) --wakes_pending_;
          }
          --idle_workers_;
        }
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= job.page.bytes.size();
        make_room = reader_waiting_ && HalfEmpty();
        if (make_room) reader_waiting_ = false;
        wake = !queue_.empty() && idle_workers_ > wakes_pending_;
        if (wake) ++wakes_pending_;
      }
      if (make_room) space_ready_.notify_one();
      if (wake) work_ready_.notify_one();
      std::size_t kept = 0;
      PageReport report = Convert(job, folder, kept);
      Finish(job.sequence, std::move(report), kept);
    }
  }

  // The budget a page holds, given back however its conversion ends.
  struct HeldBudget {
    MemoryBudget& budget;
    std::size_t cost;
    ~HeldBudget() { budget.Give(cost); }
  };

  // `kept` is the budget that a record keeps until it is written.
  PageReport Convert(Job& job, OutputFolder& folder, std::size_t& kept) {
    PageReport report;
    report.source = job.page.origin;
    report.output = job.output;
    HeldBudget held{budget_, job.cost};
    if (!Cancelled() && !job.page.file.empty()) {
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(job.page.file, ec);
      const std::size_t cost = ec ? 0 : PageCost(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxPageBytes)));
      if (cost > 0 && budget_.Take(cost, [this] { return Cancelled(); })) held.cost = cost;
    }
    report.record = std::move(job.record);
    if (Cancelled()) {
      ReleaseUnread(job);
      MarkCancelled(report);
      return report;
    }
    if (!ReadJobPage(job, report)) return report;
    CancelFlagProgress progress(cancel_);
    PageResult result;
    try {
      // A page with an address of its own resolves its links against it.
      PageSettings settings = settings_;
      settings.engine.page_url = job.page.url;
      result = ConvertPage(job.page.bytes, settings, progress, job.page.http_charset);
    } catch (const std::exception& error) {
      // Only a system without one of the encodings' converters gets here.
      report.outcome = PageOutcome::Failed;
      report.message = error.what();
      return report;
    }
    report.outcome = FromRun(result.outcome);
    report.message = std::move(result.message);
    report.encoding = EncodingName(result.encoding);
    report.encoding_reason = std::move(result.encoding_reason);
    report.substituted = result.substituted;
    // The title and the language hint are read from the page's bytes.
    if (report.outcome == PageOutcome::Completed && (records_ || !options_.languages.empty()))
      Describe(job.page, result, report);
    // The page's own bytes go before the text is written: only the text
    // is still held.
    std::string().swap(job.page.bytes);
    if (records_) {
      if (report.outcome == PageOutcome::Completed) report.record.text = std::move(result.text);
      PrepareRecord(options_.format, report);
      // A record waits in memory for the pages before it: it keeps its own
      // bytes of the budget until it is written, the rest goes back now.
      kept = std::min(held.cost, report.record.out.size());
      held.cost -= kept;
      return report;
    }
    if (report.outcome == PageOutcome::Completed) writer_.Write(report, result.text, progress, folder);
    result = PageResult();
    if (held.cost >= kTrimAfterCost) GiveBackFreedMemory();
    return report;
  }

  // The record's title and language, and the skip of a page in a language
  // not kept. The tree's text may be code page 932: the language is then
  // told from the page converted once more into UTF-8.
  void Describe(const SourcePage& page, const PageResult& result, PageReport& report) {
    PageRecord& record = report.record;
    std::string_view text = result.text;
    PageResult utf8;
    if (!records_ && settings_.output_encoding != OutputEncoding::Utf8) {
      PageSettings settings = settings_;
      settings.output_encoding = OutputEncoding::Utf8;
      try {
        utf8 = ConvertPage(page.bytes, settings, page.http_charset);
      } catch (const std::exception&) {
      }
      text = utf8.text;
    }
    DescribeRecord(record, page.bytes, page.content_language, report.encoding, text, records_);
    if (!options_.languages.empty() && !LanguageListed(record.language.language, options_.languages)) {
      report.outcome = PageOutcome::Skipped;
      report.message = "the language " + record.language.language + " is not among those kept";
      report.output.clear();
    }
  }

  // A page cancelled before its file was read keeps its name.
  void ReleaseUnread(const Job& job) {
    if (job.page.file.empty()) return;
    bool wake = false;
    {
      std::lock_guard lock(claims_mutex_);
      unread_.erase(job.page.name);
      wake = reader_waiting_for_claim_;
    }
    if (wake) claim_settled_.notify_one();
  }

  // Files the report at its page's place among those not yet handed out,
  // with the budget it keeps until then.
  void Finish(std::size_t sequence, PageReport report, std::size_t kept = 0) {
    bool wake = false;
    {
      std::lock_guard lock(results_mutex_);
      const std::size_t slot = sequence - emitted_;
      if (slot >= finished_.size()) finished_.resize(slot + 1);
      finished_[slot] = Finished{std::move(report), kept};
      ++ready_;
      wake = (ready_ >= kEmitRun && finished_.front().has_value()) ||
             (all_found_ && emitted_ + ready_ == found_);
    }
    if (wake) result_ready_.notify_one();
  }

  // Hands the reports to the observer in page order, on this thread.
  void Emit() {
    using Clock = std::chrono::steady_clock;
    std::vector<Finished> run;
    std::unique_lock lock(results_mutex_);
    for (;;) {
      result_ready_.wait_for(lock, kEmitInterval, [&] {
        return (ready_ >= kEmitRun && !finished_.empty() && finished_.front().has_value()) ||
               (all_found_ && emitted_ + ready_ == found_);
      });
      while (!finished_.empty() && finished_.front().has_value()) {
        run.push_back(std::move(*finished_.front()));
        finished_.pop_front();
        ++emitted_;
        --ready_;
      }
      const bool all_found = all_found_;
      const bool end = all_found_ && emitted_ == found_;
      const bool reader_waits = reader_waiting_for_emit_;
      lock.unlock();
      if (reader_waits) emitted_more_.notify_one();
      if (Cancelled()) {
        {
          std::lock_guard queue_lock(queue_mutex_);
          space_ready_.notify_all();
        }
        emitted_more_.notify_all();
      }
      std::size_t written = 0;
      for (auto& [report, kept] : run) {
        observer_.Settle(report);
        counts_.Count(report.outcome);
        observer_.PageDone(report);
        written += kept;
      }
      if (written > 0) budget_.Give(written);
      const std::size_t done = counts_.total();
      const std::size_t found = found_so_far_.load(std::memory_order_relaxed);
      const Clock::time_point now = Clock::now();
      if (!run.empty() || now - last_progress_ >= std::chrono::milliseconds(100)) {
        observer_.Progress(done, std::max(done, found), all_found);
        last_progress_ = now;
      }
      run.clear();
      if (end) return;
      lock.lock();
    }
  }

  const BatchOptions& options_;
  BatchObserver& observer_;
  const std::atomic<bool>& cancel_;

  // The hand-off from the reader to the workers.
  std::mutex queue_mutex_;
  std::condition_variable work_ready_;
  std::condition_variable space_ready_;
  std::deque<Job> queue_;
  unsigned threads_ = 1;
  bool reading_done_ = false;
  bool reader_waiting_ = false;
  std::size_t queued_bytes_ = 0;
  std::size_t idle_workers_ = 0;
  std::size_t wakes_pending_ = 0;  // workers told to wake that have not yet returned from their wait

  // The reports on their way to the observer, by page number from emitted_ on.
  std::mutex results_mutex_;
  std::condition_variable result_ready_;
  struct Finished {
    PageReport report;
    std::size_t kept = 0;  // the budget its record holds until it is written
  };
  std::deque<std::optional<Finished>> finished_;
  std::size_t ready_ = 0;    // reports in finished_
  std::size_t emitted_ = 0;  // reports handed out
  std::size_t found_ = 0;    // pages numbered, once all_found_
  bool all_found_ = false;
  std::condition_variable emitted_more_;  // for a reader kRecordsAhead pages ahead
  bool reader_waiting_for_emit_ = false;

  // The names of admitted pages whose files the workers have not read yet,
  // and of those that could not be read, for the reader's admission.
  std::mutex claims_mutex_;
  std::condition_variable claim_settled_;
  std::unordered_set<std::string> unread_;
  std::vector<std::string> unreadable_;
  bool reader_waiting_for_claim_ = false;

  std::size_t numbered_ = 0;  // on the reading thread only
  std::atomic<std::size_t> found_so_far_{0};
  PageAdmission admission_;  // on the reading thread only
  OutputWriter writer_;
  MemoryBudget budget_;
  bool records_;           // a record format: no tree, texts to the observer
  PageSettings settings_;  // the conversion's, UTF-8 and LF for the records
  BatchCounts counts_;
  std::chrono::steady_clock::time_point last_progress_;
  std::atomic<bool> stopped_{false};
};

}  // namespace

std::string_view OutcomeName(PageOutcome outcome) {
  if (outcome == PageOutcome::Skipped) return "skipped";
  return OutcomeName(static_cast<RunOutcome>(outcome));
}

std::string ReportLine(const PageReport& report) {
  nlohmann::ordered_json line;
  line["source"] = report.source;
  line["output"] = report.output;
  line["outcome"] = OutcomeName(report.outcome);
  line["message"] = report.message;
  line["encoding"] = report.encoding;
  line["encoding_reason"] = report.encoding_reason;
  line["substituted"] = report.substituted;
  // Names from old archives may hold bytes that are not UTF-8; they are
  // shown as U+FFFD rather than making the line invalid JSON.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void BatchCounts::Count(PageOutcome outcome) {
  switch (outcome) {
    case PageOutcome::Completed: ++completed; break;
    case PageOutcome::Failed: ++failed; break;
    case PageOutcome::Rejected: ++rejected; break;
    case PageOutcome::Cancelled: ++cancelled; break;
    case PageOutcome::Skipped: ++skipped; break;
  }
}

// The folder's path is parsed once: appending a relative name to it is then
// joining two strings, which the reader does for every page.
PageAdmission::PageAdmission(const std::string& output_folder, const std::vector<std::string>& sources,
                             const std::string& report)
    : output_prefix_((fs::path(output_folder) / "").string()) {
  Reserve(PathInFolder(report, output_folder), "the report");
  for (const std::string& source : sources) {
    // A folder inside the output folder (or the output folder itself) is
    // where texts beside their pages are meant to land.
    std::error_code ec;
    if (source != "-" && !fs::is_directory(source, ec))
      Reserve(PathInFolder(source, output_folder), "the source " + source);
  }
}

void PageAdmission::Reserve(const std::string& output, const std::string& by) {
  if (output.empty()) return;
  taken_.emplace(output, Claim{{}, by});
  for (std::size_t slash = output.find('/'); slash != std::string::npos; slash = output.find('/', slash + 1))
    folders_.emplace(output.substr(0, slash), Claim{{}, by});
}

std::string PageAdmission::Conflict(const std::string& name) const {
  const std::string output = name + ".txt";
  if (const auto it = taken_.find(output); it != taken_.end()) return "the output name is taken by " + it->second.origin;
  if (const auto it = folders_.find(output); it != folders_.end())
    return "the output name is a folder of the output of " + it->second.origin;
  for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    if (const auto it = taken_.find(name.substr(0, slash)); it != taken_.end())
      return "the output's folder " + name.substr(0, slash) + " is the output of " + it->second.origin;
  }
  return {};
}

std::string PageAdmission::Blocker(const std::string& name) const {
  if (taken_.empty()) return {};
  const std::string output = name + ".txt";
  if (const auto it = taken_.find(output); it != taken_.end()) return it->second.name;
  if (const auto it = folders_.find(output); it != folders_.end()) return it->second.name;
  for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    if (const auto it = taken_.find(name.substr(0, slash)); it != taken_.end()) return it->second.name;
  }
  return {};
}

bool PageAdmission::Admit(const SourcePage& page, PageReport& report, bool cancelled) {
  report.source = page.origin;
  report.outcome = PageOutcome::Failed;
  if (!page.error.empty() && !cancelled) {
    report.message = page.error;
    return false;
  }
  if (!IsSafeName(page.name)) {
    report.message = "no output name can be made for this page";
    return false;
  }
  report.output = output_prefix_ + page.name + ".txt";
  if (cancelled) {
    MarkCancelled(report);
    return false;
  }
  if (std::string conflict = Conflict(page.name); !conflict.empty()) {
    report.outcome = PageOutcome::Rejected;
    report.message = std::move(conflict);
    return false;
  }
  taken_.emplace(page.name + ".txt", Claim{page.name, page.origin});
  for (std::size_t slash = page.name.find('/'); slash != std::string::npos;
       slash = page.name.find('/', slash + 1)) {
    const auto [folder, fresh] = folders_.try_emplace(page.name.substr(0, slash), Claim{page.name, page.origin});
    if (!fresh) ++folder->second.pages;
  }
  return true;
}

void PageAdmission::Release(const std::string& name) {
  taken_.erase(name + ".txt");
  for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const auto folder = folders_.find(name.substr(0, slash));
    if (folder == folders_.end()) continue;
    if (--folder->second.pages == 0) folders_.erase(folder);
  }
}

bool PageAdmission::WouldConvert(const SourcePage& page, bool cancelled) const {
  return page.error.empty() && !cancelled && IsSafeName(page.name) && Conflict(page.name).empty();
}

PageReport SourceFailed(const std::string& source, const std::string& error) {
  PageReport report;
  report.source = source;
  report.outcome = PageOutcome::Failed;
  report.message = error;
  return report;
}

void MarkCancelled(PageReport& report) {
  report.outcome = PageOutcome::Cancelled;
  report.message = kCancelledMessage.text;
}

void OutputFolder::Reset(std::string relative, int fd) {
  if (fd_ >= 0) ::close(fd_);
  relative_ = std::move(relative);
  fd_ = fd;
}

OutputWriter::OutputWriter(std::string output_folder)
    : folder_path_(std::move(output_folder)), prefix_((fs::path(folder_path_) / "").string()) {}

OutputWriter::~OutputWriter() {
  if (root_ >= 0) ::close(root_);
}

// The output folder itself is the user's to name: a link there is followed,
// as for any folder named on the command line. Only below it are links refused.
void OutputWriter::OpenRoot() {
  std::error_code ec;
  fs::create_directories(folder_path_, ec);
  root_ = ::open(folder_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_ < 0) root_error_ = errno;
}

void OutputWriter::Fail(PageReport& report, int run_error, int error, const std::string& path) {
  if (error == ELOOP) {
    report.outcome = PageOutcome::Rejected;
    report.message = kMeetsLink + path;
    return;
  }
  report.outcome = PageOutcome::Failed;
  report.message = (run_error == kDeviceUnavailable ? kDeviceUnavailableMessage : kFailedMessage).text;
  report.message += " (" + path + ": " + std::generic_category().message(error) + ")";
}

void OutputWriter::Write(PageReport& report, std::string_view text, ProgressSink& progress) {
  OutputFolder folder;
  Write(report, text, progress, folder);
}

void OutputWriter::Write(PageReport& report, std::string_view text, ProgressSink& progress,
                         OutputFolder& output_folder) {
  if (report.outcome != PageOutcome::Completed) return;
  std::call_once(root_settled_, [this] { OpenRoot(); });
  if (root_ < 0) return Fail(report, ErrorNumberFromSystem(root_error_), root_error_, folder_path_);
  // The admission joined the output from the same prefix and a safe name.
  const std::string_view relative = std::string_view(report.output).substr(prefix_.size());
  const std::size_t slash = relative.rfind('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view{} : relative.substr(0, slash));
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  Folder* entry = nullptr;
  {
    std::lock_guard lock(mutex_);
    std::unique_ptr<Folder>& found = folders_[folder];
    if (!found) found = std::make_unique<Folder>();
    entry = found.get();
  }
  std::call_once(entry->settled, [&] {
    const int fd = OpenFolderBeneath(root_, folder, entry->made, entry->failed_at);
    if (fd < 0) {
      entry->error = errno;
      return;
    }
    output_folder.Reset(folder, fd);
  });
  if (entry->error != 0)
    return Fail(report, ErrorNumberFromSystem(entry->error), entry->error, prefix_ + entry->failed_at);
  if (output_folder.fd_ < 0 || output_folder.relative_ != folder) {
    bool made = false;
    std::string failed_at;
    const int fd = OpenFolderBeneath(root_, folder, made, failed_at);
    if (fd < 0) return Fail(report, ErrorNumberFromSystem(errno), errno, prefix_ + failed_at);
    output_folder.Reset(folder, fd);
  }
  const std::string folder_path = folder.empty() ? folder_path_ : prefix_ + folder;
  const int written = entry->made ? WriteNewOutputFileAt(output_folder.fd_, folder_path, name, text, progress)
                                  : WriteOutputFileAt(output_folder.fd_, folder_path, name, text, progress);
  if (written == kFileDone) return;
  if (written == kFileCancelled) return MarkCancelled(report);
  Fail(report, written, LastSystemError(), report.output);
}

std::vector<std::string> PageNotes(const PageReport& report, bool verbose, OutputEncoding output_encoding) {
  std::vector<std::string> notes;
  if (report.outcome != PageOutcome::Completed && report.outcome != PageOutcome::Cancelled &&
      (report.outcome != PageOutcome::Skipped || verbose)) {
    // A source's own error already starts with its name.
    std::string_view message = report.message;
    if (message.substr(0, report.source.size() + 2) == report.source + ": ")
      message.remove_prefix(report.source.size() + 2);
    notes.push_back(EscapeControls(report.source + ": " + std::string(OutcomeName(report.outcome)) + ": " +
                                   std::string(message)));
  } else if (verbose && !report.encoding.empty()) {
    notes.push_back(EscapeControls(report.source) + ": input encoding " + report.encoding + " (" +
                    report.encoding_reason + ")");
  }
  // A skipped page's text is written nowhere.
  if (report.substituted > 0 && report.outcome != PageOutcome::Skipped)
    notes.push_back(EscapeControls(report.source) + ": " + SubstitutionWarning(report.substituted, output_encoding));
  return notes;
}

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  const auto escape = [&](unsigned char byte) {
    escaped += '%';
    escaped += kHex[byte >> 4];
    escaped += kHex[byte & 0xF];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: a terminal may take them as the escape sequences' 8-bit forms.
      escape(byte);
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      escaped += text[i];
    }
  }
  return escaped;
}

std::string SummaryLine(const BatchCounts& counts) {
  return std::to_string(counts.completed) + " completed, " + std::to_string(counts.failed) + " failed, " +
         std::to_string(counts.rejected) + " rejected, " + std::to_string(counts.cancelled) + " cancelled" +
         (counts.skipped > 0 ? ", " + std::to_string(counts.skipped) + " skipped" : "");
}

std::size_t DefaultMemoryBudget() {
  std::size_t budget = std::size_t{4} << 30;  // where the system does not tell
#if defined(__unix__) || defined(__APPLE__)
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // A quarter: the estimate of a page's cost leaves out the pages read ahead
  // and the heaps' free room, and other programs need memory too.
  if (pages > 0 && page_size > 0) budget = static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(page_size);
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    budget = std::min(budget, static_cast<std::size_t>(limit.rlim_cur / 2));
#endif
  return std::max(budget, kLeastMemoryBudget);
}

void KeepFreedMemory() {
#if defined(__GLIBC__)
  // Allocations up to the largest threshold glibc takes come from the
  // threads' heaps, which are then only trimmed past 64 MiB of free room.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

BatchCounts RunBatch(const std::vector<std::string>& sources, const BatchOptions& options,
                     BatchObserver& observer, const std::atomic<bool>& cancel) {
  Batch batch(sources, options, observer, cancel);
  return batch.Run(sources);
}

}  // namespace sorvelin
