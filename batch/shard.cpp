/*
 * Splits a batch into shards that can run apart, and runs one of them. SplitFolder walks a folder
 * once and cuts it into ranges of page indexes. OpenFolderPart later walks the same folder again
 * and yields one such range, so the two agree only while the folder reads in the same order.
 * ShardNames settles which shard holds each output name, so that a shard can be told of names held
 * elsewhere. RunShard runs the batch over one source or part, with ShardObserver gathering report
 * lines, notes, outputs and records into a ShardResult.
 */
#include "shard.h"

#include <nettle/sha2.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <system_error>

namespace sorvelin {
namespace {

// Yields pages first_ to first_ + count_ - 1 of a folder, or from first_ to the folder's end when
// count_ is 0. With first_ 4 and count_ 2, the first call to Next reads and drops pages 0 to 3 and
// returns page 4, the second returns page 5, and the third returns false.
class FolderPartReader : public PageReader {
 public:
  FolderPartReader(std::unique_ptr<PageReader> folder, std::size_t first, std::size_t count)
      : folder_(std::move(folder)), first_(first), count_(count) {}

  bool Next(SourcePage& page) override {
    // skipped_ is a member, so the skipping is done once and later calls fall straight through. A
    // folder that ends during it leaves ended_ false, and Error() then passes on the folder's own
    // error.
    for (; skipped_ < first_; ++skipped_)
      if (!folder_->Next(page)) return false;
    // Tested before the folder is read, so that a part never pulls in the page that belongs to the
    // next one.
    if (count_ != 0 && yielded_ == count_) {
      ended_ = true;
      return false;
    }
    if (!folder_->Next(page)) return false;
    ++yielded_;
    return true;
  }

  // A part that ends before the folder does has no error of its own.
  std::string Error() const override { return ended_ ? std::string() : folder_->Error(); }

 private:
  std::unique_ptr<PageReader> folder_;
  std::size_t first_;
  std::size_t count_;
  std::size_t skipped_ = 0;
  std::size_t yielded_ = 0;
  bool ended_ = false;
};

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0xF];
  }
  return hex;
}

// Nettle's sha256_digest also resets the context, so the digest can be taken only once for what
// was hashed.
std::string HexDigest(sha256_ctx& context) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  return Hex(digest, sizeof digest);
}

// The texts "ab" and "c" are hashed as "2:ab1:c", while "a" and "bc" give "1:a2:bc".
void Hash(sha256_ctx& context, const std::string& text) {
  // With its length first, so that no two lists of texts hash alike.
  const std::string length = std::to_string(text.size()) + ":";
  sha256_update(&context, length.size(), reinterpret_cast<const std::uint8_t*>(length.data()));
  sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
}

// Keeps references to the options and the result, and a plain pointer to the writer, so all three
// must outlive the batch run. The pointer is null for text output and when the shard's records are
// rejected.
class ShardObserver : public BatchObserver {
 public:
  ShardObserver(const ShardOptions& options, RecordWriter* records, ShardResult& result)
      : options_(options), records_(records), result_(result) {}

  void Settle(PageReport& report) override {
    const RecordFormat format = options_.batch.format;
    if (format == RecordFormat::Text) return;
    if (records_) return records_->Write(report);
    // As the record writer rejects the pages of a source whose shard's name
    // another source took: every page that would make a record.
    if (report.record.is_page && (format != RecordFormat::Wet || report.outcome == PageOutcome::Completed)) {
      report.outcome = PageOutcome::Rejected;
      report.message = options_.records_rejected;
    }
  }

  void PageDone(const PageReport& report) override {
    result_.report += ReportLine(report);
    result_.report += '\n';
    const bool records = options_.batch.format != RecordFormat::Text;
    // A record's text is UTF-8 whatever the output encoding says.
    for (std::string& note : PageNotes(report, options_.verbose,
                                       records ? OutputEncoding::Utf8 : options_.batch.settings.output_encoding))
      result_.notes.push_back(std::move(note));
    if (!records && report.outcome == PageOutcome::Completed && !report.output.empty())
      result_.outputs.push_back(report.output);
  }

 private:
  const ShardOptions& options_;
  RecordWriter* records_;
  ShardResult& result_;
};

}  // namespace

std::unique_ptr<PageReader> OpenFolderPart(const std::string& folder, std::size_t first, std::size_t count,
                                           const std::atomic<bool>* cancel) {
  return std::make_unique<FolderPartReader>(OpenPageSource(folder, /*deferred=*/true, cancel), first, count);
}

// With part_pages 2 and five pages, the parts start at 0, 2 and 4 and their found is 2, 2 and 1,
// while the last one's count ends as 0. A part_pages of 0 puts the whole folder in one part, and
// an empty folder still gives one part with nothing found. Names are gathered only when asked for.
std::vector<FolderPart> SplitFolder(const std::string& folder, std::size_t part_pages, bool names) {
  std::vector<FolderPart> parts;
  std::unique_ptr<PageReader> reader = OpenPageSource(folder, /*deferred=*/true);
  sha256_ctx context;
  const auto end_part = [&] {
    parts.back().fingerprint = HexDigest(context);
  };
  SourcePage page;
  std::size_t index = 0;
  while (reader->Next(page)) {
    if (parts.empty() || (part_pages != 0 && index - parts.back().first == part_pages)) {
      if (!parts.empty()) end_part();
      parts.push_back(FolderPart{index, 0, 0, {}, {}});
      sha256_init(&context);
    }
    parts.back().count++;
    parts.back().found++;
    struct stat status {};
    // The fingerprint rests on each page's origin and its file's size and modification time, not
    // on its contents. A page without a file, or whose file cannot be examined, counts as "-".
    const bool seen = !page.file.empty() && ::stat(page.file.c_str(), &status) == 0;
    Hash(context, page.origin);
    Hash(context, seen ? std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                             std::to_string(status.st_mtim.tv_nsec)
                       : std::string("-"));
    if (names) {
      // The deferred reader leaves a file's contents unread, so its readability is judged from its
      // size here. A page without a file is judged by the reader's error instead.
      const bool readable = page.file.empty() ? page.error.empty()
                                              : seen && static_cast<std::size_t>(status.st_size) <= kMaxPageBytes;
      parts.back().pages.push_back(PageName{page.name, page.origin, readable});
    }
    ++index;
    page = SourcePage{};
  }
  if (parts.empty()) {
    parts.push_back(FolderPart{});
    sha256_init(&context);
  }
  end_part();
  // The last part reads to the folder's end, and meets its error there.
  parts.back().count = 0;
  return parts;
}

// Opened without deferral, unlike in SplitFolder, so page.error alone tells whether a page is
// readable.
std::vector<PageName> ListPages(const std::string& source, const std::atomic<bool>* cancel) {
  std::vector<PageName> names;
  std::unique_ptr<PageReader> reader = OpenPageSource(source, /*deferred=*/false, cancel);
  SourcePage page;
  while (reader->Next(page)) {
    names.push_back(PageName{std::move(page.name), std::move(page.origin), page.error.empty()});
    page = SourcePage{};
  }
  return names;
}

ShardNames::ShardNames(const std::string& output_folder, const std::vector<std::string>& sources,
                       const std::string& report)
    : admission_(output_folder, sources, report) {}

// Returns the output files that keep pages of this shard out but belong to another shard, each
// with the origin of the page that holds it. claims_ outlasts the call, so a name claimed for
// shard 0 is still known when shard 1 is settled.
std::vector<std::pair<std::string, std::string>> ShardNames::Settle(std::size_t shard,
                                                                    const std::vector<PageName>& pages) {
  std::vector<std::pair<std::string, std::string>> taken;
  std::set<std::string> named;
  for (const PageName& name : pages) {
    SourcePage page;
    page.name = name.name;
    page.origin = name.origin;
    // PageName keeps only whether the page was readable, so a fixed text stands for the reader's
    // error.
    if (!name.readable) page.error = "unreadable";
    // The page that keeps this one out, asked before this one takes a name.
    const std::string blocker = admission_.Blocker(page.name);
    PageReport report;
    if (admission_.Admit(page, report)) {
      claims_[page.name] = Claim{shard, page.origin};
      continue;
    }
    if (report.outcome != PageOutcome::Rejected || blocker.empty()) continue;
    const auto claim = claims_.find(blocker);
    // A clash between two pages of one shard is left out, as is a blocker that no admitted page
    // claimed, such as a name held from the start.
    if (claim == claims_.end() || claim->second.shard == shard) continue;
    // Several pages kept out by one name add a single entry.
    if (named.insert(blocker).second) taken.emplace_back(blocker + ".txt", claim->second.origin);
  }
  return taken;
}

// The digests stand in the order of the paths, one for each. A file that cannot be opened or read
// to its end leaves an empty string in its place, while an empty file has the digest of no bytes.
std::vector<std::string> FileDigests(const std::vector<std::string>& paths) {
  std::vector<std::string> digests;
  digests.reserve(paths.size());
  std::string buffer(std::size_t{1} << 16, '\0');
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string& digest = digests.emplace_back();
    if (fd < 0) continue;
    sha256_ctx context;
    sha256_init(&context);
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
      sha256_update(&context, static_cast<std::size_t>(got), reinterpret_cast<const std::uint8_t*>(buffer.data()));
    ::close(fd);
    // read gives 0 at the end of the file and -1 on an error, so the digest of a partly read file
    // is never handed out.
    if (got == 0) digest = HexDigest(context);
  }
  return digests;
}

ShardResult RunShard(const ShardOptions& options, const std::atomic<bool>& cancel) {
  ShardResult result;
  BatchOptions batch = options.batch;
  for (const std::string& source : options.all_sources) {
    std::error_code ec;
    // Another source that is a file may lie in the output folder, so its path there is listed as
    // taken. PathInFolder gives an empty path for one that lies outside.
    if (source != "-" && source != options.source && !std::filesystem::is_directory(source, ec))
      batch.taken.emplace_back(PathInFolder(source, batch.output_folder), "the source " + source);
  }
  if (options.part) {
    batch.open_source = [&options](const std::string& source, const std::atomic<bool>* stop) {
      return OpenFolderPart(source, options.first, options.count, stop);
    };
  }
  std::unique_ptr<RecordWriter> records;
  // Without a writer, ShardObserver rejects the pages that would make records. The "/" added to
  // the folder marks it as a folder of shards even before it exists.
  if (batch.format != RecordFormat::Text && options.records_rejected.empty())
    records = std::make_unique<RecordWriter>(batch.format, options.records_folder + "/", options.settings_text);
  ShardObserver observer(options, records.get(), result);
  result.counts = RunBatch({options.source}, batch, observer, cancel);
  // Closed only after the batch has settled its pages, since ending the last file can itself fail.
  if (records && !records->Close()) result.records_error = records->Error();
  return result;
}

}  // namespace sorvelin
