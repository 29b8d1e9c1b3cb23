// Runs whole conversions in tests: pages written in UTF-8 in the test source
// are converted to code page 932, run through RunConversion with scripted
// inputs, progress and messages, and the output is read back.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cases.h"
#include "engine.h"
#include "settings.h"

namespace sorvelin::test {

// Text conversion through iconv, for writing pages and expectations readably.
std::string ToCp932(std::string_view utf8);
std::string FromCp932(std::string_view bytes);

// A folder of its own under the system's temporary folder, removed with it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// The five check boxes, all ticked as when the window opens, and the bounds.
using Settings = sorvelin::Settings;

class FakeInputs : public RunInputs {
 public:
  std::string selected;
  std::string directory;
  std::string output;
  Settings settings;
  std::string SelectedFileName() const override { return selected; }
  std::string FileListDirectory() const override { return directory; }
  std::string OutputName() const override { return output; }
  bool IsChecked(CheckBox box) const override;
  std::size_t MaxOutputCharacters() const override { return settings.max_output_characters; }

  // Selects page.htm in `folder` and names `output` to be written.
  void SelectPage(const std::filesystem::path& folder, const std::filesystem::path& output_name,
                  const std::string& page = "page.htm") {
    selected = page;
    directory = folder.string();
    output = output_name.string();
  }
};

class RecordingProgress : public ProgressSink {
 public:
  int shows = 0;
  int hides = 0;
  int reports = 0;         // ReportProgress calls, one per token read
  std::string first_text;  // the first progress text of the run
  std::string last_text;
  int cancel_at_report = -1;                  // answer true from this ReportProgress on
  std::function<void(int report)> on_report;  // runs inside ReportProgress
  void ShowProgress() override { ++shows; }
  void ReportProgress(const std::string& text) override;
  bool IsCancelRequested() override;
  void HideProgress() override { ++hides; }
};

struct Message {
  std::string text;
  std::string title;
  MessageIcon icon;
};

class RecordingMessages : public MessageService {
 public:
  std::vector<Message> shown;
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
    shown.push_back({text, title, icon});
  }
};

struct PageRun {
  RunOutcome outcome = RunOutcome::Failed;
  bool written = false;            // the output file exists after the run
  std::string bytes;               // the output file's bytes
  std::vector<std::string> lines;  // its lines in UTF-8, without CR LF
  std::vector<Message> messages;
  int reads = 0;  // tokens read (progress reports)
};

// Converts a page given in UTF-8 (converted to code page 932 first) or as raw
// bytes, with the given settings, into a fresh temporary folder. Every such
// run is made a second time in memory (sorvelin::ConvertBytes), which must
// end the same way with the same message, the same progress and, when it
// completes, the file's very bytes.
PageRun ConvertPage(std::string_view page_utf8, Settings settings = {});
PageRun ConvertPageBytes(std::string_view page_bytes, Settings settings = {});
// The same, with a progress recorder the caller has set up.
PageRun ConvertPageBytes(std::string_view page_bytes, Settings settings, RecordingProgress& progress);

// Runs the page with Cancel pressed at the given read and checks that the
// run ended there as cancelled, with its message and no output file.
void ExpectCancelledAtRead(std::string_view page_utf8, int read);

// Splits bytes ending in CR LF into lines; a missing final CR LF is a test failure.
std::vector<std::string> SplitCrLfLines(std::string_view bytes);

}  // namespace sorvelin::test
