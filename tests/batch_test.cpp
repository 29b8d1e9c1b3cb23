// The batch: every page of every source converted as the one-page
// conversion converts it, the reports in page order whatever the number of
// threads, collisions rejected, damage and Ctrl-C handled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <nlohmann/json.hpp>

#include "archives.h"
#include "batch.h"
#include "page_run.h"
#include "progress.h"
#include "recode.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::ArchiveKind;
using test::Entries;
using test::ReadFileBytes;
using test::TempDir;
using test::ToCp932;

// Keeps the reports in the order the batch hands them over, which lets a test check order as well
// as content. The hook runs after the report is stored, so a callback that reads reports.size()
// already counts the page it is called for; a callback that throws also leaves its page recorded.
class Recorder : public BatchObserver {
 public:
  std::vector<PageReport> reports;
  std::function<void(const PageReport&)> on_page;
  void PageDone(const PageReport& report) override {
    reports.push_back(report);
    if (on_page) on_page(report);
  }
};

// Puts the reports into one string, a JSON line for each, so two runs can be compared field by
// field and in order with a single equality.
std::string Lines(const std::vector<PageReport>& reports) {
  std::string lines;
  for (const PageReport& report : reports) lines += ReportLine(report) + "\n";
  return lines;
}

// Every file under the folder, by relative path.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A batch that wrote nothing may not have made its folder, and the iterator below throws on a
  // path that does not exist.
  if (!fs::exists(folder)) return files;
  // Folders themselves are not listed, so an empty folder left in the output goes unnoticed by
  // tests that compare this map.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = ReadFileBytes(entry.path());
  return files;
}

// What the one-page conversion writes for the page.
std::string OnePage(std::string_view bytes, const PageSettings& settings = {}) {
  // The expectation is an EXPECT because an ASSERT returns without a value and does not compile in
  // a function that returns a string.
  const PageResult result = ConvertPage(bytes, settings);
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  return result.text;
}

// A small site whose pages exercise the settings: breaks, rules, a comment,
// an entity, a long line, a list and a table.
Entries Site() {
  const auto page = [](const std::string& body) {
    return ToCp932("<HTML><TITLE>題</TITLE>" + body + "</HTML>");
  };
  // The entries stand in byte order, capitals before small letters, so A/b.HTM is the first report
  // from a folder and from an archive alike. The extensions differ in case to show that each
  // counts as a page, while notes.txt must be passed over. The run of 120 letters is there for the
  // wrap setting.
  return {
      {"A/b.HTM", page("一<BR>二<HR><!-- メモ -->&lt;b&gt;")},
      {"A/c.Html", page("<UL><LI>一つ<LI>二つ</UL>")},
      {"A/notes.txt", "not a page"},
      {"index.html",
       page("<TABLE><TR><TD>左</TD><TD>右</TD></TR></TABLE>" + std::string(120, 'x'))},
      {"z/deep/x.htm", page("<P>おわり")},
  };
}

void WriteFolder(const fs::path& folder, const Entries& entries) {
  for (const auto& [name, bytes] : entries) {
    // The stream does not create folders, so the parents of a name such as z/deep/x.htm have to
    // exist first. A parent that is already there is no error.
    fs::create_directories((folder / name).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are flushed before the
    // next file is written and before the batch reads the folder.
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
}

std::map<std::string, std::string> ExpectedOutputs(const Entries& entries, const PageSettings& settings) {
  std::map<std::string, std::string> outputs;
  for (const auto& [name, bytes] : entries) {
    if (name.ends_with(".txt")) continue;
    // The cut is at the last dot, so the extension goes whatever its length or case, and the
    // folders in the name stay.
    outputs[name.substr(0, name.rfind('.')) + ".txt"] = OnePage(bytes, settings);
  }
  return outputs;
}

// One way of packing the same site. The source name also chooses the branch in MakeSource: "web"
// is written as a folder and its kind is ignored, and another name is written as an archive of
// that kind.
struct SiteCase {
  const char* label;
  const char* source;  // a folder, or an archive of the given kind
  ArchiveKind kind;
};

// Runs each test once per kind of source. The temporary folder belongs to the fixture, so the
// source and the outputs made in it last until the test ends, and no test sees the files of
// another.
class BatchSiteTest : public testing::TestWithParam<SiteCase> {
 protected:
  fs::path MakeSource() {
    const fs::path source = dir_.path() / GetParam().source;
    if (std::string_view(GetParam().source) == "web") {
      WriteFolder(source, Site());
    } else {
      Entries sorted = Site();
      test::WriteArchive(source, GetParam().kind, sorted);
    }
    return source;
  }
  TempDir dir_;
};

TEST_P(BatchSiteTest, WritesWhatTheOnePageConversionWrites) {
  const fs::path source = MakeSource();
  // The first round uses the default settings and the second changes five of them, to show that
  // the batch passes its settings on to the conversion. Each round has its own output folder, as
  // the comparison below covers the whole folder and would trip over files of the other round.
  for (const bool classic : {true, false}) {
    BatchOptions options;
    options.output_folder = (dir_.path() / (classic ? "out" : "plain")).string();
    if (!classic) {
      options.settings.engine.breaks = false;
      options.settings.engine.wrap = false;
      options.settings.engine.delete_comments = false;
      options.settings.newline = Newline::Lf;
      options.settings.output_encoding = OutputEncoding::Utf8;
    }
    Recorder recorder;
    const std::atomic<bool> cancel{false};
    const BatchCounts counts = RunBatch({source.string()}, options, recorder, cancel);
    EXPECT_EQ(counts.completed, 4u);
    // The site has five entries and four are pages. The equal total shows that the text file is
    // not counted under another outcome either.
    EXPECT_EQ(counts.total(), 4u);
    // Comparing whole maps catches a missing page, a wrong text and also a stray extra file.
    EXPECT_EQ(Files(options.output_folder), ExpectedOutputs(Site(), options.settings));
    ASSERT_EQ(recorder.reports.size(), 4u);
    // The output path holds the page's name inside its source, without the name of the folder or
    // archive it came from.
    EXPECT_EQ(recorder.reports[0].output, options.output_folder + "/A/b.txt");
    EXPECT_EQ(recorder.reports[0].encoding, "cp932");
  }
}

// Compares complete report lines between runs with one, two and eight threads. Eight is more than
// the site has pages, so that run has more threads than the first copy can keep busy.
TEST_P(BatchSiteTest, OrderDoesNotDependOnTheThreads) {
  const fs::path source = MakeSource();
  std::string first;
  for (const unsigned jobs : {1u, 2u, 8u}) {
    BatchOptions options;
    // The runs share one output folder and must still report the same lines, so a file left by an
    // earlier run may not count as a taken name. Names are taken within one batch.
    options.output_folder = (dir_.path() / "out").string();
    options.jobs = jobs;
    Recorder recorder;
    const std::atomic<bool> cancel{false};
    // The same source twice: the second copy collides page for page.
    RunBatch({source.string(), source.string()}, options, recorder, cancel);
    const std::string lines = Lines(recorder.reports);
    // The single-threaded run comes first and becomes the reference for the others.
    if (first.empty()) first = lines;
    EXPECT_EQ(lines, first) << jobs << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, BatchSiteTest,
                         testing::Values(SiteCase{"Folder", "web", ArchiveKind::Zip},
                                         SiteCase{"Zip", "site.zip", ArchiveKind::Zip},
                                         SiteCase{"TarGz", "site.tar.gz", ArchiveKind::TarGz},
                                         SiteCase{"Lzh", "site.lzh", ArchiveKind::Lzh}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BatchTest, TheSecondPageOfANameIsRejectedAndNothingIsOverwritten) {
  TempDir dir;
  fs::create_directory(dir.path() / "web");
  dir.Write("web/a.htm", ToCp932("<P>first"));
  dir.Write("web/a.html", ToCp932("<P>second"));
  dir.Write("a.HTM", ToCp932("<P>third"));
  BatchOptions options;
  options.output_folder = (dir.path() / "out").string();
  Recorder recorder;
  const std::atomic<bool> cancel{false};
  const BatchCounts counts =
      RunBatch({(dir.path() / "web").string(), (dir.path() / "a.HTM").string()}, options, recorder, cancel);
  EXPECT_EQ(counts.completed, 1u);
  EXPECT_EQ(counts.rejected, 2u);
  ASSERT_EQ(recorder.reports.size(), 3u);
  EXPECT_EQ(recorder.reports[1].outcome, PageOutcome::Rejected);
  // The message gives the path of the page that holds the name, not the output path, so the user
  // can tell which two pages clash.
  EXPECT_EQ(recorder.reports[1].message,
            "the output name is taken by " + (dir.path() / "web/a.htm").string());
  EXPECT_EQ(recorder.reports[2].outcome, PageOutcome::Rejected);
  // The file must hold the first page's text, and neither rejected page may leave a file under
  // another name.
  EXPECT_EQ(Files(options.output_folder), (std::map<std::string, std::string>{
                                              {"a.txt", OnePage(ToCp932("<P>first"))}}));
}

// The last guard on names: whatever a source makes, no output lands outside
// the output folder.
struct NameCase {
  const char* name;
  // Whether the name, with ".txt" added, stays inside the output folder.
  bool admitted;
};

class OutputNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(OutputNameTest, OnlyNamesInsideTheOutputFolderAreAdmitted) {
  // The spelling of the folder must not change the decision, so a relative one, one with a
  // trailing slash, one with doubled slashes and an empty one are tried.
  for (const std::string folder : {"out", "out/", "/tmp/out//", ""}) {
    // A fresh admission for each folder, because a name admitted in one round would be taken in
    // the next.
    PageAdmission admission(folder);
    SourcePage page;
    page.name = GetParam().name;
    page.origin = "site";
    PageReport report;
    // Asked before Admit on purpose: Admit must still succeed afterwards, which shows that the
    // question alone does not take the name.
    EXPECT_EQ(admission.WouldConvert(page), GetParam().admitted) << folder;
    EXPECT_EQ(admission.Admit(page, report), GetParam().admitted) << folder;
    if (GetParam().admitted) {
      EXPECT_EQ(report.output, (fs::path(folder) / (page.name + ".txt")).string()) << folder;
    } else {
      // A name that cannot be used is a failure of the page, unlike a name already taken, which is
      // a rejection.
      EXPECT_EQ(report.outcome, PageOutcome::Failed) << folder;
      EXPECT_EQ(report.message, "no output name can be made for this page") << folder;
    }
  }
}

// A part is refused when it is exactly "." or "..", so "..." and "a/..b" are ordinary names.
// "/etc/x" matters because joining an absolute path to a folder drops the folder. "a/" and the
// empty name have no last part to add ".txt" to.
INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest,
                         testing::Values(NameCase{"a", true}, NameCase{"a/b", true}, NameCase{"a//b", true},
                                         NameCase{"...", true}, NameCase{"a/..b", true}, NameCase{"", false},
                                         NameCase{"/etc/x", false}, NameCase{"a/", false},
                                         NameCase{"..", false}, NameCase{".", false},
                                         NameCase{"a/../../b", false}, NameCase{"a/./b", false},
                                         NameCase{"a/..", false}));

// A folder's files are read by the converting threads; a page that cannot be
// read still fails with its read error and takes no name, on any number of
// threads, so the next page of its name is converted, and one after that is
// rejected.
class UnreadablePageTest : public testing::TestWithParam<unsigned> {};

// The unreadable page comes first for the name a and second for the name b, so both orders are
// covered: a failed page must leave the name free, and must report its read error even when the
// name is already gone.
TEST_P(UnreadablePageTest, TakesNoNameWhateverTheThreads) {
  TempDir dir;
  fs::create_directories(dir.path() / "web");
  fs::create_directories(dir.path() / "other");
  // Reading the memory file of a process from its start fails (nothing is mapped there).
  fs::create_symlink("/proc/self/mem", dir.path() / "web/a.htm");
  dir.Write("web/a.html", ToCp932("<P>second"));
  dir.Write("web/b.htm", ToCp932("<P>b"));
  fs::create_symlink("/proc/self/mem", dir.path() / "web/b.html");
  // Filler that keeps several threads busy, so reads can finish out of page order.
  for (int i = 0; i < 20; ++i) dir.Write("web/c" + std::to_string(i) + ".htm", "<P>c");
  dir.Write("other/a.htm", ToCp932("<P>third"));
  BatchOptions options;
  options.output_folder = (dir.path() / "out").string();
  options.jobs = GetParam();
  Recorder recorder;
  const std::atomic<bool> cancel{false};
  RunBatch({(dir.path() / "web").string(), (dir.path() / "other").string()}, options, recorder, cancel);
  const std::vector<PageReport>& reports = recorder.reports;
  // The folder web gives 24 pages, a.htm, a.html, b.htm, b.html and c0 to c19, and other gives
  // one, so the last report has index 24.
  ASSERT_EQ(reports.size(), 25u);
  const std::string web = (dir.path() / "web").string();
  EXPECT_EQ(reports[0].source, web + "/a.htm");
  EXPECT_EQ(reports[0].outcome, PageOutcome::Failed);
  EXPECT_EQ(reports[0].message, web + "/a.htm: Input/output error");
  // The output stays empty since the page failed before a name was given to it.
  EXPECT_EQ(reports[0].output, "");
  EXPECT_EQ(reports[1].source, web + "/a.html");
  EXPECT_EQ(reports[1].outcome, PageOutcome::Completed);
  EXPECT_EQ(reports[2].outcome, PageOutcome::Completed);
  EXPECT_EQ(reports[3].source, web + "/b.html");
  EXPECT_EQ(reports[3].outcome, PageOutcome::Failed) << "a read error comes before the taken name";
  EXPECT_EQ(reports[3].message, web + "/b.html: Input/output error");
  EXPECT_EQ(reports[24].outcome, PageOutcome::Rejected);
  // The holder of the name is a.html, the page that was converted, and not the unreadable a.htm
  // before it.
  EXPECT_EQ(reports[24].message, "the output name is taken by " + web + "/a.html");
  EXPECT_EQ(ReadFileBytes(dir.path() / "out/a.txt"), OnePage(ToCp932("<P>second")));
  EXPECT_EQ(ReadFileBytes(dir.path() / "out/b.txt"), OnePage(ToCp932("<P>b")));
}

INSTANTIATE_TEST_SUITE_P(Threads, UnreadablePageTest, testing::Values(1u, 2u, 8u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return "Jobs" + std::to_string(info.param);
                         });

TEST(BatchTest, ADamagedSourceFailsAfterItsPagesBeforeTheDamage) {
  TempDir dir;
  // Pages of varied digits, large enough that the cut falls well past the
  // first page even after decompression works ahead in blocks.
  Entries entries;
  // A fixed seed makes the same pages on every run, and unsigned arithmetic wraps without
  // undefined behaviour.
  std::uint32_t seed = 99;
  for (int i = 0; i < 6; ++i) {
    std::string page;
    while (page.size() < 60000) {
      std::string line;
      while (line.size() < 60) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are shifted out;
        // otherwise the digits would be more regular and compress better than intended.
        line += std::to_string(seed >> 8);
      }
      page += line + "<BR>\r\n";
    }
    entries.emplace_back("p" + std::to_string(i) + ".htm", page);
  }
  const fs::path archive = dir.path() / "cut.tar.gz";
  test::WriteArchive(archive, ArchiveKind::TarGz, entries);
  // Cuts off the last quarter of the compressed file, and with it the end of the gzip stream.
  fs::resize_file(archive, fs::file_size(archive) * 3 / 4);
  dir.Write("after.htm", "<P>after");
  BatchOptions options;
  options.output_folder = (dir.path() / "out").string();
  Recorder recorder;
  const std::atomic<bool> cancel{false};
  // The three sources are the cut archive, a path that does not exist and a good page, so one
  // batch shows both kinds of source failure and that the batch goes on after each.
  const BatchCounts counts = RunBatch({archive.string(), (dir.path() / "nothing").string(),
                                       (dir.path() / "after.htm").string()},
                                      options, recorder, cancel);
  // The pages before the damage, then perhaps the page the damage cut,
  // then the source's own failure, and the sources after it go on.
  const std::vector<PageReport>& reports = recorder.reports;
  size_t i = 0;
  // After the loop, i is the number of pages completed before the damage. The plain comparison
  // inside EXPECT_TRUE keeps a failure from printing two texts of some 60,000 bytes.
  for (; i < reports.size() && reports[i].outcome == PageOutcome::Completed; ++i)
    EXPECT_TRUE(ReadFileBytes(reports[i].output) == OnePage(entries[i].second)) << reports[i].output;
  EXPECT_GE(i, 1u);
  // Where the cut falls inside a page depends on the compression, so this report is optional. With
  // pages p0 to p2 completed, i is 3 and the damaged page must be the archive's path followed by
  // "!p3.htm".
  if (i < reports.size() && reports[i].source != archive.string()) {
    EXPECT_EQ(reports[i].source, archive.string() + "!p" + std::to_string(i) + ".htm");
    EXPECT_EQ(reports[i].outcome, PageOutcome::Failed);
    // A page cut short must not leave a partial text behind.
    EXPECT_FALSE(fs::exists(reports[i].output));
    ++i;
  }
  // What remains is one report each for the archive, the missing source and the page after them.
  // With three completed pages and a damaged fourth, i is now 4 and there are seven reports.
  ASSERT_EQ(reports.size(), i + 3);
  EXPECT_EQ(reports[i].source, archive.string());
  EXPECT_EQ(reports[i].outcome, PageOutcome::Failed);
  EXPECT_EQ(reports[i].output, "");
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the archive's path.
  EXPECT_EQ(reports[i].message.rfind(archive.string() + ": ", 0), 0u) << reports[i].message;
  EXPECT_EQ(reports[i + 1].outcome, PageOutcome::Failed);
  EXPECT_EQ(reports[i + 2].outcome, PageOutcome::Completed);
  EXPECT_EQ(counts.completed + counts.failed, reports.size());

}

TEST(BatchTest, CancelKeepsWrittenPagesWholeAndLeavesNothingElse) {
  TempDir dir;
  Entries entries;
  for (int i = 0; i < 5; ++i)
    entries.emplace_back("p" + std::to_string(i) + ".htm", ToCp932("<P>ページ" + std::to_string(i)));
  WriteFolder(dir.path() / "web", entries);
  // The reader waits at the pipe until the batch has been cancelled, so the
  // cancel surely falls between the pages.
  const fs::path pipe = dir.path() / "pipe.htm";
  // Opening a FIFO for reading blocks until a writer opens it, which is what lets the test hold
  // the batch at this source.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  dir.Write("after.htm", "<P>after");
  BatchOptions options;
  options.output_folder = (dir.path() / "out").string();
  options.jobs = 4;
  Recorder recorder;
  std::atomic<bool> cancel{false};
  std::thread writer;
  // Acts on the report of the fifth page and on no other, since a second assignment to a running
  // thread would end the program. The flag is set before the writer starts, so the reader cannot
  // get past the pipe until the cancel is visible.
  recorder.on_page = [&](const PageReport&) {
    if (recorder.reports.size() != entries.size()) return;
    cancel = true;
    writer = std::thread([&] { std::ofstream(pipe) << "<P>late"; });
  };
  const BatchCounts counts = RunBatch(
      {(dir.path() / "web").string(), pipe.string(), (dir.path() / "after.htm").string()}, options,
      recorder, cancel);
  // The writer's open returns once the batch has the pipe open for reading, and the thread must be
  // joined before the pipe's folder is removed.
  writer.join();
  EXPECT_TRUE(counts.interrupted);
  // Five finished pages and the cancelled one. The page after the pipe gets no report at all,
  // rather than one marked as cancelled.
  ASSERT_EQ(recorder.reports.size(), entries.size() + 1);
  std::map<std::string, std::string> expected;
  // The names are p0.htm to p4.htm, so two characters are the whole stem.
  for (const auto& [name, bytes] : entries) expected[name.substr(0, 2) + ".txt"] = OnePage(bytes);
  EXPECT_EQ(Files(options.output_folder), expected);
  EXPECT_EQ(recorder.reports.back().source, pipe.string());
  EXPECT_EQ(recorder.reports.back().outcome, PageOutcome::Cancelled);
  EXPECT_EQ(counts.cancelled, 1u);
}

// An exception thrown by the observer must reach the caller of RunBatch with its type kept,
// whichever thread the observer ran on. With 200 pages, plenty of work is left when it is thrown.
TEST(BatchTest, AnObserverThatFailsStopsTheBatchAndTheFailureComesBack) {
  TempDir dir;
  Entries entries;
  for (int i = 0; i < 200; ++i) entries.emplace_back("p" + std::to_string(i) + ".htm", "<P>page");
  WriteFolder(dir.path() / "web", entries);
  BatchOptions options;
  options.output_folder = (dir.path() / "out").string();
  options.jobs = 2;
  Recorder recorder;
  recorder.on_page = [&](const PageReport&) {
    if (recorder.reports.size() == 2) throw std::runtime_error("report full");
  };
  const std::atomic<bool> cancel{false};
  EXPECT_THROW(RunBatch({(dir.path() / "web").string()}, options, recorder, cancel), std::runtime_error);
  // The report that threw was stored before its hook ran, so two means that the observer was not
  // called again after its failure.
  EXPECT_EQ(recorder.reports.size(), 2u);
}

// A budget smaller than any page lets one page at a time in. A record that
// waits to be written still holds its bytes of it: while the first record
// waits, the second page waits for its turn and the source after it, a
// FIFO, is not opened.
TEST(BatchTest, ARecordWaitingToBeWrittenHoldsItsBytesOfTheBudget) {
  TempDir dir;
  test::WriteFileBytes(dir.path() / "a.htm", "<P>first");
  test::WriteFileBytes(dir.path() / "b.htm", "<P>second");
  const fs::path fifo = dir.path() / "c.htm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Written by the writer thread and read in the observer, hence atomic.
  std::atomic<bool> fifo_opened{false};
  // Started before the batch because each end of a FIFO waits for the other to open. The flag
  // therefore turns true when the batch opens this source, not when the thread starts.
  std::thread writer([&] {
    // Returns once the batch opens the FIFO to read it.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    fifo_opened = true;
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, "<P>third", 8), 8);
      ::close(fd);
    }
  });
  BatchOptions options;
  options.output_folder = (dir.path() / "out").string();
  options.format = RecordFormat::Jsonl;
  // One byte is less than any of the pages needs, yet all three must complete, so a page larger
  // than the whole budget is let in by itself.
  options.max_memory = 1;
  // With a second thread free, it is the budget and not a lack of threads that holds the second
  // page back.
  options.jobs = 2;
  bool opened_while_first_waited = false;
  Recorder recorder;
  recorder.on_page = [&](const PageReport&) {
    if (recorder.reports.size() != 1) return;
    // The first report is held for up to a second to give the batch time to open the FIFO if it is
    // going to. A correct run waits the full second, and a wrong one ends the loop early.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!fifo_opened && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Saved here because the FIFO is opened later in any case, once the first record has let go of
    // its bytes.
    opened_while_first_waited = fifo_opened;
  };
  const std::atomic<bool> cancel{false};
  const BatchCounts counts = RunBatch({(dir.path() / "a.htm").string(), (dir.path() / "b.htm").string(),
                                       fifo.string()},
                                      options, recorder, cancel);
  writer.join();
  EXPECT_FALSE(opened_while_first_waited);
  EXPECT_EQ(counts.completed, 3u);
}

// The page has no charset of its own in its markup, so the one in the HTTP header is the sole
// declaration that automatic detection can use.
TEST(BatchTest, AWarcsHttpCharsetCountsAsTheDeclaration) {
  TempDir dir;
  const std::string page = test::Recode("<TITLE>日記</TITLE>今日は晴れ<BR>明日は雨", "UTF-8", "EUC-JP");
  const std::string crawl = test::WarcResponse(
      "http://example.com/diary.html",
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=EUC-JP\r\n\r\n" + page);
  const fs::path warc = dir.Write("crawl.warc", crawl);
  BatchOptions options;
  options.output_folder = (dir.path() / "out").string();
  options.settings.input_encoding = InputEncoding::Auto;
  options.settings.output_encoding = OutputEncoding::Utf8;
  Recorder recorder;
  const std::atomic<bool> cancel{false};
  RunBatch({warc.string()}, options, recorder, cancel);
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.reports[0].encoding, "euc-jp");
  EXPECT_EQ(recorder.reports[0].encoding_reason, "http charset");
  // A copy that differs in the input encoding alone, so the expected text is that of a page whose
  // encoding was given outright. The output name comes from the address in the record: its host,
  // then its path with the extension replaced.
  PageSettings euc = options.settings;
  euc.input_encoding = InputEncoding::EucJp;
  EXPECT_EQ(ReadFileBytes(dir.path() / "out/example.com/diary.txt"), OnePage(page, euc));
}

// The message of the file-based run for an output it cannot write: its name
// is taken by a folder.
std::string FileRunsWriteFailure() {
  TempDir dir;
  dir.Write("page.htm", ToCp932("<P>一"));
  // A folder with the output's own name makes the write fail whatever the user's rights are.
  fs::create_directories(dir.path() / "out/page.txt");
  test::FakeInputs inputs;
  inputs.SelectPage(dir.path(), dir.path() / "out/page.txt");
  test::RecordingProgress progress;
  test::RecordingMessages messages;
  auto state = std::make_unique<ConversionState>();
  EXPECT_EQ(RunConversion(*state, inputs, progress, messages), RunOutcome::Failed);
  // Without the check, an empty list would make back() undefined. An empty string instead makes
  // the caller's comparison fail with a readable difference.
  return messages.shown.empty() ? "" : messages.shown.back().text;
}

// A page whose text cannot be written where its name says.
struct BlockedCase {
  const char* label;
  const char* in_the_way;  // made before the batch under the output folder: a folder, or a file
  bool folder;
  const char* name;  // the page's name in its folder, without ".htm"
  // This can differ from the output's own path: for "sub/a" the obstacle is the file "sub", so
  // that is the path the message must name.
  const char* at;      // where the write failed, under the output folder
  const char* reason;  // the system's error there
};

class BlockedOutputTest : public testing::TestWithParam<BlockedCase> {};

TEST_P(BlockedOutputTest, FailsWithTheFileRunsMessageAndWhyAndTheOtherPagesGoOn) {
  const BlockedCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  if (c.folder)
    fs::create_directories(out / c.in_the_way);
  else
    dir.Write(std::string("out/") + c.in_the_way, "old");
  // Both blocked names, "a.htm" and "sub/a.htm", sort before "z.htm", so the failed page is the
  // first report and the good one shows that the batch went on.
  WriteFolder(dir.path() / "web",
              {{std::string(c.name) + ".htm", ToCp932("<P>一")}, {"z.htm", ToCp932("<P>二")}});
  BatchOptions options;
  options.output_folder = out.string();
  Recorder recorder;
  const std::atomic<bool> cancel{false};
  const BatchCounts counts = RunBatch({(dir.path() / "web").string()}, options, recorder, cancel);

  ASSERT_EQ(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.reports[0].outcome, PageOutcome::Failed);
  EXPECT_EQ(recorder.reports[0].output, (out / (std::string(c.name) + ".txt")).string());
  // The text is that of the file-based run, followed by the place and the system's error in
  // brackets, for example "(.../out/a.txt: Is a directory)". Taking the first part from a real run
  // keeps the two from drifting apart.
  EXPECT_EQ(recorder.reports[0].message,
            FileRunsWriteFailure() + " (" + (out / c.at).string() + ": " + c.reason + ")");
  EXPECT_EQ(recorder.reports[1].outcome, PageOutcome::Completed);
  EXPECT_EQ(counts.failed, 1u);
  // A file in the way must keep its content, as the batch may not replace it with a folder.
  if (!c.folder) {
    EXPECT_EQ(ReadFileBytes(out / c.in_the_way), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(InTheWay, BlockedOutputTest,
                         testing::Values(BlockedCase{"FolderOfTheOutputsName", "a.txt", true, "a", "a.txt",
                                                     "Is a directory"},
                                         BlockedCase{"FileOfTheOutputsFolderName", "sub", false, "sub/a", "sub",
                                                     "Not a directory"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The inputs that decide the notes of one page, and the notes expected. An empty string means no
// note at all.
struct NotesCase {
  const char* label;
  PageOutcome outcome;
  const char* message;
  bool verbose;
  std::size_t substituted;
  const char* notes;  // each note followed by "\n"
};

class PageNotesTest : public testing::TestWithParam<NotesCase> {};

TEST_P(PageNotesTest, TellWhatTheUserMustKnowOncePerLine) {
  const NotesCase& c = GetParam();
  PageReport report;
  report.source = "site.zip";
  report.outcome = c.outcome;
  report.message = c.message;
  report.encoding = "euc-jp";
  report.encoding_reason = "meta charset";
  report.substituted = c.substituted;
  std::string notes;
  // Joining the notes with line ends checks their number and order together with their text.
  for (const std::string& note : PageNotes(report, c.verbose, OutputEncoding::Cp932)) notes += note + "\n";
  EXPECT_EQ(notes, c.notes);
}

// Completed and cancelled pages are silent unless verbose, and a rejected page tells its reason
// but not its encoding. Control bytes are written as % and two hex digits, ESC as %1B and the
// two-byte control C2 9B as %C2%9B, so a file name cannot drive the terminal or break the line. A
// message that already starts with the source's name is not given it twice.
INSTANTIATE_TEST_SUITE_P(
    Reports, PageNotesTest,
    testing::Values(NotesCase{"CompletedSaysNothing", PageOutcome::Completed, "完了", false, 0, ""},
                    NotesCase{"CancelledSaysNothing", PageOutcome::Cancelled, "中止", false, 0, ""},
                    NotesCase{"VerboseTellsTheEncoding", PageOutcome::Completed, "完了", true, 0,
                              "site.zip: input encoding euc-jp (meta charset)\n"},
                    NotesCase{"RejectedTellsWhy", PageOutcome::Rejected, "the output name is taken by a.htm",
                              true, 0, "site.zip: rejected: the output name is taken by a.htm\n"},
                    NotesCase{"ControlBytesAreEscaped", PageOutcome::Rejected,
                              "the output name is taken by a\x1b]0;x\x07\xc2\x9b\n\x7f.htm", false, 0,
                              "site.zip: rejected: the output name is taken by a%1B]0;x%07%C2%9B%0A%7F.htm\n"},
                    NotesCase{"ASourcesOwnErrorNamesItOnce", PageOutcome::Failed, "site.zip: truncated",
                              false, 0, "site.zip: failed: truncated\n"},
                    NotesCase{"SubstitutionsComeAfter", PageOutcome::Completed, "完了", true, 2,
                              "site.zip: input encoding euc-jp (meta charset)\n"
                              "site.zip: 2 characters have no code page 932 form and were written as 〓\n"}),
    [](const auto& info) { return std::string(info.param.label); });

struct ReportLineCase {
  const char* label;
  PageReport report;
  nlohmann::json fields;  // every field of the line as it should read
};

class ReportLineTest : public testing::TestWithParam<ReportLineCase> {};

TEST_P(ReportLineTest, IsOneJsonObjectWithEveryField) {
  const std::string line = ReportLine(GetParam().report);
  // The record format has one object per line, so a line break inside a message has to be escaped
  // and not written as it is.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // Comparing parsed values ignores spacing and key order but still fails on a missing, extra or
  // wrongly typed field.
  EXPECT_EQ(nlohmann::json::parse(line), GetParam().fields);
}

// The byte FF is not valid UTF-8, which JSON text must be, so it is expected as the replacement
// character EF BF BD. Quotes and line breaks must come back unchanged after parsing. The report's
// last member, left empty here, has no field in the line.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportLineTest,
    testing::Values(
        ReportLineCase{"RejectedWithBytesToEscape",
                       {"site.zip!\xFF.htm", "out/\"q\".txt", PageOutcome::Rejected, "改行\nあり", "", "", 0, {}},
                       {{"source", "site.zip!\xEF\xBF\xBD.htm"},
                        {"output", "out/\"q\".txt"},
                        {"outcome", "rejected"},
                        {"message", "改行\nあり"},
                        {"encoding", ""},
                        {"encoding_reason", ""},
                        {"substituted", 0}}},
        // Every field differs from every other, so none can stand in another's place.
        ReportLineCase{"CompletedWithItsEncoding",
                       {"a.htm", "out/a.txt", PageOutcome::Completed, "完了", "euc-jp", "meta charset", 2, {}},
                       {{"source", "a.htm"},
                        {"output", "out/a.txt"},
                        {"outcome", "completed"},
                        {"message", "完了"},
                        {"encoding", "euc-jp"},
                        {"encoding_reason", "meta charset"},
                        {"substituted", 2}}}),
    [](const auto& info) { return std::string(info.param.label); });

struct ProgressCase {
  const char* label;
  std::size_t done;
  std::size_t found;
  // False while sources are still being read: the total then has a "+" after it and no time left
  // is shown, as the number of pages can still grow.
  bool all_found;
  double seconds;
  const char* expected;
};

class ProgressTextTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTextTest, ShowsDoneTotalRateAndTimeLeft) {
  const ProgressCase& c = GetParam();
  EXPECT_EQ(ProgressText(c.done, c.found, c.all_found, c.seconds), c.expected);
}

// The bar has 20 cells and rounds down: 100 of 400 pages fill 5, and 10 of 1000 fill none. At 100
// pages in 2 seconds the rate is 50, and the 300 left take 6 seconds. At 1 page a second, 990 left
// take 16:30. The start case has zero pages and zero seconds, so neither the bar nor the rate may
// divide by them, and the rate is left out.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressTextTest,
    testing::Values(
        ProgressCase{"Start", 0, 0, false, 0.0, "[                    ] 0/0+ pages"},
        ProgressCase{"StillReading", 50, 200, false, 0.5, "[#####               ] 50/200+ pages, 100 pages/s"},
        ProgressCase{"AllFound", 100, 400, true, 2.0,
                     "[#####               ] 100/400 pages, 50 pages/s, 0:06 left"},
        ProgressCase{"Minutes", 10, 1000, true, 10.0,
                     "[                    ] 10/1000 pages, 1 pages/s, 16:30 left"},
        ProgressCase{"Done", 7, 7, true, 1.0, "[####################] 7/7 pages, 7 pages/s, 0:00 left"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sorvelin
