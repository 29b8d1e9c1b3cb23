// Draws pictures of the windows for a person to look at; no test. The main
// window at rest, the progress window and the screen in the middle of a run,
// a message box, the help and About windows, the save dialog in Japanese with
// its question before replacing a file, and, under a window manager, the
// screen at the run after the progress window was minimised:
//   window_screenshots FOLDER [WINDOW_MANAGER]
// scripts/screenshots runs it under a virtual X server.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "fonts.h"
#include "help_about.h"
#include "translation.h"
#include "window_system.h"
#include "window_test_support.h"
#ifdef SORVELIN_WITH_X11_ANSWERS
#include "window_manager.h"
#include "x11_answers.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace sorvelin::windows;
using namespace sorvelin::windows::test;

fs::path output_folder;
int failures = 0;

// Saved with a palette of 256 colours, which the windows' few colours fit,
// to keep the files small.
void Save(const QPixmap& picture, const char* name) {
  const fs::path file = output_folder / name;
  const QImage image = picture.toImage().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  if (picture.isNull() || !image.save(ToQ(file), "PNG")) {
    std::fprintf(stderr, "could not save %s\n", file.c_str());
    ++failures;
    return;
  }
  std::printf("saved %s\n", file.c_str());
}

// The part of the screen that the windows cover, with a margin.
QPixmap ScreenAround(std::initializer_list<const QWidget*> windows) {
  QRect area;
  for (const QWidget* window : windows) area |= window->frameGeometry();
  area = area.adjusted(-8, -8, 8, 8).intersected(QGuiApplication::primaryScreen()->geometry());
  return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

QWidget* Shown(const char* name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String(name) && window->isVisible()) return window;
  }
  return nullptr;
}

void Settle() { QTest::qWait(150); }

void MainAndProgressWindows() {
  PageFolder pages;
  for (const char* name : {"index.html", "PAGE.HTM", "日本語のページ.htm", "long_page.htm"}) {
    pages.Add(name, name == std::string("long_page.htm") ? LongPage() : "<TITLE>t</TITLE>text");
  }
  fs::create_directories(pages / "images");
  fs::create_directories(pages / "サブフォルダ");

  ModalAnswers answers;
  MainWindow window(pages.path());
  window.SelectFile("日本語のページ.htm");
  Find<QWidget>(window.form, "Drive1")->setFocus();
  Settle();
  Save(window.form.grab(), "form1_idle.png");

  answers.on_message = [](QMessageBox& box) {
    box.show();
    if (QTest::qWaitForWindowExposed(&box)) Save(box.grab(), "message_cancelled.png");
    box.hide();
  };
  window.SelectFile("long_page.htm");
  PumpProbe probe([&](int pass) {
    if (pass < 300) return true;
    Form5& progress = *window.form.ProgressWindow();
    Settle();
    Save(progress.grab(), "form5_running.png");
    Save(QGuiApplication::primaryScreen()->grabWindow(0), "screen_running.png");
    Click(Find<QWidget>(progress, "Command1"));
    return false;
  });
  window.Run();
}

void HelpAndAboutWindows() {
  PageFolder pages;
  MainWindow window(pages.path());
  Click(window.control("Command3"));
  Click(window.control("Image1"));
  const std::pair<const char*, const char*> kWindows[] = {{"Form2", "form2_help.png"}, {"Form4", "form4_about.png"}};
  for (const auto& [name, file] : kWindows) {
    QWidget* shown = Shown(name);
    if (shown == nullptr || !QTest::qWaitForWindowExposed(shown)) {
      std::fprintf(stderr, "%s did not open\n", name);
      ++failures;
      continue;
    }
    Settle();
    Save(shown->grab(), file);
    shown->close();
  }
}

void SaveDialogInJapanese() {
  PageFolder pages;
  pages.Add("index.html", "a");
  pages.Add("index.txt", "a");
  fs::create_directories(pages / "テキスト");
  MainWindow window(pages.path());
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->setDirectory(ToQ(pages.path()));
    dialog->selectFile(ToQ(pages / "index.txt"));
    Settle();
    Save(ScreenAround({dialog}), "save_dialog_ja.png");
    QTimer::singleShot(0, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      Settle();
      Save(ScreenAround({box}), "save_dialog_replace_ja.png");
      box->button(QMessageBox::No)->click();
    });
    static_cast<QDialog*>(dialog)->accept();  // asks before replacing index.txt
    dialog->reject();
  });
  Click(window.control("Command2"));
}

#ifdef SORVELIN_WITH_X11_ANSWERS
// Under a window manager: the screen in the run after the one in which the
// user minimised the progress window.
void ProgressWindowAfterMinimise() {
  PageFolder pages;
  pages.Add("page.htm", LongPage(100));
  ModalAnswers answers;
  X11Answers x11;
  MainWindow window(pages.path());
  window.SelectFile("page.htm");
  PumpProbe minimise([&](int pass) {
    if (pass < 20) return true;
    const WindowId progress = IdOf(*window.form.ProgressWindow());
    if (!QTest::qWaitFor([&] { return x11.WmState(progress) == 1; }, 5000)) return false;
    x11.Iconify(progress);
    if (!QTest::qWaitFor([&] { return x11.WmState(progress) == 3; }, 5000)) {
      std::fprintf(stderr, "the window manager did not minimise the progress window\n");
      ++failures;
    }
    return false;
  });
  window.Run();
  PumpProbe look([&](int pass) {
    if (pass < 200) return true;
    Form5& progress = *window.form.ProgressWindow();
    if (!QTest::qWaitFor([&] { return x11.IsAbove(IdOf(progress), IdOf(window.form)); }, 5000)) {
      std::fprintf(stderr, "the progress window did not come back in front\n");
      ++failures;
    }
    Settle();
    Save(ScreenAround({&window.form, &progress}), "progress_after_minimise.png");
    return false;
  });
  window.Run();
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
  sorvelin::windows::PrepareWindowSystem();
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_screenshots FOLDER [WINDOW_MANAGER]\n");
    return 2;
  }
  UseJapaneseFont();
  UseJapaneseQtTexts();
  output_folder = argv[1];
  fs::create_directories(output_folder);
#ifdef SORVELIN_WITH_X11_ANSWERS
  std::unique_ptr<WindowManager> manager;
  if (argc > 2) {
    std::string why_not;
    manager = WindowManager::Start(argv[2], why_not);
    if (!manager) {
      std::fprintf(stderr, "%s\n", why_not.c_str());
      return 1;
    }
  }
#endif
  MainAndProgressWindows();
  HelpAndAboutWindows();
  SaveDialogInJapanese();
#ifdef SORVELIN_WITH_X11_ANSWERS
  if (manager) ProgressWindowAfterMinimise();
#endif
  return failures == 0 ? 0 : 1;
}
