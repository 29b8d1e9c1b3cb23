// Many pages in one run: the pages of every source converted on a pool of
// threads, each text written under the output folder at the page's name,
// and one report per page, in the order of the pages whatever the number of
// threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "page.h"

namespace sorvelin {

enum class PageOutcome { Completed, Failed, Rejected, Cancelled };

// "completed", "failed", "rejected", "cancelled".
std::string_view OutcomeName(PageOutcome outcome);

struct PageReport {
  std::string source;   // where the page came from (SourcePage::origin), or the source itself
  std::string output;   // the output file, output folder joined with name + ".txt"; empty if none
  PageOutcome outcome = PageOutcome::Failed;
  std::string message;  // UTF-8: the conversion's message, or why the page was not converted
  std::string encoding;         // the input encoding used ("cp932", ...); empty if not decoded
  std::string encoding_reason;  // why it was chosen ("default", "meta charset", ...)
  std::size_t substituted = 0;  // characters written as 〓 or U+FFFD
};

// One JSON object on one line, without the line end: source, output,
// outcome, message, encoding, encoding_reason, substituted.
std::string ReportLine(const PageReport& report);

struct BatchOptions {
  PageSettings settings;
  std::string output_folder;
  unsigned jobs = 0;  // threads that convert; 0 is one per core
};

struct BatchCounts {
  std::size_t completed = 0;
  std::size_t failed = 0;
  std::size_t rejected = 0;
  std::size_t cancelled = 0;
  bool interrupted = false;  // the cancel flag was set before the end
  std::size_t total() const { return completed + failed + rejected + cancelled; }
};

// "3 completed, 1 failed, 0 rejected, 0 cancelled"
std::string SummaryLine(const BatchCounts& counts);

// Told what happens, always on the thread that called RunBatch.
class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // Every page and every source that fails to read, in the order of the
  // sources and of the pages in them.
  virtual void PageDone(const PageReport& report) = 0;
  // Pages done of those found so far; `all_found` once the sources are
  // read to their end. Called after each page and a few times a second.
  virtual void Progress(std::size_t done, std::size_t found, bool all_found) {
    (void)done, (void)found, (void)all_found;
  }
};

// Converts every page of the sources (see OpenPageSource). Two pages with
// the same output name: the later one is rejected and nothing is written for
// it. A source that cannot be read, or breaks off, is reported as failed
// after the pages read before the damage. Once `cancel` is set no page is
// started, the conversions and writes in progress stop and leave nothing
// behind, the pages written stay, and the pages read but not finished are
// reported as cancelled. The sources are read on one thread in order, a few
// pages per converting thread (and at most 256 MiB) ahead of the conversions.
BatchCounts RunBatch(const std::vector<std::string>& sources, const BatchOptions& options,
                     BatchObserver& observer, const std::atomic<bool>& cancel);

}  // namespace sorvelin
