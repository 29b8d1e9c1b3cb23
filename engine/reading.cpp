// Reading: cuts the chunks into tokens, runs of text and single tags, and
// gives every tag its class by its prefix. Every read reports progress and
// answers a cancel request.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "archive_text.h"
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

// A prefix as the first bytes of a word, and the mask of its bytes: a tag is
// compared with a prefix in one step. No prefix holds a zero byte, so a
// shorter tag, padded with zeros, never matches.
struct PrefixWord {
  std::uint64_t word = 0;
  std::uint64_t mask = 0;
};

constexpr auto kPrefixWords = [] {
  std::array<PrefixWord, std::size(kTagPrefixes)> words{};
  for (std::size_t row = 0; row < std::size(kTagPrefixes); ++row) {
    const std::string_view prefix = kTagPrefixes[row].prefix;
    std::array<unsigned char, 8> bytes{};
    std::array<unsigned char, 8> mask{};
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      bytes[i] = static_cast<unsigned char>(prefix[i]);
      mask[i] = 0xFF;
    }
    words[row].word = std::bit_cast<std::uint64_t>(bytes);
    words[row].mask = std::bit_cast<std::uint64_t>(mask);
  }
  return words;
}();

// The first eight bytes of a text as a word, zeros past its end.
std::uint64_t FirstBytes(std::string_view text) {
  std::uint64_t word = 0;
  std::memcpy(&word, text.data(), std::min<std::size_t>(text.size(), 8));
  return word;
}

// The rows of the prefix table by their first character, in table order,
// so that a tag is compared only with the prefixes it could begin with; for
// the closing tags, by the character after the "/", since most closing tags
// of a page ("/FONT", "/B", "/A") close what no prefix names.
constexpr size_t kMostRowsPerCharacter = 5;  // "TITLE", "TABLE", "TR", "TD", "TH" and their ends

struct RowsStartingWith {
  std::array<std::uint8_t, kMostRowsPerCharacter> rows{};
  std::uint8_t count = 0;
};

struct PrefixRows {
  std::array<RowsStartingWith, 128> by_first{};
  std::array<RowsStartingWith, 128> closing_by_second{};
};

constexpr auto kPrefixRows = [] {
  PrefixRows table;
  for (std::uint8_t row = 0; row < std::size(kTagPrefixes); ++row) {
    const std::string_view prefix = kTagPrefixes[row].prefix;
    RowsStartingWith& entry = prefix[0] == '/'
                                  ? table.closing_by_second[static_cast<unsigned char>(prefix[1])]
                                  : table.by_first[static_cast<unsigned char>(prefix[0])];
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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of every zero byte of a word, and perhaps of bytes above one:
// the lowest bit set is exact, which is all that the searches below use.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Tokens are short: the first bytes are searched here, eight at a time,
// before the library's search takes over for a long stretch.
constexpr std::size_t kNearBytes = 32;

// The offset of the first byte of chunk[from, chunk.size()) that `match`
// finds in a word (the high bit of each matching byte), or npos.
template <typename Match>
std::size_t FindNear(std::string_view chunk, std::size_t from, Match match) {
  const std::size_t near_end = std::min(chunk.size(), from + kNearBytes);
  std::size_t at = from;
  for (; at + 8 <= near_end; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, chunk.data() + at, 8);
    if (const std::uint64_t found = match(word))
      return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
  }
  for (; at < near_end; ++at) {
    std::uint64_t word = static_cast<unsigned char>(chunk[at]);
    if (match(word) & 0x80) return at;
  }
  return at;  // not in the near bytes: the caller goes on from here
}

// The offset of the first `c` in chunk[from, chunk.size()), or npos.
std::size_t Find(std::string_view chunk, char c, std::size_t from) {
  if (from >= chunk.size()) return CodeText::npos;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  const std::size_t near =
      FindNear(chunk, from, [pattern](std::uint64_t word) { return ZeroBytes(word ^ pattern); });
  if (near < chunk.size() && chunk[near] == c) return near;
  if (near >= chunk.size()) return CodeText::npos;
  const void* found = std::memchr(chunk.data() + near, c, chunk.size() - near);
  return found == nullptr ? CodeText::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
}

// The first "<" and the first ">" at or after `start`: the first of either
// ("<" and ">" differ only in the bit 0x02), then the other after it.
void FindAngleBrackets(std::string_view chunk, std::size_t start, std::size_t& open, std::size_t& close) {
  std::size_t first = FindNear(
      chunk, start, [](std::uint64_t word) { return ZeroBytes((word | kOnes * 0x02) ^ (kOnes * '>')); });
  if (first < chunk.size() && chunk[first] != '<' && chunk[first] != '>') {
    // Past the near bytes: the library's search for each, the nearer wins.
    const std::size_t lt = Find(chunk, '<', first);
    const std::size_t gt = Find(chunk, '>', first);
    first = std::min(lt, gt);
  }
  if (first >= chunk.size()) return;
  if (chunk[first] == '<') {
    open = first;
    close = Find(chunk, '>', first + 1);
  } else {
    close = first;
    open = Find(chunk, '<', first + 1);
  }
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
std::size_t ExtendChunk(ConversionState& state) {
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
    FindAngleBrackets(chunk, start, open, close);
  }
  if (state.Options.Archive.no_limits) {
    // The page is one chunk: a "<" that no ">" follows begins no tag, and
    // the rest of the page is text, as a browser shows it.
    if (open != CodeText::npos && close == CodeText::npos) open = CodeText::npos;
  } else {
    CheckPosition(chunk, open, start);
    CheckPosition(chunk, close, start);
    if (open != CodeText::npos && close == CodeText::npos) {
      close = ExtendChunk(state);
      chunk = state.SourceLines[state.LineIndex];
      CheckPosition(chunk, close, start);
    }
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
    // Clearing and appending reuses the buffer without assign's check for
    // text that overlaps it.
    token.TagText.clear();
    token.TagText.append(chunk.data() + open + 1, close - open - 1);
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
  // Kept white space in a tag is a space of it; none is a trail byte.
  if (state.Options.Archive.keep_spaces) {
    for (char& c : tag) {
      if (c == '\t' || c == '\n' || c == '\r' || c == '\f') c = ' ';
    }
  }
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
  const bool closing = text[0] == '/';
  // Every closing prefix has a character after its "/".
  if (closing && (text.size() < 2 || static_cast<unsigned char>(text[1]) >= 128)) return;
  const RowsStartingWith& candidates =
      closing ? kPrefixRows.closing_by_second[static_cast<unsigned char>(text[1])]
              : kPrefixRows.by_first[static_cast<unsigned char>(text[0])];
  if (candidates.count == 0) return;
  const std::uint64_t first = FirstBytes(text);
  for (std::uint8_t i = 0; i < candidates.count; ++i) {
    const PrefixWord& prefix = kPrefixWords[candidates.rows[i]];
    if ((first & prefix.mask) == prefix.word) {
      state.Class = kTagPrefixes[candidates.rows[i]].tag_class;
      return;
    }
  }
}

namespace {

// Reads past the contents of a <SCRIPT> or <STYLE> up to its end tag. A "<"
// inside a script may begin a tag that swallows the end tag ("if (a<b) ...
// </SCRIPT>"), so the end tag also counts inside another tag's text.
void SkipElement(ConversionState& state, ProgressSink& progress, std::string_view end_tag) {
  for (;;) {
    ReadToken(state, progress);
    if (state.Current.Kind == KindEnd) return;
    if (state.Current.Kind != KindTag) continue;
    CodeText& tag = state.Current.TagText;
    UpperCaseAscii(tag.data(), tag.size());
    if (std::string_view(tag).substr(0, end_tag.size() - 1) == end_tag.substr(1)) return;
    if (tag.find(end_tag) != CodeText::npos) return;
  }
}

}  // namespace

void ReadClassifiedToken(ConversionState& state, ProgressSink& progress) {
  ReadToken(state, progress);
  // A text token's tag text is empty, which classifies as no tag; at the end
  // of the input the last tag's text is classified again.
  if (state.Current.Kind == KindText) {
    state.Class = TagOther;
  } else {
    ClassifyTag(state);
  }
  if (!state.Options.Archive.skip_scripts) return;
  while (state.Current.Kind == KindTag && state.Class == TagOther) {
    const std::string_view tag = state.Current.TagText;
    if (TagNames(tag, "SCRIPT")) {
      SkipElement(state, progress, "</SCRIPT");
    } else if (TagNames(tag, "STYLE")) {
      SkipElement(state, progress, "</STYLE");
    } else {
      return;
    }
    ReadToken(state, progress);
    ClassifyTag(state);
  }
}

}  // namespace sorvelin
