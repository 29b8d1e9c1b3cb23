// sorvelin-convert --batch where the output side is hostile: links already
// in the output folder, a report named where it would destroy a source or
// a text, pages whose text and folder clash, names with terminal escapes,
// and outputs that cannot be written. Each row runs the converter as a
// child process with a time and a memory bound, and states the exit
// status and the report lines it expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archives.h"
#include "converter.h"
#include "page_run.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Two GiB. The cast comes before the shift because 2 << 30 does not fit a 32-bit int.
constexpr std::size_t kMemoryLimit = std::size_t{2} << 30;
// No line break and no closing tag. Its text is "\r\npage\r\n", since the paragraph opens with an
// empty line.
constexpr char kPage[] = "<P>page";
// Outcome and message joined as ReportLines joins them, so a row only puts "SOURCE > OUTPUT: " in
// front.
constexpr char kCompleted[] = "completed: テキストファイルの作成が完了しました。";
// Rows add the cause in brackets after this, as in " (out: Not a directory)".
constexpr char kFailed[] = "failed: テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。";

// The rows fill this by position, so a new field belongs at the end with a default, as
// needs_unprivileged has. Status goes with the report: 0 where every page completed, 1 where a
// page was rejected or failed, 2 where the run was refused and no lines are expected.
struct HostileCase {
  const char* name;
  // Runs before the converter and gets the folder that becomes its working directory, so the
  // relative paths in args name what is made here.
  std::function<void(const fs::path&)> make;
  std::vector<std::string> args;
  int status;
  // Each line of the report (the file after "--report"), as
  // "SOURCE > OUTPUT: OUTCOME: MESSAGE", matched by its start.
  std::vector<std::string> report;
  // Looks at what the report cannot show, such as files that must be unchanged. It may be nullptr.
  std::function<void(const fs::path&, const test::ConverterEnd&)> check;
  bool needs_unprivileged = false;  // root may write where the row forbids it
};

// Makes the parent folders first, so that a row can name a page at any depth in one call.
void Page(const fs::path& path, std::string_view bytes = kPage) {
  fs::create_directories(path.parent_path());
  WriteFileBytes(path, bytes);
}

// The report's lines in the rows' form.
std::vector<std::string> ReportLines(const fs::path& report) {
  std::vector<std::string> lines;
  // A report that was not written gives no lines, so the test fails on the line count and shows
  // the converter's messages.
  if (!fs::exists(report)) return lines;
  const std::string bytes = ReadFileBytes(report);
  // One JSON object per line. After a closing newline start equals the size and the loop ends; a
  // last line without one gives npos, which substr cuts to the end of the bytes.
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start);
    // A line that is not valid JSON throws here, which fails the test.
    const auto line = nlohmann::json::parse(bytes.substr(start, end - start));
    lines.push_back(line["source"].get<std::string>() + " > " + line["output"].get<std::string>() + ": " +
                    line["outcome"].get<std::string>() + ": " + line["message"].get<std::string>());
    start = end == std::string::npos ? bytes.size() : end + 1;
  }
  return lines;
}

// What every run leaves behind: no temporary file of a text or a report.
void ExpectNoTemporaryFiles(const fs::path& root) {
  // The iterator does not follow links to folders, but the targets the rows link to lie under root
  // too and are visited by their own path.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    EXPECT_EQ(entry.path().filename().string().find(".sorvelin-"), std::string::npos) << entry.path();
}

// Sources and outputs appear in the report as the arguments spell them, relative to the run's
// folder. A page in an archive is written ARCHIVE!MEMBER.
const HostileCase kCases[] = {
    {"LinkToAFileInTheOutputFolder",
     [](const fs::path& root) {
       Page(root / "site/index.htm");
       WriteFileBytes(root / "victim.txt", "victim");
       // With -o site the text of index.htm belongs at site/index.txt, exactly where this link
       // stands.
       fs::create_symlink(root / "victim.txt", root / "site/index.txt");
     },
     {"--batch", "-o", "site", "--report", "report.jsonl", "site"},
     1,
     {"site/index.htm > site/index.txt: rejected: the output path meets a symbolic link: site/index.txt"},
     [](const fs::path& root, const ConverterEnd& end) {
       EXPECT_EQ(ReadFileBytes(root / "victim.txt"), "victim");
       // The link itself must survive too: renaming a finished text over it would leave the victim
       // whole and still pass the check above.
       EXPECT_TRUE(fs::is_symlink(root / "site/index.txt"));
       EXPECT_NE(end.err.find("site/index.htm: rejected: the output path meets a symbolic link"), std::string::npos);
     }},
    {"LinkToAFolderInTheOutputFolder",
     [](const fs::path& root) {
       Page(root / "site/sub/x.htm");
       Page(root / "site/y.htm");
       fs::create_directories(root / "elsewhere");
       fs::create_directories(root / "out");
       // Here the link is a folder in the middle of the path. The message names out/sub, the part
       // that is a link, and y.htm beside it still completes.
       fs::create_symlink(root / "elsewhere", root / "out/sub");
     },
     {"--batch", "-o", "out", "-j", "4", "--report", "report.jsonl", "site"},
     1,
     {"site/sub/x.htm > out/sub/x.txt: rejected: the output path meets a symbolic link: out/sub",
      std::string("site/y.htm > out/y.txt: ") + kCompleted},
     [](const fs::path& root, const ConverterEnd&) { EXPECT_TRUE(fs::is_empty(root / "elsewhere")); }},
    {"OutputFolderIsTheSource",
     [](const fs::path& root) {
       Page(root / "site/a.htm");
       Page(root / "site/b/c.html");
     },
     {"--batch", "-o", "site", "--report", "report.jsonl", "site"},
     0,
     {std::string("site/a.htm > site/a.txt: ") + kCompleted, std::string("site/b/c.html > site/b/c.txt: ") + kCompleted},
     [](const fs::path& root, const ConverterEnd&) {
       EXPECT_EQ(ReadFileBytes(root / "site/a.htm"), kPage);
       EXPECT_EQ(ReadFileBytes(root / "site/a.txt"), "\r\npage\r\n");
     }},
    {"ReportOnAPageOfASourceFolder",
     [](const fs::path& root) { Page(root / "site/a.htm"); },
     {"--batch", "-o", "out", "--report", "site/a.htm", "site"},
     2,
     {},
     [](const fs::path& root, const ConverterEnd& end) {
       EXPECT_EQ(ReadFileBytes(root / "site/a.htm"), kPage);
       // The refusal comes before any conversion, so not even the output folder is made.
       EXPECT_FALSE(fs::exists(root / "out"));
       // rfind from position 0 can only match at the start, so this must be the first message.
       EXPECT_EQ(end.err.rfind("sorvelin-convert: the report site/a.htm lies inside the source site\n", 0), 0u)
           << end.err;
     }},
    {"ReportOnAPageGivenByItself",
     [](const fs::path& root) { Page(root / "a.htm"); },
     {"--batch", "-o", "out", "--report", "./a.htm", "a.htm"},
     2,
     {},
     [](const fs::path& root, const ConverterEnd& end) {
       // The report and the source are spelled differently, ./a.htm and a.htm, yet must be
       // recognised as one file.
       EXPECT_EQ(ReadFileBytes(root / "a.htm"), kPage);
       EXPECT_NE(end.err.find("the report ./a.htm is the source a.htm"), std::string::npos) << end.err;
     }},
    {"ReportOnAnArchive",
     [](const fs::path& root) { WriteArchive(root / "site.zip", ArchiveKind::Zip, {{"a.htm", kPage}}); },
     {"--batch", "-o", "out", "--report", "site.zip", "site.zip"},
     2,
     {},
     [](const fs::path& root, const ConverterEnd&) {
       // A zip file begins with "PK", so these two bytes tell that no report was written over it.
       EXPECT_EQ(ReadFileBytes(root / "site.zip").substr(0, 2), "PK");
       EXPECT_FALSE(fs::exists(root / "out"));
     }},
    {"ReportOnAFolder",
     [](const fs::path& root) {
       Page(root / "site/a.htm");
       fs::create_directories(root / "logs");
     },
     {"--batch", "-o", "out", "--report", "logs", "site"},
     2,
     {},
     [](const fs::path& root, const ConverterEnd& end) {
       EXPECT_FALSE(fs::exists(root / "out"));
       EXPECT_NE(end.err.find("the report logs is a folder"), std::string::npos) << end.err;
     }},
    {"ReportOnAnOutputPath",
     [](const fs::path& root) {
       // The text of b.htm would land on the report, out/b.txt. The report keeps the name, and the
       // test then reads it from there, which fails if a text has replaced it.
       Page(root / "site/b.htm");
       Page(root / "site/c.htm");
       fs::create_directories(root / "out");
     },
     {"--batch", "-o", "out", "--report", "out/b.txt", "site"},
     1,
     {"site/b.htm > out/b.txt: rejected: the output name is taken by the report",
      std::string("site/c.htm > out/c.txt: ") + kCompleted},
     nullptr},
    {"ASourceWhereAPagesTextWouldBe",
     [](const fs::path& root) {
       fs::create_directories(root / "out");
       // A zip archive under a .txt name. Its member a.htm would be written to out/a.txt, over the
       // archive being read, while b.htm has a free name.
       WriteArchive(root / "out/a.txt", ArchiveKind::Zip, {{"a.htm", kPage}, {"b.htm", kPage}});
     },
     {"--batch", "-o", "out", "--report", "report.jsonl", "out/a.txt"},
     1,
     {"out/a.txt!a.htm > out/a.txt: rejected: the output name is taken by the source out/a.txt",
      std::string("out/a.txt!b.htm > out/b.txt: ") + kCompleted},
     [](const fs::path& root, const ConverterEnd&) {
       EXPECT_EQ(ReadFileBytes(root / "out/a.txt").substr(0, 2), "PK");
     }},
    {"AnOldReportIsReplacedWhole",
     [](const fs::path& root) {
       Page(root / "site/a.htm");
       // This is not JSON, so any of it left in the new report would make ReportLines throw.
       WriteFileBytes(root / "report.jsonl", "old report\n");
     },
     {"--batch", "-o", "out", "--report", "report.jsonl", "site"},
     0,
     {std::string("site/a.htm > out/a.txt: ") + kCompleted},
     nullptr},
    // The page in page order keeps its name at any number of threads.
    {"TextWhereAFolderWouldBeOneThread",
     [](const fs::path& root) {
       // texts.htm needs out/texts.txt as a file, the page below needs it as a folder, and only
       // one can exist.
       Page(root / "web/texts.htm");
       Page(root / "web/texts.txt/a.htm");
     },
     {"--batch", "-o", "out", "-j", "1", "--report", "report.jsonl", "web"},
     1,
     {std::string("web/texts.htm > out/texts.txt: ") + kCompleted,
      "web/texts.txt/a.htm > out/texts.txt/a.txt: rejected: the output's folder texts.txt is the output of "
      "web/texts.htm"},
     nullptr},
    {"TextWhereAFolderWouldBeEightThreads",
     [](const fs::path& root) {
       Page(root / "web/texts.htm");
       Page(root / "web/texts.txt/a.htm");
     },
     {"--batch", "-o", "out", "-j", "8", "--report", "report.jsonl", "web"},
     1,
     {std::string("web/texts.htm > out/texts.txt: ") + kCompleted,
      "web/texts.txt/a.htm > out/texts.txt/a.txt: rejected: the output's folder texts.txt is the output of "
      "web/texts.htm"},
     nullptr},
    {"FolderWhereATextWouldBe",
     [](const fs::path& root) {
       // The reverse clash: the first source needs texts.txt as a folder, so the text of the
       // second source's page is rejected.
       Page(root / "first/texts.txt/a.htm");
       Page(root / "second/texts.htm");
     },
     {"--batch", "-o", "out", "-j", "8", "--report", "report.jsonl", "first", "second"},
     1,
     {std::string("first/texts.txt/a.htm > out/texts.txt/a.txt: ") + kCompleted,
      "second/texts.htm > out/texts.txt: rejected: the output name is a folder of the output of "
      "first/texts.txt/a.htm"},
     nullptr},
    {"EscapeBytesInNames",
     [](const fs::path& root) {
       // The hex escape ends at the bracket, which is no hex digit, so the name starts with ESC
       // [31m, the terminal sequence for red. Both names lead to the same output, so the second
       // page is rejected.
       Page(root / "web/\x1b[31mred.htm");
       Page(root / "web/\x1b[31mred.html");
     },
     {"--batch", "-o", "out", "--verbose", "--report", "report.jsonl", "web"},
     1,
     // The name of the output is the sources' own, escaped already.
     {std::string("web/\x1b[31mred.htm > out/%1B[31mred.txt: ") + kCompleted,
      "web/\x1b[31mred.html > out/%1B[31mred.txt: rejected: the output name is taken by web/\x1b[31mred.htm"},
     [](const fs::path&, const ConverterEnd& end) {
       // The report gives source names with their raw bytes once parsed, but standard error goes
       // to a terminal and must show ESC as %1B.
       EXPECT_EQ(end.err.find('\x1b'), std::string::npos) << end.err;
       EXPECT_NE(end.err.find("web/%1B[31mred.htm: input encoding cp932"), std::string::npos) << end.err;
       EXPECT_NE(end.err.find("web/%1B[31mred.html: rejected: the output name is taken by web/%1B[31mred.htm"),
                 std::string::npos)
           << end.err;
     }},
    {"OutputFolderIsAFile",
     [](const fs::path& root) {
       Page(root / "web/a.htm");
       WriteFileBytes(root / "out", "a file");
     },
     {"--batch", "-o", "out", "--report", "report.jsonl", "web"},
     1,
     {std::string("web/a.htm > out/a.txt: ") + kFailed + " (out: Not a directory)"},
     [](const fs::path& root, const ConverterEnd& end) {
       EXPECT_EQ(ReadFileBytes(root / "out"), "a file");
       EXPECT_NE(end.err.find("web/a.htm: " + std::string(kFailed) + " (out: Not a directory)"), std::string::npos)
           << end.err;
     }},
    {"OutputNameTooLong",
     [](const fs::path& root) {
       // Common Linux file systems limit a name to 255 bytes, so a page with this name could not
       // be made on disk. An archive can hold it, and only writing its text fails.
       WriteArchive(root / "site.zip", ArchiveKind::Zip, {{std::string(300, 'n') + ".htm", kPage}, {"b.htm", kPage}});
     },
     {"--batch", "-o", "out", "--report", "report.jsonl", "site.zip"},
     1,
     {"site.zip!" + std::string(300, 'n') + ".htm > out/" + std::string(300, 'n') + ".txt: " + kFailed + " (out/" +
          std::string(300, 'n') + ".txt: File name too long)",
      std::string("site.zip!b.htm > out/b.txt: ") + kCompleted},
     nullptr},
    {"OutputFolderReadOnly",
     [](const fs::path& root) {
       Page(root / "web/a.htm");
       fs::create_directories(root / "out");
       // Read and execute without write: the folder can be listed and entered, but no file can be
       // created in it.
       fs::permissions(root / "out", fs::perms::owner_read | fs::perms::owner_exec);
     },
     {"--batch", "-o", "out", "--report", "report.jsonl", "web"},
     1,
     {std::string("web/a.htm > out/a.txt: ") + kFailed + " (out/a.txt: Permission denied)"},
     [](const fs::path& root, const ConverterEnd&) {
       fs::permissions(root / "out", fs::perms::owner_all);
       EXPECT_TRUE(fs::is_empty(root / "out"));
     },
     true},
};

// Googletest finds this by the argument's namespace, so it must stay beside HostileCase. Without
// it a failing row would be shown as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileOutputsTest : public testing::TestWithParam<HostileCase> {};

// Each row gets a fresh folder. A wrong status or line is noted and the test goes on, but a run
// out of time or a wrong number of lines ends it there.
TEST_P(HostileOutputsTest, EndsAsTheRowSaysAndNothingLandsElsewhere) {
  const HostileCase& c = GetParam();
  if (c.needs_unprivileged && ::geteuid() == 0) GTEST_SKIP() << "root writes in a read-only folder";
  TempDir dir;
  c.make(dir.path());
  ConverterRun run;
  run.args = c.args;
  run.cwd = dir.path();
  run.memory_limit = kMemoryLimit;
  const ConverterEnd end = RunConverter(run);
  ASSERT_TRUE(end.in_time);
  EXPECT_EQ(end.status, c.status) << end.err;

  std::string report_path;
  // Takes the argument after "--report": in {"--batch", "-o", "out", "--report", "report.jsonl",
  // "site"} i = 3 gives args[4]. The bound i + 1 keeps that argument inside the list.
  for (std::size_t i = 0; i + 1 < c.args.size(); ++i)
    if (c.args[i] == "--report") report_path = c.args[i + 1];
  // After a refused run the report path still names a page, an archive or a folder, and parsing
  // that as JSON would throw.
  const std::vector<std::string> lines =
      c.status == 2 ? std::vector<std::string>{} : ReportLines(dir.path() / report_path);
  // Must be an ASSERT, since the loop below uses the index of lines for c.report as well.
  ASSERT_EQ(lines.size(), c.report.size()) << end.err;
  // Lines are compared in order, so pages must be reported in page order even with -j 8.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, c.report[i].size()), c.report[i]);
  if (c.check) c.check(dir.path(), end);
  ExpectNoTemporaryFiles(dir.path());
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, HostileOutputsTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvelin
