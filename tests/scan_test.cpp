// The fast searches held against their plain forms: the filter, the bracket
// search and the tag classer, on bytes drawn to reach every path of each.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan.h"

namespace sorvelin::scan {
namespace {

// Bytes of every role the filter tells apart, weighted towards the pairs and
// runs that its word and block paths take.
std::string RandomBytes(std::mt19937& random, std::size_t size) {
  static constexpr unsigned char kPicks[] = {'a', 'Z', '<', '>', ' ', ' ', '\r', '\n', '\t', 0,    0x7F,
                                             0x80, 0xA0, 0xB1, 0xDF, 0xE0, 0xFD, 0x81, 0x82, 0x9F, 0xFC, 0x40};
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    const unsigned pick = random() % 4;
    if (pick == 0) {
      byte = static_cast<char>(random() % 256);
    } else if (pick == 1) {
      byte = static_cast<char>(kPicks[random() % std::size(kPicks)]);
    } else {
      byte = static_cast<char>('A' + random() % 26);  // long ASCII runs for the word path
    }
  }
  return bytes;
}

// Records where each line ends; takes line breaks until `most_lines` lines
// have ended, and stops the read at line `stop_at` when it is reached.
struct LineRecord {
  const char* begin = nullptr;
  std::size_t most_lines = 0;
  std::size_t stop_at = 0;
  std::vector<std::size_t> ends;
  bool TakesBreaks() const { return ends.size() < most_lines; }
  bool End(const char* at) {
    ends.push_back(static_cast<std::size_t>(at - begin));
    return ends.size() != stop_at;
  }
};

struct Filtered {
  std::string kept;
  std::vector<std::size_t> ends;
  bool stopped = false;
};

// The page in reads of the given sizes, as loading feeds it.
template <bool kPlain>
Filtered Filter(const std::string& page, const std::vector<std::size_t>& reads, std::size_t most_lines,
                std::size_t stop_at) {
  std::string out(2 * page.size() + kCopySlack + kBlock, '\0');
  LineRecord lines{out.data(), most_lines, stop_at, {}};
  char* at = out.data();
  int pending_lead = -1;
  std::size_t from = 0;
  for (const std::size_t read : reads) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(page.data() + from);
    at = kPlain ? FilterBytesPlain(bytes, read, at, pending_lead, lines)
                : FilterBytes(bytes, read, at, pending_lead, lines);
    from += read;
    if (at == nullptr) return {"", lines.ends, true};
  }
  return {std::string(out.data(), at), lines.ends, false};
}

TEST(Filter, KeepsAndEndsLinesAsThePlainFilterInAnyReads) {
  std::mt19937 random(27);
  for (int round = 0; round < 3000; ++round) {
    const std::string page = RandomBytes(random, random() % 600);
    std::vector<std::size_t> reads;
    for (std::size_t left = page.size(); left > 0;) {
      // Reads of one byte split a pair; reads of 200 or more reach the block path.
      const std::size_t read = std::min<std::size_t>(left, random() % 3 == 0 ? 1 + random() % 3 : 1 + random() % 300);
      reads.push_back(read);
      left -= read;
    }
    const std::size_t most_lines = random() % 2 == 0 ? 1000 : random() % 6;
    const std::size_t stop_at = random() % 4 == 0 ? 1 + random() % 5 : 0;
    const Filtered fast = Filter<false>(page, reads, most_lines, stop_at);
    const Filtered plain = Filter<true>(page, reads, most_lines, stop_at);
    ASSERT_EQ(fast.kept, plain.kept) << "round " << round;
    ASSERT_EQ(fast.ends, plain.ends) << "round " << round;
    ASSERT_EQ(fast.stopped, plain.stopped) << "round " << round;
  }
}

TEST(Filter, ClassifiesBlocksAsThePlainClassifier) {
  std::mt19937 random(932);
  for (int round = 0; round < 2000; ++round) {
    const std::string block = RandomBytes(random, kBlock);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    const BlockKinds fast = ClassifyBlock(bytes);
    const BlockKinds plain = ClassifyBlockPlain(bytes);
    ASSERT_EQ(fast.lead, plain.lead) << round;
    ASSERT_EQ(fast.trail, plain.trail) << round;
    ASSERT_EQ(fast.kept, plain.kept) << round;
    ASSERT_EQ(fast.breaks, plain.breaks) << round;
  }
}

TEST(BracketSearch, FindsTheFirstBracketsAsThePlainSearch) {
  std::mt19937 random(16);
  for (int round = 0; round < 5000; ++round) {
    // Brackets are rare in some chunks and close in others, so each search
    // path ends on a bracket and runs off the chunk's end.
    std::string chunk = RandomBytes(random, random() % 400);
    if (random() % 2 == 0) {
      for (char& byte : chunk) {
        if (byte == '<' || byte == '>') byte = 'x';
      }
      if (!chunk.empty() && random() % 2 == 0) chunk[random() % chunk.size()] = random() % 2 ? '<' : '>';
    }
    const std::size_t start = chunk.empty() ? 0 : random() % (chunk.size() + 1);
    std::size_t open = CodeText::npos, close = CodeText::npos;
    std::size_t plain_open = CodeText::npos, plain_close = CodeText::npos;
    FindAngleBrackets(chunk, start, open, close);
    FindAngleBracketsPlain(chunk, start, plain_open, plain_close);
    ASSERT_EQ(open, plain_open) << round;
    ASSERT_EQ(close, plain_close) << round;
    ASSERT_EQ(FindBracket(chunk, start), FindBracketPlain(chunk, start)) << round;
    ASSERT_EQ(FindByte(chunk, '>', start), FindBytePlain(chunk, '>', start)) << round;
  }
}

TEST(TagClasser, ClassesTagsAsThePlainClasser) {
  // Each prefix, its case changed, spaced, cut short and run on, and the
  // bytes a trail byte or a lead byte may take around it.
  std::vector<std::string> tags = {"", " ", "   ", "/", "!-", "!--x", "/HTMLX", "BR/", "P ALIGN=x", "T", "/T"};
  for (const TagPrefix& prefix : kTagPrefixes) {
    const std::string name(prefix.prefix);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    for (const std::string& form : {name, lower}) {
      tags.push_back(form);
      tags.push_back("  " + form + "  ");
      tags.push_back(form + "X");
      tags.push_back(form.substr(0, form.size() - 1));
      tags.push_back("\x81" + form);
      tags.push_back(form + "\x81\x40");
      tags.push_back(" \x82" + form.substr(1));
    }
  }
  std::mt19937 random(512);
  for (int round = 0; round < 3000; ++round) tags.push_back(RandomBytes(random, random() % 12));
  for (const std::string& tag : tags) {
    const TagClass plain = ClassOfTagPlain(tag);
    EXPECT_EQ(ClassOfTagBytes(tag), plain) << "'" << tag << "'";
    // A view of a page, its end both right after the tag and farther on.
    const std::string page = "<" + tag + ">" + "ABCDEFGHIJ";
    const std::string_view in_page = std::string_view(page).substr(1, tag.size());
    EXPECT_EQ(ClassOfTagInPage(in_page, page), plain) << "'" << tag << "'";
    EXPECT_EQ(ClassOfTagInPage(in_page, std::string_view(page).substr(0, tag.size() + 2)), plain) << "'" << tag << "'";
  }
}

}  // namespace
}  // namespace sorvelin::scan
