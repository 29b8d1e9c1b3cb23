// The engine's token reader, which keeps a position into its chunk, against
// a plain reader that stores the unread rest back into the slot on every
// read: on hand-picked and on random chunk layouts both must give the same
// tokens, classes, cursors, progress and end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cases.h"
#include "codepage.h"
#include "convert.h"
#include "reader_check.h"

namespace sorvelin {
namespace {

using plain::CompareReaders;
using plain::PlainReader;
using plain::ReaderLayout;

CharacterCodes Codes(const std::string& bytes) { return DecodeCp932(bytes); }

ReaderLayout Layout(const std::vector<std::string>& chunks) {
  ReaderLayout layout;
  for (const auto& chunk : chunks) layout.chunks.push_back(Codes(chunk));
  layout.last_line = static_cast<int>(chunks.size()) - 1;
  return layout;
}

// The plain reader is only worth comparing against if it reads these right:
// a stray ">" is text, a "<" inside a tag belongs to it, a tag split over
// chunks is joined, an empty tag is a tag, and an empty last chunk is a
// text token of its own.
TEST(PlainReader, ReadsBracketsExtensionsAndEmptyPieces) {
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> tokens;  // "text:..." or "tag:..." with the classified tag text
  } cases[] = {
      {"a stray > is text", {"a>b<B>c"}, {"text:a>b", "tag:B", "text:c"}},
      {"a < inside a tag", {"<A<B>x"}, {"tag:A<B", "text:x"}},
      {"one extension", {"x<A", "B>y", "z"}, {"text:x", "tag:AB", "text:y", "text:z"}},
      {"empty tag", {"<>"}, {"tag:"}},
      {"empty slot at the last chunk", {"x", ""}, {"text:x", "text:"}},
  };
  for (const auto& c : cases) {
    PlainReader reader;
    for (size_t i = 0; i < c.chunks.size(); ++i) reader.slots[i] = Codes(c.chunks[i]);
    reader.LastLine = static_cast<int>(c.chunks.size()) - 1;
    NullProgress progress;
    std::vector<std::string> tokens;
    for (;;) {
      reader.ReadToken(progress);
      reader.ClassifyTag();
      if (reader.Kind == KindEnd) break;
      tokens.push_back(reader.Kind == KindText ? "text:" + EncodeCp932(reader.TokenText)
                                               : "tag:" + EncodeCp932(reader.TagText));
    }
    EXPECT_EQ(tokens, c.tokens) << c.name;
    EXPECT_EQ(reader.LineIndex, reader.LastLine + 1) << c.name;
  }
}

struct LayoutCase {
  const char* name;
  ReaderLayout layout;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ChunkLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ChunkLayout, ReadsAsThePlainReader) { EXPECT_EQ(CompareReaders(GetParam().layout), ""); }

const std::string kA32766(32766, 'a');

INSTANTIATE_TEST_SUITE_P(
    ReferenceReader, ChunkLayout,
    testing::Values(
        LayoutCase{"TagsTextAndClasses", Layout({"a>b<B>c<A<B>x<>d<br><Pre>e<  li  ></HTML><!--x-->"})},
        LayoutCase{"OneExtension", Layout({"x<A", "B>y", "z"})},
        LayoutCase{"ThreeExtensionsOfOneChunk", Layout({"x<A", "1", "2", "B>y<C", "3", "D>z<E", "F>w", "v"})},
        LayoutCase{"ATagOverThreeChunks", Layout({"<A", "b", "c", "D>e", "f"})},
        LayoutCase{"NeverClosed", Layout({"text<A", "more"})},
        LayoutCase{"NeverClosedInTheLastChunk", Layout({"a", "b<"})},
        LayoutCase{"EmptyChunksInside", Layout({"a", "", "c", ""})}, LayoutCase{"EmptyPage", Layout({""})},
        LayoutCase{"TwentyOneChunksTheLastOneEmpty",
                   [] {
                     ReaderLayout layout = Layout(std::vector<std::string>(20, "x<P>"));
                     layout.chunks.emplace_back();
                     layout.last_line = 20;
                     return layout;
                   }()},
        LayoutCase{"FirstCloseAt32767", Layout({kA32766 + ">"})},
        LayoutCase{"FirstCloseAt32768", Layout({kA32766 + "a>"})},
        LayoutCase{"FirstOpenAt32768", Layout({kA32766 + "a<x>"})},
        LayoutCase{"FirstCloseBeyond32767OnlyAfterAnExtension",
                   Layout({"<A", std::string(40000, 'b') + ">"})},
        LayoutCase{"CloseAt32767CountedFromTheUnreadRest", Layout({"x<B>" + kA32766 + ">"})},
        LayoutCase{"Characters40000InShortTokens",
                   [] {
                     std::string chunk;
                     while (chunk.size() < 40000) chunk += std::string(97, 'x') + "<B>";
                     return Layout({chunk});
                   }()},
        LayoutCase{"DoubleByteText", Layout({"\x93\xfa\x96\x7b<\x82\x61\x82\x71>\x8c\xea\xb1<\x81>"})}),
    test::CaseName());

TEST(ReferenceReader, AgreesOnCancelProgressAndUnclassifiedReads) {
  const struct {
    const char* name;
    long long cancel_at;
    int out_line;
    int step;
    std::uint8_t unclassified;
  } cases[] = {
      {"cancel at the first read", 1, 0, 0, 0},      {"cancel inside an extension's chunk", 3, 0, 0, 0},
      {"cancel past the end", 40, 0, 0, 0},          {"progress line numbers change", -1, 12, 700, 0},
      {"some reads not classified", -1, 0, 0, 0xA5},
  };
  for (const auto& c : cases) {
    ReaderLayout layout = Layout({"<TITLE>t</TITLE><A", "B>c<CAPTION>x", "</CAPTION>y"});
    layout.cancel_at = c.cancel_at;
    layout.out_line = c.out_line;
    layout.out_line_step = c.step;
    layout.unclassified = c.unclassified;
    EXPECT_EQ(CompareReaders(layout), "") << c.name;
  }
}

// Chunks made of pieces that the reader treats differently: the angle
// brackets, tag names, spaces, double-byte characters and, now and then, a
// long run that brings a bracket near the 32767 limit.
ReaderLayout RandomLayout(std::mt19937& random) {
  static const char* const kPieces[] = {"<", ">",   "<",     ">",     "a", "B",        "br",   "TD",   "/",
                                        " ", "!--", "TABLE", "/HTML", "p", "\x82\xa0", "\xb1", "<LI>", "x<"};
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  ReaderLayout layout;
  const int chunks = 1 + below(21);
  for (int i = 0; i < chunks; ++i) {
    std::string chunk;
    if (below(4) != 0) {
      const int pieces = below(12);
      for (int k = 0; k < pieces; ++k) chunk += kPieces[below(std::size(kPieces))];
    }
    if (below(150) == 0)
      chunk.insert(static_cast<size_t>(below(static_cast<int>(chunk.size()) + 1)),
                   std::string(32764 + below(6), 'y'));
    layout.chunks.push_back(Codes(chunk));
  }
  layout.last_line = below(3) == 0 ? below(21) : chunks - 1;
  if (below(10) == 0) layout.cancel_at = 1 + below(30);
  if (below(5) == 0) layout.unclassified = static_cast<std::uint8_t>(random());
  layout.out_line = below(3000);
  layout.out_line_step = below(3);
  return layout;
}

TEST(ReferenceReader, AgreesOnRandomChunkLayouts) {
  std::mt19937 random(20240607);
  for (int i = 0; i < 3000; ++i) {
    const ReaderLayout layout = RandomLayout(random);
    const std::string difference = CompareReaders(layout);
    if (!difference.empty()) {
      std::string chunks;
      for (const auto& chunk : layout.chunks) chunks += " [" + EncodeCp932(chunk).substr(0, 80) + "]";
      FAIL() << "layout " << i << ", last chunk " << layout.last_line << ":" << chunks << "\n" << difference;
    }
  }
}

}  // namespace
}  // namespace sorvelin
