// Loading: slots, the character filter, compaction and the chunks.
#include <gtest/gtest.h>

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
  int error = 0;                    // the run's error number, 0 when loading succeeded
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
  for (int slot = 0; slot <= 20; ++slot) loaded.chunks.push_back(EncodeCp932(state.SourceLines[slot]));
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

TEST(LoadSource, FiltersAndJoinsShortPagesIntoChunkZero) {
  const struct {
    const char* name;
    std::string bytes;
    std::string chunk0;
  } cases[] = {
      {"CR LF breaks and a space", "<P>ab c\r\nd\r\n", "<P>abcd"},
      {"LF only, no final break", "x\ny\nz", "xyz"},
      {"empty file", "", ""},
      {"only spaces and tabs", " \t \r\n\t\t\r\n", ""},
      {"words run together", "Hello world\r\nagain", "Helloworldagain"},
      {"katakana and full-width space stay", "\xb1\x81\x40\xdf", "\xb1\x81\x40\xdf"},
      {"DEL, 160 and 224 to 255 go", "a\x7f" "b\xa0" "c\xfd\xfe\xff" "d", "abcd"},
      {"control characters go", std::string("a\0b\x1b" "c\x1f", 6), "abc"},
      {"stray lead byte goes", "a\x81 b", "ab"},
      {"lead byte at the end goes", "ab\x82", "ab"},
      {"unassigned pairs stay whole", "\x85\x40\xf0\x40", "\x85\x40\xf0\x40"},
      {"lead byte before CR is its own character", "a\x82\r\nb", "ab"},
  };
  for (const auto& c : cases) {
    const Loaded loaded = Load(c.bytes);
    ASSERT_EQ(loaded.error, 0) << c.name;
    EXPECT_EQ(loaded.chunks[0], c.chunk0) << c.name;
    EXPECT_EQ(loaded.chunks[1], "") << c.name;
    EXPECT_EQ(loaded.last_line, 0) << c.name;
  }
}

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

TEST(LoadSource, LastChunkIndexFollowsTheLineCount) {
  const struct {
    int lines;
    int last_line;
  } cases[] = {{1, 0}, {100, 0}, {101, 1}, {200, 1}, {201, 2}, {2000, 19}};
  for (const auto& c : cases) {
    EXPECT_EQ(Load(Lines(c.lines, "x", "\n")).last_line, c.last_line) << c.lines;
  }
}

TEST(LoadSource, SlotOf32767KeptCharactersOverflows) {
  const struct {
    const char* name;
    std::string bytes;
    int error;
  } cases[] = {
      {"32766 visible characters", std::string(32766, 'a'), 0},
      {"32767 visible characters", std::string(32767, 'a'), kOverflow},
      {"32767 double-byte characters", [] {
         std::string s;
         for (int i = 0; i < 32767; ++i) s += "\x82\xa0";
         return s;
       }(), kOverflow},
      {"spaces do not count", std::string(32766, 'a') + std::string(100, ' '), 0},
      {"1600 lines of 60 fill slot 2000", Lines(1600, std::string(56, 'y'), "\r\n"), kOverflow},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(c.bytes).error, c.error) << c.name;
}

TEST(LoadSource, UnreadablePagesFail) {
  TempDir dir;
  ConversionState state;
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {(dir.path() / "missing.htm").string(), kFileNotFound},
      {(dir.path() / "nofolder" / "page.htm").string(), kFileNotFound},
      {dir.path().string(), kPathFileAccessError},  // a folder reads as an error
  };
  for (const auto& c : cases) {
    try {
      test::RecordingProgress progress;
      LoadSourceFile(state, c.path, progress);
      ADD_FAILURE() << c.path << " loaded";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, c.error) << c.path;
    }
  }
}

}  // namespace
}  // namespace sorvelin
