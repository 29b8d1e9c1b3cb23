// One shard of a run spread over many machines: the part of the sources
// that one worker opens and converts by itself with the batch's own code,
// writing its outputs under the run's output folder, while the process that
// runs the whole settles the pages' names across shards, names only.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch.h"
#include "records.h"
#include "sources.h"

namespace sorvelin {

// What the names across shards are settled from: a page's output name
// without ".txt", its origin, and whether its bytes can be had (a page that
// cannot be read takes no name).
struct PageName {
  std::string name;
  std::string origin;
  bool readable = true;
};

// `count` pages of a folder in walk order from the `first` (0: to the end,
// with the folder's own error there), unread as OpenPageSource's deferred
// pages are.
std::unique_ptr<PageReader> OpenFolderPart(const std::string& folder, std::size_t first, std::size_t count,
                                           const std::atomic<bool>* cancel = nullptr);

struct FolderPart {
  std::size_t first = 0;
  std::size_t count = 0;  // 0 for the last part: to the end
  std::size_t found = 0;  // its pages, the last part's too
  // The SHA-256, in hex, of the part's pages' origins, sizes and
  // modification times: a part whose pages changed has another.
  std::string fingerprint;
  std::vector<PageName> pages;  // with `names`
};

// A folder's pages, names only, in parts of `part_pages` pages (0: one
// part); a page whose file cannot be looked at counts as unreadable.
std::vector<FolderPart> SplitFolder(const std::string& folder, std::size_t part_pages, bool names);

// The pages of any source, read through: an archive's names are known only
// by reading it.
std::vector<PageName> ListPages(const std::string& source, const std::atomic<bool>* cancel = nullptr);

// The names of a run's pages, settled shard by shard in the run's order as
// one batch over every source would settle them.
class ShardNames {
 public:
  ShardNames(const std::string& output_folder, const std::vector<std::string>& sources, const std::string& report);
  // Admits the shard's pages and gives the outputs of earlier shards, with
  // the origins that took them, that its pages are rejected against
  // (BatchOptions::taken of its batch).
  std::vector<std::pair<std::string, std::string>> Settle(std::size_t shard, const std::vector<PageName>& pages);

 private:
  struct Claim {
    std::size_t shard = 0;
    std::string origin;
  };
  PageAdmission admission_;
  std::unordered_map<std::string, Claim> claims_;  // admitted name -> its shard and origin
};

struct ShardOptions {
  BatchOptions batch;  // output_folder, report, jobs, format, settings; `taken` as ShardNames gave it
  std::string source;  // the SOURCE as given
  bool part = false;   // a part of the folder `source`: `count` pages from `first`
  std::size_t first = 0;
  std::size_t count = 0;
  // Every SOURCE of the run: none of their files is written over.
  std::vector<std::string> all_sources;
  // With a record format: the folder the shard's file of records is
  // written into (its name as in a folder of shards), and the settings
  // that a WET file's warcinfo names.
  std::string records_folder;
  std::string settings_text;
  // Why the shard may write no records: another source took its file's name.
  std::string records_rejected;
  bool verbose = false;
};

struct ShardResult {
  BatchCounts counts;
  std::string report;              // the pages' report lines, each ending in "\n"
  std::vector<std::string> notes;  // what the command line tells on standard error, in page order
  std::vector<std::string> outputs;  // the texts written (PageReport::output)
  std::string records_error;       // why the records could not be written whole, or empty
};

// The SHA-256 of each file, in hex; empty for a file that cannot be read.
std::vector<std::string> FileDigests(const std::vector<std::string>& paths);

// Converts the shard as RunBatch would convert its sources; `cancel` stops
// it as it stops a batch.
ShardResult RunShard(const ShardOptions& options, const std::atomic<bool>& cancel);

}  // namespace sorvelin
