// Loading: reads the page into line slots, filters out control characters,
// spaces and stray single-byte codes, drops empty lines and joins the rest
// into chunks of 100 lines for the reader.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "codepage.h"
#include "files.h"
#include "scan.h"
#include "stages.h"

namespace sorvelin {
namespace {

constexpr int kLastSlot = kLineSlots - 1;  // slot 2000 collects the rest of the page
constexpr int kChunkLines = 100;           // compacted lines joined into one chunk
// A filtered slot is walked with a 16-bit position, which cannot move past
// 32767: a slot of that many kept characters fails the run.
constexpr size_t kFilterLimit = kEngineIntMax;
constexpr size_t kReadBlock = 1 << 16;

// The most kept bytes reserved up front from a file's size: a larger page
// grows its buffer as it is read, and a page that is mostly removed
// characters does not hold memory it never uses.
constexpr size_t kMostReserved = size_t{64} << 20;

}  // namespace

// Filters the page block by block into one buffer of kept bytes, recording
// where each slot ends in it. Each CR and each LF ends a slot until slot
// 2000, which takes everything after it. A slot of 32767 characters or more
// is an overflow, remembered and raised once the whole file has been read,
// since a read error comes first; from then on nothing more is kept, which
// bounds the memory of a huge page.
class SourceLoader::SlotReader {
 public:
  explicit SlotReader(std::size_t expected) {
    kept_.reserve(std::min(expected, kMostReserved));
    ends_.reserve(kLineSlots);
  }

  void Feed(const unsigned char* bytes, size_t count) {
    if (overflowed_ || count == 0) return;
    // The buffer only grows, so each of its bytes is cleared once however
    // many bytes a block removes; `used_` is where the kept bytes end.
    const size_t base = used_;
    if (kept_.size() < base + count + scan::kCopySlack) kept_.resize(base + count + scan::kCopySlack);
    char* out = kept_.data() + base;
    out = scan::FilterBytes(bytes, count, out, pending_lead_, *this);
    if (out == nullptr) return;
    used_ = static_cast<size_t>(out - kept_.data());
    CheckSlot();
  }

  // A lead byte at the very end of the file stands alone and is removed.
  void Finish() {
    pending_lead_ = -1;
    if (overflowed_) return;
    EndSlot(used_);
    if (!overflowed_) kept_.resize(used_);
  }

  // How the filter asks for the slots: a line break ends one until slot 2000.
  bool TakesBreaks() const { return ends_.size() < static_cast<size_t>(kLastSlot); }
  bool End(const char* at) {
    EndSlot(static_cast<size_t>(at - kept_.data()));
    return !overflowed_;
  }

  int LastSlot() const { return static_cast<int>(ends_.size()) - 1; }
  bool Overflowed() const { return overflowed_; }
  std::string& Kept() { return kept_; }
  const std::vector<size_t>& Ends() const { return ends_; }

 private:
  // A slot of 32767 characters or more overflows. Its kept bytes are whole
  // characters, so they are counted only when there are that many bytes.
  bool TooLong(size_t start, size_t end) const {
    return end - start >= kFilterLimit &&
           CountCharacters(std::string_view(kept_).substr(start, end - start)) >= kFilterLimit;
  }

  void CheckSlot() {
    if (TooLong(ends_.empty() ? 0 : ends_.back(), used_)) {
      overflowed_ = true;
      std::string().swap(kept_);
    }
  }

  void EndSlot(size_t end) {
    if (TooLong(ends_.empty() ? 0 : ends_.back(), end)) {
      overflowed_ = true;
      std::string().swap(kept_);
      return;
    }
    ends_.push_back(end);
  }

  std::string kept_;          // the kept bytes of every slot, one after the other
  size_t used_ = 0;           // the bytes of kept_ that hold kept bytes
  std::vector<size_t> ends_;  // where each ended slot ends in kept_
  int pending_lead_ = -1;
  bool overflowed_ = false;
};

namespace {

// The slots that are not empty after filtering, in their order, become the
// compacted lines; lines 100m to 100m + 99 are joined into chunk m. Empty
// slots hold no bytes, so a chunk is the range of kept bytes from its first
// line to its last: nothing is copied. A page of 2001 compacted lines has its
// last one, the joined tail of slot 2000, as chunk 20, which the reader
// reads since the last chunk index comes out as 20.
std::vector<size_t> ChunkEnds(const std::vector<size_t>& slot_ends, int& lines) {
  std::vector<size_t> line_ends;
  line_ends.reserve(slot_ends.size());
  size_t start = 0;
  for (const size_t end : slot_ends) {
    if (end != start) line_ends.push_back(end);
    start = end;
  }
  lines = static_cast<int>(line_ends.size());
  std::vector<size_t> chunk_ends;
  for (size_t first = 0; first < line_ends.size(); first += kChunkLines) {
    chunk_ends.push_back(line_ends[std::min(line_ends.size(), first + kChunkLines) - 1]);
  }
  return chunk_ends;
}

}  // namespace

SourceLoader::SourceLoader(ConversionState& state, std::size_t expected)
    : state_(state), reader_(std::make_unique<SlotReader>(expected)) {}

SourceLoader::~SourceLoader() = default;

void SourceLoader::Feed(std::string_view block) {
  reader_->Feed(reinterpret_cast<const unsigned char*>(block.data()), block.size());
}

void SourceLoader::Finish() {
  reader_->Finish();
  state_.LineIndex = CheckedInt(reader_->LastSlot());
  state_.LastLine = state_.LineIndex;
  if (reader_->Overflowed()) throw RunError{kOverflow};
  int lines = 0;
  const std::vector<size_t> chunk_ends = ChunkEnds(reader_->Ends(), lines);
  HandToReader(std::move(reader_->Kept()), chunk_ends, lines);
}

void SourceLoader::HandToReader(std::string kept, const std::vector<size_t>& chunk_ends, int lines) {
  state_.SourceLines.Assign(std::move(kept), chunk_ends);
  // Integer division truncates toward zero, so an empty page (-1 / 100)
  // still has chunk 0 as its last.
  state_.LastLine = CheckedInt((lines - 1) / kChunkLines);
  state_.OutLine = 0;
  state_.LineIndex = 0;
  state_.AbsorbedCount = 0;
  state_.ChunkPosition = 0;
  state_.KnownClose = CodeText::npos;
}

void LoadSource(ConversionState& state, std::string_view page, ProgressSink& progress) {
  SourceLoader loader(state, page.size());
  for (size_t at = 0; at < page.size(); at += kReadBlock) {
    if (progress.PollCancel()) throw RunCancelled{};
    loader.Feed(page.substr(at, kReadBlock));
  }
  loader.Finish();
}

void LoadSourceFile(ConversionState& state, const std::string& path, ProgressSink& progress) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  SourceLoader loader(state, error ? 0 : static_cast<std::size_t>(size));
  const int result = ReadFileBlocks(path, progress, [&](std::string_view block) { loader.Feed(block); });
  if (result == kFileCancelled) throw RunCancelled{};
  if (result != kFileDone) throw RunError{result};
  loader.Finish();
}

}  // namespace sorvelin
