// Reading: cuts the chunks into tokens, runs of text and single tags, and
// gives every tag its class by its prefix. Every read reports progress and
// answers a cancel request.
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "codepage.h"
#include "stages.h"

namespace sorvelin {
namespace {

// The first "<" and the first ">" of the unread chunk are 16-bit positions,
// counted in characters from its first unread character.
constexpr size_t kPositionLimit = kEngineIntMax;

struct TagPrefix {
  std::string_view prefix;
  TagClass tag_class;
};

// In this order; no prefix begins another, so the first match is the only one.
constexpr TagPrefix kTagPrefixes[] = {
    {"BR", TagBreak},
    {"P", TagBreak},
    {"TITLE", TagTitle},
    {"/TITLE", TagTitleEnd},
    {"HEAD", TagHead},
    {"/HEAD", TagHeadEnd},
    {"HR", TagRule},
    {"UL", TagUnorderedList},
    {"/UL", TagUnorderedListEnd},
    {"OL", TagOrderedList},
    {"/OL", TagOrderedListEnd},
    {"LI", TagListItem},
    {"!--", TagComment},
    {"TABLE", TagTable},
    {"/TABLE", TagTableEnd},
    {"CAPTION", TagCaption},
    {"/CAPTION", TagCaptionEnd},
    {"TR", TagRow},
    {"TD", TagDataCell},
    {"TH", TagHeaderCell},
    {"/TR", TagRowEnd},
    {"/TD", TagDataCellEnd},
    {"/TH", TagHeaderCellEnd},
    {"/HTM", TagDocumentEnd},
};

// The rows of the prefix table by their first character, in table order,
// so that a tag is compared only with the prefixes it could begin with.
constexpr size_t kMostRowsPerFirstCharacter = 10;  // the closing tags, "/TITLE" to "/HTM"

struct RowsStartingWith {
  std::array<std::uint8_t, kMostRowsPerFirstCharacter> rows{};
  std::uint8_t count = 0;
};

constexpr auto kRowsByFirstCharacter = [] {
  std::array<RowsStartingWith, 128> table{};
  for (std::uint8_t row = 0; row < std::size(kTagPrefixes); ++row) {
    RowsStartingWith& entry = table[static_cast<unsigned char>(kTagPrefixes[row].prefix[0])];
    entry.rows[entry.count++] = row;
  }
  return table;
}();

// Whether a slot holds nothing unread: the current chunk counts from the
// reader's position, every other slot is whole.
bool SlotIsEmpty(const ConversionState& state, int index) {
  const std::size_t size = state.SourceLines.Size(index);
  if (index == state.LineIndex) return state.ChunkPosition >= size;
  return size == 0;
}

void MoveToSlot(ConversionState& state, long long index) {
  state.LineIndex = CheckedInt(index);
  state.ChunkPosition = 0;
  state.KnownClose = CodeText::npos;
}

void ReportProgress(ConversionState& state, ProgressSink& progress) {
  if (state.ProgressLine != state.OutLine || state.ProgressText.empty()) {
    state.ProgressText = "(" + NumberText(state.OutLine) + "行目処理中)";
    state.ProgressLine = state.OutLine;
  }
  progress.ReportProgress(state.ProgressText);
}

// The offset of the first `c` in chunk[from, chunk.size()), or npos.
std::size_t Find(std::string_view chunk, char c, std::size_t from) {
  if (from >= chunk.size()) return CodeText::npos;
  const void* found = std::memchr(chunk.data() + from, c, chunk.size() - from);
  return found == nullptr ? CodeText::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
}

// A bracket found at byte `found` is at character position 32767 or less
// counted from `start`: as many bytes or fewer always are, since a character
// has one or two bytes; only a farther one needs its characters counted.
void CheckPosition(std::string_view chunk, std::size_t found, std::size_t start) {
  if (found == CodeText::npos || found - start + 1 <= kPositionLimit) return;
  if (CountCharacters(chunk.substr(start, found - start + 1)) > kPositionLimit) throw RunError{kOverflow};
}

// Makes the current chunk reach over the following chunks until one of them
// brings a ">"; returns the offset of that ">" in the grown chunk. One
// running AbsorbedCount covers every extension of a chunk, so the next one
// continues after those already absorbed.
std::size_t ExtendChunk(ConversionState& state) {
  for (;;) {
    const int next = state.LineIndex + state.AbsorbedCount + 1;
    const std::string_view appended = state.SourceLines[next];
    state.SourceLines.ExtendTo(state.LineIndex, next);
    CheckedIncrement(state.AbsorbedCount);
    const void* close = std::memchr(appended.data(), '>', appended.size());
    if (close != nullptr) {
      return static_cast<std::size_t>(static_cast<const char*>(close) -
                                      state.SourceLines.Bytes().data()) -
             state.SourceLines.Start(state.LineIndex);
    }
  }
}

void SplitChunk(ConversionState& state) {
  std::string_view chunk = state.SourceLines[state.LineIndex];
  const std::size_t start = state.ChunkPosition;
  std::size_t open = CodeText::npos;
  std::size_t close = CodeText::npos;
  if (state.KnownClose != CodeText::npos) {
    open = start;
    close = state.KnownClose;
    state.KnownClose = CodeText::npos;
  } else {
    open = Find(chunk, '<', start);
    close = Find(chunk, '>', start);
  }
  CheckPosition(chunk, open, start);
  CheckPosition(chunk, close, start);
  if (open != CodeText::npos && close == CodeText::npos) {
    close = ExtendChunk(state);
    chunk = state.SourceLines[state.LineIndex];
    CheckPosition(chunk, close, start);
  }
  Token& token = state.Current;
  if (open == CodeText::npos) {
    token.TokenText = chunk.substr(start);
    token.TagText.clear();
    token.Kind = KindText;
    state.ChunkPosition = chunk.size();
  } else if (open > start) {
    token.TokenText = chunk.substr(start, open - start);
    token.TagText.clear();
    token.Kind = KindText;
    state.ChunkPosition = open;
    if (close > open) state.KnownClose = close;
  } else {
    token.TokenText = {};
    token.TagText.assign(chunk.data() + open + 1, close - open - 1);
    token.Kind = KindTag;
    state.ChunkPosition = close + 1;
  }
}

}  // namespace

void ReadToken(ConversionState& state, ProgressSink& progress) {
  state.Current.Kind = KindNone;
  // At most one of these two advances; the second still looks at its slot,
  // which is what fails a walk past the last slot.
  // Neither advances while the current chunk has unread text, the common case.
  if (state.ChunkPosition >= state.SourceLines.Size(state.LineIndex)) {
    if (SlotIsEmpty(state, state.LineIndex) && state.AbsorbedCount == 0) {
      MoveToSlot(state, state.LineIndex + 1LL);
    }
    if (SlotIsEmpty(state, state.LineIndex) && state.AbsorbedCount != 0) {
      MoveToSlot(state, state.LineIndex + 1LL + state.AbsorbedCount);
      state.AbsorbedCount = 0;
    }
  }
  ReportProgress(state, progress);
  if (progress.IsCancelRequested()) throw RunCancelled{};
  if (state.LineIndex > state.LastLine) {
    state.Current.Kind = KindEnd;
    return;
  }
  SplitChunk(state);
}

void ClassifyTag(ConversionState& state) {
  CodeText& tag = state.Current.TagText;
  // Loading has removed every space, so trimming is rarely more than a look.
  if (!tag.empty() && (tag.front() == ' ' || tag.back() == ' ')) {
    const size_t first = tag.find_first_not_of(' ');
    if (first == CodeText::npos) {
      tag.clear();
    } else {
      tag.erase(tag.find_last_not_of(' ') + 1);
      tag.erase(0, first);
    }
  }
  UpperCaseAscii(tag.data(), tag.size());
  state.Class = TagOther;
  const std::string_view text(tag);
  if (text.empty() || static_cast<unsigned char>(text[0]) >= 128) return;
  const RowsStartingWith& candidates = kRowsByFirstCharacter[static_cast<unsigned char>(text[0])];
  for (std::uint8_t i = 0; i < candidates.count; ++i) {
    const TagPrefix& row = kTagPrefixes[candidates.rows[i]];
    if (text.substr(0, row.prefix.size()) == row.prefix) {
      state.Class = row.tag_class;
      return;
    }
  }
}

void ReadClassifiedToken(ConversionState& state, ProgressSink& progress) {
  ReadToken(state, progress);
  ClassifyTag(state);
}

}  // namespace sorvelin
