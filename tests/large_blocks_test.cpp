// The converter's allocator: blocks of 1 MiB and more on their own aligned
// mappings, every other block from the C library, told apart at delete.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A string of `size` bytes that each tell their offset and the string's seed.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + seed) & 0xFF);
  return text;
}

bool HoldsPattern(const std::string& text, unsigned seed) { return text == Pattern(text.size(), seed); }

// A text that grows by appending, as the output does, passes the threshold
// and several sizes of huge page, and keeps every byte on each move.
TEST(LargeBlocks, GrowingTextKeepsItsBytes) {
  const std::string whole = Pattern(std::size_t{9} << 20, 7);
  std::string grown;
  for (std::size_t at = 0; at < whole.size(); at += 4093) grown.append(whole, at, 4093);
  EXPECT_EQ(grown, whole);
}

// More large blocks live at once than the table of large blocks holds: the
// rest come from the C library, and every one is freed by the right side.
TEST(LargeBlocks, MoreLiveBlocksThanTheTableHolds) {
  std::vector<std::unique_ptr<std::string>> blocks;
  for (unsigned i = 0; i < 300; ++i) {
    blocks.push_back(std::make_unique<std::string>(Pattern((std::size_t{1} << 20) + i, i)));
  }
  for (unsigned i = 0; i < blocks.size(); ++i) EXPECT_TRUE(HoldsPattern(*blocks[i], i)) << i;
  blocks.clear();
  // The table's entries are free again.
  std::string again = Pattern(std::size_t{3} << 20, 1);
  EXPECT_TRUE(HoldsPattern(again, 1));
}

// The batch converts on many threads: blocks of both kinds, made and freed
// side by side, never meet.
TEST(LargeBlocks, ThreadsAllocateSideBySide) {
  std::vector<std::thread> threads;
  std::vector<int> faults(8, 0);
  for (unsigned t = 0; t < faults.size(); ++t) {
    threads.emplace_back([t, &faults] {
      for (unsigned round = 0; round < 40; ++round) {
        const std::size_t size = (round % 3 == 0) ? (std::size_t{1} << 20) + round * 4096 : 1000 + round;
        std::string block = Pattern(size, t * 100 + round);
        std::string other = Pattern(size / 2 + 1, round);
        if (!HoldsPattern(block, t * 100 + round) || !HoldsPattern(other, round)) ++faults[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (unsigned t = 0; t < faults.size(); ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
