/*
 * Puts a page through RunConversion with scripted inputs and recorders, and gathers what came out
 * into a PageRun. The page is written to a fresh folder, converted, and the output read back and
 * split into UTF-8 lines before the folder goes. The same bytes then go through ConvertBytes, and
 * any difference is reported as a test failure at that point, so every caller gets the cross-check
 * without asking for it.
 */
#include "page_run.h"

#include "convert.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvelin::test {
namespace {

std::string Iconv(std::string_view in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  // iconv is called once, so the buffer must hold the whole result. The largest growth is a
  // one-byte half-width katakana becoming three bytes of UTF-8, which four times the input covers.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  // Bytes that are invalid or cut off in the source encoding end here, after the descriptor has
  // been closed.
  if (r == static_cast<size_t>(-1)) throw std::runtime_error(std::string("iconv failed from ") + from);
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace

std::string ToCp932(std::string_view utf8) { return Iconv(utf8, "UTF-8", "CP932"); }
std::string FromCp932(std::string_view bytes) { return Iconv(bytes, "CP932", "UTF-8"); }

TempDir::TempDir() {
  // The process id keeps parallel test programs apart and the counter keeps folders within one
  // program apart. A folder left behind under a reused id is cleared before use.
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("sorvelin-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  // Restore permissions a test may have taken away, so the folder can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& name, std::string_view bytes) const {
  auto file = path_ / name;
  WriteFileBytes(file, bytes);
  return file;
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FakeInputs::IsChecked(CheckBox box) const { return IsTicked(settings, box); }

// Counts first, so on_report sees the number of the current report, starting at 1, and may change
// cancel_at_report in time for the next question.
void RecordingProgress::ReportProgress(const std::string& text) {
  ++reports;
  if (reports == 1) first_text = text;
  last_text = text;
  if (on_report) on_report(reports);
}

// Once reached, the answer stays true. With cancel_at_report 3 it is false after reports 1 and 2
// and true from report 3 on; a negative value never cancels.
bool RecordingProgress::IsCancelRequested() { return cancel_at_report >= 0 && reports >= cancel_at_report; }

// "a\r\n\r\n" gives "a" and an empty line, and empty input gives no lines. For "a\r\nb" the
// failure is recorded and "b" is still returned.
std::vector<std::string> SplitCrLfLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "output does not end in CR LF";
      lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

namespace {

void ExpectSameInMemory(std::string_view page_bytes, const Settings& settings, RecordingProgress& progress,
                        const PageRun& file_run) {
  const EngineResult memory = sorvelin::ConvertBytes(page_bytes, settings, progress);
  EXPECT_EQ(memory.outcome, file_run.outcome) << "in memory";
  // Guards the indexing below; it leaves only this function, so the caller still gets its PageRun.
  ASSERT_EQ(file_run.messages.size(), 1u);
  EXPECT_EQ(memory.message, file_run.messages[0].text) << "in memory";
  EXPECT_EQ(memory.title, file_run.messages[0].title) << "in memory";
  EXPECT_EQ(memory.icon, file_run.messages[0].icon) << "in memory";
  EXPECT_EQ(progress.reports, file_run.reads) << "in memory";
  EXPECT_EQ(progress.shows, 1) << "in memory";
  EXPECT_EQ(progress.hides, 1) << "in memory";
  if (file_run.outcome == RunOutcome::Completed) {
    // Compared as a bool so that a mismatch does not print both whole texts.
    EXPECT_TRUE(memory.text == file_run.bytes) << "in memory: the text differs from the file";
  } else {
    EXPECT_TRUE(memory.text.empty()) << "in memory: text of a run that did not complete";
  }
}

}  // namespace

PageRun ConvertPage(std::string_view page_utf8, Settings settings) {
  return ConvertPageBytes(ToCp932(page_utf8), settings);
}

PageRun ConvertPageBytes(std::string_view page_bytes, Settings settings) {
  RecordingProgress progress;
  // A page that never ends its list or table would otherwise only stop at
  // the reader's walk past the last slot; that is the behaviour, keep it.
  return ConvertPageBytes(page_bytes, settings, progress);
}

PageRun ConvertPageBytes(std::string_view page_bytes, Settings settings, RecordingProgress& progress) {
  TempDir dir;
  dir.Write("page.htm", page_bytes);
  FakeInputs inputs;
  // Copied before the file run, so the second run starts from the same counts and cancel point.
  // The copy carries on_report too, so a callback runs in both conversions.
  RecordingProgress memory_progress = progress;
  inputs.SelectPage(dir.path(), dir.path() / "page.txt");
  inputs.settings = settings;
  RecordingMessages messages;
  ConversionState state;
  PageRun run;
  run.outcome = RunConversion(state, inputs, progress, messages);
  run.messages = messages.shown;
  // This is the recorder's running total, so it equals the reads of this run only when the caller
  // passes a recorder not used before.
  run.reads = progress.reports;
  run.written = std::filesystem::exists(inputs.output);
  if (run.written) {
    run.bytes = ReadFileBytes(inputs.output);
    for (const auto& line : SplitCrLfLines(run.bytes)) {
      // Pairs that iconv does not know are kept as their raw bytes.
      try {
        run.lines.push_back(FromCp932(line));
      } catch (const std::runtime_error&) {
        run.lines.push_back(line);
      }
    }
  }
  ExpectSameInMemory(page_bytes, settings, memory_progress, run);
  return run;
}

void ExpectCancelledAtRead(std::string_view page_utf8, int read) {
  RecordingProgress progress;
  progress.cancel_at_report = read;
  const PageRun run = ConvertPageBytes(ToCp932(page_utf8), {}, progress);
  EXPECT_EQ(run.outcome, RunOutcome::Cancelled);
  EXPECT_FALSE(run.written);
  // Equal counts show that the run stopped at the very report where Cancel was answered, without
  // reading another token.
  EXPECT_EQ(run.reads, read);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].title, "中止");
}

}  // namespace sorvelin::test
