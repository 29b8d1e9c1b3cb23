// Loading: slots, the character filter, compaction and the chunks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codepage.h"
#include "page_run.h"
#include "stages.h"

namespace sorvelin {
namespace {

using test::TempDir;

struct Loaded {
  std::vector<std::string> chunks;  // slots 0 to 20 as bytes
  int last_line = -1;
  int error = 0;  // the run's error number, 0 when loading succeeded
};

Loaded Load(const std::string& bytes) {
  TempDir dir;
  auto path = dir.Write("page.htm", bytes);
  ConversionState state;
  state.OutLine = 9;
  state.AbsorbedCount = 4;
  Loaded loaded;
  try {
    test::RecordingProgress progress;
    LoadSourceFile(state, path.string(), progress);
  } catch (const RunError& error) {
    loaded.error = error.number;
    return loaded;
  }
  EXPECT_EQ(state.LineIndex, 0);
  EXPECT_EQ(state.OutLine, 0);
  EXPECT_EQ(state.AbsorbedCount, 0);
  for (int slot = 21; slot < kLineSlots; ++slot) EXPECT_TRUE(state.SourceLines[slot].empty()) << slot;
  for (int slot = 0; slot <= 20; ++slot) loaded.chunks.push_back(std::string(state.SourceLines[slot]));
  loaded.last_line = state.LastLine;
  return loaded;
}

std::string Lines(int count, const std::string& prefix, const std::string& end) {
  std::string page;
  for (int i = 1; i <= count; ++i) page += prefix + std::to_string(i) + end;
  return page;
}

std::string JoinLines(int first, int last, const std::string& prefix) {
  std::string joined;
  for (int i = first; i <= last; ++i) joined += prefix + std::to_string(i);
  return joined;
}

struct ShortPageCase {
  const char* name;
  std::string bytes;
  std::string chunk0;
};

void PrintTo(const ShortPageCase& c, std::ostream* os) { *os << c.name; }

class ShortPage : public testing::TestWithParam<ShortPageCase> {};

TEST_P(ShortPage, IsFilteredAndJoinedIntoChunkZero) {
  const ShortPageCase& c = GetParam();
  const Loaded loaded = Load(c.bytes);
  ASSERT_EQ(loaded.error, 0);
  EXPECT_EQ(loaded.chunks[0], c.chunk0);
  EXPECT_EQ(loaded.chunks[1], "");
  EXPECT_EQ(loaded.last_line, 0);
}

INSTANTIATE_TEST_SUITE_P(
    LoadSource, ShortPage,
    testing::Values(ShortPageCase{"CRLFBreaksAndASpace", "<P>ab c\r\nd\r\n", "<P>abcd"},
                    ShortPageCase{"LFOnlyNoFinalBreak", "x\ny\nz", "xyz"}, ShortPageCase{"EmptyFile", "", ""},
                    ShortPageCase{"OnlySpacesAndTabs", " \t \r\n\t\t\r\n", ""},
                    ShortPageCase{"WordsRunTogether", "Hello world\r\nagain", "Helloworldagain"},
                    ShortPageCase{"KatakanaAndFullWidthSpaceStay", "\xb1\x81\x40\xdf", "\xb1\x81\x40\xdf"},
                    ShortPageCase{"DEL160And224To255Go",
                                  "a\x7f"
                                  "b\xa0"
                                  "c\xfd\xfe\xff"
                                  "d",
                                  "abcd"},
                    ShortPageCase{"ControlCharactersGo",
                                  std::string("a\0b\x1b"
                                              "c\x1f",
                                              6),
                                  "abc"},
                    ShortPageCase{"StrayLeadByteGoes", "a\x81 b", "ab"},
                    ShortPageCase{"LeadByteAtTheEndGoes", "ab\x82", "ab"},
                    ShortPageCase{"UnassignedPairsStayWhole", "\x85\x40\xf0\x40", "\x85\x40\xf0\x40"},
                    ShortPageCase{"LeadByteBeforeCRIsItsOwnCharacter", "a\x82\r\nb", "ab"}),
    test::CaseName());

TEST(LoadSource, LfPageOf2500LinesKeepsItsTailAsChunk20) {
  const Loaded loaded = Load(Lines(2500, "L", "\n"));
  ASSERT_EQ(loaded.error, 0);
  EXPECT_EQ(loaded.last_line, 20);
  EXPECT_EQ(loaded.chunks[0], JoinLines(1, 100, "L"));
  EXPECT_EQ(loaded.chunks[19], JoinLines(1901, 2000, "L"));
  EXPECT_EQ(loaded.chunks[20], JoinLines(2001, 2500, "L"));
}

TEST(LoadSource, CrLfPageOf2500LinesCollectsItsTailInChunk10) {
  const Loaded loaded = Load(Lines(2500, "L", "\r\n"));
  ASSERT_EQ(loaded.error, 0);
  EXPECT_EQ(loaded.last_line, 10);
  EXPECT_EQ(loaded.chunks[9], JoinLines(901, 1000, "L"));
  EXPECT_EQ(loaded.chunks[10], JoinLines(1001, 2500, "L"));
  EXPECT_EQ(loaded.chunks[11], "");
}

class LineCount : public testing::TestWithParam<std::pair<int, int>> {};

// n compacted lines give the last chunk (n - 1) / 100.
TEST_P(LineCount, GivesTheLastChunkIndex) {
  const auto [lines, last_line] = GetParam();
  EXPECT_EQ(Load(Lines(lines, "x", "\n")).last_line, last_line);
}

INSTANTIATE_TEST_SUITE_P(LoadSource, LineCount,
                         testing::Values(std::pair{1, 0}, std::pair{100, 0}, std::pair{101, 1},
                                         std::pair{200, 1}, std::pair{201, 2}, std::pair{2000, 19}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& info) {
                           return "Lines" + std::to_string(info.param.first);
                         });

struct SlotLimitCase {
  const char* name;
  std::string bytes;
  int error;
};

void PrintTo(const SlotLimitCase& c, std::ostream* os) { *os << c.name; }

class SlotLimit : public testing::TestWithParam<SlotLimitCase> {};

// A slot of 32767 kept characters or more overflows the filter's position.
TEST_P(SlotLimit, OverflowsAt32767KeptCharacters) {
  EXPECT_EQ(Load(GetParam().bytes).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    LoadSource, SlotLimit,
    testing::Values(SlotLimitCase{"VisibleCharacters32766", std::string(32766, 'a'), 0},
                    SlotLimitCase{"VisibleCharacters32767", std::string(32767, 'a'), kOverflow},
                    SlotLimitCase{"DoubleByteCharacters32767", test::Repeat("\x82\xa0", 32767), kOverflow},
                    // Counted in characters, not bytes: 65532 bytes pass.
                    SlotLimitCase{"DoubleByteCharacters32766", test::Repeat("\x82\xa0", 32766), 0},
                    SlotLimitCase{"MixedCharacters32766", test::Repeat("a\x82\xa0", 16383), 0},
                    SlotLimitCase{"MixedCharacters32767", test::Repeat("a\x82\xa0", 16383) + "b", kOverflow},
                    SlotLimitCase{"SpacesDoNotCount", std::string(32766, 'a') + std::string(100, ' '), 0},
                    SlotLimitCase{"Lines1600Of60FillSlot2000", Lines(1600, std::string(56, 'y'), "\r\n"),
                                  kOverflow}),
    test::CaseName());

// What loading leaves for the reader: every slot's bytes, the last chunk's
// index, or the run's error number.
struct LoadedSlots {
  std::vector<std::string> slots;
  int last_line = -1;
  int error = 0;
  bool operator==(const LoadedSlots&) const = default;
};

LoadedSlots LoadInBlocks(const std::string& page, size_t block) {
  ConversionState state;
  LoadedSlots loaded;
  try {
    SourceLoader loader(state, page.size());
    for (size_t at = 0; at < page.size(); at += block) loader.Feed(std::string_view(page).substr(at, block));
    loader.Finish();
  } catch (const RunError& error) {
    loaded.error = error.number;
    return loaded;
  }
  for (int slot = 0; slot < kLineSlots; ++slot) loaded.slots.emplace_back(state.SourceLines[slot]);
  loaded.last_line = state.LastLine;
  return loaded;
}

// Pages drawn at random from a few pieces, each standing for a kind: lead
// bytes that are also trail bytes (0x82, 0x9F, 0xE0, 0xFC), trail bytes only
// (0x40, 0x80, 0xA0), ASCII that may or may not follow a lead ("<", "0",
// "a"), removed bytes, the space, CR and LF, and whole characters.
struct MixedPageCase {
  const char* name;
  std::vector<std::string> pieces;
  size_t size;
  int error = 0;  // what loading the page ends with
};

void PrintTo(const MixedPageCase& c, std::ostream* os) { *os << c.name; }

std::string MakeMixedPage(const MixedPageCase& c, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, c.pieces.size() - 1);
  std::string page;
  while (page.size() < c.size) page += c.pieces[pick(random)];
  return page;
}

class MixedPage : public testing::TestWithParam<MixedPageCase> {};

// Every byte value as a piece of its own: each byte's kind, at the edges of
// every range too, must come out the same in blocks as byte by byte.
std::vector<std::string> EveryByte() {
  std::vector<std::string> bytes;
  for (int byte = 0; byte < 256; ++byte) bytes.emplace_back(1, static_cast<char>(byte));
  return bytes;
}

// The page in large blocks goes 64 bytes at a time through bit masks; fed
// in pieces of 64 bytes, too few for a block and the bytes after it that a
// block looks at, it goes byte by byte. Both must keep the same characters
// in the same slots.
constexpr size_t kBytewisePieces = 64;

TEST_P(MixedPage, LoadsAlikeInLargeBlocksAndByteByByte) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    const std::string page = MakeMixedPage(GetParam(), seed);
    const LoadedSlots byte_by_byte = LoadInBlocks(page, kBytewisePieces);
    ASSERT_EQ(byte_by_byte.error, GetParam().error);
    EXPECT_EQ(LoadInBlocks(page, 1 << 16), byte_by_byte) << "seed " << seed;
    EXPECT_EQ(LoadInBlocks(page, 1000), byte_by_byte) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    LoadSource, MixedPage,
    testing::Values(
        MixedPageCase{
            "LeadsAndTrails", {"\x82", "\x9f", "\xe0", "\xfc", "\x40", "\x80", "\xa0", "a", "\r\n"}, 70000},
        MixedPageCase{"LeadsBeforeAsciiAndBreaks", {"\x82", "\x9f", "<", "0", "a", " ", "\r", "\n"}, 70000},
        MixedPageCase{
            "RemovedBytesBetweenPairs",
            {"\x82\xa0", "\x81\x40", "\x7f", "\x80", "\xa0", "\xfd", std::string(1, '\0'), "\t", "\n"},
            70000},
        // Whole characters, some with a stray lead byte between them, which
        // shifts every pair after it by one byte.
        MixedPageCase{
            "DoubleByteTextWithStrayLeads",
            {"\x82\xa0", "\x82\xa2", "\x88\x9f", "\x88\xe0", "\x8b\x40", "\x8b\x7e", "<P>", "\x82", "\r\n"},
            70000},
        // Over 2000 line ends: slot 2000 takes the rest, line ends removed.
        MixedPageCase{"ManyShortLines", {"ab", "\x82\xa0", "\x82", "\n", "\r\n"}, 20000},
        // A slot of 32767 characters or more: the same overflow either way.
        MixedPageCase{"OneLongSlot", {"\x82\xa0", "a", "\x82"}, 70000, kOverflow},
        MixedPageCase{"EveryByteValue", EveryByte(), 70000},
        // Tiny pages never reach a whole block.
        MixedPageCase{"ShorterThanABlock", {"\x82\xa0", " ", "a", "\n"}, 70}),
    test::CaseName());

struct UnreadableCase {
  const char* name;
  const char* path;  // in the test's folder
  int error;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadablePage : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadablePage, FailsWithItsErrorNumber) {
  const UnreadableCase& c = GetParam();
  TempDir dir;
  ConversionState state;
  test::RecordingProgress progress;
  try {
    LoadSourceFile(state, (dir.path() / c.path).string(), progress);
    ADD_FAILURE() << "loaded";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(LoadSource, UnreadablePage,
                         testing::Values(UnreadableCase{"MissingFile", "missing.htm", kFileNotFound},
                                         UnreadableCase{"MissingFolder", "nofolder/page.htm", kFileNotFound},
                                         // A folder reads as an error.
                                         UnreadableCase{"AFolder", ".", kPathFileAccessError}),
                         test::CaseName());

}  // namespace
}  // namespace sorvelin
