// Whole conversions of arbitrary pages with arbitrary settings, checking what
// must hold after every run, whatever the page holds.
//
// Input: a flags byte, two bytes of a cancel point, then the page (see
// fuzz_input.h for its one escape).
//   flags bit 0..4  BreaksBox..WrappingBox ticked
//   flags bit 5     an output file exists before the run
//   flags bit 6     Cancel is pressed at the read given by the next two bytes
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "engine.h"
#include "fuzz_input.h"

namespace fs = std::filesystem;

namespace sorvelin::fuzz {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "run check failed: %s\n", what.c_str());
  std::abort();
}

#define RUN_CHECK(condition, what) \
  do {                             \
    if (!(condition)) Fail(what);  \
  } while (0)

// The harness's own checks are left out of the coverage that steers the
// fuzzer, which is the engine's, and out of its comparison tracing, which
// would slow every byte they look at.
#define UNTRACED __attribute__((no_sanitize("coverage"), noinline))

constexpr char kPreviousOutput[] = "previous output\r\n";
constexpr int kWrapWidth = sorvelin::kLineWidth;
constexpr int kChunkSlots = 21;  // chunks 0 to 20, the slots an empty text token can come from

// A folder of this process's own on a memory file system when there is one.
class WorkFolder {
 public:
  WorkFolder() {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                        ? fs::path("/dev/shm")
                        : fs::temp_directory_path();
    std::string pattern = (base / "sorvelin-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a work folder");
    path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Inputs : RunInputs {
  std::string directory;
  std::string output;
  unsigned checks = 0;
  std::string SelectedFileName() const override { return "page.htm"; }
  std::string FileListDirectory() const override { return directory; }
  std::string OutputName() const override { return output; }
  bool IsChecked(CheckBox box) const override { return (checks >> (box - 1)) & 1; }
};

struct Progress : ProgressSink {
  std::vector<std::string> events;  // "show", "hide", "message"; reports are counted
  long long reports = 0;
  long long cancel_at = -1;
  std::uint64_t text_hash = 1469598103934665603ull;
  void ShowProgress() override { events.push_back("show"); }
  UNTRACED void ReportProgress(const std::string& text) override {
    RUN_CHECK(events.size() == 1, "progress reported outside the run");
    ++reports;
    // "(" then a space and the decimal line number, then the fixed words.
    constexpr std::string_view kTail = "行目処理中)";
    RUN_CHECK(text.size() >= 3 + kTail.size() && text[0] == '(' && text[1] == ' ' &&
                  std::string_view(text).substr(text.size() - kTail.size()) == kTail,
              "progress text " + text);
    for (size_t i = 2; i < text.size() - kTail.size(); ++i) {
      RUN_CHECK(text[i] >= '0' && text[i] <= '9', "progress text " + text);
    }
    for (unsigned char c : text) text_hash = (text_hash ^ c) * 1099511628211ull;
  }
  bool IsCancelRequested() override { return cancel_at >= 0 && reports >= cancel_at; }
  void HideProgress() override { events.push_back("hide"); }
};

struct Messages : MessageService {
  Progress* progress = nullptr;
  std::vector<std::string> texts;
  std::vector<std::string> titles;
  std::vector<MessageIcon> icons;
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
    progress->events.push_back("message");
    texts.push_back(text);
    titles.push_back(title);
    icons.push_back(icon);
  }
};

struct RunResult {
  RunOutcome outcome;
  bool output_exists;
  std::string output;
  long long reports;
  std::uint64_t text_hash;
};

// The characters the loader keeps: printable ASCII, half-width katakana and
// double-byte characters. Every read but a few uses up at least one of them.
UNTRACED long long KeptCharacters(std::string_view page) {
  long long kept = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const auto byte = static_cast<unsigned char>(page[i]);
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    if (lead && i + 1 < page.size()) {
      const auto trail = static_cast<unsigned char>(page[i + 1]);
      if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) {
        ++kept;
        ++i;
        continue;
      }
    }
    if ((byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 223)) ++kept;
  }
  return kept;
}

// Whole code page 932 characters, each line ending in CR LF; returns the
// length of every line in characters.
UNTRACED std::vector<int> CheckOutputText(std::string_view bytes) {
  std::vector<int> lengths;
  size_t i = 0;
  while (i < bytes.size()) {
    int length = 0;
    for (;;) {
      RUN_CHECK(i < bytes.size(), "output does not end in CR LF");
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == '\r') {
        RUN_CHECK(i + 1 < bytes.size() && bytes[i + 1] == '\n', "CR without LF in the output");
        i += 2;
        break;
      }
      const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
      if (lead) {
        RUN_CHECK(i + 1 < bytes.size(), "lead byte at the end of the output");
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        RUN_CHECK((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC),
                  "lead byte without its trail byte in the output");
        i += 2;
      } else {
        RUN_CHECK((byte >= 32 && byte <= 126) || (byte >= 161 && byte <= 223),
                  "single byte " + std::to_string(byte) + " in the output");
        i += 1;
      }
      ++length;
    }
    lengths.push_back(length);
  }
  return lengths;
}

RunResult RunOnce(ConversionState& state, const WorkFolder& folder, unsigned flags, long long cancel_at,
                  std::string_view page) {
  const fs::path output = folder.path() / "page.txt";
  std::error_code ec;
  fs::remove(output, ec);
  const bool had_output = flags & 0x20;
  if (had_output) WriteFile(output, kPreviousOutput);

  Inputs inputs;
  inputs.directory = folder.path().string();
  inputs.output = output.string();
  inputs.checks = flags & 0x1F;
  Progress progress;
  progress.cancel_at = cancel_at;
  Messages messages;
  messages.progress = &progress;

  const RunOutcome outcome = RunConversion(state, inputs, progress, messages);

  // One outcome, one message, shown and hidden once, in the outcome's order.
  RUN_CHECK(messages.texts.size() == 1, "not exactly one message");
  const auto& events = progress.events;
  RUN_CHECK(events.size() == 3 && events[0] == "show", "progress shown other than once, first");
  switch (outcome) {
    case RunOutcome::Completed:
      RUN_CHECK(events[1] == "hide" && events[2] == "message", "completion not after hiding");
      RUN_CHECK(messages.texts[0] == "テキストファイルの作成が完了しました。" &&
                    messages.titles[0] == "作業完了" && messages.icons[0] == MessageIcon::None,
                "completion message");
      break;
    case RunOutcome::Cancelled:
      RUN_CHECK(events[1] == "message" && events[2] == "hide", "message not before hiding");
      RUN_CHECK(messages.texts[0] == "テキストファイルの作成が中止されました。" &&
                    messages.titles[0] == "中止" && messages.icons[0] == MessageIcon::Exclamation,
                "cancel message");
      break;
    case RunOutcome::Failed:
      RUN_CHECK(events[1] == "message" && events[2] == "hide", "message not before hiding");
      RUN_CHECK(messages.texts[0] ==
                        "テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。" &&
                    messages.titles[0] == "エラーメッセージ" && messages.icons[0] == MessageIcon::Exclamation,
                "failure message");
      break;
    case RunOutcome::Rejected: Fail("a run with valid names was rejected");
  }

  // Cancel is seen by the very read at which it is pressed.
  if (cancel_at >= 0) {
    RUN_CHECK((outcome == RunOutcome::Cancelled) == (progress.reports >= cancel_at),
              "cancel not seen at its read");
    if (outcome == RunOutcome::Cancelled) RUN_CHECK(progress.reports == cancel_at, "reads after cancel");
  } else {
    RUN_CHECK(outcome != RunOutcome::Cancelled, "cancelled without a request");
  }

  // Every read uses up a kept character, or reads one of the chunk slots
  // that is empty, or walks one slot past the end of the input.
  const long long bound = KeptCharacters(page) + kChunkSlots + kLineSlots + 1;
  RUN_CHECK(progress.reports <= bound,
            "reads " + std::to_string(progress.reports) + " above " + std::to_string(bound));

  // Only a completed run writes, and it leaves no temporary file behind.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    names.insert(entry.path().filename().string());
  std::set<std::string> expected{"page.htm"};
  if (outcome == RunOutcome::Completed || had_output) expected.insert("page.txt");
  RUN_CHECK(names == expected, "unexpected files in the output folder");

  RunResult result{outcome, fs::exists(output), {}, progress.reports, progress.text_hash};
  if (result.output_exists) result.output = ReadFile(output);
  if (outcome != RunOutcome::Completed) {
    if (had_output)
      RUN_CHECK(result.output == kPreviousOutput, "a run that did not complete changed the output");
    return result;
  }

  const std::vector<int> lengths = CheckOutputText(result.output);
  RUN_CHECK(!lengths.empty() && lengths.size() <= kLineSlots, "output line count");
  if (inputs.IsChecked(WrappingBox)) {
    for (int length : lengths) RUN_CHECK(length <= kWrapWidth, "a wrapped line above 45 characters");
  }
  return result;
}

}  // namespace
}  // namespace sorvelin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace sorvelin::fuzz;
  // A folder per input: libFuzzer ends without running static destructors,
  // and a run that aborts leaves its page behind to look at.
  WorkFolder folder;
  InputCursor input(data, size);
  const unsigned flags = input.Byte();
  const long long cancel_point = input.Word();
  const long long cancel_at = (flags & 0x40) ? std::max(1LL, cancel_point) : -1;
  const std::string page = input.ExpandRest();
  WriteFile(folder.path() / "page.htm", page);

  // The state record outlives a run; a second run of the same page over the
  // state the first one left must come out the same.
  auto state = std::make_unique<sorvelin::ConversionState>();
  const RunResult first = RunOnce(*state, folder, flags, cancel_at, page);
  const RunResult second = RunOnce(*state, folder, flags, cancel_at, page);
  RUN_CHECK(first.outcome == second.outcome && first.output_exists == second.output_exists &&
                first.output == second.output && first.reports == second.reports &&
                first.text_hash == second.text_hash,
            "a second run over the same state differs");

  // The same page converted in memory ends the same way with the file's bytes.
  const sorvelin::Settings settings{.breaks = (flags & 0x01) != 0,
                                    .rules = (flags & 0x02) != 0,
                                    .delete_comments = (flags & 0x04) != 0,
                                    .entities = (flags & 0x08) != 0,
                                    .wrap = (flags & 0x10) != 0};
  Progress memory_progress;
  memory_progress.cancel_at = cancel_at;
  const sorvelin::EngineResult memory = sorvelin::ConvertBytes(page, settings, memory_progress);
  const bool completed = first.outcome == sorvelin::RunOutcome::Completed;
  RUN_CHECK(memory.outcome == first.outcome && memory.text == (completed ? first.output : std::string()) &&
                memory_progress.reports == first.reports && memory_progress.text_hash == first.text_hash,
            "the conversion in memory differs from the file-based run");
  return 0;
}
