// Loading: reads the page into line slots, filters out control characters,
// spaces and stray single-byte codes, drops empty lines and joins the rest
// into chunks of 100 lines for the reader.
#include <algorithm>
#include <memory>
#include <vector>

#include "codepage.h"
#include "files.h"
#include "stages.h"

namespace sorvelin {
namespace {

constexpr int kLastSlot = kLineSlots - 1;  // slot 2000 collects the rest of the page
constexpr int kChunkLines = 100;           // compacted lines joined into one chunk
// A filtered slot is walked with a 16-bit position, which cannot move past
// 32767: a slot of that many kept characters fails the run.
constexpr size_t kFilterLimit = kEngineIntMax;
constexpr size_t kReadBlock = 1 << 16;

// What survives the filter: printable ASCII, half-width katakana and every
// double-byte character; removed are controls, the space, 127 to 160 and
// 224 to 255, among them every lead byte that stands alone.
bool KeepsCharacter(char16_t code) {
  if (code > 0xFF) return true;
  return (code >= 33 && code <= 126) || (code >= 161 && code <= 223);
}

}  // namespace

// Reads the page character by character into its slots, keeping only what
// the filter keeps. Each CR and each LF ends a slot until slot 2000, which
// takes everything after it. The filter's overflow is remembered and raised
// once the whole file has been read, since a read error comes first; from
// then on nothing more is stored, which bounds the memory of a huge page.
class SourceLoader::SlotReader {
 public:
  explicit SlotReader(ConversionState& state) : state_(state), line_(&state.SourceLines[0]) {}

  void Feed(const unsigned char* bytes, size_t count) {
    kept_.resize(count + 1);
    out_ = kept_.data();
    size_t i = 0;
    if (pending_lead_ >= 0 && count > 0) {
      const auto lead = static_cast<unsigned char>(pending_lead_);
      pending_lead_ = -1;
      if (IsTrailByte(bytes[0])) {
        Take(static_cast<char16_t>(lead * 256 + bytes[0]));
        i = 1;
      } else {
        Take(lead);
      }
    }
    // The two common cases write through a local pointer, which the
    // compiler keeps in a register.
    char16_t* out = out_;
    for (; i < count; ++i) {
      const unsigned char byte = bytes[i];
      if (byte >= 33 && byte <= 126) {
        *out++ = byte;  // printable ASCII, most of a page, always stays
      } else if (IsLeadByte(byte) && i + 1 < count && IsTrailByte(bytes[i + 1])) {
        *out++ = static_cast<char16_t>(byte * 256 + bytes[i + 1]);
        ++i;
      } else if (IsLeadByte(byte) && i + 1 == count) {
        pending_lead_ = byte;  // its trail byte comes with the next block
      } else {
        out_ = out;
        Take(byte);
        out = out_;
      }
    }
    out_ = out;
    Store();
  }

  // A lead byte at the very end of the file is a character of its own.
  void Finish() {
    if (pending_lead_ < 0) return;
    kept_.resize(1);
    out_ = kept_.data();
    Take(static_cast<char16_t>(pending_lead_));
    pending_lead_ = -1;
    Store();
  }

  int LastSlot() const { return slot_; }
  bool Overflowed() const { return overflowed_; }

 private:
  void Take(char16_t code) {
    if ((code == 13 || code == 10) && slot_ < kLastSlot) {
      Store();
      line_ = &state_.SourceLines[++slot_];
      return;
    }
    if (KeepsCharacter(code)) *out_++ = code;
  }

  // Moves the characters kept since the last store into the current slot.
  void Store() {
    const size_t count = static_cast<size_t>(out_ - kept_.data());
    out_ = kept_.data();
    if (overflowed_ || count == 0) return;
    line_->append(kept_.data(), count);
    if (line_->size() >= kFilterLimit) overflowed_ = true;
  }

  ConversionState& state_;
  CodeText* line_;  // the slot being filled
  std::vector<char16_t> kept_;
  char16_t* out_ = nullptr;
  int slot_ = 0;
  int pending_lead_ = -1;
  bool overflowed_ = false;
};

namespace {

// Moves the slots that are not empty to the front, in their order; returns
// how many there are.
int CompactSlots(ConversionState& state) {
  int count = 0;
  for (int slot = 0; slot <= state.LastLine; ++slot) {
    if (state.SourceLines[slot].empty()) continue;
    if (slot != count) state.SourceLines[count].swap(state.SourceLines[slot]);
    ++count;
  }
  return count;
}

// Joins compacted lines 100m to 100m + 99 into chunk m. A page of 2001
// compacted lines has its last one, the joined tail of slot 2000, as chunk
// 20, which the reader reads since the last chunk index comes out as 20.
void BuildChunks(ConversionState& state, int lines) {
  for (int chunk = 0; chunk * kChunkLines < lines; ++chunk) {
    CodeText joined;
    const int first = chunk * kChunkLines;
    const int end = std::min(lines, first + kChunkLines);
    size_t length = 0;
    for (int line = first; line < end; ++line) length += state.SourceLines[line].size();
    joined.reserve(length);
    for (int line = first; line < end; ++line) {
      joined += state.SourceLines[line];
      CodeText().swap(state.SourceLines[line]);
    }
    state.SourceLines[chunk].swap(joined);
  }
}

}  // namespace

SourceLoader::SourceLoader(ConversionState& state)
    : state_(state), reader_(std::make_unique<SlotReader>(state)) {}

SourceLoader::~SourceLoader() = default;

void SourceLoader::Feed(std::string_view block) {
  reader_->Feed(reinterpret_cast<const unsigned char*>(block.data()), block.size());
}

void SourceLoader::Finish() {
  reader_->Finish();
  state_.LineIndex = CheckedInt(reader_->LastSlot());
  state_.LastLine = state_.LineIndex;
  if (reader_->Overflowed()) throw RunError{kOverflow};
  const int lines = CompactSlots(state_);
  BuildChunks(state_, lines);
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
  SourceLoader loader(state);
  for (size_t at = 0; at < page.size(); at += kReadBlock) {
    if (progress.PollCancel()) throw RunCancelled{};
    loader.Feed(page.substr(at, kReadBlock));
  }
  loader.Finish();
}

void LoadSourceFile(ConversionState& state, const std::string& path, ProgressSink& progress) {
  SourceLoader loader(state);
  const int result = ReadFileBlocks(path, progress, [&](std::string_view block) { loader.Feed(block); });
  if (result == kFileCancelled) throw RunCancelled{};
  if (result != kFileDone) throw RunError{result};
  loader.Finish();
}

}  // namespace sorvelin
