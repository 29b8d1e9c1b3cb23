// The tree's runs and blocks against gumbo's, an HTML5 parser's, on
// Debian's Japanese documentation and on generated tag soup. The two agree
// on the order of the text runs and on the block each belongs to, except for
// the differences listed in kKeptDifferences, each with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec.h"
#include "debian_pages.h"
#include "gumbo_runs.h"
#include "modern/tree.h"
#include "recode.h"
#include "soup.h"

namespace sorvelin::modern::test {
namespace {

struct KeptDifference {
  unsigned cause;
  // Whether every group of gumbo's in the differing stretch must carry the
  // cause, or one will do (a misplaced run joins the group beside it).
  bool everywhere;
  std::string_view name;
  std::string_view reason;
};

// Where gumbo places a run otherwise, by HTML's rules that the tree reads
// otherwise or by this gumbo's own age or fault (docs/modern_form.md lists
// the same).
constexpr std::array kKeptDifferences = {
    KeptDifference{kUnknownToGumbo, true, "inside a DIALOG",
                   "this gumbo predates DIALOG and reads it as an unknown inline element: it neither closes an open "
                   "P nor ends the blocks opened inside it at </dialog>; the tree reads it as HTML does now"},
    KeptDifference{kLeftBehindByForm, false, "the text at the end of a form",
                   "this gumbo's fault: it holds text back until the next node and, when </form> has ended the form "
                   "meanwhile, puts it after the form; the tree keeps it in the form, as HTML does"},
    KeptDifference{kNestedHeading, true, "a heading opened inside a heading, a reopened inline tag between them",
                   "gumbo reopens inside the first heading the inline tags that an earlier block's end closed "
                   "(<p><b><h4>a<h3>) and, one being the current node, nests the second heading in the first; the "
                   "tree does not reopen inline tags, so the first heading ends where the second starts"},
};

// The runs of one side, in order, joined into the stretches that one block holds.
struct Group {
  std::string name;
  int number = 0;
  std::string key;  // the text without white space, which the two sides may place differently
  int runs = 0;
  unsigned causes = 0;
  std::string text;
};

std::string Key(std::string_view text) {
  std::string key;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    if (text.substr(i, 2) == "\xc2\xa0") {  // a no-break space
      ++i;
      continue;
    }
    key += text[i];
  }
  return key;
}

template <typename Run>
std::vector<Group> Groups(const std::vector<Run>& runs, unsigned (*causes)(const Run&)) {
  std::vector<Group> groups;
  for (const Run& run : runs) {
    if (groups.empty() || groups.back().number != run.block_number)
      groups.push_back({run.block, run.block_number, "", 0, 0, ""});
    Group& group = groups.back();
    group.key += Key(run.text);
    group.runs += 1;
    group.causes |= causes(run);
    if (!group.text.empty()) group.text += ' ';
    group.text += run.text;
  }
  return groups;
}

unsigned NoCauses(const BlockRun&) { return 0; }
unsigned GumboCauses(const ReferenceRun& run) { return run.causes; }

struct Comparison {
  long runs = 0;       // the larger of the two sides' counts
  long agreeing = 0;   // the tree's runs in stretches that gumbo has alike, in the same block
  long kept = 0;       // the tree's runs in differences that kKeptDifferences explains
  bool identical = true;
  std::map<std::string_view, std::pair<long, long>> kept_by_name;  // places, runs
  std::vector<std::string> unexplained;
};

std::string Prefix(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes) + "...";
}

std::string Describe(const std::vector<Group>& groups, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < from + 3; ++i)
    out += " " + groups[i].name + "#" + std::to_string(groups[i].number) + " \"" + Prefix(groups[i].text, 60) + "\"";
  if (to > from + 3) out += " ...";
  return out.empty() ? " (nothing)" : out;
}

Comparison Compare(const std::vector<BlockRun>& tree_runs, const std::vector<ReferenceRun>& gumbo_runs) {
  const std::vector<Group> ours = Groups(tree_runs, NoCauses);
  const std::vector<Group> theirs = Groups(gumbo_runs, GumboCauses);
  Comparison result;
  result.runs = static_cast<long>(std::max(tree_runs.size(), gumbo_runs.size()));
  // Blocks are matched one to one as the stretches meet them: the same
  // partition of runs into blocks, whatever either side numbers them.
  std::map<int, int> ours_to_theirs, theirs_to_ours;
  std::vector<std::pair<unsigned, std::string>> moved;  // gumbo's text in kept differences, by cause
  auto same = [&](std::size_t i, std::size_t j) { return ours[i].key == theirs[j].key && ours[i].name == theirs[j].name; };
  auto bind = [&](std::size_t i, std::size_t j) {
    const auto a = ours_to_theirs.find(ours[i].number);
    const auto b = theirs_to_ours.find(theirs[j].number);
    if (a == ours_to_theirs.end() && b == theirs_to_ours.end()) {
      ours_to_theirs[ours[i].number] = theirs[j].number;
      theirs_to_ours[theirs[j].number] = ours[i].number;
      return true;
    }
    return a != ours_to_theirs.end() && b != theirs_to_ours.end() && a->second == theirs[j].number;
  };
  auto differ = [&](std::size_t i, std::size_t i_end, std::size_t j, std::size_t j_end) {
    result.identical = false;
    unsigned some = 0, every = j < j_end ? ~0u : 0u;
    for (std::size_t k = j; k < j_end; ++k) {
      some |= theirs[k].causes;
      every &= theirs[k].causes;
    }
    // Text only the tree lists: the causes of gumbo's stretches on either side.
    if (j == j_end) {
      if (j > 0) some |= theirs[j - 1].causes;
      if (j < theirs.size()) some |= theirs[j].causes;
      every = some;
    }
    long runs = 0;
    for (std::size_t k = i; k < i_end; ++k) runs += ours[k].runs;
    // Text the tree has where gumbo moved it away from, for a listed cause.
    if (j == j_end) {
      for (const auto& [cause, text] : moved) {
        bool all = true;
        for (std::size_t k = i; k < i_end && all; ++k) all = text.find(ours[k].key) != std::string::npos;
        if (all) some |= cause, every |= cause;
      }
    }
    for (const KeptDifference& kept : kKeptDifferences) {
      if ((kept.everywhere ? every : some) & kept.cause) {
        for (std::size_t k = j; k < j_end; ++k)
          if (theirs[k].causes & kept.cause) moved.emplace_back(kept.cause, theirs[k].key);
        result.kept += runs;
        result.kept_by_name[kept.name].first += 1;
        result.kept_by_name[kept.name].second += runs;
        if (getenv("DUMPKEPT")) std::cout << "KEPT " << kept.name << "\n  tree:" << Describe(ours, i, i_end) << "\n  gumbo:" << Describe(theirs, j, j_end) << "\n";
        return;
      }
    }
    result.unexplained.push_back("tree:" + Describe(ours, i, i_end) + "\n  gumbo:" + Describe(theirs, j, j_end));
  };
  std::size_t i = 0, j = 0;
  while (i < ours.size() || j < theirs.size()) {
    if (i < ours.size() && j < theirs.size() && same(i, j)) {
      if (bind(i, j)) {
        result.agreeing += ours[i].runs;
      } else {
        differ(i, i + 1, j, j + 1);
      }
      ++i, ++j;
      continue;
    }
    // The nearest stretch both sides have alike, within a few steps.
    std::size_t di = ours.size() - i, dj = theirs.size() - j;
    bool found = false;
    for (std::size_t d = 1; d <= 128 && !found; ++d) {
      for (std::size_t a = 0; a <= d; ++a) {
        if (i + a < ours.size() && j + d - a < theirs.size() && same(i + a, j + d - a)) {
          di = a, dj = d - a, found = true;
          break;
        }
      }
    }
    differ(i, i + di, j, j + dj);
    i += di, j += dj;
  }
  return result;
}

struct Totals {
  long runs = 0, agreeing = 0, kept = 0;
  int pages = 0, identical = 0, explained = 0;
  std::map<std::string_view, std::pair<long, long>> kept_by_name;  // places, runs
  std::vector<std::string> unexplained;

  void Add(const std::string& page, const Comparison& c) {
    runs += c.runs, agreeing += c.agreeing, kept += c.kept;
    pages += 1, identical += c.identical, explained += c.unexplained.empty();
    for (const auto& [name, n] : c.kept_by_name) {
      kept_by_name[name].first += n.first;
      kept_by_name[name].second += n.second;
    }
    for (const std::string& u : c.unexplained)
      if (unexplained.size() < 40) unexplained.push_back(page + ":\n  " + u);
  }

  void Print(std::string_view what) const {
    char line[200];
    std::snprintf(line, sizeof line, "%.*s: %ld of %ld runs agree (%.2f %%), %d of %d pages identical", int(what.size()),
                  what.data(), agreeing, runs, runs ? 100.0 * agreeing / runs : 100.0, identical, pages);
    std::cout << line << "\n";
    for (const auto& [name, n] : kept_by_name)
      std::cout << "  kept difference, " << name << ": " << n.first << " places, " << n.second << " runs\n";
  }
};

std::string Report(const Totals& totals) {
  std::string out;
  for (const std::string& u : totals.unexplained) out += u + "\n";
  return out;
}

TEST(GumboReference, ListsEachTextNodeWithItsNearestModelledBlock) {
  struct Case {
    const char* page;
    std::vector<std::string> expected;  // "name#number text"
  };
  const Case cases[] = {
      // Implied ends, and the numbering in pre-order over the modelled blocks only.
      {"<p>一<p>二<ul><li>三<li><b>四</b>五</ul>",
       {"p#1 一", "p#2 二", "li#4 三", "li#5 四", "li#5 五"}},
      // The head and scripts hold no run; an element the tree does not model is no block.
      {"<title>題</title><script>x<y</script><span>地</span><blink>点</blink>", {"body#0 地", "body#0 点"}},
      // A modelled element that this gumbo does not know by name.
      {"<DIALOG open>対話</DIALOG>", {"dialog#1 対話"}},
      // A table without rows: gumbo implies tbody (no block) and the row.
      {"<table><td>a<td> b  c </table>", {"td#3 a", "td#4 b c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> listed;
    for (const ReferenceRun& run : GumboBlockRuns(c.page))
      listed.push_back(run.block + "#" + std::to_string(run.block_number) + " " + run.text);
    EXPECT_EQ(listed, c.expected) << c.page;
  }
}

TEST(GumboReference, ComparisonTellsAPartitionApartFromANumbering) {
  auto tree = [](std::vector<BlockRun> runs) { return runs; };
  auto gumbo = [](std::vector<ReferenceRun> runs) { return runs; };
  // Numbered differently, partitioned alike: agreement.
  const Comparison renumbered = Compare(tree({{"p", 1, "a"}, {"p", 1, "b"}, {"li", 2, "c"}}),
                                        gumbo({{"p", 3, "a b", 0}, {"li", 7, "c", 0}}));
  EXPECT_TRUE(renumbered.identical);
  EXPECT_EQ(renumbered.agreeing, 3);
  // One block on the tree's side that gumbo splits in two: a difference.
  const Comparison split =
      Compare(tree({{"p", 1, "a"}, {"li", 2, "b"}, {"li", 2, "c"}}),
              gumbo({{"p", 1, "a", 0}, {"li", 2, "b", 0}, {"li", 3, "c", 0}}));
  EXPECT_FALSE(split.identical);
  EXPECT_EQ(split.unexplained.size(), 1u);
  // Two blocks of one name on the tree's side where gumbo has the same text in one.
  const Comparison merged = Compare(tree({{"td", 1, "a"}, {"td", 2, "b"}, {"td", 1, "c"}}),
                                    gumbo({{"td", 1, "a", 0}, {"td", 2, "b", 0}, {"td", 2, "c", 0}}));
  EXPECT_EQ(merged.unexplained.size(), 1u);
  // A difference whose gumbo runs carry a listed cause: kept, not unexplained.
  const Comparison nested = Compare(tree({{"h1", 1, "x"}, {"h2", 2, "y"}, {"body", 0, "z"}}),
                                    gumbo({{"h1", 1, "x", kNestedHeading}, {"h2", 2, "y", kNestedHeading},
                                           {"h1", 1, "z", kNestedHeading}}));
  EXPECT_TRUE(nested.unexplained.empty());
  EXPECT_EQ(nested.kept, 1);
  EXPECT_EQ(nested.agreeing, 2);
}

// The smallest pages of each kind the soup found a difference in, kept or
// not: a failure here names the rule that the tree reads otherwise.
TEST(GumboReference, SmallPagesOfEachDifferenceAgree) {
  const char* const pages[] = {
      "<legend>凡例</legend>後", "<fieldset><legend>a</legend>b</fieldset>",
      // </form> ends only the form; blocks opened inside it stay open.
      "<form><center>a</form>b</center>c", "<ul><form><li>a</form>b</ul>c",
      // A form is ignored while an earlier one has not met its </form>, even when closed by another end tag.
      "<nav><form></nav><form>x",
      // Implied ends at </form> stop at an open inline element.
      "<form><ul><li><span></form>x",
      // A form's last text, which this gumbo misplaces.
      "<form>a</form>b",
      // Inline tags around blocks.
      "<b>x<p>y</b>z</p>w", "<i>a<div>b</i>c</div>d", "<h1>a<b>x<h2>y</h2>z", "<p><b><h4>a<h3></h6>b",
      "<h4><b><p></b><h4></h3>x", "<h4><a><a></a><h6></h6>x",
      "<address><legend><b></legend>x", "<h4><a><listing></a></listing><h6></h6>y",
      // Tables: text and elements outside cells, rows implied.
      "<table>迷子<tr><td>中</table>後", "<table><tr><select><option>一<option selected>二</select><td>x</table>",
      "<table><td>a<td>b</table>",
      // List boxes show one option; text outside the options is not shown.
      "<p>a<select>外<option>一<option selected>二</select>b",
      // The end of a button, an object, an applet or a marquee ends the blocks opened inside it.
      "<p>a<button>押す<p>b</button>c", "<p>a<object>物<p>x</object>b", "<div>a<marquee>流<div>b</marquee>c</div>",
      // Stand-ins for frames and objects, which a browser showing them does not show.
      "<p>a<iframe>枠<p>x</iframe>b", "<noembed>無<p>x</noembed>y",
      "<frameset><frame src=a><noframes><p>代わり</p></noframes></frameset>",
      // Stray end tags.
      "a</p>b</li>c</td>d</div>e", "<ul><li>a</ul></li>b",
  };
  for (const char* page : pages) {
    const Comparison c = Compare(ListBlockRuns(page), GumboBlockRuns(page));
    EXPECT_TRUE(c.unexplained.empty()) << page << "\n  " << (c.unexplained.empty() ? "" : c.unexplained.front());
  }
}

TEST(GumboReference, DebianJapanesePagesAgree) {
  const std::vector<std::filesystem::path> pages = InstalledPages();
  if (pages.empty()) GTEST_SKIP() << "debian-faq-ja, maint-guide-ja and debian-reference-ja are not installed";
  Totals totals;
  for (const std::filesystem::path& page : pages) {
    // Each page as it is and re-encoded as the old sites wrote it, read by
    // the codec (the declarations now disagree with the bytes), so that both
    // sides get the characters the modern form reads.
    const std::string utf8 = ReadFile(page);
    const std::string japanese = sorvelin::test::KeepJapanese(utf8);
    const std::pair<const char*, std::string> versions[] = {
        {"", utf8},
        {" as code page 932", sorvelin::test::Recode(japanese, "UTF-8", "CP932")},
        {" as EUC-JP", sorvelin::test::Recode(japanese, "UTF-8", "EUC-JP-MS")},
    };
    for (const auto& [name, bytes] : versions) {
      const DecodedText decoded = DecodePageText(bytes, InputEncoding::Auto);
      totals.Add(page.filename().string() + name,
                 Compare(ListBlockRuns(decoded.utf8), GumboBlockRuns(decoded.utf8)));
    }
  }
  totals.Print("Debian's Japanese pages, in three encodings");
  EXPECT_EQ(totals.explained, totals.pages) << Report(totals);
}

TEST(GumboReference, GeneratedTagSoupAgrees) {
  Totals totals;
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    const std::string page = TagSoup(seed, 500 + seed * 20);
    totals.Add("soup " + std::to_string(seed), Compare(ListBlockRuns(page), GumboBlockRuns(page)));
  }
  totals.Print("generated tag soup");
  EXPECT_EQ(totals.explained, totals.pages) << Report(totals);
}

TEST(GumboReference, DeepUnclosedNestingAgrees) {
  // Nothing closed: every level is implied, or ended by the next one's start.
  const char* const levels[] = {"<ul><li>項目", "<ol><li>一<ul><li>二", "<table><tr><td>セル", "<div><p>段落",
                                "<blockquote><dl><dt>用語<dd>説明", "<table><td>a<table>b<tr>c"};
  for (const char* level : levels) {
    std::string page;
    for (int i = 0; i < 400; ++i) page += level;
    page += "底";
    const Comparison c = Compare(ListBlockRuns(page), GumboBlockRuns(page));
    EXPECT_TRUE(c.identical) << level << "\n" << (c.unexplained.empty() ? "" : c.unexplained.front());
  }
}

TEST(GumboReference, TagSoupIsTheSameForTheSameSeed) {
  EXPECT_EQ(TagSoup(7, 3000), TagSoup(7, 3000));
  EXPECT_NE(TagSoup(7, 3000), TagSoup(8, 3000));
  EXPECT_GE(TagSoup(7, 3000).size(), 3000u);
}

}  // namespace
}  // namespace sorvelin::modern::test
