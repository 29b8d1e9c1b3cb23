#include "soup.h"

#include <array>
#include <string_view>

namespace sorvelin::modern::test {

namespace {

// splitmix64: the standard library's distributions differ between
// implementations, so the pages draw from their own numbers.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& from) { return from[Below(N)]; }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 16> kWords = {
    "会社概要", "お知らせ", "日本語の文章です。", "カタカナ", "ひらがな", "漢字", "リンク集", "更新履歴",
    "Sorvelin", "text", "page 2", "A&amp;B", "&lt;tag&gt;", "&#12354;&#x3044;", "tab\there", "1999年"};
constexpr std::array<std::string_view, 6> kInline = {"b", "i", "font", "a", "span", "em"};
// No DIALOG nor MAIN: this gumbo predates their rules (it ends a MAIN with
// an inline element opened before it), so it is no reference for them.
constexpr std::array<std::string_view, 19> kSections = {
    "address", "article", "aside",   "center", "details", "hgroup", "fieldset", "figure", "footer", "form",
    "header",  "nav",     "section", "menu",   "dir",    "listing", "xmp",      "legend", "summary"};
constexpr std::array<std::string_view, 8> kStray = {"</div>", "</span>", "</li>", "</td>",
                                                    "</tr>",  "</b>",    "</dd>", "</table>"};

class Soup {
 public:
  Soup(std::uint64_t seed, std::size_t size) : draw_(seed), size_(size) {}

  std::string Page() {
    if (draw_.Chance(70)) out_ += "<html><head><title>題名</title></head><body>\n";
    while (out_.size() < size_) Block(0);
    // PLAINTEXT has no end: the rest of the page is its text.
    if (draw_.Chance(5)) out_ += "<plaintext><p>最後</p>&amp;";
    if (draw_.Chance(50)) out_ += "</body></html>\n";
    return std::move(out_);
  }

 private:
  void Text() {
    const unsigned n = 1 + draw_.Below(3);
    for (unsigned i = 0; i < n; ++i) {
      out_ += draw_.Pick(kWords);
      if (draw_.Chance(40)) out_ += draw_.Chance(80) ? " " : "\n  ";
    }
  }

  // Text with inline tags, some of them misnested or left open.
  void Inline(int depth) {
    Text();
    if (depth > 3 || !draw_.Chance(50)) return;
    const std::string_view a = draw_.Pick(kInline);
    const std::string_view b = draw_.Pick(kInline);
    out_ += "<" + std::string(a) + ">";
    Text();
    switch (draw_.Below(4)) {
      case 0:  // well nested
        out_ += "</" + std::string(a) + ">";
        break;
      case 1:  // <a><b></a></b>
        out_ += "<" + std::string(b) + ">";
        Text();
        out_ += "</" + std::string(a) + ">";
        Text();
        out_ += "</" + std::string(b) + ">";
        break;
      case 2:  // left open
        break;
      default:
        Inline(depth + 1);
        out_ += "</" + std::string(a) + ">";
    }
    Text();
  }

  void Block(int depth) {
    const unsigned kinds = depth > 6 ? 6 : 17;
    switch (draw_.Below(kinds)) {
      case 0:  // a paragraph, closed or not
        out_ += "<p>";
        Inline(0);
        if (draw_.Chance(40)) out_ += "</p>";
        break;
      case 1:
        Inline(0);
        out_ += "<br>";
        break;
      case 2:  // a comment holding markup and '>'
        out_ += draw_.Chance(50) ? "<!-- a > b <p>隠れた文</p> -->" : "<!--<b>x</b>-- >y-->";
        break;
      case 3:  // a stray end tag
        out_ += draw_.Pick(kStray);
        Inline(0);
        break;
      case 4:
        out_ += "<h" + std::to_string(1 + draw_.Below(6)) + ">";
        Inline(0);
        if (draw_.Chance(60)) out_ += "</h" + std::to_string(1 + draw_.Below(6)) + ">";
        break;
      case 5:
        out_ += "<img src=\"a.gif\" alt=\"画像\">";
        Inline(0);
        break;
      case 6: {  // a list, items unclosed, maybe nested
        const bool ordered = draw_.Chance(40);
        out_ += ordered ? "<ol>" : "<ul>";
        const unsigned items = 1 + draw_.Below(4);
        for (unsigned i = 0; i < items; ++i) {
          out_ += "<li>";
          Inline(0);
          if (draw_.Chance(40)) Block(depth + 1);
          if (draw_.Chance(30)) out_ += "</li>";
        }
        if (draw_.Chance(80)) out_ += ordered ? "</ol>" : "</ul>";
        break;
      }
      case 7: {  // a table, its rows and cells often left to be implied
        out_ += "<table>";
        if (draw_.Chance(15)) Text();  // text outside any cell, which both move before the table
        const unsigned rows = 1 + draw_.Below(3);
        for (unsigned r = 0; r < rows; ++r) {
          if (r > 0 || draw_.Chance(60)) out_ += "<tr>";
          const unsigned cells = 1 + draw_.Below(3);
          for (unsigned c = 0; c < cells; ++c) {
            out_ += draw_.Chance(20) ? "<th>" : "<td>";
            Inline(0);
            if (draw_.Chance(30)) Block(depth + 1);
            if (draw_.Chance(30)) out_ += "</td>";
          }
        }
        if (draw_.Chance(85)) out_ += "</table>";
        break;
      }
      case 8:
        out_ += "<div>";
        Block(depth + 1);
        if (draw_.Chance(70)) out_ += "</div>";
        break;
      case 9:
        out_ += "<dl><dt>";
        Inline(0);
        out_ += "<dd>";
        Inline(0);
        if (draw_.Chance(50)) out_ += "<dt>用語<dd>説明";
        out_ += "</dl>";
        break;
      case 10:
        out_ += "<blockquote>";
        Block(depth + 1);
        out_ += "</blockquote>";
        break;
      case 11:
        out_ += "<pre>\n  整形済み  text\n\tタブ</pre>";
        break;
      case 12:
        out_ += "<hr>";
        break;
      case 13:
        out_ += "<center>";
        Inline(0);
        out_ += "</center>";
        break;
      case 15:  // what a reader never sees, holding markup, and form controls
        if (draw_.Chance(40)) {
          out_ += draw_.Chance(50) ? "<select><option>一<option selected>二</select>"
                                   : "<textarea>文<p>字</textarea><input value=\"値\">";
          break;
        }
        out_ += draw_.Chance(50) ? "<script>if (a<b) document.write(\"<p>隠れた</p>\");</script>"
                                 : "<style>p { color: red } /* <b> */</style>";
        Inline(0);
        break;
      case 16: {  // the other elements the tree models, some left open; XMP holds markup as text
        const std::string name(draw_.Pick(kSections));
        out_ += "<" + name + ">";
        if (name == "xmp") out_ += "<b>字</b>&amp;";
        Block(depth + 1);
        if (draw_.Chance(60)) out_ += "</" + name + ">";
        break;
      }
      default:  // a block opened inside an inline element: <b><p>x</b>y
        out_ += "<b>";
        Text();
        out_ += "<p>";
        Text();
        out_ += "</b>";
        Text();
        break;
    }
    out_ += draw_.Chance(30) ? "\n" : "";
  }

  Draw draw_;
  std::size_t size_;
  std::string out_;
};

}  // namespace

std::string TagSoup(std::uint64_t seed, std::size_t size) { return Soup(seed, size).Page(); }

}  // namespace sorvelin::modern::test
