// Links in the modern form: each link's mark and the list of targets at the
// page's end, as pages (with the address the page has, if any) and the
// lines they give; and a WARC page's target URI through the batch.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archives.h"
#include "batch.h"
#include "layout_cases.h"
#include "page_run.h"

namespace sorvelin::modern::test {
namespace {

// Converts small pages with links switched on and compares the whole output, line by line, with
// what each case expects. A row of kLinkCases becomes one parameterised test: LinkLines sets up
// the run and splits its text, With builds the expected list of references, and LinkTest compares
// the two. Two tests stand apart: one switches links off, and one sends a WARC record through
// RunBatch and reads back the file it leaves, so that the page's address comes from the record and
// not from a setting.
struct LinkCase {
  const char* name;
  std::string page;
  // Empty for a page with no known address; a relative target is then listed as written unless the
  // page has a usable base.
  std::string page_url;
  int width;
  // The complete output, with the blank lines and heading of the reference list, so that stray
  // text fails the case too.
  std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> LinkLines(const std::string& page, const std::string& page_url, int width, bool links) {
  Settings settings;
  settings.modern = true;
  settings.links = links;
  settings.page_url = page_url;
  settings.width = width;
  // Nothing sets this flag, so cancelling cannot be the reason for an outcome other than
  // Completed.
  const std::atomic<bool> never{false};
  CancelFlagProgress progress(never);
  const EngineResult result = ConvertModernBytes(page, settings, progress);
  // EXPECT and not ASSERT, because ASSERT returns no value and so cannot stand in a function that
  // returns one.
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  return LinesOf(result.text);
}

// The lines of a text with one reference to `target` after `text`.
std::vector<std::string> With(std::vector<std::string> text, const std::vector<std::string>& targets) {
  // `text` is a copy, so the list is added to it without touching the caller's lines.
  text.insert(text.end(), {"", "References", ""});
  for (std::size_t k = 0; k < targets.size(); ++k) {
    // Numbers start at 1 and must agree with the marks: targets {"a", "b"} give "   1. a" and "
    // 2. b". A case therefore lists its targets in the order of their numbers.
    text.push_back("   " + std::to_string(k + 1) + ". " + targets[k]);
  }
  return text;
}

// Must stay above kLinkCases, which copies it while both are initialised in order of definition.
// Relative targets replace the last segment, so "b/c.html" gives /a/b/c.html, while "?p=2" keeps
// index.html.
const std::string kSite = "https://example.com/a/index.html";

// Targets are numbered after they are resolved: "a.html" and "./a.html" give one address and share
// 1, so "b.html" gets 2. In "../../../x.html" there are more steps up than folders in /a/, and the
// surplus ones stop at the root, which gives /x.html.
const LinkCase kLinkCases[] = {
    {"RelativeAgainstThePagesAddress", "<a href=\"b/c.html\">次へ</a>", kSite, 80,
     With({"次へ[1]"}, {"https://example.com/a/b/c.html"})},
    {"RelativeWithNoAddressAsWritten", "<a href=\"b/c.html\">次へ</a>", "", 80, With({"次へ[1]"}, {"b/c.html"})},
    {"Absolute", "<a href=\"http://example.org/x?q=1\">外</a>", kSite, 80,
     With({"外[1]"}, {"http://example.org/x?q=1"})},
    {"DotSegmentsAndTheRoot", "<a href=\"../../../x.html\">上</a><a href=\"/y/./z\">根</a>", kSite, 80,
     With({"上[1]根[2]"}, {"https://example.com/x.html", "https://example.com/y/z"})},
    {"QueryAndSchemeRelative", "<a href=\"?p=2\">次</a><a href=\"//cdn.example.net/f\">f</a>", kSite, 80,
     With({"次[1]f[2]"}, {"https://example.com/a/index.html?p=2", "https://cdn.example.net/f"})},
    {"ReferencesInTheHrefAreDecoded", "<a href=\" a.cgi?x=1&amp;y=2\n\">検索</a>", kSite, 80,
     With({"検索[1]"}, {"https://example.com/a/a.cgi?x=1&y=2"})},
    {"BaseHrefWinsOverThePagesAddress",
     "<head><base href=\"http://base.example/dir/sub/\"></head><a href=\"../up.html\">上</a>", kSite, 80,
     With({"上[1]"}, {"http://base.example/dir/up.html"})},
    {"RelativeBaseHrefAgainstThePagesAddress", "<base href=\"/sub/\"><a href=\"c.html\">c</a>", kSite, 80,
     With({"c[1]"}, {"https://example.com/sub/c.html"})},
    {"OnlyTheFirstBaseCounts", "<base href=\"http://one.example/\"><base href=\"http://two.example/\"><a href=\"x\">x</a>",
     "", 80, With({"x[1]"}, {"http://one.example/x"})},
    {"TheSameTargetTwiceIsOneNumber",
     "<p><a href=\"a.html\">甲</a>と<a href=\"./a.html\">乙</a>と<a href=\"b.html\">丙</a>", kSite, 80,
     With({"甲[1]と乙[1]と丙[2]"}, {"https://example.com/a/a.html", "https://example.com/a/b.html"})},
    // The space between two kanji goes as it does without marks.
    {"MailtoAndFragmentsAsWritten", "<a href=\"mailto:info@example.jp\">連絡</a> <a href=\"#top\">上へ</a>", kSite,
     80, With({"連絡[1]上へ[2]"}, {"mailto:info@example.jp", "#top"})},
    {"JavascriptIsNeitherMarkedNorListed",
     "<a href=\"JavaScript:open()\">開く</a> <a href=\"a.html\">a</a>", kSite, 80,
     With({"開く a[1]"}, {"https://example.com/a/a.html"})},
    {"AnAnchorWithoutHrefIsNoLink", "<a name=\"top\">見出し</a>", kSite, 80, {"見出し"}},
    {"AnImageLink", "<a href=\"/\"><img src=\"h.png\" alt=\"ホーム\"></a><a href=\"m.html\"><img src=\"m.png\"></a>",
     kSite, 80, With({"[ホーム][1][2]"}, {"https://example.com/", "https://example.com/a/m.html"})},
    {"ALinkAcrossALineBreak", "<a href=\"x.html\">一行目<br>二行目</a>", kSite, 80,
     With({"一行目", "二行目[1]"}, {"https://example.com/a/x.html"})},
    {"WhiteSpaceBeforeTheEndStandsAfterTheMark", "<a href=\"x.html\">word </a>next", "", 80,
     With({"word[1] next"}, {"x.html"})},
    // 18 columns of kana and a mark of 3 at a width of 20: the mark takes
    // the last character with it rather than begin a line.
    {"TheMarkIsHeldToItsText", "<p>あいうえお<a href=\"x.html\">かきくけ</a></p>", "", 20,
     With({"あいうえおかきく", "け[1]"}, {"x.html"})},
    {"InATableCell",
     "<table><tr><td><a href=\"a.html\">甲</a></td><td><a href=\"b.html\">乙</a></td></tr></table>", kSite, 80,
     With({"甲[1] 乙[2]"}, {"https://example.com/a/a.html", "https://example.com/a/b.html"})},
    {"ALinkInsideARubyMarksTheWholeRuby", "<ruby><a href=\"k.html\">漢字</a><rt>かんじ</rt></ruby>を", "", 80,
     With({"漢字（かんじ）[1]を"}, {"k.html"})},
    {"ARubyInsideALink", "<a href=\"k.html\"><ruby>漢字<rt>かんじ</rt></ruby></a>を", "", 80,
     With({"漢字（かんじ）[1]を"}, {"k.html"})},
    {"AnUnclosedLinkEndsAtTheNextOrThePagesEnd", "<p><a href=\"a\">一<a href=\"b\">二", "", 80,
     With({"一[1]二[2]"}, {"a", "b"})},
};

class LinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, MarksEachLinkAndListsItsTarget) {
  const LinkCase& c = GetParam();
  EXPECT_EQ(LinkLines(c.page, c.page_url, c.width, true), c.lines) << c.page;
}

// The case names become part of the test names, so each must be unique and hold just ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, LinkTest, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// The brackets round 乙 belong to the image's alternative text, not to a link mark, so they stay
// when links are off.
TEST(LinksOff, WriteNoMarkAndNoList) {
  EXPECT_EQ(LinkLines("<p><a href=\"a.html\">甲</a>と<a href=\"/\"><img alt=\"乙\"></a>", kSite, 80, false),
            std::vector<std::string>{"甲と[乙]"});
}

// RunBatch has to be given an observer; this one drops the reports, since the test judges by the
// completed count and the written file.
class Observer : public BatchObserver {
 public:
  void PageDone(const PageReport&) override {}
};

TEST(LinksInABatch, AWarcPagesLinksResolveAgainstItsTargetUri) {
  sorvelin::test::TempDir dir;
  const std::string crawl = sorvelin::test::WarcResponse(
      "http://example.com/diary/2003.html",
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n<p><a href=\"01.html\">一月</a>");
  const auto warc = dir.Write("crawl.warc", crawl);
  BatchOptions options;
  options.output_folder = (dir.path() / "out").string();
  options.settings.engine.modern = true;
  options.settings.engine.links = true;
  options.settings.input_encoding = InputEncoding::Utf8;
  options.settings.output_encoding = OutputEncoding::Utf8;
  // Encodings and line ends are fixed so that the file's bytes can be compared with the literals
  // below.
  options.settings.newline = Newline::Lf;
  Observer observer;
  const std::atomic<bool> cancel{false};
  EXPECT_EQ(RunBatch({warc.string()}, options, observer, cancel).completed, 1u);
  // The output path follows the URI, host first, with .txt in place of .html. If the file is
  // absent the stream reads as empty and the comparison fails.
  std::ifstream in(dir.path() / "out/example.com/diary/2003.txt", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(LinesOf(text), With({"一月[1]"}, {"http://example.com/diary/01.html"}));
}

}  // namespace
}  // namespace sorvelin::modern::test
