// Generated tag soup of blocks and tables laid out at several widths: every
// character of its text comes out once, and no line is wider than the width
// unless it is preformatted.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "layout_cases.h"
#include "modern/measure.h"

namespace sorvelin::modern::test {
namespace {

// Random pages of the blocks the layout knows, left open and closed at
// random as tag soup is; the text is hiragana and short ASCII words, which
// the layout's own marks (bullets, numbers, rules, brackets) never use. No
// small kana: a run of them may not be broken and may overflow its line.
class SoupWriter {
 public:
  // With `unwrapped`, the soup also has preformatted text, whose lines are
  // never wrapped.
  SoupWriter(unsigned seed, bool unwrapped) : random_(seed), unwrapped_(unwrapped) {}

  std::string Page(int pieces) {
    std::string page;
    for (int i = 0; i < pieces; ++i) page += Piece();
    return page;
  }

  static int Hiragana(const std::string& text) {
    int count = 0;
    for (std::size_t at = 0; at < text.size();) {
      const char32_t c = NextCodePoint(text, at);
      if (c >= U'ぁ' && c <= U'ゖ') ++count;
    }
    return count;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Text() {
    std::string text;
    const int length = 1 + Pick(30);
    for (int i = 0; i < length; ++i) {
      if (Pick(6) == 0) {
        text += Pick(2) ? " word " : " ab ";
      } else {
        static const std::string kKana = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん";
        text += kKana.substr(3 * Pick(static_cast<int>(kKana.size() / 3)), 3);
      }
    }
    return text;
  }

  std::string Piece() {
    static const char* const kTags[] = {
        "<p>",  "</p>",   "<div>", "</div>", "<br>",  "<ul>", "</ul>", "<ol>",  "</ol>",  "<li>",
        "<dl>", "<dt>",   "<dd>",  "</dl>",  "<h2>",  "</h2>", "<hr>", "<blockquote>", "</blockquote>",
        "<table>", "</table>", "<tr>", "<td>", "<td colspan=2>", "<td rowspan=3>", "<th>", "<caption>",
        "<td rowspan=0>", "<td colspan=3 rowspan=2>", "</td>", "</tr>", "<img alt=\"画像\">", "<center>",
    };
    static const char* const kUnwrapped[] = {"<pre>", "</pre>", "\n", "\t", "<xmp>", "</xmp>"};
    if (Pick(3) == 0) return Text();
    if (unwrapped_ && Pick(4) == 0) return kUnwrapped[Pick(static_cast<int>(std::size(kUnwrapped)))];
    return kTags[Pick(static_cast<int>(std::size(kTags)))];
  }

  std::mt19937 random_;
  bool unwrapped_;
};

TEST(TagSoup, KeepsEveryCharacterWithinTheWidth) {
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    SoupWriter writer(seed, false);
    const std::string page = writer.Page(60);
    for (const int width : {12, 20, 40, 80}) {
      const std::string text = LaidOut(page, width);
      EXPECT_EQ(SoupWriter::Hiragana(text), SoupWriter::Hiragana(page)) << "seed " << seed << " width " << width;
      for (const std::string& line : LinesOf(text)) {
        ASSERT_LE(TextColumns(line), width) << "seed " << seed << ": " << line << "\n" << page;
      }
    }
  }
}

TEST(TagSoup, WithPreformattedTextKeepsEveryCharacter) {
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    SoupWriter writer(seed, true);
    const std::string page = writer.Page(60);
    for (const int width : {20, 80, 0}) {
      EXPECT_EQ(SoupWriter::Hiragana(LaidOut(page, width)), SoupWriter::Hiragana(page))
          << "seed " << seed << " width " << width << "\n" << page;
    }
  }
}

}  // namespace
}  // namespace sorvelin::modern::test
