// The output lines' buffer: appends copied in place or grown into, and the
// rarer changes of earlier lines.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine.h"

namespace sorvelin {
namespace {

// Bytes that differ from their neighbours, so a copy from the wrong offset shows.
std::string Piece(std::size_t length, std::size_t seed) {
  std::string piece;
  for (std::size_t i = 0; i < length; ++i) piece += static_cast<char>('!' + (seed * 7 + i * 13) % 90);
  return piece;
}

TEST(GrowingBytes, AppendsOfEveryLengthMatchAString) {
  // Every length the in-place copy tells apart, appended from every fill of
  // a small reservation, so that some fit the room and some grow it.
  for (const std::size_t reserved : {0u, 1u, 40u, 100u}) {
    GrowingBytes bytes;
    bytes.Reserve(reserved);
    std::string expected;
    for (std::size_t round = 0; round < 3; ++round) {
      for (std::size_t length = 0; length <= 70; ++length) {
        const std::string piece = Piece(length, round + length);
        bytes.Append(piece);
        expected += piece;
        ASSERT_EQ(bytes.View(), expected) << "reserved " << reserved << ", length " << length;
      }
    }
  }
}

TEST(GrowingBytes, AppendsAViewOfItselfWhileGrowing) {
  GrowingBytes bytes;
  bytes.Append("abcdefgh");
  std::string expected = "abcdefgh";
  // Each append doubles the bytes, so most of them move the buffer.
  for (int i = 0; i < 20; ++i) {
    bytes.Append(bytes.View());
    expected += expected;
  }
  EXPECT_EQ(bytes.View(), expected);
}

TEST(GrowingBytes, FillTruncateEditAndTake) {
  GrowingBytes bytes;
  bytes.Append("head");
  bytes.AppendFill(3, ' ');
  bytes.AppendFill(70000, '-');  // past a step of the room
  EXPECT_EQ(bytes.View(), "head   " + std::string(70000, '-'));
  bytes.Truncate(5);
  bytes.Truncate(9);  // never longer
  EXPECT_EQ(bytes.View(), "head ");
  bytes.Edit([](std::string& text) { text.replace(0, 4, "HEAD!"); });
  bytes.Append("tail");
  EXPECT_EQ(bytes.View(), "HEAD! tail");
  EXPECT_EQ(bytes.Take(), "HEAD! tail");
  EXPECT_EQ(bytes.Size(), 0u);
  bytes.Append("again");
  EXPECT_EQ(bytes.View(), "again");
  // Moved from, as when the wrapped lines are swapped in, it is empty and
  // takes appends again.
  GrowingBytes moved = std::move(bytes);
  EXPECT_EQ(moved.View(), "again");
  EXPECT_EQ(bytes.Size(), 0u);
  bytes.Append("more");
  EXPECT_EQ(bytes.View(), "more");
}

TEST(OutputText, WritesEarlierLinesAndKeepsTheLaterOnes) {
  OutputText lines;
  lines.Append(0, "zero");
  lines.Append(2, "two");  // opens line 1 empty
  lines.Append(0, "+");
  lines.Assign(1, "one");
  lines.Assign(2, "2");
  EXPECT_EQ(lines.Bytes().View(), "zero+\r\none\r\n2");
  EXPECT_EQ(lines.Line(1), "one");
  EXPECT_EQ(lines.Line(3), "");
  EXPECT_EQ(lines.Bytes().View(), "zero+\r\none\r\n2\r\n");
  lines.AppendRepeated(1, 3, "ab");
  EXPECT_EQ(lines.Line(1), "oneababab");
  EXPECT_EQ(lines.Line(2), "2");
}

}  // namespace
}  // namespace sorvelin
