// Helpers for driving the windows in tests: finding controls, clicking them,
// answering modal boxes in advance and acting between two tokens of a run.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "form1.h"
#include "form5.h"
#include "page_run.h"

namespace sorvelin::windows::test {

template <class Widget>
Widget* Find(const QWidget& window, const char* name) {
  auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
  if (widget == nullptr) ADD_FAILURE() << "no control " << name;
  return widget;
}

QString ToQ(const std::filesystem::path& path);

// Under Wayland the compositor places and activates the windows, and a
// headless one has no keyboard or pointer of its own; the tests of places,
// activation, typed keys and the screen's own pixels have nothing to look at there.
bool UnderWayland();
#define SORVELIN_SKIP_UNDER_WAYLAND(why) \
  do { \
    if (UnderWayland()) GTEST_SKIP() << "skipped under Wayland: " << (why); \
  } while (false)

void Click(QWidget* widget);

// Shows the window and waits until it is on the screen and active.
void ShowAndActivate(QWidget& window);

// A message box as the program set it up.
struct ShownMessage {
  std::string text;
  std::string title;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  bool progress_visible;  // whether Form5 was on screen while it was open
  std::string owner;      // the object name of the window it belongs to
};

// Answers every modal box while it lives: message boxes with OK, recording
// them; save dialogs with the next queued answer, or with Cancel.
class ModalAnswers {
 public:
  ModalAnswers();
  ~ModalAnswers();
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  std::vector<ShownMessage> messages;
  std::vector<QFileDialog*> dialogs;  // every save dialog shown, in order
  std::deque<std::function<int(QFileDialog&)>> dialog_answers;
  // Runs while each message box is open, before it is answered.
  std::function<void(QMessageBox&)> on_message;
};

// Calls act once per pass of the event pump, that is once per token of a
// run, with the number of the pass (1 for the first) until it returns false.
class PumpProbe : public QObject {
 public:
  explicit PumpProbe(std::function<bool(int pass)> act);
  bool event(QEvent* event) override;
  int passes() const { return passes_; }

 private:
  std::function<bool(int)> act_;
  int passes_ = 0;
  bool done_ = false;
};

// A folder of pages for the file list.
class PageFolder {
 public:
  // Writes each page, given in UTF-8, as code page 932.
  void Add(const std::string& name, const std::string& page_utf8) const;
  void AddBytes(const std::string& name, const std::string& bytes) const;
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

 private:
  sorvelin::test::TempDir dir_;
};

// The main window pointed at a folder, shown and active.
struct MainWindow {
  Form1 form;
  explicit MainWindow(const std::filesystem::path& folder);
  QWidget* control(const char* name) const { return Find<QWidget>(form, name); }
  // Selects the file in File1 with a click on it.
  void SelectFile(const std::string& name);
  void SetOutputName(const std::filesystem::path& path);
  void SetChecked(int check, bool ticked);
  // Clicks Run; returns once the run has ended.
  void Run();
};

// The lines of a code page 932 text file, in UTF-8.
std::vector<std::string> ReadLines(const std::filesystem::path& path);

// A page of many tokens: the text "a", "b" and "c" between bold tags, over many lines.
std::string LongPage(int lines = 200);

}  // namespace sorvelin::windows::test
