// sorvelin-convert on hostile and damaged sources, each run as a child
// process with a time bound and a bound of its address space: bombs, endless
// inputs, FIFOs and silent pipes stopped by a signal, names that are not code
// page 932, damaged and cut archives, hard links, folders it may not read,
// damaged numbers in a crawl, and many large pages on many threads. Each row
// says how the run ends and which report lines it writes, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archives.h"
#include "cases.h"
#include "converter.h"
#include "page_run.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::ConverterEnd;
using test::ConverterRun;
using test::Entries;
using test::TempDir;

#ifndef SORVELIN_TIME_SCALE
// A build may define this to stretch the time limits, as a slow or instrumented one needs. With
// the default of 1, the 20 seconds of an ordinary row stay 20 seconds.
#define SORVELIN_TIME_SCALE 1
#endif
// A double, so that a build can scale by a fraction such as 2.5 as well. It stretches a row's time
// limit only, not the pause before a signal is sent.
constexpr double kTimeScale = SORVELIN_TIME_SCALE;
using test::kMemoryBounded;

// Typed as size_t, so that products such as 2048 * kMib are computed in 64 bits on a 64-bit
// platform instead of overflowing an int.
constexpr std::size_t kMib = std::size_t{1} << 20;
// Enough for the converter on ordinary pages, its threads' stacks and heaps
// included; far below what the faults took (4 GB for the bomb).
constexpr std::size_t kMemoryBound = 1536 * kMib;
// The user id the child takes in AsNobody rows. File permissions do not stop the superuser, so a
// locked folder is only locked for a run under another id.
constexpr uid_t kNobody = 65534;

// Pages A and B differ in their text, so an output written under the wrong name or taken from the
// wrong record shows in the comparison. They come out as "pageA\r\n" and "pageB\r\n".
const std::string kPageA = "<B>pageA</B>";
const std::string kPageB = "<B>pageB</B>";

// One row of the table: how to fill a folder, how to run the converter in it, and how that run
// must end. Row() sets the fields common to all rows; the const modifiers below return changed
// copies, so they chain on a temporary inside testing::Values.
struct HostileCase {
  const char* name = "";
  // Called in the test process, under the test's own user, before the converter starts. It gets a
  // fresh temporary folder and must create every file and FIFO that args or standard_input name.
  std::function<void(const fs::path&)> make;
  // Paths here are relative, because the converter runs with the row's folder as its working
  // directory. The report therefore shows "site.tar" and not a temporary path.
  std::vector<std::string> args;
  // The exit status, also for rows that send a signal: the converter has to catch the signal and
  // exit by itself with 128 plus its number, so 130 for SIGINT, which is 2.
  int status = 0;
  // Each report line as "<outcome> <source>", and " | <message>" for a page
  // that failed or was rejected; none for a run that writes no report.
  std::vector<std::string> report;
  // Runs last, after the status has been compared. When it is set and report is empty, the common
  // report comparison is left out, and the check has to look at the report itself if there is one.
  std::function<void(const fs::path&, const ConverterEnd&)> check;
  // Sent after a moment of running; 0 for none.
  int signal = 0;
  // A file of the folder that is the converter's standard input.
  std::string standard_input;
  // A limit above kMemoryBound marks the row as being about memory, and it is then skipped in
  // builds that cannot bound the address space.
  std::size_t memory_limit = kMemoryBound;
  // In seconds before scaling by kTimeScale. Running over it fails the test, so it is what catches
  // a converter that hangs.
  double most_seconds = 20;
  bool as_nobody = false;

  // With stop 0 this sets the standard input and sends nothing, which is how the "fed" and
  // "endless" rows use it. The name given as input also decides which writer the test puts on the
  // FIFO.
  HostileCase Signalled(int stop, std::string input = {}) const {
    HostileCase c = *this;
    c.signal = stop;
    c.standard_input = std::move(input);
    return c;
  }
  // Replaces both limits at once, for a row whose work needs more than the defaults of 1536 MiB
  // and 20 seconds.
  HostileCase Bounded(std::size_t memory, double seconds) const {
    HostileCase c = *this;
    c.memory_limit = memory;
    c.most_seconds = seconds;
    return c;
  }
  HostileCase AsNobody() const {
    HostileCase c = *this;
    c.as_nobody = true;
    return c;
  }
};

// Builds a row from the fields that nearly every row sets; signal, standard input, limits and user
// keep their defaults until a modifier changes them. Leaving check out means the report is
// compared even when the expected list is empty.
HostileCase Row(const char* name, std::function<void(const fs::path&)> make, std::vector<std::string> args,
                int status, std::vector<std::string> report,
                std::function<void(const fs::path&, const ConverterEnd&)> check = nullptr) {
  HostileCase c;
  c.name = name;
  c.make = std::move(make);
  c.args = std::move(args);
  c.status = status;
  c.report = std::move(report);
  c.check = std::move(check);
  return c;
}

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Turns the JSONL report into the short form the rows are written in, keeping the order of the
// lines, since order is part of what is tested. A line that is not JSON makes parse throw, which
// fails the test.
std::vector<std::string> ReportLines(const std::string& jsonl) {
  std::vector<std::string> lines;
  std::istringstream in(jsonl);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json j = nlohmann::json::parse(line);
    std::string shown = j["outcome"].get<std::string>() + " " + j["source"].get<std::string>();
    // The message is compared only for these two outcomes, so a stopped page is expected as plain
    // "cancelled in.htm".
    if (j["outcome"] == "failed" || j["outcome"] == "rejected") shown += " | " + j["message"].get<std::string>();
    lines.push_back(shown);
  }
  return lines;
}

// Creates the missing parent folders first, so a row can write "site/locked/b.htm" straight into
// an empty folder.
void Write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  test::WriteFileBytes(path, bytes);
}

// A writer on the FIFO that never writes, kept open while the converter
// runs, so that its reads find a pipe with a writer and no bytes.
class SilentWriter {
 public:
  // O_RDWR makes this descriptor both reader and writer of the FIFO. On Linux the open then does
  // not wait for another end, and the converter's own open for reading finds a writer already
  // there.
  explicit SilentWriter(const fs::path& fifo) : fd_(::open(fifo.c_str(), O_RDWR | O_NONBLOCK)) {}
  ~SilentWriter() {
    // The descriptor is negative when the open failed, and there is nothing to close then. Closing
    // it while the converter still ran would give the converter an end of file instead of silence.
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};


// Holds no state: each row builds its folder, writers and run inside the test body.
class HostileSources : public testing::TestWithParam<HostileCase> {};

// The order matters: fill the folder, set up the run, open the writers on the FIFOs that make
// created, run the converter to its end, and only then read the report and the outputs.
TEST_P(HostileSources, EndAsTheRowSaysWithOneReportLinePerPage) {
  const HostileCase& c = GetParam();
  // Only the superuser can start the child under another user id. Run as an ordinary user, the
  // AsNobody rows are skipped instead of failing.
  if (c.as_nobody && ::geteuid() != 0 && ::access("/", R_OK) == 0)
    GTEST_SKIP() << "needs the superuser, to run the converter as a user that cannot read the folder";
  // Of the rows below, this concerns the one raised to 2048 MiB. The other rows still run in such
  // a build, without a memory limit.
  if (!kMemoryBounded && c.memory_limit > kMemoryBound)
    GTEST_SKIP() << "the row is about its memory bound, which the sanitizers' shadow memory leaves no room for";
  // Declared ahead of the writers, so it is destroyed after them and the folder outlives every
  // descriptor they hold on its FIFOs.
  TempDir dir;
  c.make(dir.path());
  ConverterRun run;
  run.args = c.args;
  run.cwd = dir.path();
  // Builds that cannot bound the address space pass 0 here in place of the row's limit.
  run.memory_limit = kMemoryBounded ? c.memory_limit : 0;
  // The product is computed as a double and cut to whole milliseconds: 20 seconds at scale 1 gives
  // 20000, the 120 of the large pages row gives 120000.
  run.time_limit = std::chrono::milliseconds(static_cast<long>(c.most_seconds * kTimeScale * 1000));
  if (c.signal != 0) {
    // Copied out of the row, so that the lambda captures a plain int by value.
    const int signal = c.signal;
    // The half second gives the converter time to start and to block on its FIFO or pipe, which is
    // the state these rows want to interrupt. The signal goes to the converter's pid alone.
    run.while_running = [signal](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ::kill(pid, signal);
    };
  }
  if (c.as_nobody) {
    run.user = kNobody;
    // The other user must be able to enter the folder and create report.jsonl in it. The call does
    // not descend, so permissions that make set on inner folders, such as none on site/locked,
    // stay as they are.
    fs::permissions(dir.path(), fs::perms::all);
  }
  // Both writers live in this scope and not in the branch that creates them, because they have to
  // stay open for as long as RunConverter runs.
  std::unique_ptr<SilentWriter> silent;
  std::unique_ptr<test::FifoWriter> endless;
  // The file's name selects the writer: "silent" holds the pipe open without a byte, "endless"
  // gets a FifoWriter without given bytes, and "fed" gets one with the bytes of a file. A new row
  // has to use one of these names to get a writer.
  if (!c.standard_input.empty()) {
    run.standard_input = dir.path() / c.standard_input;
    if (c.standard_input == "silent") silent = std::make_unique<SilentWriter>(run.standard_input);
    if (c.standard_input == "endless") endless = std::make_unique<test::FifoWriter>(run.standard_input);
    // "fed": the bytes of "fed.bytes" written once into the FIFO.
    if (c.standard_input == "fed")
      endless = std::make_unique<test::FifoWriter>(run.standard_input, test::ReadFileBytes(dir.path() / "fed.bytes"));
  }
  // Returns once the converter has ended or its time is up; everything after this line looks at a
  // finished run.
  const ConverterEnd end = test::RunConverter(run);
  // Stops the feeding writer before the checks, as nothing is left to read what it writes.
  endless.reset();
  // An assertion that ends the test here: the status and report of a run that overran its time say
  // nothing about the row.
  ASSERT_TRUE(end.in_time) << "still running after " << end.seconds << " s";
  // Zero is expected from signalled rows too. A converter that died of SIGTERM would show 15 here,
  // while one that handled it shows 0 here and exits with 143.
  EXPECT_EQ(end.signal, 0) << end.err;
  EXPECT_EQ(end.status, c.status) << end.err;
  // A row whose lines name byte offsets compares them in its check.
  if (!c.check || !c.report.empty()) {
    // Also reached by rows with neither report lines nor a check, and then demands a report
    // without lines. FifoSourceInterrupted relies on this: its archive was never opened, so there
    // is no page to report.
    EXPECT_EQ(ReportLines(test::ReadFileBytes(dir.path() / "report.jsonl")), c.report) << end.err;
  }
  if (c.check) c.check(dir.path(), end);
}

using Args = std::vector<std::string>;

// Builds a batch command line with options ahead of sources. The names "out" and "report.jsonl"
// are fixed here because the test body and ExpectTexts read those same paths.
Args Batch(std::vector<std::string> sources, std::vector<std::string> options = {}) {
  Args args{"--batch", "-o", "out", "--report", "report.jsonl"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), sources.begin(), sources.end());
  return args;
}

// A function of its own, returning void, because ASSERT_EQ returns from the function it stands in
// and cannot be used in one that returns a value.
void MakeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

// Each header passed in must end with its own "\r\n", as the blank line that closes the head is
// added right after them. The status is written as given, so "2000 OK" yields a damaged status
// line inside an otherwise sound message.
std::string Http(std::string_view status, std::string_view headers, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/html\r\n" + std::string(headers) +
         "\r\n" + std::string(body);
}

// Shortens the call for the many rows that build crawls from a URI and an HTTP message.
std::string Response(std::string_view uri, std::string_view http) { return test::WarcResponse(uri, http); }

// A crawl of a page, a damaged one from `http`, and a last page.
std::string CrawlAround(std::string_view http) {
  // The sound pages on both sides make the damage measurable: a.htm shows that earlier work is
  // kept, and z.htm shows whether the reader found its way to the next record. Pages A and B keep
  // the two apart.
  return Response("http://ex.com/a.htm", Http("200 OK", "", kPageA)) + Response("http://ex.com/bad.htm", http) +
         Response("http://ex.com/z.htm", Http("200 OK", "", kPageB));
}

// A gzip crawl, one member a record, around a record whose 400 MiB block
// is one member of less than 1 MB; `bomb_at` is that member's offset.
std::string CrawlAroundMemberBomb(std::size_t* bomb_at = nullptr) {
  // 6400 blocks of 65536 bytes are 419430400 bytes, or 400 MiB, above the 256 MiB a record may
  // have. It has to agree with the GzipRepeated call below, so that the Content-Length is true and
  // only the size is at fault.
  const std::size_t size = std::size_t{6400} << 16;
  const std::string first = test::Gzip(Response("http://ex.com/a.htm", Http("200 OK", "", kPageA)));
  // The record's head is written by hand as a member of its own, so that the block can be a
  // separate member whose offset is known.
  const std::string header = test::Gzip("WARC/1.0\r\nWARC-Type: resource\r\nWARC-Target-URI: http://ex.com/big.bin\r\n"
                                        "Content-Type: application/octet-stream\r\nContent-Length: " +
                                        std::to_string(size) + "\r\n\r\n");
  // The bomb's member starts after the two members written before it, so its offset is the sum of
  // their compressed sizes. Rows that need only the crawl pass no pointer.
  if (bomb_at) *bomb_at = first.size() + header.size();
  // The "\r\n\r\n" that ends the big record opens the last member, since the bomb's member holds
  // the block's bytes alone.
  return first + header + test::GzipRepeated(std::string(1 << 16, 'x'), 6400) +
         test::Gzip("\r\n\r\n" + Response("http://ex.com/z.htm", Http("200 OK", "", kPageB)));
}

// A gzip crawl, one member a record, whose middle member is `middle` made
// of its record.
std::string GzipCrawlAround(const std::function<std::string(const std::string&)>& middle) {
  // The function gets the uncompressed record and returns the bytes to put in its place, so one
  // helper serves both a broken member and a sound one. The first and last members are always
  // sound.
  return test::Gzip(Response("http://ex.com/a.htm", Http("200 OK", "", kPageA))) +
         middle(Response("http://ex.com/bad.htm", Http("200 OK", "", kPageA))) +
         test::Gzip(Response("http://ex.com/z.htm", Http("200 OK", "", kPageB)));
}

// A gzip member whose deflate data starts with a block of the reserved type.
std::string BrokenMember(const std::string& record) {
  std::string member = test::Gzip(record);
  // Byte 10 is the first one after the fixed gzip header of ten bytes. In 0xff the three lowest
  // bits are set, which deflate reads as a final block of type 3, the reserved one, so inflating
  // fails at once.
  member[10] = '\xff';
  return member;
}

// The records of a gzip crawl around bad.htm: a WARC's with a request, an
// ARC's after its version block.
std::vector<std::string> WarcRecords() {
  // Rows pick records by index: 0 is a.htm, 1 the request, 2 the response for bad.htm, 3 z.htm.
  // The request shares its URI with the response after it, so changing this order changes which
  // record a row damages.
  return {Response("http://ex.com/a.htm", Http("200 OK", "", kPageA)),
          test::WarcRecord({{"WARC-Type", "request"}, {"WARC-Target-URI", "http://ex.com/bad.htm"}},
                           "GET /bad.htm HTTP/1.1\r\nHost: ex.com\r\n\r\n"),
          Response("http://ex.com/bad.htm", Http("200 OK", "", kPageA)),
          Response("http://ex.com/z.htm", Http("200 OK", "", kPageB))};
}

// The ARC's bad.htm is larger than a header may be, so that its body is
// read apart from its head.
std::vector<std::string> ArcRecords() {
  // The date and type are the same for all pages, so the records differ only in URL and text.
  const auto page = [](const char* url, const std::string& text) {
    return test::ArcRecord(url, "20240501100000", "text/html", Http("200 OK", "", text));
  };
  // Index 0 is the version block, 2 is bad.htm and 3 is z.htm. The repeated line has 48 bytes, so
  // 1500 of them make a body of 72000 bytes.
  return {test::ArcVersionBlock("crawl.arc.gz"), page("http://ex.com/a.htm", kPageA),
          page("http://ex.com/bad.htm", test::Repeat("<P>a line of a page larger than a header may be\n", 1500)),
          page("http://ex.com/z.htm", kPageB)};
}

// Where a record's length stands: a WARC's Content-Length value, or the
// last field of an ARC's record line.
std::size_t LengthAt(const std::string& record) {
  // "Content-Length: " has 16 characters, so the sum points at the first digit. The first match is
  // the record's own header, which stands ahead of the block and whatever headers that holds.
  if (record.rfind("WARC/", 0) == 0) return record.find("Content-Length: ") + 16;
  // The length is the last field of the first line: from the newline, search back to the nearest
  // space and step past it. In "... text/html 12" this gives the position of the 1.
  return record.rfind(' ', record.find('\n')) + 1;
}

// The record's length with `more` added.
std::string LongerLength(const std::string& record, std::size_t more) {
  // The digits end at a CR in a WARC header and at an LF in an ARC record line, so the search
  // stops at either. A length of 95 with 10 more comes back as "105".
  const std::size_t at = LengthAt(record);
  return std::to_string(std::stoul(record.substr(at, record.find_first_of("\r\n", at) - at)) + more);
}

// The records one gzip member each, record `longer`'s length `more` bytes
// more than its block holds.
std::string GzipLengthened(std::vector<std::string> records, std::size_t longer, std::size_t more) {
  // The vector is taken by value, so the caller's records keep their true lengths. Only the number
  // is changed; the block stays as it was, so its member ends `more` bytes before the length says.
  std::string& record = records[longer];
  const std::size_t at = LengthAt(record);
  // The new number may have more digits than the old, as when 95 becomes 105. That shifts the
  // block but leaves its size alone, so the excess is still exactly `more`.
  record.replace(at, record.find_first_of("\r\n", at) - at, LongerLength(record, more));
  std::string crawl;
  // Compressing each record by itself gives the reader a border to resume at: the next member
  // starts a new record whatever the lengthened one claimed.
  for (const std::string& each : records) crawl += test::Gzip(each);
  return crawl;
}

// The place that a too long length of record `longer` is named by: its
// byte in the record's member, and the member's offset.
std::string LengthPlace(const std::vector<std::string>& records, std::size_t longer) {
  // Adds up the compressed sizes of the members ahead of the damaged one. This works on the
  // undamaged records, because GzipLengthened changes only record `longer`, whose own size is not
  // part of the sum.
  std::size_t member = 0;
  for (std::size_t i = 0; i < longer; ++i) member += test::Gzip(records[i]).size();
  const bool warc = records[longer].rfind("WARC/", 0) == 0;
  // A position in the uncompressed record, not in the file. For a WARC it is the start of the
  // Content-Length line, not of its digits; for an ARC it is 0, since the message names the place
  // where the record starts.
  const std::size_t at = warc ? records[longer].find("Content-Length: ") : 0;
  return std::to_string(at) + " of the gzip member at byte " + std::to_string(member);
}

// Gives the offset of the first match, so the text must not occur earlier in the file. When it is
// absent the result is the huge value of npos, which then fails to match the report.
std::string At(const fs::path& file, std::string_view text) {
  return std::to_string(test::ReadFileBytes(file).find(text));
}

// The outputs of a run: each name under out/ with its bytes.
void ExpectTexts(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& texts) {
  // Compares only the names it is given and does not look for further files. Pages from a crawl
  // lie under their host, as in "ex.com/a.txt", and pages from an archive under their path in it.
  for (const auto& [name, text] : texts) EXPECT_EQ(test::ReadFileBytes(dir / "out" / name), text) << name;
}

// Writes `bytes` over the archive's own at `offset`.
void DamageTar(const fs::path& path, std::size_t offset, std::string_view bytes) {
  // Overwrites as many bytes as it is given, so the archive keeps its size and the blocks after
  // the damage stay where they were.
  std::string tar = test::ReadFileBytes(path);
  tar.replace(offset, bytes.size(), bytes);
  test::WriteFileBytes(path, tar);
}

// Pages that compress badly, so that a cut falls where the row wants it.
std::string Digits(std::size_t size, std::uint32_t seed) {
  // A linear congruential generator, its product wrapping at 32 bits as unsigned arithmetic does.
  // The same seed gives the same page on each run, so a cut at a fixed share of the archive falls
  // in the same page each time.
  std::string page = "<P>";
  while (page.size() < size) {
    seed = seed * 1103515245u + 12345u;
    // Drops the low 8 bits, which repeat with short periods in such a generator. What is left is
    // at most 16777215, so a step adds at most 9 bytes and the page ends at most 8 bytes past the
    // size asked for.
    page += std::to_string(seed >> 8) + " ";
  }
  return page;
}

// The first two pages take about 8000 of 38000 bytes, while a cut at two thirds keeps about 25000,
// so it falls well inside c.htm. The seeds differ so that one page does not compress as a copy of
// another.
Entries CutArchivePages() { return {{"a.htm", Digits(4000, 1)}, {"b.htm", Digits(4000, 2)}, {"c.htm", Digits(30000, 3)}}; }

// Three ways to miss the code page: bytes that start no character, a lead byte followed by '.',
// which cannot be its second byte, and a well-formed pair that stands for no character.
const std::string kBadNames[] = {"\xff\xfe.htm", "\x81.htm", "\x85\x40.htm"};

// The bad names stand between two good ones, so the row also shows that they do not end the
// reading of the archive.
Entries BadNameEntries() {
  return {{"a.htm", kPageA}, {kBadNames[0], kPageB}, {kBadNames[1], kPageB}, {kBadNames[2], kPageB}, {"z.htm", kPageA}};
}

// The bytes that cannot be decoded appear percent-encoded, while the 0x40 of the third name is
// shown as the '@' it is in ASCII. All five pages complete: a bad name alone does not fail a page.
std::vector<std::string> BadNameReport(const std::string& archive) {
  return {"completed " + archive + "!a.htm", "completed " + archive + "!%FF%FE.htm", "completed " + archive + "!%81.htm",
          "completed " + archive + "!%85@.htm", "completed " + archive + "!z.htm"};
}

// Has the signature of a row's check, so it can be passed as one; the run's end is not needed
// here. It makes sure each odd name gets an output file of its own.
void ExpectBadNameTexts(const fs::path& dir, const ConverterEnd&) {
  ExpectTexts(dir, {{"a.txt", "pageA\r\n"}, {"%FF%FE.txt", "pageB\r\n"}, {"%81.txt", "pageB\r\n"},
                    {"%85@.txt", "pageB\r\n"}, {"z.txt", "pageA\r\n"}});
}

// One-page runs of an endless input fail at the page cap, as soon as it is reached.
HostileCase EndlessPage(const char* name, Args options, std::string input, std::string standard_input = {}) {
  // Input and output names follow the options, which makes this a run for a single page and not a
  // batch. Such a run has no report, so the row gives an empty list, and its check reads the error
  // output instead.
  options.push_back(input);
  options.push_back("z.txt");
  return Row(
             name,
             [standard_input](const fs::path& dir) {
               if (!standard_input.empty()) MakeFifo(dir / standard_input);
             },
             options, 1, {},
             [](const fs::path& dir, const ConverterEnd& end) {
               // Compares the beginning only, because the reason that follows depends on the
               // failure and is searched for separately below.
               EXPECT_EQ(end.err.substr(0, test::kFailedLine.size()), test::kFailedLine);
               EXPECT_NE(end.err.find("the page is larger than the 256 MiB a page may have"), std::string::npos)
                   << end.err;
               // A page that fails must leave no output behind, not even the part that could have
               // been written before the cap was reached.
               EXPECT_FALSE(fs::exists(dir / "z.txt"));
               // The page cap ended it (at 256 MiB), not the address space.
               if (kMemoryBounded) {
                 // The peak is in KiB, so this is 400 MiB: room for one page at the cap and the
                 // program itself, but not for two copies of the page, which would take 512 MiB.
                 // It also lies far below the limit of 1536 MiB.
                 EXPECT_LT(end.peak_kib, 400 * 1024);
               }
             })
      .Signalled(0, standard_input);
}

// Sixteen pages of 64 MB in a zip of a few MB: at -j 8 under the archive
// settings their working memory together is several times the bound.
void MakeLargePagesZip(const fs::path& dir) {
  // All sixteen pages are held here uncompressed, about 1 GiB, but in the test process, which the
  // converter's memory limit does not touch.
  Entries entries;
  // Japanese text next to ASCII, converted from the UTF-8 of this source, so that the pages need
  // real decoding. One line repeated is also what lets 64 MiB shrink to so little in the zip.
  const std::string line = test::ToCp932("<P>日本語の行 text of a large page\n");
  std::string page;
  while (page.size() < 64 * kMib) page += line;
  // Numbers from 10 to 25 all have two digits, so the order of the names is the same as the order
  // in the archive.
  for (int i = 0; i < 16; ++i) entries.emplace_back("p" + std::to_string(10 + i) + ".htm", page);
  test::WriteArchive(dir / "big.zip", test::ArchiveKind::Zip, entries);
}

// Repeats the naming of MakeLargePagesZip, and the two must change together. The lines are
// expected in archive order, although eight threads may finish the pages in another.
std::vector<std::string> LargePagesReport() {
  std::vector<std::string> lines;
  for (int i = 0; i < 16; ++i) lines.push_back("completed big.zip!p" + std::to_string(10 + i) + ".htm");
  return lines;
}

// The rows are built when GoogleTest registers the tests, so the expected strings that compute
// offsets are worked out even for rows a filter leaves out. The last argument names each test
// after its row, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Batch, HostileSources,
    testing::Values(
        Row("GzipBombInACrawl",
                    [](const fs::path& dir) {
                      // 400 MiB of page from a body of less than 1 MB.
                      const std::string bomb = test::GzipRepeated(std::string(1 << 16, 'x'), 6400);
                      // The gzip layer here is the HTTP body's Content-Encoding and the crawl
                      // itself is uncompressed. The failure therefore belongs to the page and
                      // names its URL, and the records after it are read as usual.
                      Write(dir / "crawl.warc", CrawlAround(Http("200 OK", "Content-Encoding: gzip\r\n", bomb)));
                    },
                    Batch({"crawl.warc"}),
                    1,
                    {"completed http://ex.com/a.htm",
                     "failed http://ex.com/bad.htm | http://ex.com/bad.htm: larger than the 256 MiB a page may have",
                     "completed http://ex.com/z.htm"}),
        Row("GzipMemberBombInAGzipCrawl",
                    [](const fs::path& dir) { Write(dir / "crawl.warc.gz", CrawlAroundMemberBomb()); },
                    Batch({"crawl.warc.gz"}, {"--format", "jsonl"}),
                    1,
                    {"completed http://ex.com/a.htm",
                     "failed crawl.warc.gz | crawl.warc.gz: damaged: the gzip member at byte " +
                         [] {
                           std::size_t at = 0;
                           // The crawl is built a second time just to learn the member's offset.
                           // Its bytes are the same each time, so the number fits the file that
                           // make writes. No line follows for z.htm: reading this crawl ends at
                           // the bomb.
                           CrawlAroundMemberBomb(&at);
                           return std::to_string(at);
                         }() +
                         " inflates to more than the 256 MiB a record may have"}),
        // Inside a WACZ the bomb fails its WARC, and the zip is read on.
        Row("GzipMemberBombInAWacz",
                    [](const fs::path& dir) {
                      // The second WARC stands after the bombed one, so m.htm is reported only if
                      // the reader goes on to the next entry of the zip. The pages list adds no
                      // line to the report.
                      test::WriteArchive(dir / "crawl.wacz", test::ArchiveKind::Zip,
                                         {{"archive/data.warc.gz", CrawlAroundMemberBomb()},
                                          {"archive/more.warc", Response("http://ex.com/m.htm", Http("200 OK", "", kPageB))},
                                          {"pages/pages.jsonl", "{\"format\": \"json-pages-1.0\"}\n"}});
                    },
                    Batch({"crawl.wacz"}, {"--format", "jsonl"}),
                    1,
                    {"completed http://ex.com/a.htm",
                     "failed crawl.wacz!archive/data.warc.gz | crawl.wacz!archive/data.warc.gz: damaged: the gzip member at byte " +
                         [] {
                           std::size_t at = 0;
                           // The offset counts from the start of the inner WARC, not of the zip
                           // around it, so the same computation as for the bare crawl applies.
                           CrawlAroundMemberBomb(&at);
                           return std::to_string(at);
                         }() +
                         " inflates to more than the 256 MiB a record may have",
                     "completed http://ex.com/m.htm"}),
        EndlessPage("EndlessDeviceWithUtf8Output", {"--output-encoding", "utf-8"}, "/dev/zero"),
        EndlessPage("EndlessDeviceWithAutoInput", {"--input-encoding", "auto"}, "/dev/zero"),
        EndlessPage("EndlessDeviceWithLfNewlines", {"--newline", "lf"}, "/dev/zero"),
        EndlessPage("EndlessDeviceWithVerbose", {"--verbose"}, "/dev/zero"),
        EndlessPage("EndlessDeviceWithArchiveSettings", {"--archive"}, "/dev/zero"),
        EndlessPage("EndlessPipeWithUtf8Output", {"--output-encoding", "utf-8"}, "-", "endless"),
        Row("FifoSourceInterrupted", [](const fs::path& dir) { MakeFifo(dir / "site.tar"); },
                    Batch({"site.tar"}), 130, {}).Signalled(SIGINT),
        Row("FifoPageSourceTerminated", [](const fs::path& dir) { MakeFifo(dir / "in.htm"); },
                    Batch({"in.htm"}), 128 + SIGTERM, {"cancelled in.htm"}).Signalled(SIGTERM),
        Row("SilentStandardInputTerminated", [](const fs::path& dir) { MakeFifo(dir / "silent"); },
                    Batch({"-"}), 128 + SIGTERM, {"cancelled -"}).Signalled(SIGTERM, "silent"),
        Row("BadNamesInZip",
                    [](const fs::path& dir) { test::WriteArchive(dir / "site.zip", test::ArchiveKind::Zip, BadNameEntries()); },
                    Batch({"site.zip"}), 0, BadNameReport("site.zip"), ExpectBadNameTexts),
        Row("BadNamesInLzh",
                    [](const fs::path& dir) { test::WriteArchive(dir / "site.lzh", test::ArchiveKind::Lzh, BadNameEntries()); },
                    Batch({"site.lzh"}), 0, BadNameReport("site.lzh"), ExpectBadNameTexts),
        Row("TarHeaderChecksumDamaged",
                    [](const fs::path& dir) {
                      // Each member takes a header block of 512 bytes and, for these 12-byte
                      // pages, one block of data, so the second header starts at 1024. Its
                      // checksum field lies 148 bytes in. Reading stops there, and neither b.htm
                      // nor c.htm gets a line.
                      test::WriteTar(dir / "site.tar", {{"a.htm", kPageA}, {"b.htm", kPageB}, {"c.htm", kPageA}});
                      // The second header follows the first's and its one block of data.
                      DamageTar(dir / "site.tar", 1024 + 148, "0000000");
                    },
                    Batch({"site.tar"}), 1,
                    {"completed site.tar!a.htm", "failed site.tar | site.tar: Damaged tar archive"}),
        Row("TarGarbageBlock",
                    [](const fs::path& dir) {
                      test::WriteTar(dir / "site.tar", {{"a.htm", kPageA}, {"b.htm", kPageB}});
                      std::string tar = test::ReadFileBytes(dir / "site.tar");
                      // Puts one whole block between the data of a.htm and the header of b.htm.
                      // Because it is exactly 512 bytes, the headers after it stay aligned, and
                      // the fault is the block's content alone.
                      tar.insert(1024, std::string(512, '\x5a'));
                      test::WriteFileBytes(dir / "site.tar", tar);
                    },
                    Batch({"site.tar"}), 1,
                    {"completed site.tar!a.htm", "failed site.tar | site.tar: Damaged tar archive"}),
        Row("TarHardLink",
                    [](const fs::path& dir) {
                      // The second list holds the links, each as its name and the name it points
                      // to. Both targets stand earlier in the archive than the links.
                      test::WriteTar(dir / "site.tar", {{"a.htm", kPageA}, {"b.htm", kPageB}},
                                     {{"c.htm", "a.htm"}, {"sub/d.htm", "b.htm"}});
                    },
                    Batch({"site.tar"}), 0,
                    {"completed site.tar!a.htm", "completed site.tar!b.htm", "completed site.tar!c.htm",
                     "completed site.tar!sub/d.htm"},
                    [](const fs::path& dir, const ConverterEnd&) {
                      // Only the linked names are compared: each must hold the text of its own
                      // target, pageA for c.htm and pageB for sub/d.htm.
                      ExpectTexts(dir, {{"c.txt", "pageA\r\n"}, {"sub/d.txt", "pageB\r\n"}});
                    }),
        // A stream cannot be read again: the linked page's bytes are kept.
        Row("TarHardLinkOnStandardInput",
            [](const fs::path& dir) {
              // The archive is an ordinary file that the test copies into the FIFO "fed", so the
              // converter sees the same tar as a stream in which it cannot seek back to a.htm.
              test::WriteTar(dir / "fed.bytes", {{"a.htm", kPageA}}, {{"b.htm", "a.htm"}});
              MakeFifo(dir / "fed");
            },
            Batch({"/dev/stdin"}), 0, {"completed /dev/stdin!a.htm", "completed /dev/stdin!b.htm"},
            [](const fs::path& dir, const ConverterEnd&) { ExpectTexts(dir, {{"b.txt", "pageA\r\n"}}); })
            .Signalled(0, "fed"),
        Row("UnreadableSubfolder",
                    [](const fs::path& dir) {
                      Write(dir / "site/a.htm", kPageA);
                      Write(dir / "site/locked/b.htm", kPageB);
                      Write(dir / "site/z.htm", kPageB);
                      // Done after b.htm is written, since the test could not put it there
                      // afterwards without the superuser's rights. The folder can still be listed
                      // by name in site, but not opened.
                      fs::permissions(dir / "site/locked", fs::perms::none);
                      fs::create_directory(dir / "out");
                      // The output folder exists before the run and is open to all, so the other
                      // user can write into it though the test's user owns it.
                      fs::permissions(dir / "out", fs::perms::all);
                    },
                    Batch({"site"}), 1,
                    {"completed site/a.htm", "failed site/locked | site/locked: Permission denied",
                     "completed site/z.htm"})
            .AsNobody(),
        Row("SmallTarGzCut",
                    [](const fs::path& dir) {
                      test::WriteTar(dir / "site.tar.gz", CutArchivePages(), {}, "gzip");
                      // One cut gives two failures: the page that was being read, whose entry ends
                      // early, and then the archive itself, whose compressed stream has no proper
                      // end.
                      fs::resize_file(dir / "site.tar.gz", fs::file_size(dir / "site.tar.gz") * 2 / 3);
                    },
                    Batch({"site.tar.gz"}), 1,
                    {"completed site.tar.gz!a.htm", "completed site.tar.gz!b.htm",
                     "failed site.tar.gz!c.htm | site.tar.gz!c.htm: Truncated tar archive",
                     "failed site.tar.gz | site.tar.gz: truncated gzip input"}),
        Row("SmallTarXzCut",
                    [](const fs::path& dir) {
                      test::WriteTar(dir / "site.tar.xz", CutArchivePages(), {}, "xz");
                      // The same share is cut as in the gzip row. The pages before the cut still
                      // come out whole, and only the archive's own message differs, as it comes
                      // from the other decompressor.
                      fs::resize_file(dir / "site.tar.xz", fs::file_size(dir / "site.tar.xz") * 2 / 3);
                    },
                    Batch({"site.tar.xz"}), 1,
                    {"completed site.tar.xz!a.htm", "completed site.tar.xz!b.htm",
                     "failed site.tar.xz!c.htm | site.tar.xz!c.htm: Truncated tar archive",
                     "failed site.tar.xz | site.tar.xz: Lzma library error:  No progress is possible"}),
        Row("ChunkSizeOverflows",
                    [](const fs::path& dir) {
                      // The first chunk is sound. The second size, 17 hex digits, is 2^64 + 5: cut
                      // to 64 bits it would be 5, exactly the length of "cdefg", and the body
                      // would pass as sound. Only an overflow check notices it.
                      Write(dir / "crawl.warc",
                            CrawlAround(Http("200 OK", "Transfer-Encoding: chunked\r\n",
                                             "5\r\n<P>ab\r\n10000000000000005\r\ncdefg\r\n0\r\n\r\n")));
                    },
                    Batch({"crawl.warc"}), 1, {},
                    [](const fs::path& dir, const ConverterEnd&) {
                      // The expected offset is read from the crawl that make wrote. The chunk size
                      // occurs once in it, so the first match is the damaged line.
                      EXPECT_EQ(ReportLines(test::ReadFileBytes(dir / "report.jsonl")),
                                (std::vector<std::string>{
                                    "completed http://ex.com/a.htm",
                                    "failed http://ex.com/bad.htm | http://ex.com/bad.htm: the chunked body is damaged "
                                    "at byte " + At(dir / "crawl.warc", "10000000000000005") + ": the chunk size overflows",
                                    "completed http://ex.com/z.htm"}));
                    }),
        Row("HttpStatusOfFourDigits",
                    [](const fs::path& dir) { Write(dir / "crawl.warc", CrawlAround(Http("2000 OK", "", kPageB))); },
                    Batch({"crawl.warc"}), 1, {},
                    [](const fs::path& dir, const ConverterEnd&) {
                      // The damage is inside the HTTP message, so the record's own length still
                      // holds, the failure names the page, and z.htm follows. The offset is that
                      // of the status line's start, not of the number.
                      EXPECT_EQ(ReportLines(test::ReadFileBytes(dir / "report.jsonl")),
                                (std::vector<std::string>{
                                    "completed http://ex.com/a.htm",
                                    "failed http://ex.com/bad.htm | http://ex.com/bad.htm: the HTTP status \"2000\" at byte " +
                                        At(dir / "crawl.warc", "HTTP/1.1 2000") + " is not a status",
                                    "completed http://ex.com/z.htm"}));
                    }),
        Row("RecordLengthOverflows",
                    [](const fs::path& dir) {
                      std::string crawl = CrawlAround(Http("200 OK", "", kPageB));
                      // Searching from 1 passes over the "WARC/1.0" at offset 0 and so finds the
                      // second record, the one for bad.htm.
                      const std::size_t second = crawl.find("WARC/1.0", 1);
                      const std::size_t length = crawl.find("Content-Length: ", second) + 16;
                      // The number is 2^64, one more than 64 bits can hold; wrapped around it
                      // would read as a length of 0. The digits up to the CR are replaced, so the
                      // header line stays well formed.
                      crawl.replace(length, crawl.find('\r', length) - length, "18446744073709551616");
                      Write(dir / "crawl.warc", crawl);
                    },
                    Batch({"crawl.warc"}), 1, {},
                    [](const fs::path& dir, const ConverterEnd&) {
                      const std::string crawl = test::ReadFileBytes(dir / "crawl.warc");
                      // Steps back from the number to the line break before it and past its two
                      // bytes, because the message gives the start of the Content-Length line.
                      const std::size_t at = crawl.rfind("\r\n", crawl.find("18446744073709551616")) + 2;
                      // Without a length the record cannot be delimited, so the failure names the
                      // crawl and not bad.htm. The reader still finds the next record, and z.htm
                      // completes.
                      EXPECT_EQ(ReportLines(test::ReadFileBytes(dir / "report.jsonl")),
                                (std::vector<std::string>{
                                    "completed http://ex.com/a.htm",
                                    "failed crawl.warc | crawl.warc: damaged: the Content-Length \"18446744073709551616\" "
                                    "at byte " + std::to_string(at) + " is not a length",
                                    "completed http://ex.com/z.htm"}));
                    }),
        // A damaged zip (found by the fuzzer) whose names the reader of names
        // as bytes takes over, and then an entry with no name at all: the
        // reader that took over keeps its file.
        Row("ZipWhoseNamesReaderTakesOver",
                    [](const fs::path& dir) {
                      // Copied into the row's folder under a short name, so that the report reads
                      // "z.zip". The line break at the end of the second message is part of it and
                      // is compared too.
                      fs::copy_file(fs::path(SORVELIN_TEST_DATA) / "zip-names-reader-taking-over.zip", dir / "z.zip");
                    },
                    Batch({"z.zip"}), 1,
                    {"failed z.zip!archive/data.warc.gz | z.zip!archive/data.warc.gz: Truncated ZIP file data",
                     "failed z.zip!%3F3.htm | z.zip!%3F3.htm: ZIP uncompressed data is wrong size (read 591, expected 4687)\n",
                     "failed z.zip | z.zip: the archive cannot be read"}),
        Row("ArcRecordLengthNotANumber",
                    [](const fs::path& dir) {
                      // The middle record is spelled out by hand so that its length field can be
                      // "12x". It starts with digits, so a parser that stops at the first other
                      // character would take it for 12.
                      Write(dir / "crawl.arc",
                            test::ArcVersionBlock("crawl.arc") +
                                test::ArcRecord("http://ex.com/a.htm", "20240501100000", "text/html", Http("200 OK", "", kPageA)) +
                                "http://ex.com/bad.htm 10.0.0.1 20240501100000 text/html 12x\n" + Http("200 OK", "", kPageB) +
                                "\n" +
                                test::ArcRecord("http://ex.com/z.htm", "20240501100000", "text/html", Http("200 OK", "", kPageB)));
                    },
                    Batch({"crawl.arc"}), 1, {},
                    [](const fs::path& dir, const ConverterEnd&) {
                      // The offset is where the damaged record's line begins, found by its URL,
                      // which occurs once in the file.
                      EXPECT_EQ(ReportLines(test::ReadFileBytes(dir / "report.jsonl")),
                                (std::vector<std::string>{
                                    "completed http://ex.com/a.htm",
                                    "failed crawl.arc | crawl.arc: damaged: the length \"12x\" of the record at byte " +
                                        At(dir / "crawl.arc", "http://ex.com/bad.htm") + " is not a length",
                                    "completed http://ex.com/z.htm"}));
                    }),
        // A length that runs past its record's member: a page fails alone, a
        // record that is no page (the ARC's version block, a request) is
        // skipped, and the next member's record is read whole.
        Row("ArcPageLengthPastItsGzipMember",
                    [](const fs::path& dir) { Write(dir / "crawl.arc.gz", GzipLengthened(ArcRecords(), 2, 10)); },
                    Batch({"crawl.arc.gz"}), 1,
                    {"completed http://ex.com/a.htm",
                     "failed crawl.arc.gz | crawl.arc.gz: damaged: the length \"" + LongerLength(ArcRecords()[2], 10) +
                         "\" of the record at byte " +
                         LengthPlace(ArcRecords(), 2) + " runs past the member's end",
                     "completed http://ex.com/z.htm"},
                    [](const fs::path& dir, const ConverterEnd&) {
                      // Both neighbours must be whole: a reader that took the 10 excess bytes from
                      // the next member would lose the start of z.htm's record.
                      ExpectTexts(dir, {{"ex.com/a.txt", "pageA\r\n"}, {"ex.com/z.txt", "pageB\r\n"}});
                    }),
        Row("ArcVersionBlockLengthPastItsGzipMember",
                    [](const fs::path& dir) { Write(dir / "crawl.arc.gz", GzipLengthened(ArcRecords(), 0, 4)); },
                    Batch({"crawl.arc.gz"}), 0,
                    {"completed http://ex.com/a.htm", "completed http://ex.com/bad.htm", "completed http://ex.com/z.htm"},
                    [](const fs::path& dir, const ConverterEnd&) {
                      // The page right after the version block is the one at risk when 4 bytes too
                      // many are read, so a.htm's text is compared along with the last page's.
                      ExpectTexts(dir, {{"ex.com/a.txt", "pageA\r\n"}, {"ex.com/z.txt", "pageB\r\n"}});
                    }),
        Row("WarcPageLengthPastItsGzipMember",
                    [](const fs::path& dir) { Write(dir / "crawl.warc.gz", GzipLengthened(WarcRecords(), 2, 10)); },
                    Batch({"crawl.warc.gz"}), 1,
                    {"completed http://ex.com/a.htm",
                     "failed crawl.warc.gz | crawl.warc.gz: damaged: the Content-Length \"" +
                         LongerLength(WarcRecords()[2], 10) + "\" at byte " +
                         LengthPlace(WarcRecords(), 2) + " runs past the member's end",
                     "completed http://ex.com/z.htm"},
                    [](const fs::path& dir, const ConverterEnd&) {
                      ExpectTexts(dir, {{"ex.com/a.txt", "pageA\r\n"}, {"ex.com/z.txt", "pageB\r\n"}});
                    }),
        Row("WarcRequestLengthPastItsGzipMember",
                    [](const fs::path& dir) { Write(dir / "crawl.warc.gz", GzipLengthened(WarcRecords(), 1, 10)); },
                    Batch({"crawl.warc.gz"}), 0,
                    {"completed http://ex.com/a.htm", "completed http://ex.com/bad.htm", "completed http://ex.com/z.htm"},
                    [](const fs::path& dir, const ConverterEnd&) {
                      // The response for bad.htm directly follows the lengthened request, so its
                      // text shows that skipping the request did not eat into the next member.
                      ExpectTexts(dir, {{"ex.com/bad.txt", "pageA\r\n"}, {"ex.com/z.txt", "pageB\r\n"}});
                    }),
        // Past the last member there is no next record: the file ends early.
        Row("WarcLastLengthPastItsGzipMember",
                    [](const fs::path& dir) { Write(dir / "crawl.warc.gz", GzipLengthened(WarcRecords(), 3, 10)); },
                    Batch({"crawl.warc.gz"}), 1,
                    {"completed http://ex.com/a.htm", "completed http://ex.com/bad.htm",
                     "failed crawl.warc.gz | crawl.warc.gz: damaged: the last record ends early"}),
        Row("BrokenMemberInTheMiddleOfAGzipCrawl",
                    [](const fs::path& dir) { Write(dir / "crawl.warc.gz", GzipCrawlAround(BrokenMember)); },
                    Batch({"crawl.warc.gz"}), 1,
                    {"completed http://ex.com/a.htm",
                     "failed crawl.warc.gz | crawl.warc.gz: damaged gzip data in the member at byte " +
                         std::to_string(test::Gzip(Response("http://ex.com/a.htm", Http("200 OK", "", kPageA))).size()),
                     "completed http://ex.com/z.htm"}),
        Row("TruncatedLastMemberOfAGzipCrawl",
                    [](const fs::path& dir) {
                      // Wrapped in a lambda to fit the parameter of GzipCrawlAround; it leaves the
                      // middle record sound, so the cut below is the only damage.
                      std::string crawl = GzipCrawlAround([](const std::string& record) { return test::Gzip(record); });
                      // A gzip member ends in 8 bytes of checksum and size, so taking off 30 also
                      // removes compressed data of z.htm's record. The members before it are
                      // untouched, and both their pages complete.
                      crawl.resize(crawl.size() - 30);
                      Write(dir / "crawl.warc.gz", crawl);
                    },
                    Batch({"crawl.warc.gz"}), 1,
                    {"completed http://ex.com/a.htm", "completed http://ex.com/bad.htm",
                     "failed crawl.warc.gz | crawl.warc.gz: damaged: the last record ends early"}),
        Row("LargePagesOnEightThreadsUnderAMemoryBound", MakeLargePagesZip,
                    Batch({"big.zip"}, {"--archive", "-j", "8"}), 0, LargePagesReport())
            .Bounded(2048 * kMib, 120)),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvelin
