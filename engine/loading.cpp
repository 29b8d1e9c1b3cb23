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
#include "stages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What the filter does with a byte standing at a character's start.
// The first two are also how many bytes the byte adds to the kept text.
enum ByteRole : std::uint8_t {
  kRemoved = 0,    // controls, the space, 127 to 160 and 224 to 255 standing alone
  kKept = 1,       // printable ASCII and half-width katakana
  kLead = 2,       // kept with its trail byte, removed without one
  kLineBreak = 3,  // CR and LF end a slot, until slot 2000
};

constexpr auto kByteRoles = [] {
  std::array<ByteRole, 256> roles{};
  for (int byte = 0; byte < 256; ++byte) {
    const bool kept = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 223);
    roles[static_cast<size_t>(byte)] = IsLeadByte(static_cast<unsigned char>(byte)) ? kLead
                                       : kept                                       ? kKept
                                       : (byte == 13 || byte == 10)                 ? kLineBreak
                                                                                    : kRemoved;
  }
  return roles;
}();

constexpr auto kTrailBytes = [] {
  std::array<bool, 256> trail{};
  for (int byte = 0; byte < 256; ++byte)
    trail[static_cast<size_t>(byte)] = IsTrailByte(static_cast<unsigned char>(byte));
  return trail;
}();

// Whether all eight bytes of a word lie between kLow and 126 (kLow at most
// 128): no byte below kLow and none above 126, by the usual tests for a byte
// below or above a value in every lane at once. kLow 33 is printable ASCII,
// 32 the same with the space.
template <unsigned kLow>
bool AllBytesFrom(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t below = (word - kOnes * kLow) & ~word & kHighs;
  const std::uint64_t above = ((word + kOnes * (127 - 126)) | word) & kHighs;
  return (below | above) == 0;
}

// The page is filtered 64 bytes at a time wherever 64 more bytes follow:
// each byte's kind becomes one bit of a word, and the characters are found
// from those words without a branch per byte.
constexpr size_t kBlock = 64;
// Each run of kept bytes is copied as the 64 bytes from its start, so the
// copy has no loop to mispredict: a block is filtered only where 64 more
// bytes of the page follow it. A copy writes no further past its run than
// it reads, so the kept buffer, as long as the page, has room for each.
constexpr size_t kBlockReach = 2 * kBlock;
// Room past a read's bytes in the kept buffer: a lead byte carried over from
// the read before puts the kept bytes one ahead of the bytes read.
constexpr size_t kCopySlack = 16;

// Bit k of each word tells the kind of byte k of a block.
struct BlockKinds {
  std::uint64_t lead = 0;    // a lead byte, wherever it stands
  std::uint64_t trail = 0;   // a byte that may follow a lead byte
  std::uint64_t kept = 0;    // printable ASCII and half-width katakana
  std::uint64_t breaks = 0;  // CR and LF
};

#if defined(__SSE2__)
// 0xFF in each lane whose byte lies between `low` and `high`.
inline __m128i InRange(__m128i bytes, unsigned char low, unsigned char high) {
  const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
  return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(high - low))), offset);
}

inline std::uint64_t LaneBits(__m128i lanes, int part) {
  return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(lanes))} << (16 * part);
}

inline BlockKinds ClassifyBlock(const unsigned char* bytes) {
  BlockKinds kinds;
#pragma GCC unroll 4
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    // Flipping the bit 0x20 brings the lead bytes, 0x81 to 0x9F and 0xE0 to
    // 0xFC, together as 0xA1 to 0xDC, where no other byte lands.
    kinds.lead |= LaneBits(InRange(_mm_xor_si128(v, _mm_set1_epi8(0x20)), 0xA1, 0xDC), part);
    kinds.trail |=
        LaneBits(_mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)), InRange(v, 0x40, 0xFC)), part);
    kinds.kept |= LaneBits(_mm_or_si128(InRange(v, 0x21, 0x7E), InRange(v, 0xA1, 0xDF)), part);
    kinds.breaks |= LaneBits(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))), part);
  }
  return kinds;
}
#else
inline BlockKinds ClassifyBlock(const unsigned char* bytes) {
  BlockKinds kinds;
  for (size_t k = 0; k < kBlock; ++k) {
    const std::uint64_t bit = std::uint64_t{1} << k;
    const ByteRole role = kByteRoles[bytes[k]];
    if (role == kLead) kinds.lead |= bit;
    if (role == kKept) kinds.kept |= bit;
    if (role == kLineBreak) kinds.breaks |= bit;
    if (kTrailBytes[bytes[k]]) kinds.trail |= bit;
  }
  return kinds;
}
#endif

// Of a block that begins at a character's start, the lead bytes that begin
// a character. A byte after one that is no lead byte always begins one, so
// in each run of lead bytes every other byte is a lead, from the run's
// first. Adding a run's first bit clears the run, which picks out the runs
// that begin at an even bit; those keep their even bits, the others their
// odd ones.
constexpr std::uint64_t LeadsAtStarts(std::uint64_t leads) {
  constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
  const std::uint64_t run_starts = leads & ~(leads << 1);
  const std::uint64_t even_runs = ((leads + (run_starts & kEvenBits)) ^ leads) & leads;
  return (even_runs & kEvenBits) | (leads & ~even_runs & ~kEvenBits);
}

// Copies the bytes of `block` whose bits are set in `keep` to `out`, run by
// run, and returns the end of what it wrote. Adding a run's lowest bit to
// `keep` carries through the run and clears it.
inline char* CopyKept(char* out, const unsigned char* block, std::uint64_t keep) {
  while (keep != 0) {
    const std::uint64_t lowest = keep & -keep;
    const int start = std::countr_zero(keep);
    const int length = std::countr_zero(~(keep >> start));
    std::array<char, kBlock> run;
    std::memcpy(run.data(), block + start, kBlock);
    std::memcpy(out, run.data(), kBlock);
    out += length;
    keep &= keep + lowest;
  }
  return out;
}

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
    if (kept_.size() < base + count + kCopySlack) kept_.resize(base + count + kCopySlack);
    char* const begin = kept_.data();
    char* out = begin + base;
    size_t i = 0;
    if (pending_lead_ >= 0) {
      const auto lead = static_cast<unsigned char>(pending_lead_);
      pending_lead_ = -1;
      if (IsTrailByte(bytes[0])) {
        *out++ = static_cast<char>(lead);
        *out++ = static_cast<char>(bytes[0]);
        i = 1;
      }
      // A lead byte without its trail byte stands alone and is removed.
    }
    // Locals, not members, in the loop: the bytes written through `out`
    // could otherwise be any member, which the compiler would then reload.
    while (i + kBlockReach <= count) {
      const unsigned char* const block = bytes + i;
      const BlockKinds kinds = ClassifyBlock(block);
      const std::uint64_t leads = LeadsAtStarts(kinds.lead);
      const std::uint64_t trails = (leads << 1) & kinds.trail;
      // A lead byte in the last bit takes the byte after the block.
      const bool pair_leaves = (leads >> 63) != 0 && kTrailBytes[block[kBlock]];
      const std::uint64_t kept_leads = leads & ((trails >> 1) | (std::uint64_t{pair_leaves} << 63));
      const std::uint64_t keep = kept_leads | trails | (~(leads | trails) & kinds.kept);
      // In slot 2000 a line break is removed like any control.
      std::uint64_t breaks = ends_.size() < static_cast<size_t>(kLastSlot) ? kinds.breaks : 0;
      std::uint64_t from = 0;  // the bits of the block not yet copied
      while (breaks != 0) {
        const std::uint64_t before = (breaks & -breaks) - 1;
        out = CopyKept(out, block, keep & before & ~from);
        EndSlot(static_cast<size_t>(out - begin));
        if (overflowed_) return;
        from = before | (breaks & -breaks);
        breaks &= breaks - 1;
        if (ends_.size() >= static_cast<size_t>(kLastSlot)) break;
      }
      out = CopyKept(out, block, keep & ~from);
      if (pair_leaves) *out++ = static_cast<char>(block[kBlock]);
      i += kBlock + (pair_leaves ? 1 : 0);
    }
    while (i < count) {
      // Single bytes that are kept or removed, most of a page, without a
      // branch on which: each is written, and the output moves on only past
      // those kept. Printable ASCII runs (tags, Latin words) go eight at a time.
      while (i + 8 <= count) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (AllBytesFrom<33>(word)) {
          std::memcpy(out, &word, 8);
          out += 8;
        } else if (AllBytesFrom<32>(word)) {
          // Attributes and words between spaces: every byte but a space stays.
          for (int k = 0; k < 8; ++k) {
            const unsigned char byte = bytes[i + k];
            *out = static_cast<char>(byte);
            out += byte != ' ';
          }
        } else {
          break;
        }
        i += 8;
      }
      unsigned char byte = 0;
      ByteRole role = kRemoved;
      while (i < count && (role = kByteRoles[byte = bytes[i]]) <= kKept) {
        *out = static_cast<char>(byte);
        out += role;
        ++i;
      }
      if (i == count) break;
      if (role == kLead) {
        if (i + 1 == count) {
          pending_lead_ = byte;  // its trail byte comes with the next block
          ++i;
        } else if (kTrailBytes[bytes[i + 1]]) {
          // Japanese text comes in runs of double-byte characters.
          do {
            std::memcpy(out, bytes + i, 2);
            out += 2;
            i += 2;
          } while (i + 1 < count && kByteRoles[bytes[i]] == kLead && kTrailBytes[bytes[i + 1]]);
        } else {
          ++i;  // a lead byte standing alone is removed
        }
      } else {
        if (ends_.size() < static_cast<size_t>(kLastSlot)) {
          EndSlot(static_cast<size_t>(out - begin));
          if (overflowed_) return;
        }
        ++i;  // in slot 2000 a line break is removed like any control
      }
    }
    used_ = static_cast<size_t>(out - begin);
    CheckSlot();
  }

  // A lead byte at the very end of the file stands alone and is removed.
  void Finish() {
    pending_lead_ = -1;
    if (overflowed_) return;
    EndSlot(used_);
    if (!overflowed_) kept_.resize(used_);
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
