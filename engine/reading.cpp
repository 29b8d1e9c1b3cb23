// Reading: cuts the chunks into tokens, runs of text and single tags, and
// gives every tag its class by its prefix. Every read reports progress and
// answers a cancel request.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "stages.h"

namespace sorvelin {
namespace {

// The first "<" and the first ">" of the unread chunk are 16-bit positions,
// counted from its first unread character.
constexpr size_t kPositionLimit = kEngineIntMax;

struct TagPrefix {
  std::u16string_view prefix;
  TagClass tag_class;
};

// In this order; no prefix begins another, so the first match is the only one.
constexpr TagPrefix kTagPrefixes[] = {
    {u"BR", TagBreak},
    {u"P", TagBreak},
    {u"TITLE", TagTitle},
    {u"/TITLE", TagTitleEnd},
    {u"HEAD", TagHead},
    {u"/HEAD", TagHeadEnd},
    {u"HR", TagRule},
    {u"UL", TagUnorderedList},
    {u"/UL", TagUnorderedListEnd},
    {u"OL", TagOrderedList},
    {u"/OL", TagOrderedListEnd},
    {u"LI", TagListItem},
    {u"!--", TagComment},
    {u"TABLE", TagTable},
    {u"/TABLE", TagTableEnd},
    {u"CAPTION", TagCaption},
    {u"/CAPTION", TagCaptionEnd},
    {u"TR", TagRow},
    {u"TD", TagDataCell},
    {u"TH", TagHeaderCell},
    {u"/TR", TagRowEnd},
    {u"/TD", TagDataCellEnd},
    {u"/TH", TagHeaderCellEnd},
    {u"/HTM", TagDocumentEnd},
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
    RowsStartingWith& entry = table[kTagPrefixes[row].prefix[0]];
    entry.rows[entry.count++] = row;
  }
  return table;
}();

// Whether a slot holds nothing unread: the current chunk counts from the
// reader's position, every other slot is whole.
bool SlotIsEmpty(const ConversionState& state, int index) {
  const CodeText& slot = state.SourceLines[index];
  if (index == state.LineIndex) return state.ChunkPosition >= slot.size();
  return slot.empty();
}

// A used-up chunk is empty; giving its memory back keeps a run's peak low.
void MoveToSlot(ConversionState& state, long long index) {
  CodeText().swap(state.SourceLines[state.LineIndex]);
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

void CheckPosition(size_t found, size_t start) {
  if (found != CodeText::npos && found - start + 1 > kPositionLimit) throw RunError{kOverflow};
}

// Appends the following chunks to the current one until one of them brings
// a ">"; returns the index of that ">". One running AbsorbedCount covers
// every extension of a chunk, so the next one continues after those already
// absorbed.
size_t ExtendChunk(ConversionState& state) {
  for (;;) {
    const int next = state.LineIndex + state.AbsorbedCount + 1;
    const CodeText& appended = state.SourceLines[next];
    CodeText& chunk = state.SourceLines[state.LineIndex];
    const size_t old_size = chunk.size();
    chunk += appended;
    CheckedIncrement(state.AbsorbedCount);
    const size_t close = chunk.find(u'>', old_size);
    if (close != CodeText::npos) return close;
  }
}

// The first "<" and the first ">" at or after `start`, in one pass that
// stops as soon as both are known.
void FindAngleBrackets(const CodeText& chunk, size_t start, size_t& open, size_t& close) {
  const char16_t* const data = chunk.data();
  const size_t size = chunk.size();
  size_t i = start;
  while (i < size && data[i] != u'<' && data[i] != u'>') ++i;
  if (i == size) return;
  const char16_t other = data[i] == u'<' ? u'>' : u'<';
  (data[i] == u'<' ? open : close) = i;
  size_t j = i + 1;
  while (j < size && data[j] != other) ++j;
  if (j < size) (other == u'<' ? open : close) = j;
}

// Tokens are short: appending to the emptied, reused buffer is much
// cheaper than the general assignment.
void CopyCharacters(CodeText& to, const CodeText& from, size_t start, size_t count) {
  to.clear();
  to.append(from.data() + start, count);
}

void SplitChunk(ConversionState& state) {
  CodeText& chunk = state.SourceLines[state.LineIndex];
  const size_t start = state.ChunkPosition;
  size_t open = CodeText::npos;
  size_t close = CodeText::npos;
  if (state.KnownClose != CodeText::npos) {
    open = start;
    close = state.KnownClose;
    state.KnownClose = CodeText::npos;
  } else {
    FindAngleBrackets(chunk, start, open, close);
  }
  CheckPosition(open, start);
  CheckPosition(close, start);
  if (open != CodeText::npos && close == CodeText::npos) {
    close = ExtendChunk(state);
    CheckPosition(close, start);
  }
  Token& token = state.Current;
  if (open == CodeText::npos) {
    CopyCharacters(token.TokenText, chunk, start, chunk.size() - start);
    token.TagText.clear();
    token.Kind = KindText;
    state.ChunkPosition = chunk.size();
  } else if (open > start) {
    CopyCharacters(token.TokenText, chunk, start, open - start);
    token.TagText.clear();
    token.Kind = KindText;
    state.ChunkPosition = open;
    if (close > open) state.KnownClose = close;
  } else {
    token.TokenText.clear();
    CopyCharacters(token.TagText, chunk, open + 1, close - open - 1);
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
  if (state.ChunkPosition >= state.SourceLines[state.LineIndex].size()) {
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
  if (!tag.empty() && (tag.front() == u' ' || tag.back() == u' ')) {
    const size_t first = tag.find_first_not_of(u' ');
    if (first == CodeText::npos) {
      tag.clear();
    } else {
      tag.erase(tag.find_last_not_of(u' ') + 1);
      tag.erase(0, first);
    }
  }
  for (char16_t& c : tag) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  state.Class = TagOther;
  const std::u16string_view text(tag);
  if (text.empty() || text[0] >= 128) return;
  const RowsStartingWith& candidates = kRowsByFirstCharacter[text[0]];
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
