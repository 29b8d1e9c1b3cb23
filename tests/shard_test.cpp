// A batch cut into shards: the names settled across them as one batch would
// settle them, and the shards run one by one giving that batch's reports
// and outputs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "page_run.h"
#include "shard.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using Taken = std::vector<std::pair<std::string, std::string>>;

// Checks that cutting a batch into shards changes nothing in its result. The table cases pass page
// lists to one ShardNames and compare the names that later shards are told to leave alone. The
// RunShard test sends a folder's parts and a lone page through Settle and then RunShard, and
// compares the joined reports and the output tree with one RunBatch over the same sources. Settle
// is called in shard order, since its answers depend on the pages of earlier shards.
struct NamesCase {
  const char* name;
  std::vector<std::vector<PageName>> shards;
  // Each pair is an output file name, .txt included, and the origin of the page that holds it.
  std::vector<Taken> taken;  // what each shard's batch must reserve
};

class ShardNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ShardNamesTest, ReserveWhatEarlierShardsTook) {
  const NamesCase& c = GetParam();
  ShardNames names("out", {}, {});
  for (std::size_t shard = 0; shard < c.shards.size(); ++shard)
    EXPECT_EQ(names.Settle(shard, c.shards[shard]), c.taken[shard]) << "shard " << shard;
}

// A shard is told just the names its own pages would meet: in the first case shard 1 hears of
// a.txt but of nothing for b. Page x writes x.txt, so it also collides with a page that needs
// x.txt as a folder, whichever comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShardNamesTest,
    ::testing::Values(
        NamesCase{"SameNameInALaterShard", {{{"a", "s1/a.htm"}}, {{"b", "s2/b.htm"}, {"a", "s2/a.htm"}}},
                  {{}, {{"a.txt", "s1/a.htm"}}}},
        NamesCase{"SameNameInOneShardIsItsOwn", {{{"a", "s/a.htm"}, {"a", "s/a.html"}}}, {{}}},
        NamesCase{"TextWhereALaterFolderWouldBe", {{{"x", "s1/x.htm"}}, {{"x.txt/y", "s2/x.txt/y.htm"}}},
                  {{}, {{"x.txt", "s1/x.htm"}}}},
        NamesCase{"FolderWhereALaterTextWouldBe", {{{"x.txt/y", "s1/x.txt/y.htm"}}, {{"x", "s2/x.htm"}}},
                  {{}, {{"x.txt/y.txt", "s1/x.txt/y.htm"}}}},
        NamesCase{"AnUnreadablePageTakesNoName", {{{"a", "s1/a.htm", false}}, {{"a", "s2/a.htm"}}}, {{}, {}}},
        NamesCase{"OneReservationForManyPagesItKeepsOut",
                  {{{"x", "s1/x.htm"}}, {{"x.txt/a", "s2/x.txt/a.htm"}, {"x.txt/b", "s2/x.txt/b.htm"}}},
                  {{}, {{"x.txt", "s1/x.htm"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// TempDir::Write with the folders above the file.
void Write(const TempDir& dir, const std::string& name, std::string_view bytes) {
  fs::create_directories((dir.path() / name).parent_path());
  dir.Write(name, bytes);
}

class Collect : public BatchObserver {
 public:
  std::string report;
  void PageDone(const PageReport& page) override { report += ReportLine(page) + "\n"; }
};

// Keys are relative to the root, so that trees under two different folders can compare equal.
// Empty folders leave no trace in the map.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path());
  return files;
}

// A folder whose collisions fall across its parts of two pages (a.htm and
// a.html, b.htm and b.txt/c.htm), and a page given by itself whose name the
// folder took.
TEST(RunShard, TheFoldersPartsOneByOneAreTheBatch) {
  TempDir dir;
  Write(dir, "site/0.htm", "<P>0");
  Write(dir, "site/a.htm", "<P>a");
  Write(dir, "site/a.html", "<P>a again");
  Write(dir, "site/b.htm", "<P>b");
  Write(dir, "site/b.txt/c.htm", "<P>under a name taken");
  Write(dir, "site/d.htm", "x<BR>");
  Write(dir, "site/e.htm", std::string(3000, 'x') + "<BR>" + std::string(3000, 'y'));
  Write(dir, "a.htm", "<P>alone");
  const std::string site = (dir.path() / "site").string();
  const std::string alone = (dir.path() / "a.htm").string();
  const std::vector<std::string> sources = {site, alone};
  std::atomic<bool> cancel{false};

  BatchOptions whole;
  whole.output_folder = (dir.path() / "batch").string();
  whole.jobs = 2;
  Collect batch;
  RunBatch(sources, whole, batch, cancel);

  const std::string out = (dir.path() / "shards").string();
  ShardNames names(out, sources, {});
  // Seven pages cut by two give parts of 2, 2, 2 and 1. The last part has count 0, which means
  // reading to the folder's end, and found tells that one page was there.
  std::vector<FolderPart> parts = SplitFolder(site, 2, true);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts.back().count, 0u);
  EXPECT_EQ(parts.back().found, 1u);
  std::string report;
  std::size_t shard = 0;
  const auto run = [&](const std::string& source, const FolderPart* part, const std::vector<PageName>& pages) {
    ShardOptions options;
    options.batch.output_folder = out;
    options.batch.jobs = 2;
    // The shard number grows with each call of run, so the calls must follow the order of the
    // batch's pages.
    options.batch.taken = names.Settle(shard++, pages);
    options.source = source;
    options.all_sources = sources;
    if (part) {
      options.part = true;
      options.first = part->first;
      options.count = part->count;
    }
    report += RunShard(options, cancel).report;
  };
  // The folder comes before the lone page, as in sources, or names would be settled differently
  // and the joined report would be in another order.
  for (const FolderPart& part : parts) run(site, &part, part.pages);
  run(alone, nullptr, ListPages(alone));

  // The two runs write to different folders, so their paths are replaced by the same word before
  // the reports are compared.
  auto shown = [&](std::string text, const std::string& folder) {
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder))
      text.replace(at, folder.size(), "OUT");
    return text;
  };
  EXPECT_EQ(shown(report, out), shown(batch.report, whole.output_folder));
  // Shows that a collision did happen; without one the equal reports would prove little.
  EXPECT_NE(report.find("rejected"), std::string::npos);
  EXPECT_EQ(Tree(out), Tree(whole.output_folder));
}

// A part ends where it was cut, and only the part that reads to the end
// meets the folder's own error there.
TEST(OpenFolderPart, PartsTogetherAreTheFolder) {
  TempDir dir;
  for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}) Write(dir, std::string("site/") + name, "x");
  const std::string site = (dir.path() / "site").string();
  std::vector<std::string> origins;
  for (const auto& [first, count] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 2}, {4, 0}}) {
    auto reader = OpenFolderPart(site, first, count);
    SourcePage page;
    std::size_t read = 0;
    while (reader->Next(page)) {
      origins.push_back(fs::path(page.origin).filename().string());
      ++read;
    }
    EXPECT_EQ(reader->Error(), "");
    // A count of 0 stands for the rest of the folder, here one page, so it can't be compared with
    // the number read.
    if (count != 0) {
      EXPECT_EQ(read, count);
    }
  }
  EXPECT_EQ(origins, (std::vector<std::string>{"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}));
  // Opening a missing folder still gives a reader; the error shows once Next has returned false.
  auto missing = OpenFolderPart((dir.path() / "missing").string(), 0, 0);
  SourcePage page;
  EXPECT_FALSE(missing->Next(page));
  EXPECT_NE(missing->Error(), "");
}

}  // namespace
}  // namespace sorvelin
