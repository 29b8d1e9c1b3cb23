// Times a page's conversion in the window against the engine alone and
// against the engine with a bare event pump per token, all in one process
// with the windows on screen: window_timing PAGE [RUNS]. Wrapping is off, so
// the large benchmark pages fit. Prints the best of RUNS; run it under Xvfb.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fonts.h"
#include "form1.h"
#include "translation.h"
#include "window_system.h"
#include "modal.h"

namespace {

namespace fs = std::filesystem;
using namespace sorvelin;
using Clock = std::chrono::steady_clock;

class PageInputs : public RunInputs {
 public:
  PageInputs(const fs::path& page, const fs::path& output) : page_(page), output_(output) {}
  std::string SelectedFileName() const override { return page_.filename().string(); }
  std::string FileListDirectory() const override { return page_.parent_path().string(); }
  std::string OutputName() const override { return output_.string(); }
  bool IsChecked(CheckBox box) const override { return box != WrappingBox; }

 private:
  fs::path page_, output_;
};

// Counts the tokens and, when asked, runs the event pump as the window does.
class CountingProgress : public ProgressSink {
 public:
  explicit CountingProgress(bool pump) : pump_(pump) {}
  long tokens = 0;
  void ShowProgress() override { tokens = 0; }
  void ReportProgress(const std::string&) override {
    ++tokens;
    if (pump_) QCoreApplication::processEvents();
  }
  bool IsCancelRequested() override { return false; }
  void HideProgress() override {}

 private:
  bool pump_;
};

class SilentMessages : public MessageService {
 public:
  std::string last;
  void ShowMessage(const std::string& text, const std::string&, MessageIcon) override { last = text; }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char* argv[]) {
  sorvelin::windows::PrepareWindowSystem();
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_timing PAGE [RUNS]\n");
    return 2;
  }
  sorvelin::windows::UseJapaneseFont();
  sorvelin::windows::UseJapaneseQtTexts();
  const fs::path page = fs::absolute(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path output = fs::temp_directory_path() / "sorvelin-window-timing.txt";

  ConversionState state;
  PageInputs inputs(page, output);
  SilentMessages messages;
  long tokens = 0;
  // The engine alone, or with the bare event pump on every token.
  const auto run_engine = [&](bool pump) {
    CountingProgress progress(pump);
    const auto start = Clock::now();
    RunConversion(state, inputs, progress, messages);
    tokens = progress.tokens;
    return Seconds(Clock::now() - start);
  };

  sorvelin::windows::Form1 form1;
  form1.show();
  auto* dir1 = form1.findChild<sorvelin::windows::DirectoryList*>("Dir1");
  auto* file1 = form1.findChild<sorvelin::windows::FileList*>("File1");
  dir1->SetPath(QString::fromStdString(page.parent_path().string()));
  const auto found = file1->findItems(QString::fromStdString(page.filename().string()), Qt::MatchExactly);
  if (found.isEmpty()) return 2;
  file1->setCurrentItem(found.front());
  form1.findChild<QCheckBox*>("Check5")->setChecked(false);
  form1.findChild<QLineEdit*>("Text1")->setText(QString::fromStdString(output.string()));
  std::string window_message;
  sorvelin::windows::SetModalAnswer([&](QDialog& dialog) {
    window_message = dialog.findChild<QLabel*>("qt_msgbox_label")->text().toStdString();
    return 0;
  });
  auto* run = form1.findChild<QPushButton*>("Command1");
  const auto run_window = [&] {
    const auto start = Clock::now();
    run->click();
    return Seconds(Clock::now() - start);
  };
  run_window();  // creates the progress window
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();

  // Interleaved, so that a slow moment of the machine does not favour one kind.
  double engine = 1e9, pumped = 1e9, window = 1e9;
  for (int i = 0; i < runs; ++i) {
    engine = std::min(engine, run_engine(false));
    pumped = std::min(pumped, run_engine(true));
    window = std::min(window, run_window());
  }
  const std::string engine_message = messages.last;
  fs::remove(output);

  std::printf("page            %s\n", page.c_str());
  std::printf("tokens          %ld\n", tokens);
  std::printf("engine alone    %.1f ms   (%s)\n", engine * 1e3, engine_message.c_str());
  std::printf("engine + pump   %.1f ms   (the bare pump, windows on screen)\n", pumped * 1e3);
  std::printf("window          %.1f ms   (%s)\n", window * 1e3, window_message.c_str());
  std::printf("pump per token  %.2f us\n", (pumped - engine) / tokens * 1e6);
  std::printf("window per token %.2f us over the engine\n", (window - engine) / tokens * 1e6);
  return 0;
}
