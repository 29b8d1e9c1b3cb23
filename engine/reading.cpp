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
#include "stages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// shorter tag, padded with zeros, never matches. The words hold bytes in
// memory order, the first byte lowest.
static_assert(std::endian::native == std::endian::little);

struct PrefixWord {
  std::uint64_t word = 0;
  std::uint64_t mask = 0;
  TagClass tag_class = TagOther;
};

// The row after the table's rows, which no tag matches.
constexpr std::uint8_t kNoRow = std::size(kTagPrefixes);

constexpr auto kPrefixWords = [] {
  std::array<PrefixWord, std::size(kTagPrefixes) + 1> words{};
  for (std::size_t row = 0; row < std::size(kTagPrefixes); ++row) {
    const std::string_view prefix = kTagPrefixes[row].prefix;
    std::array<unsigned char, 8> bytes{};
    std::array<unsigned char, 8> mask{};
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      bytes[i] = static_cast<unsigned char>(prefix[i]);
      mask[i] = 0xFF;
    }
    words[row] = {std::bit_cast<std::uint64_t>(bytes), std::bit_cast<std::uint64_t>(mask),
                  kTagPrefixes[row].tag_class};
  }
  words[kNoRow] = {1, 0, TagOther};
  return words;
}();

// The first eight bytes of `size` bytes as a word, zeros past their end,
// in a few loads rather than a copy of variable length.
std::uint64_t FirstBytes(const char* bytes, std::size_t size) {
  std::uint64_t word = 0;
  if (size >= 8) {
    std::memcpy(&word, bytes, 8);
  } else if (size >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + size - 4, 4);
    word = low | static_cast<std::uint64_t>(high) << (8 * (size - 4));
  } else {
    for (std::size_t i = 0; i < size; ++i) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
  }
  return word;
}

// The rows of the prefix table that a tag may match, by its first byte (0 to
// 255) or, for a closing tag, by the byte after its "/" (256 to 511), since
// most closing tags of a page ("/FONT", "/B", "/A") close what no prefix
// names. Every entry has the same length, padded with kNoRow, so that a tag
// is compared with all of them without a branch that pages could not predict.
constexpr size_t kMostRowsPerCharacter = 5;  // "TITLE", "TABLE", "TR", "TD", "TH" and their ends

using CandidateRows = std::array<std::uint8_t, kMostRowsPerCharacter>;

constexpr std::size_t CandidateIndex(unsigned first_byte, unsigned second_byte) {
  // Chosen without a branch: whether a tag closes is as hard to foresee as its name.
  const unsigned closing = 0u - (first_byte == '/' ? 1u : 0u);
  return (first_byte & ~closing) | ((256 + second_byte) & closing);
}

// Each byte as UpperCaseWord leaves it: a to z lose the bit 0x20.
constexpr auto kUpperBytes = [] {
  std::array<std::uint8_t, 256> upper{};
  for (unsigned byte = 0; byte < 256; ++byte)
    upper[byte] = static_cast<std::uint8_t>(byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte);
  return upper;
}();

constexpr auto kCandidates = [] {
  std::array<CandidateRows, 512> table{};
  std::array<std::uint8_t, 512> counts{};
  for (CandidateRows& rows : table) rows.fill(kNoRow);
  for (std::uint8_t row = 0; row < std::size(kTagPrefixes); ++row) {
    const std::string_view prefix = kTagPrefixes[row].prefix;
    const std::size_t index = CandidateIndex(static_cast<unsigned char>(prefix[0]),
                                             prefix.size() > 1 ? static_cast<unsigned char>(prefix[1]) : 0);
    table[index][counts[index]++] = row;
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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

#if defined(__SSE2__)
// Tokens are short, so the searches look at 16 bytes at a time themselves
// for a while before handing a long stretch to the library.
constexpr std::size_t kOwnSearchBytes = 64;

unsigned BracketMask(const char* at) {
  // "<" and ">" differ only in the bit 0x02: one comparison finds both.
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'))));
}

unsigned ByteMask(const char* at, char c) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

// The first 32 bytes are looked at in one step: most tokens are shorter, and
// a loop that ended after one block or after two, as tokens come, would
// mispredict its end.
constexpr std::size_t kFirstStep = 32;

// The offset of the first `c` in chunk[from, chunk.size()), or npos.
std::size_t FindByte(std::string_view chunk, char c, std::size_t from) {
  const std::size_t own_end = std::min(chunk.size(), from + kOwnSearchBytes);
  std::size_t at = from;
  if (at + kFirstStep <= own_end) {
    const unsigned mask = ByteMask(chunk.data() + at, c) | ByteMask(chunk.data() + at + 16, c) << 16;
    if (mask != 0) return at + std::countr_zero(mask);
    at += kFirstStep;
  }
  for (; at + 16 <= own_end; at += 16) {
    if (const unsigned mask = ByteMask(chunk.data() + at, c)) return at + std::countr_zero(mask);
  }
  if (at >= chunk.size()) return CodeText::npos;
  const void* found = std::memchr(chunk.data() + at, c, chunk.size() - at);
  return found == nullptr ? CodeText::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
}

// The offset of the first "<" or ">" in chunk[from, chunk.size()), or npos.
std::size_t FindBracket(std::string_view chunk, std::size_t from) {
  std::size_t at = from;
  if (at + kFirstStep <= chunk.size()) {
    const unsigned mask = BracketMask(chunk.data() + at) | BracketMask(chunk.data() + at + 16) << 16;
    if (mask != 0) return at + std::countr_zero(mask);
    at += kFirstStep;
  }
  for (; at + 16 <= chunk.size(); at += 16) {
    if (const unsigned mask = BracketMask(chunk.data() + at)) return at + std::countr_zero(mask);
  }
  for (; at < chunk.size(); ++at) {
    if ((chunk[at] | 0x02) == '>') return at;
  }
  return CodeText::npos;
}
#else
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

std::size_t FindByte(std::string_view chunk, char c, std::size_t from) { return Find(chunk, c, from); }

std::size_t FindBracket(std::string_view chunk, std::size_t from) {
  const std::size_t first = FindNear(
      chunk, from, [](std::uint64_t word) { return ZeroBytes((word | kOnes * 0x02) ^ (kOnes * '>')); });
  if (first >= chunk.size() || chunk[first] == '<' || chunk[first] == '>') {
    return first < chunk.size() ? first : CodeText::npos;
  }
  // Past the near bytes: the library's search for each, the nearer wins.
  return std::min(Find(chunk, '<', first), Find(chunk, '>', first));
}
#endif

// FindAngleBrackets by searches: the first of either, then the other after it.
[[gnu::noinline]] void FindFarAngleBrackets(std::string_view chunk, std::size_t start, std::size_t& open,
                                            std::size_t& close) {
  const std::size_t first = FindBracket(chunk, start);
  if (first == CodeText::npos) return;
  if (chunk[first] == '<') {
    open = first;
    close = FindByte(chunk, '>', first + 1);
  } else {
    close = first;
    open = FindByte(chunk, '<', first + 1);
  }
}

// The first "<" and the first ">" at or after `start`; each stays npos when
// there is none.
[[gnu::always_inline]] inline void FindAngleBrackets(std::string_view chunk, std::size_t start, std::size_t& open,
                                                     std::size_t& close) {
#if defined(__SSE2__)
  // A text and the tag after it mostly fit in the first 32 bytes: both
  // brackets come from one look at them.
  if (start + kFirstStep <= chunk.size()) {
    const char* const at = chunk.data() + start;
    const unsigned opens = ByteMask(at, '<') | ByteMask(at + 16, '<') << 16;
    const unsigned closes = ByteMask(at, '>') | ByteMask(at + 16, '>') << 16;
    if ((opens | closes) != 0) {
      const int first = std::countr_zero(opens | closes);
      const bool opens_first = ((opens >> first) & 1) != 0;
      // The other bracket's bits after the first one, if any.
      const unsigned after = (opens_first ? closes : opens) & (~1u << first);
      const std::size_t other =
          after != 0 ? start + std::countr_zero(after) : FindByte(chunk, opens_first ? '>' : '<', start + kFirstStep);
      open = opens_first ? start + first : other;
      close = opens_first ? other : start + first;
      return;
    }
    start += kFirstStep;
  }
#endif
  FindFarAngleBrackets(chunk, start, open, close);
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
    FindAngleBrackets(chunk, start, open, close);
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

std::uint64_t UpperCaseWord(std::uint64_t word) {
  // Each byte below 0x80 that is a to z loses the bit 0x20; the high bits are
  // masked off first so that no addition carries into the next byte.
  const std::uint64_t low = word & ~kHighs;
  const std::uint64_t from_a = low + kOnes * (0x80 - 'a');
  const std::uint64_t past_z = low + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t letters = from_a & ~past_z & ~word & kHighs;
  return word & ~(letters >> 2);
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

// The class of a tag by its first eight bytes, raw, as loaded: every prefix
// is shorter than a word. Trailing spaces, white space and a trail byte in
// the word's reach match no prefix byte, and upper-casing a trail byte cannot
// make a match, since its lead byte comes first and matches none: so the word
// of the raw bytes decides as the trimmed, upper-cased text would. No prefix
// begins another, so at most one row matches.
[[gnu::always_inline]] inline TagClass ClassOfWord(std::uint64_t raw) {
  // Most tags of a page begin with a character that no prefix begins with:
  // their first two bytes, upper-cased one by one, settle it before the
  // whole word is.
  const CandidateRows& rows =
      kCandidates[CandidateIndex(kUpperBytes[raw & 0xFF], kUpperBytes[(raw >> 8) & 0xFF])];
  if (rows[0] == kNoRow) return TagOther;
  const std::uint64_t word = UpperCaseWord(raw);
  int found = TagOther;
#pragma GCC unroll 5
  for (const std::uint8_t row : rows) {
    const PrefixWord& prefix = kPrefixWords[row];
    found |= prefix.tag_class & -static_cast<int>((word & prefix.mask) == prefix.word);
  }
  return static_cast<TagClass>(found);
}

inline std::size_t LeadingSpaces(std::string_view tag) {
  // Tags seldom begin with a space; the test of the first byte settles most.
  if (tag.empty() || static_cast<unsigned char>(tag[0]) > ' ') return 0;
  std::size_t first = 0;
  while (first < tag.size() && tag[first] == ' ') ++first;
  return first;
}

// The class of the current tag, a view of the page. The page goes on after
// a tag, by its ">" at least, so one load mostly reads its first bytes.
TagClass ClassOfCurrentTag(const ConversionState& state) {
  const std::string_view tag = state.Current.TagBytes;
  const std::size_t first = LeadingSpaces(tag);
  const std::size_t size = tag.size() - first;
  if (size == 0) return TagOther;
  const std::string& page = state.SourceLines.Bytes();
  const auto at = reinterpret_cast<std::uintptr_t>(tag.data() + first);
  const auto page_start = reinterpret_cast<std::uintptr_t>(page.data());
  if (at < page_start || page_start + page.size() - at < 8)
    return ClassOfWord(FirstBytes(tag.data() + first, size));
  std::uint64_t word;
  std::memcpy(&word, tag.data() + first, 8);
  const unsigned kept_bits = 8 * static_cast<unsigned>(std::min<std::size_t>(size, 8));
  return ClassOfWord(word & (~std::uint64_t{0} >> (64 - kept_bits)));
}

}  // namespace

TagClass ClassOfTag(std::string_view tag) {
  const std::size_t first = LeadingSpaces(tag);
  return ClassOfWord(FirstBytes(tag.data() + first, tag.size() - first));
}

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
