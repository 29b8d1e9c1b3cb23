// Reading: cuts the chunks into tokens, runs of text and single tags, and
// gives every tag its class by its prefix. Every read reports progress and
// answers a cancel request.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "codepage.h"
#include "scan.h"
#include "stages.h"

namespace sorvelin {
namespace {

// The first "<" and the first ">" of the unread chunk are 16-bit positions,
// counted in characters from its first unread character.
constexpr size_t kPositionLimit = kEngineIntMax;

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

// Kept out of line: the text changes only with the line. It is written into
// the text's own storage, since a page of short lines rebuilds it thousands
// of times and temporaries made it a sixth of a small page's work.
[[gnu::noinline]] void BuildProgressText(ConversionState& state) {
  constexpr std::string_view kOpen = "(";
  constexpr std::string_view kClose = "行目処理中)";
  const long long line = state.OutLine;
  std::array<char, 24> digits{};
  // The sign's place holds a space for a line that is not negative, as in NumberText.
  digits[0] = line < 0 ? '-' : ' ';
  const char* end =
      std::to_chars(digits.data() + 1, digits.data() + digits.size(), line < 0 ? -line : line).ptr;
  std::string& text = state.ProgressText;
  text.assign(kOpen);
  text.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
  text.append(kClose);
  state.ProgressLine = state.OutLine;
}

void ReportProgress(ConversionState& state, ProgressSink& progress) {
  if (state.ProgressLine != state.OutLine || state.ProgressText.empty()) BuildProgressText(state);
  progress.ReportProgress(state.ProgressText);
}

// A bracket found at byte `found` is at character position 32767 or less
// counted from `start`: as many bytes or fewer always are, since a character
// has one or two bytes; only a farther one needs its characters counted.
[[gnu::noinline]] void CheckFarPosition(std::string_view chunk, std::size_t found, std::size_t start) {
  if (CountCharacters(chunk.substr(start, found - start + 1)) > kPositionLimit) throw RunError{kOverflow};
}

inline void CheckPosition(std::string_view chunk, std::size_t found, std::size_t start) {
  if (found == CodeText::npos || found - start + 1 <= kPositionLimit) return;
  CheckFarPosition(chunk, found, start);
}

// Makes the current chunk reach over the following chunks until one of them
// brings a ">"; returns the offset of that ">" in the grown chunk. One
// running AbsorbedCount covers every extension of a chunk, so the next one
// continues after those already absorbed.
[[gnu::noinline]] std::size_t ExtendChunk(ConversionState& state) {
  for (;;) {
    const int next = state.LineIndex + state.AbsorbedCount + 1;
    const std::string_view appended = state.SourceLines[next];
    state.SourceLines.ExtendTo(state.LineIndex, next);
    CheckedIncrement(state.AbsorbedCount);
    const void* close = std::memchr(appended.data(), '>', appended.size());
    if (close != nullptr) {
      return static_cast<std::size_t>(static_cast<const char*>(close) - state.SourceLines.Bytes().data()) -
             state.SourceLines.Start(state.LineIndex);
    }
  }
}

// `chunk` is the current slot, SourceLines[LineIndex].
[[gnu::always_inline]] inline void SplitChunk(ConversionState& state, std::string_view chunk) {
  const std::size_t start = state.ChunkPosition;
  std::size_t open = CodeText::npos;
  std::size_t close = CodeText::npos;
  if (state.KnownClose != CodeText::npos) {
    open = start;
    close = state.KnownClose;
    state.KnownClose = CodeText::npos;
  } else {
    scan::FindAngleBrackets(chunk, start, open, close);
  }
  // A bracket less than 32767 bytes past the start is less than as many
  // characters past it; only a farther one has its characters counted.
  const std::size_t far = start + kPositionLimit;
  if ((open >= far && open != CodeText::npos) || (close >= far && close != CodeText::npos)) [[unlikely]] {
    CheckPosition(chunk, open, start);
    CheckPosition(chunk, close, start);
  }
  if (open != CodeText::npos && close == CodeText::npos) {
    close = ExtendChunk(state);
    chunk = state.SourceLines[state.LineIndex];
    CheckPosition(chunk, close, start);
  }
  Token& token = state.Current;
  token.TagText.clear();
  if (open == CodeText::npos) {
    token.TokenText = chunk.substr(start);
    token.TagBytes = {};
    token.Kind = KindText;
    state.ChunkPosition = chunk.size();
  } else if (open > start) {
    token.TokenText = chunk.substr(start, open - start);
    token.TagBytes = {};
    token.Kind = KindText;
    state.ChunkPosition = open;
    if (close > open) state.KnownClose = close;
  } else {
    token.TokenText = {};
    token.TagBytes = chunk.substr(open + 1, close - open - 1);
    token.Kind = KindTag;
    state.ChunkPosition = close + 1;
  }
}

// The tag as the blocks read it: trimmed, ASCII letters upper-cased.
void NormaliseTag(CodeText& tag) {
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
}

void BuildTagText(ConversionState& state) {
  CodeText& tag = state.Current.TagText;
  tag.assign(state.Current.TagBytes);
  NormaliseTag(tag);
}

// At most one of these two advances; the second still looks at its slot,
// which is what fails a walk past the last slot. Out of line, since a read
// comes here only once its chunk is read to the end.
[[gnu::noinline]] void MovePastReadSlot(ConversionState& state) {
  if (SlotIsEmpty(state, state.LineIndex) && state.AbsorbedCount == 0) {
    MoveToSlot(state, state.LineIndex + 1LL);
  }
  if (SlotIsEmpty(state, state.LineIndex) && state.AbsorbedCount != 0) {
    MoveToSlot(state, state.LineIndex + 1LL + state.AbsorbedCount);
    state.AbsorbedCount = 0;
  }
}

// ReadToken, inlined into the classifying read that takes most tokens: the
// call between the two cost a tenth of a tag's reading.
[[gnu::always_inline]] inline void NextToken(ConversionState& state, ProgressSink& progress) {
  state.Current.Kind = KindNone;
  std::string_view chunk = state.SourceLines[state.LineIndex];
  // Nothing advances while the current chunk has unread text, the common case.
  const bool advanced = state.ChunkPosition >= chunk.size();
  if (advanced) [[unlikely]] {
    MovePastReadSlot(state);
  }
  ReportProgress(state, progress);
  if (progress.IsCancelRequested()) throw RunCancelled{};
  if (state.LineIndex > state.LastLine) {
    state.Current.Kind = KindEnd;
    return;
  }
  if (advanced) [[unlikely]] {
    chunk = state.SourceLines[state.LineIndex];
  }
  SplitChunk(state, chunk);
}

}  // namespace

void ReadToken(ConversionState& state, ProgressSink& progress) { NextToken(state, progress); }

namespace {

// The class of the current tag, a view of the page.
TagClass ClassOfCurrentTag(const ConversionState& state) {
  return scan::ClassOfTagInPage(state.Current.TagBytes, state.SourceLines.Bytes());
}

}  // namespace

TagClass ClassOfTag(std::string_view tag) { return scan::ClassOfTagBytes(tag); }

void ClassifyTag(ConversionState& state) {
  state.Class = ClassOfTag(state.Current.TagBytes);
  BuildTagText(state);
}

const CodeText& CurrentTagText(ConversionState& state) {
  // A tag of nothing but spaces builds to an empty text again, which is as good.
  if (state.Current.TagText.empty() && !state.Current.TagBytes.empty()) BuildTagText(state);
  return state.Current.TagText;
}

void ReadClassifiedToken(ConversionState& state, ProgressSink& progress) {
  NextToken(state, progress);
  // A text token is no tag; at the end of the input the last tag is
  // classified again.
  if (state.Current.Kind == KindText) {
    state.Class = TagOther;
  } else {
    state.Class = ClassOfCurrentTag(state);
  }
}

}  // namespace sorvelin
