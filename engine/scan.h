// Scanning: the byte-level searches of loading and reading, each fast form
// beside a plain one that does the same thing a byte at a time. The fast
// forms are inline, since they run in the stages' innermost loops; the plain
// forms (scan.cpp) are what the tests hold the fast ones against.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "engine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvelin::scan {

// The filter ----------------------------------------------------------------

// What the filter does with a byte standing at a character's start.
// The first two are also how many bytes the byte adds to the kept text.
enum ByteRole : std::uint8_t {
  kRemoved = 0,    // controls, the space, 127 to 160 and 224 to 255 standing alone
  kKept = 1,       // printable ASCII and half-width katakana
  kLead = 2,       // kept with its trail byte, removed without one
  kLineBreak = 3,  // CR and LF end a slot, until slot 2000
};

inline constexpr auto kByteRoles = [] {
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

inline constexpr auto kTrailBytes = [] {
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
inline bool AllBytesFrom(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t below = (word - kOnes * kLow) & ~word & kHighs;
  const std::uint64_t above = ((word + kOnes * (127 - 126)) | word) & kHighs;
  return (below | above) == 0;
}

// The page is filtered 64 bytes at a time wherever 64 more bytes follow:
// each byte's kind becomes one bit of a word, and the characters are found
// from those words without a branch per byte.
inline constexpr size_t kBlock = 64;
// Each run of kept bytes is copied as the 64 bytes from its start, so the
// copy has no loop to mispredict: a block is filtered only where 64 more
// bytes of the page follow it. A copy writes no further past its run than
// it reads, so the kept buffer, as long as the page, has room for each.
inline constexpr size_t kBlockReach = 2 * kBlock;
// Room past a read's bytes in the kept buffer: a lead byte carried over from
// the read before puts the kept bytes one ahead of the bytes read.
inline constexpr size_t kCopySlack = 16;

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

#endif

// ClassifyBlock a byte at a time, and in its place where SSE2 is missing.
inline BlockKinds ClassifyBlockPlain(const unsigned char* bytes) {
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

#if !defined(__SSE2__)
inline BlockKinds ClassifyBlock(const unsigned char* bytes) { return ClassifyBlockPlain(bytes); }
#endif

// Of a block that begins at a character's start, the lead bytes that begin
// a character. A byte after one that is no lead byte always begins one, so
// in each run of lead bytes every other byte is a lead, from the run's
// first. Adding a run's first bit clears the run, which picks out the runs
// that begin at an even bit; those keep their even bits, the others their
// odd ones.
inline constexpr std::uint64_t LeadsAtStarts(std::uint64_t leads) {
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


// Filters one read of the page, bytes[0, count), into `out`, which has room
// for count + kCopySlack bytes, and returns the end of what it wrote, or
// nullptr once `lines` has stopped the read. `pending_lead` carries a lead
// byte that ended the read before to this one, whose first byte may be its
// trail byte; -1 when there is none. `lines` says whether a line break ends
// a line (`TakesBreaks()`) and is told where each line ends (`End(at)`,
// false to stop).
template <typename Lines>
char* FilterBytes(const unsigned char* bytes, size_t count, char* out, int& pending_lead, Lines& lines) {
  size_t i = 0;
  if (pending_lead >= 0) {
    const auto lead = static_cast<unsigned char>(pending_lead);
    pending_lead = -1;
    if (IsTrailByte(bytes[0])) {
      *out++ = static_cast<char>(lead);
      *out++ = static_cast<char>(bytes[0]);
      i = 1;
    }
    // A lead byte without its trail byte stands alone and is removed.
  }
  while (i + kBlockReach <= count) {
    const unsigned char* const block = bytes + i;
    const BlockKinds kinds = ClassifyBlock(block);
    const std::uint64_t leads = LeadsAtStarts(kinds.lead);
    const std::uint64_t trails = (leads << 1) & kinds.trail;
    // A lead byte in the last bit takes the byte after the block.
    const bool pair_leaves = (leads >> 63) != 0 && kTrailBytes[block[kBlock]];
    const std::uint64_t kept_leads = leads & ((trails >> 1) | (std::uint64_t{pair_leaves} << 63));
    const std::uint64_t keep = kept_leads | trails | (~(leads | trails) & kinds.kept);
    // Once breaks end no lines, a line break is removed like any control.
    std::uint64_t breaks = lines.TakesBreaks() ? kinds.breaks : 0;
    std::uint64_t from = 0;  // the bits of the block not yet copied
    while (breaks != 0) {
      const std::uint64_t before = (breaks & -breaks) - 1;
      out = CopyKept(out, block, keep & before & ~from);
      if (!lines.End(out)) return nullptr;
      from = before | (breaks & -breaks);
      breaks &= breaks - 1;
      if (!lines.TakesBreaks()) break;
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
        pending_lead = byte;  // its trail byte comes with the next read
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
      if (lines.TakesBreaks() && !lines.End(out)) return nullptr;
      ++i;
    }
  }
  return out;
}

// FilterBytes a byte at a time, by the rules as they are said.
template <typename Lines>
char* FilterBytesPlain(const unsigned char* bytes, size_t count, char* out, int& pending_lead, Lines& lines) {
  size_t i = 0;
  if (pending_lead >= 0 && count > 0) {
    if (IsTrailByte(bytes[0])) {
      *out++ = static_cast<char>(pending_lead);
      *out++ = static_cast<char>(bytes[0]);
      i = 1;
    }
    pending_lead = -1;
  }
  for (; i < count; ++i) {
    const unsigned char byte = bytes[i];
    if (IsLeadByte(byte)) {
      if (i + 1 == count) {
        pending_lead = byte;
      } else if (IsTrailByte(bytes[i + 1])) {
        *out++ = static_cast<char>(byte);
        *out++ = static_cast<char>(bytes[++i]);
      }
    } else if ((byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 223)) {
      *out++ = static_cast<char>(byte);
    } else if ((byte == '\r' || byte == '\n') && lines.TakesBreaks() && !lines.End(out)) {
      return nullptr;
    }
  }
  return out;
}


// The bracket search ---------------------------------------------------------

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

#if defined(__SSE2__)
// Tokens are short, so the searches look at 16 bytes at a time themselves
// for a while before handing a long stretch to the library.
inline constexpr std::size_t kOwnSearchBytes = 64;

inline unsigned BracketMask(const char* at) {
  // "<" and ">" differ only in the bit 0x02: one comparison finds both.
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'))));
}

inline unsigned ByteMask(const char* at, char c) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

// The first 32 bytes are looked at in one step: most tokens are shorter, and
// a loop that ended after one block or after two, as tokens come, would
// mispredict its end.
inline constexpr std::size_t kFirstStep = 32;

// The offset of the first `c` in chunk[from, chunk.size()), or npos.
inline std::size_t FindByte(std::string_view chunk, char c, std::size_t from) {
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
inline std::size_t FindBracket(std::string_view chunk, std::size_t from) {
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
inline constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Tokens are short: the first bytes are searched here, eight at a time,
// before the library's search takes over for a long stretch.
inline constexpr std::size_t kNearBytes = 32;

// The offset of the first byte of chunk[from, chunk.size()) that `match`
// finds in a word (the high bit of each matching byte), or npos.
template <typename Match>
inline std::size_t FindNear(std::string_view chunk, std::size_t from, Match match) {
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
inline std::size_t Find(std::string_view chunk, char c, std::size_t from) {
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

inline std::size_t FindByte(std::string_view chunk, char c, std::size_t from) { return Find(chunk, c, from); }

inline std::size_t FindBracket(std::string_view chunk, std::size_t from) {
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
[[gnu::noinline]] inline void FindFarAngleBrackets(std::string_view chunk, std::size_t start, std::size_t& open,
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


// The tag classer -------------------------------------------------------------

struct TagPrefix {
  std::string_view prefix;
  TagClass tag_class;
};

// In this order; no prefix begins another, so the first match is the only one.
inline constexpr TagPrefix kTagPrefixes[] = {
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
inline constexpr std::uint8_t kNoRow = std::size(kTagPrefixes);

inline constexpr auto kPrefixWords = [] {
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
inline std::uint64_t FirstBytes(const char* bytes, std::size_t size) {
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
inline constexpr size_t kMostRowsPerCharacter = 5;  // "TITLE", "TABLE", "TR", "TD", "TH" and their ends

using CandidateRows = std::array<std::uint8_t, kMostRowsPerCharacter>;

inline constexpr std::size_t CandidateIndex(unsigned first_byte, unsigned second_byte) {
  // Chosen without a branch: whether a tag closes is as hard to foresee as its name.
  const unsigned closing = 0u - (first_byte == '/' ? 1u : 0u);
  return (first_byte & ~closing) | ((256 + second_byte) & closing);
}

// Each byte as UpperCaseWord leaves it: a to z lose the bit 0x20.
inline constexpr auto kUpperBytes = [] {
  std::array<std::uint8_t, 256> upper{};
  for (unsigned byte = 0; byte < 256; ++byte)
    upper[byte] = static_cast<std::uint8_t>(byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte);
  return upper;
}();

inline constexpr auto kCandidates = [] {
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

inline std::uint64_t UpperCaseWord(std::uint64_t word) {
  // Each byte below 0x80 that is a to z loses the bit 0x20; the high bits are
  // masked off first so that no addition carries into the next byte.
  const std::uint64_t low = word & ~kHighs;
  const std::uint64_t from_a = low + kOnes * (0x80 - 'a');
  const std::uint64_t past_z = low + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t letters = from_a & ~past_z & ~word & kHighs;
  return word & ~(letters >> 2);
}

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


// The plain forms -------------------------------------------------------------

// The first "<" or ">" at or after `from`, or npos.
std::size_t FindBracketPlain(std::string_view chunk, std::size_t from);
// The first `c` at or after `from`, or npos.
std::size_t FindBytePlain(std::string_view chunk, char c, std::size_t from);
// The first "<" and the first ">" at or after `start`, each npos when there is none.
void FindAngleBracketsPlain(std::string_view chunk, std::size_t start, std::size_t& open, std::size_t& close);
// The class of a tag trimmed of its spaces and upper-cased, by the first
// prefix of the table it begins with.
TagClass ClassOfTagPlain(std::string_view tag);

// The fast tag classer over a tag's bytes, anywhere.
inline TagClass ClassOfTagBytes(std::string_view tag) {
  const std::size_t first = LeadingSpaces(tag);
  return ClassOfWord(FirstBytes(tag.data() + first, tag.size() - first));
}

// The same for a tag that is a view of `page`: the page goes on after a tag,
// by its ">" at least, so one load mostly reads its first bytes.
inline TagClass ClassOfTagInPage(std::string_view tag, std::string_view page) {
  const std::size_t first = LeadingSpaces(tag);
  const std::size_t size = tag.size() - first;
  if (size == 0) return TagOther;
  const auto at = reinterpret_cast<std::uintptr_t>(tag.data() + first);
  const auto page_start = reinterpret_cast<std::uintptr_t>(page.data());
  if (at < page_start || page_start + page.size() - at < 8)
    return ClassOfWord(FirstBytes(tag.data() + first, size));
  std::uint64_t word;
  std::memcpy(&word, tag.data() + first, 8);
  const unsigned kept_bits = 8 * static_cast<unsigned>(std::min<std::size_t>(size, 8));
  return ClassOfWord(word & (~std::uint64_t{0} >> (64 - kept_bits)));
}

}  // namespace sorvelin::scan
