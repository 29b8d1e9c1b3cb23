// sorvelin-convert with pipes and --batch, run as a user runs it: every text
// a batch writes is the one the one-page form writes for the same page and
// settings; usage errors, the report, and Ctrl-C in the middle of a batch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "archives.h"
#include "converter.h"
#include "page_run.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::ArchiveKind;
using test::ConverterEnd;
using test::ConverterRun;
using test::Entries;
using test::ReadFileBytes;
using test::RunConverter;
using test::TempDir;
using test::ToCp932;

using Args = std::vector<std::string>;

// Compared with the whole of standard error, so an extra warning in a successful run would fail
// the test too.
constexpr const char* kCompleted = "作業完了: テキストファイルの作成が完了しました。\n";

// Besides `body`, the page holds a rule, a comment, entities and an unbroken run of 50 letters, so
// that the switches in kSettings have something to act on.
std::string Page(const std::string& body) {
  return "<HTML><TITLE>題名</TITLE>" + body + "<HR><!-- メモ -->&lt;b&gt;<P>" + std::string(50, 'x') +
         "</HTML>";
}

// Pages in the encodings a site may hold, each declaring itself or not.
Entries SitePages() {
  // The é has no place in CP932, so this page cannot be written the way the others are; it stays
  // in UTF-8 and says so in its META.
  std::string utf8_page = "<META charset=\"utf-8\">" + Page("ユーティーエフ<BR>é");
  return {
      {"A/b.HTM", ToCp932(Page("一<BR>二"))},
      {"A/c.Html", ToCp932(Page("<UL><LI>一つ<LI>二つ</UL>"))},
      {"A/notes.txt", "not a page"},
      {"index.html", ToCp932(Page("<TABLE><TR><TD>左</TD><TD>右</TD></TR></TABLE>"))},
      {"z/deep/u.htm", utf8_page},
  };
}

// Names may hold folders, as "z/deep/u.htm" does, so the parents are made first. Each stream is a
// temporary that closes at the end of its statement, which leaves the file complete before a
// converter is started.
void WriteFiles(const fs::path& folder, const Entries& entries) {
  for (const auto& [name, bytes] : entries) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
}

// `body` must already be in its final encoding, since Content-Length counts its bytes.
std::string Http(const std::string& body, const std::string& type) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// The source of the given kind holding SitePages(); for a WARC the pages are
// responses of http://example.com/ at the same paths.
fs::path MakeSource(const fs::path& dir, std::string_view kind) {
  if (kind == "folder") {
    WriteFiles(dir / "web", SitePages());
    return dir / "web";
  }
  if (kind == "warc") {
    std::string crawl;
    // Each response is compressed by itself and the results are joined, giving one gzip member per
    // record. The text file is served as text/plain, so its type is what keeps it from being a
    // page.
    for (const auto& [name, bytes] : SitePages())
      crawl += test::Gzip(test::WarcResponse("http://example.com/" + name, Http(bytes, name.ends_with(".txt") ? "text/plain" : "text/html")));
    std::ofstream(dir / "crawl.warc.gz", std::ios::binary) << crawl;
    return dir / "crawl.warc.gz";
  }
  const std::map<std::string_view, std::pair<ArchiveKind, const char*>> archives = {
      {"zip", {ArchiveKind::Zip, "site.zip"}},
      {"tar.gz", {ArchiveKind::TarGz, "site.tar.gz"}},
      {"7z", {ArchiveKind::SevenZip, "site.7z"}},
      {"lzh", {ArchiveKind::Lzh, "site.lzh"}},
  };
  // at() throws for a kind that is not in the map, so a mistyped parameter fails its test instead
  // of quietly testing another archive.
  const auto& [archive_kind, file] = archives.at(kind);
  test::WriteArchive(dir / file, archive_kind, SitePages());
  return dir / file;
}

// The same flags go to the batch and to the one-page form. The label becomes part of the test's
// name, where googletest takes only letters, digits and underscores.
struct SettingsCase {
  const char* label;
  Args flags;
};

// The empty list runs both forms with their defaults; the other rows move away from them.
const SettingsCase kSettings[] = {
    {"Classic", {}},
    {"Unticked", {"--no-breaks", "--no-rules", "--keep-comments", "--no-entities", "--no-wrap"}},
    {"Encodings", {"--input-encoding", "auto", "--output-encoding", "utf-8", "--newline", "lf"}},
    {"Archive", {"--archive", "--input-encoding", "auto", "--output-encoding", "utf-8"}},
};

// `kind` is what MakeSource understands, and may hold a dot as in "tar.gz"; `label` is its
// spelling for the test's name.
struct SourceCase {
  const char* label;
  const char* kind;
  const char* prefix;  // the output path of SitePages()'s names under DIR
};

// Six sources times four settings give 24 tests, each in a folder of its own.
class BatchMatchesOnePageTest : public testing::TestWithParam<std::tuple<SourceCase, SettingsCase>> {};

TEST_P(BatchMatchesOnePageTest, EveryTextIsTheOnePageFormsText) {
  const auto& [source_case, settings] = GetParam();
  TempDir dir;
  const fs::path source = MakeSource(dir.path(), source_case.kind);
  Args args = settings.flags;
  // Three workers may finish pages in any order, so the checks below look at the texts by name and
  // at the report by its number of lines.
  for (const char* a : {"--batch", "-o", "out", "-j", "3", "--report", "report.jsonl"}) args.push_back(a);
  args.push_back(source.string());
  const ConverterEnd batch = RunConverter(args, dir.path());
  ASSERT_TRUE(batch.in_time);
  EXPECT_EQ(batch.status, 0) << batch.err;
  // The whole of standard error is compared: notes.txt must not show up in any of the four counts.
  EXPECT_EQ(batch.err, "sorvelin-convert: 4 completed, 0 failed, 0 rejected, 0 cancelled\n");

  // The one-page form reads plain files, so the same pages are written out even when the source is
  // an archive or a crawl.
  WriteFiles(dir.path() / "pages", SitePages());
  size_t pages = 0;
  for (const auto& [name, bytes] : SitePages()) {
    if (name.ends_with(".txt")) continue;
    ++pages;
    Args one = settings.flags;
    one.push_back((dir.path() / "pages" / name).string());
    // Every turn writes over one.txt, so the comparison has to stay inside the loop.
    one.push_back("one.txt");
    const ConverterEnd single = RunConverter(one, dir.path());
    ASSERT_EQ(single.status, 0) << single.err;
    // "A/b.HTM" loses its ending and becomes out/A/b.txt, or out/example.com/A/b.txt for the WARC.
    const fs::path output =
        dir.path() / "out" / (source_case.prefix + name.substr(0, name.rfind('.')) + ".txt");
    // Comparing inside EXPECT_TRUE makes a failure print the path rather than two texts that may
    // not be UTF-8.
    EXPECT_TRUE(ReadFileBytes(output) == ReadFileBytes(dir.path() / "one.txt")) << output;
  }
  std::ifstream report(dir.path() / "report.jsonl");
  size_t lines = 0;
  for (std::string line; std::getline(report, line); ++lines) {
    const nlohmann::json parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["outcome"], "completed") << line;
  }
  // One line for each page and none for notes.txt, so four.
  EXPECT_EQ(lines, pages);
}

INSTANTIATE_TEST_SUITE_P(
    SourcesAndSettings, BatchMatchesOnePageTest,
    testing::Combine(testing::Values(SourceCase{"Folder", "folder", ""}, SourceCase{"Zip", "zip", ""},
                                     SourceCase{"TarGz", "tar.gz", ""}, SourceCase{"SevenZip", "7z", ""},
                                     SourceCase{"Lzh", "lzh", ""},
                                     SourceCase{"Warc", "warc", "example.com/"}),
                     testing::ValuesIn(kSettings)),
    [](const auto& info) {
      // The two labels are joined, as in "ZipClassic"; googletest needs the result to be unique
      // within the suite.
      return std::string(std::get<0>(info.param).label) + std::get<1>(info.param).label;
    });

// ---------------------------------------------------------------- pipes

class PipeTest : public testing::Test {
 protected:
  // One page is in CP932 and undeclared, the other in UTF-8 and declared, so cases with and
  // without encoding flags each have a fitting input.
  PipeTest() {
    page_ = ToCp932(Page("一<BR>二"));
    dir_.Write("page.htm", page_);
    dir_.Write("page.utf8.htm", "<META charset=utf-8>" + Page("ユー<BR>é"));
  }
  // The file-to-file form gives the text that the pipe forms are measured against. A failed run is
  // noted with EXPECT because googletest's ASSERT macros need a function that returns void. Each
  // call replaces expected.txt.
  std::string OnePage(const Args& flags, const std::string& page) {
    Args args = flags;
    args.push_back(page);
    args.push_back("expected.txt");
    const ConverterEnd end = RunConverter(args, dir_.path());
    EXPECT_EQ(end.status, 0) << end.err;
    return ReadFileBytes(dir_.path() / "expected.txt");
  }
  TempDir dir_;
  std::string page_;
};

TEST_F(PipeTest, DashInBothPlacesReadsAPipeAndWritesStandardOutput) {
  const fs::path fifo = dir_.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ConverterRun run;
  run.args = {"-", "-"};
  run.cwd = dir_.path();
  run.standard_input = fifo;
  // Opening a FIFO for writing waits until its other end is open for reading. The temporary stream
  // closes at the end of the statement, and that close is the end of input for the converter; kept
  // open, it would leave the converter waiting for more.
  run.while_running = [&](pid_t) { std::ofstream(fifo, std::ios::binary) << page_; };
  const ConverterEnd end = RunConverter(run);
  EXPECT_EQ(end.status, 0);
  // Standard output carries the page's text, so the completion message has to be on standard error
  // alone.
  EXPECT_EQ(end.err, kCompleted);
  EXPECT_EQ(end.out, OnePage({}, "page.htm"));
}

// `page` names the file in the test folder that is both offered as standard input and converted by
// OnePage for comparison.
struct PipeCase {
  const char* label;
  Args flags;
  const char* page;
  const char* input;   // "-" reads the page from standard input
  const char* output;  // "-" writes standard output
};

// Adds a parameter to PipeTest, so its pages and OnePage serve the table of cases as well.
class PipeCaseTest : public PipeTest, public testing::WithParamInterface<PipeCase> {};

TEST_P(PipeCaseTest, GivesTheFileFormsText) {
  const PipeCase& c = GetParam();
  ConverterRun run;
  run.args = c.flags;
  run.args.push_back(c.input);
  run.args.push_back(c.output);
  run.cwd = dir_.path();
  // Set in every case, also where `input` names a file. This is a regular file, not a FIFO, so "-"
  // is tried here with both kinds of input over the suite.
  run.standard_input = dir_.path() / c.page;
  const ConverterEnd end = RunConverter(run);
  EXPECT_EQ(end.status, 0) << end.err;
  // Either place must hold the same bytes; only where to look for them depends on the case.
  const std::string written =
      std::string_view(c.output) == "-" ? end.out : ReadFileBytes(dir_.path() / c.output);
  EXPECT_EQ(written, OnePage(c.flags, c.page));
  if (std::string_view(c.output) == "-") {
    EXPECT_FALSE(fs::exists(dir_.path() / "standard-output.txt"));
  }
}

// The three rows cover "-" for the input alone, for the output alone and for both at once.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipeCaseTest,
    testing::Values(
        PipeCase{"InputOnly", {}, "page.htm", "-", "from-pipe.txt"},
        PipeCase{"OutputNeedsNoTxtEnding", {"--no-wrap"}, "page.htm", "page.htm", "-"},
        PipeCase{"Encodings",
                 {"--input-encoding", "auto", "--output-encoding", "utf-8", "--newline", "lf"},
                 "page.utf8.htm", "-", "-"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- usage and outcomes

struct UsageCase {
  const char* label;
  Args args;
  int status;
  // Only the start of the message is compared. A case can leave the wording open by giving no more
  // than the program's name, as NoThreads does.
  const char* err_start;
};

class UsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, IsRefusedWithTheProblemAndTheHint) {
  TempDir dir;
  // The page exists, so a refusal comes from the arguments and not from a missing file.
  dir.Write("page.htm", "x");
  const ConverterEnd end = RunConverter(GetParam().args, dir.path());
  EXPECT_EQ(end.status, GetParam().status);
  EXPECT_EQ(end.err.substr(0, std::string_view(GetParam().err_start).size()), GetParam().err_start) << end.err;
  // One line for the problem, one for where the help is.
  EXPECT_EQ(end.err.substr(end.err.find('\n') + 1), "Try 'sorvelin-convert --help' for more information.\n");
  // A refused command line must be turned down before the output folder is made.
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// All rows expect status 2, which keeps a misused command line apart from the status 1 of a batch
// with failed pages.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    testing::Values(
        UsageCase{"BatchWithoutFolder", {"--batch", "page.htm"}, 2, "sorvelin-convert: --batch needs -o DIR"},
        UsageCase{"BatchWithoutSource", {"--batch", "-o", "out"}, 2,
                  "sorvelin-convert: expected at least one SOURCE"},
        UsageCase{"FolderWithoutBatch", {"-o", "out", "page.htm", "page.txt"}, 2,
                  "sorvelin-convert: -o, -j and --report go with --batch"},
        UsageCase{"NoThreads", {"--batch", "-o", "out", "-j", "0", "page.htm"}, 2, "sorvelin-convert: "},
        UsageCase{"UnknownInputEncoding", {"--input-encoding", "latin1", "page.htm", "page.txt"}, 2,
                  "sorvelin-convert: unknown input encoding \"latin1\""},
        UsageCase{"UnknownOutputEncoding", {"--output-encoding", "euc-jp", "page.htm", "page.txt"}, 2,
                  "sorvelin-convert: unknown output encoding \"euc-jp\""},
        UsageCase{"UnknownNewline", {"--newline", "cr", "page.htm", "page.txt"}, 2,
                  "sorvelin-convert: unknown newline \"cr\""},
        UsageCase{"BatchUnknownOption", {"--batch", "-o", "out", "--bogus", "page.htm"}, 2,
                  "sorvelin-convert: unknown option --bogus"}),
    [](const auto& info) { return std::string(info.param.label); });

// "-p.htm" has to be taken as a source and "-q.txt" as an output, while "-j2" in the same batch is
// still an option with its value attached. The batch keeps the dash in the output's name.
TEST(DashNameTest, AWordWithOneDashIsANameInBothForms) {
  TempDir dir;
  dir.Write("-p.htm", ToCp932(Page("頁")));
  const ConverterEnd one = RunConverter({"-p.htm", "-q.txt"}, dir.path());
  EXPECT_EQ(one.status, 0) << one.err;
  const ConverterEnd batch = RunConverter({"--batch", "-j2", "-o", "out", "-p.htm"}, dir.path());
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(ReadFileBytes(dir.path() / "out/-p.txt"), ReadFileBytes(dir.path() / "-q.txt"));
}

// The folder and the zip hold the same four pages, so each page of the zip wants a name that the
// folder, given first, already has. The batch ends with status 1, yet the folder's texts are
// written.
TEST(BatchOutcomeTest, CollisionsAndMissingSourcesFailTheBatchButNotItsOtherPages) {
  TempDir dir;
  const fs::path web = MakeSource(dir.path(), "folder");
  const fs::path zip = MakeSource(dir.path(), "zip");
  const ConverterEnd end = RunConverter(
      {"--batch", "-o", "out", "--report", "-", web.string(), zip.string(), "missing.zip"}, dir.path());
  EXPECT_EQ(end.status, 1);
  std::vector<nlohmann::json> lines;
  std::istringstream out(end.out);
  for (std::string line; std::getline(out, line);) lines.push_back(nlohmann::json::parse(line));
  // Four pages from the folder, four from the zip and one line for the missing source. Lines come
  // in the order of the sources, so 0 is the folder's first page, 4 the zip's first and 8 the
  // missing file.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0]["outcome"], "completed");
  EXPECT_EQ(lines[4]["outcome"], "rejected");
  // A page inside an archive is named by the archive's path, an exclamation mark and the entry's
  // name.
  EXPECT_EQ(lines[4]["source"], zip.string() + "!A/b.HTM");
  EXPECT_EQ(lines[4]["output"], "out/A/b.txt");
  EXPECT_EQ(lines[4]["message"], "the output name is taken by " + (web / "A/b.HTM").string());
  EXPECT_EQ(lines[8]["outcome"], "failed");
  EXPECT_EQ(lines[8]["source"], "missing.zip");
  EXPECT_NE(end.err.find(zip.string() + "!A/b.HTM: rejected: the output name is taken by"), std::string::npos)
      << end.err;
  EXPECT_NE(end.err.find("4 completed, 1 failed, 4 rejected, 0 cancelled"), std::string::npos) << end.err;
  // The text of the page that came first must still be there after the later one was rejected.
  EXPECT_EQ(ReadFileBytes(dir.path() / "out/A/b.txt").empty(), false);
}

// Renamed over, a report on /dev/null would make it a file of reports.
TEST(BatchOutcomeTest, AReportOnAPipeIsWrittenIntoItAndStaysAPipe) {
  TempDir dir;
  const fs::path web = MakeSource(dir.path(), "folder");
  const fs::path pipe = dir.path() / "report.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Open before the run, so that the batch's open does not wait for a reader.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  // Nothing is read from the pipe until the run has ended, so the report must fit in the pipe's
  // buffer; four short lines do.
  const ConverterEnd end = RunConverter({"--batch", "-o", "out", "--report", pipe.string(), web.string()}, dir.path());
  EXPECT_EQ(end.status, 0) << end.err;
  std::string report;
  char buffer[4096];
  // read gives 0 once the pipe is empty and its writers have closed it, which ends the loop
  // without waiting.
  for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(got));
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(pipe));
  // One line for each of the folder's four pages.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary report is left: " << entry.path();
}

struct StopCase {
  const char* label;
  int signal;
  // 128 plus the signal's number, as shells report it: SIGINT is 2 and gives 130, SIGTERM is 15
  // and gives 143.
  int status;
};

class BatchStopTest : public testing::TestWithParam<StopCase> {};

// A signal must keep the three finished texts, cancel the page being read and leave no partial or
// temporary file behind.
TEST_P(BatchStopTest, KeepsTheWrittenTextsAndLeavesNothingElse) {
  TempDir dir;
  Entries pages;
  for (int i = 0; i < 3; ++i) pages.emplace_back("p" + std::to_string(i) + ".htm", ToCp932(Page("頁")));
  WriteFiles(dir.path() / "web", pages);
  // The batch waits at the pipe after the folder's pages, so the signal
  // surely comes in the middle of the batch.
  const fs::path fifo = dir.path() / "pipe.htm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Stands after the pipe in the list of sources; a text for it in the output folder would mean
  // that the batch went on after the signal.
  dir.Write("after.htm", "after");
  ConverterRun run;
  run.args = {"--batch", "-o", "out", "--report", "report.jsonl", "web", "pipe.htm", "after.htm"};
  run.cwd = dir.path();
  run.while_running = [&](pid_t pid) {
    // The batch is at the pipe once a writer can open it without waiting;
    // the page then waits for its bytes.
    int writer = -1;
    // Without a reader, a non-blocking open for writing fails at once with ENXIO, so it is tried
    // again every 10 ms, for about ten seconds at most.
    for (int i = 0; i < 1000 && writer < 0; ++i) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The pipe may be opened while another worker is still writing a page, so an open pipe alone
    // does not prove that the three texts exist. Signalling earlier could cancel one of them and
    // upset the counts below.
    const auto all_written = [&] {
      for (const char* name : {"out/p0.txt", "out/p1.txt", "out/p2.txt"})
        if (!fs::exists(dir.path() / name)) return false;
      return true;
    };
    for (int i = 0; i < 1000 && !all_written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, GetParam().signal);
    // Gives the batch time to act on the signal before any bytes reach the page it is waiting for.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Bytes for a batch still waiting at the pipe; one that has already
    // stopped has closed its end, and the write then fails with EPIPE
    // instead of raising SIGPIPE in this test.
    if (writer >= 0) {
      const auto previous = ::signal(SIGPIPE, SIG_IGN);
      const ssize_t wrote = ::write(writer, "late", 4);
      // Both outcomes are right: the batch may still hold the pipe, or may have closed it already.
      EXPECT_TRUE(wrote == 4 || (wrote < 0 && errno == EPIPE)) << std::strerror(errno);
      ::signal(SIGPIPE, previous);
      ::close(writer);
    }
  };
  const ConverterEnd end = RunConverter(run);
  ASSERT_TRUE(end.in_time);
  EXPECT_EQ(end.status, GetParam().status);
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out"))
    written.insert(fs::relative(entry.path(), dir.path() / "out").string());
  // The exact set is compared, so pipe.txt, after.txt or a leftover temporary file would each fail
  // the test.
  EXPECT_EQ(written, (std::set<std::string>{"p0.txt", "p1.txt", "p2.txt"}));
  EXPECT_EQ(ReadFileBytes(dir.path() / "out/p0.txt"),
            [&] {
              // Runs only after the output folder has been listed, and writes one.txt beside that
              // folder, so it cannot disturb the set above.
              RunConverter({"web/p0.htm", "one.txt"}, dir.path());
              return ReadFileBytes(dir.path() / "one.txt");
            }());
  // The one cancelled page is pipe.htm; after.htm, which was never begun, is in none of the
  // counts.
  EXPECT_NE(end.err.find("3 completed, 0 failed, 0 rejected, 1 cancelled"), std::string::npos) << end.err;
  const std::string report = ReadFileBytes(dir.path() / "report.jsonl");
  // Searched for as raw text, so the order of the keys and the lack of spaces between them are
  // checked along with the values.
  EXPECT_NE(report.find("\"source\":\"pipe.htm\",\"output\":\"out/pipe.txt\",\"outcome\":\"cancelled\""),
            std::string::npos)
      << report;
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchStopTest,
                         testing::Values(StopCase{"Interrupt", SIGINT, 130}, StopCase{"Terminate", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sorvelin
