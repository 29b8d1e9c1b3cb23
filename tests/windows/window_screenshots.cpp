// Draws pictures of the windows for a person to look at; no test. The main
// window at rest, the progress window and the screen in the middle of a run,
// a message box, the help and About windows, the save dialog in Japanese with
// its question before replacing a file and with the file type kept from its
// last use, the file list after a page was added elsewhere, and, under a
// window manager (named in the pictures' names), the screen with the main
// window, at the run after the progress window was minimised, with the About
// window behind the active main window, and with a run's message:
//   window_screenshots FOLDER [WINDOW_MANAGER]
// scripts/screenshots runs it under a virtual X server; under Wayland
// (tools/weston_screenshots) it draws the screen under weston only.
#include <QApplication>
#include <QLabel>
#include <QProcess>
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
std::string manager_name;  // empty: none
int failures = 0;

// A picture's file name, with the window manager it was taken under.
std::string Named(const char* picture, const std::string& manager) {
  return std::string(picture) + (manager.empty() ? "" : "_" + manager) + ".png";
}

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

// The next Browse opens with the file type chosen the time before.
void SaveDialogKeepsItsFileType() {
  PageFolder pages;
  pages.Add("index.html", "a");
  pages.Add("notes.txt", "a");
  pages.Add("picture.png", "a");
  MainWindow window(pages.path());
  for (int use = 0; use < 2; ++use) {
    QTimer::singleShot(0, [&, use] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (use == 0) {
        dialog->setDirectory(ToQ(pages.path()));
        dialog->selectNameFilter(QStringLiteral("All File (*)"));
      } else {
        Settle();
        Save(ScreenAround({dialog}), "save_dialog_type_kept.png");
      }
      dialog->reject();
    });
    Click(window.control("Command2"));
  }
}

// A page added by another program shows in the file list, and the selected
// page stays selected.
void FileListFollowsItsFolder() {
  PageFolder pages;
  pages.Add("b.htm", "b");
  pages.Add("c.htm", "c");
  MainWindow window(pages.path());
  window.SelectFile("c.htm");
  pages.Add("a_added_elsewhere.htm", "a");
  auto* files = Find<FileList>(window.form, "File1");
  if (!QTest::qWaitFor([&] { return files->count() == 3; }, 5000)) {
    std::fprintf(stderr, "the file list did not follow its folder\n");
    ++failures;
  }
  Settle();
  Save(Find<QWidget>(window.form, "Frame1")->grab(), "file_list_follows.png");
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
    // With the manager's own minimise where it offers one for the window,
    // else by showing the desktop, which minimises every window.
    for (int attempt = 0; attempt < 4 && x11.WmState(progress) != 3; ++attempt) {
      if (x11.HasAtom(progress, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MINIMIZE")) {
        x11.Iconify(progress);
      } else {
        x11.ShowDesktop(false);
        x11.ShowDesktop(true);
      }
      if (QTest::qWaitFor([&] { return x11.WmState(progress) == 3; }, 1000)) break;
    }
    if (x11.WmState(progress) != 3) {
      std::fprintf(stderr, "the window manager did not minimise the progress window\n");
      ++failures;
    }
    return false;
  });
  window.Run();
  x11.ShowDesktop(false);
  x11.ActivateForUser(IdOf(window.form));
  if (!QTest::qWaitFor([&] { return x11.Active() == IdOf(window.form); }, 5000)) ++failures;
  PumpProbe look([&](int pass) {
    if (pass < 200) return true;
    Form5& progress = *window.form.ProgressWindow();
    if (!QTest::qWaitFor([&] { return x11.IsAbove(IdOf(progress), IdOf(window.form)); }, 5000)) {
      std::fprintf(stderr, "the progress window did not come back in front\n");
      ++failures;
    }
    Settle();
    Save(ScreenAround({&window.form, &progress}), Named("progress_after_minimise", manager_name).c_str());
    return false;
  });
  window.Run();
}

// The About window opened, then the main window activated by the user.
void AboutBehindTheActiveMainWindow() {
  PageFolder pages;
  X11Answers x11;
  MainWindow window(pages.path());
  Click(window.control("Image1"));
  QWidget* about = Shown("Form4");
  if (about == nullptr || !QTest::qWaitForWindowExposed(about)) return;
  x11.ActivateForUser(IdOf(window.form));
  if (!QTest::qWaitFor([&] { return x11.IsAbove(IdOf(window.form), IdOf(*about)); }, 5000)) {
    std::fprintf(stderr, "the About window stays above the main window\n");
    ++failures;
  }
  Settle();
  Save(ScreenAround({&window.form, about}), Named("about_behind_main", manager_name).c_str());
  about->close();
}

// The real message of a run rejected for want of a page, over the progress window.
void MessageOverTheProgressWindow() {
  PageFolder pages;
  X11Answers x11;
  MainWindow window(pages.path());
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    watch.stop();
    Form5& progress = *window.form.ProgressWindow();
    if (!QTest::qWaitFor([&] { return x11.IsAbove(IdOf(*box), IdOf(progress)); }, 5000)) ++failures;
    QTest::qWait(300);
    Save(ScreenAround({&window.form, &progress, box}), Named("message_over_progress", manager_name).c_str());
    box->done(QMessageBox::Ok);
  });
  watch.start();
  window.Run();
}
#endif

// The whole screen with the main window as it opens, to see where it lies.
void MainWindowOnTheScreen() {
  PageFolder pages;
  MainWindow window(pages.path());
  Settle();
  Save(QGuiApplication::primaryScreen()->grabWindow(0), Named("screen_main", manager_name).c_str());
}

// Under Wayland no client reads the screen: weston's own screenshooter
// does, where weston runs with --debug (tools/weston_screenshots starts it).
QPixmap CompositorScreen() {
  sorvelin::test::TempDir shot;
  QProcess screenshooter;
  screenshooter.setWorkingDirectory(ToQ(shot.path()));
  screenshooter.start(QStringLiteral("weston-screenshooter"), {});
  if (!screenshooter.waitForFinished(10000) || screenshooter.exitCode() != 0) return {};
  for (const auto& entry : fs::directory_iterator(shot.path())) return QPixmap(ToQ(entry.path()));
  return {};
}

// The screen under weston with the main window, and in the middle of a run.
void UnderWeston() {
  PageFolder pages;
  for (const char* name : {"index.html", "PAGE.HTM", "日本語のページ.htm", "long_page.htm"}) {
    pages.Add(name, name == std::string("long_page.htm") ? LongPage(400) : "<TITLE>t</TITLE>text");
  }
  fs::create_directories(pages / "サブフォルダ");
  ModalAnswers answers;
  MainWindow window(pages.path());
  window.SelectFile("日本語のページ.htm");
  Settle();
  Save(CompositorScreen(), "screen_main_weston.png");
  window.SelectFile("long_page.htm");
  PumpProbe probe([&](int pass) {
    if (pass < 3000) return true;
    Settle();
    Save(CompositorScreen(), "screen_running_weston.png");
    Click(Find<QWidget>(*window.form.ProgressWindow(), "Command1"));
    return false;
  });
  window.Run();
}

// A folder and a page named in code page 932 bytes, listed by their decoded
// names with the page selected and its text file proposed.
void CodePage932Names() {
  PageFolder pages;
  const std::string folder = "\x8B\x8C\x83\x54\x83\x43\x83\x67";  // 旧サイト
  fs::create_directories(pages / folder / "\x89\xE6\x91\x9C");            // 画像
  pages.Add(folder + "/\x8B\x8C\x96\xBC\x91\x4F.htm", "<P>古いページ");  // 旧名前.htm
  pages.Add(folder + "/index.html", "a");
  MainWindow window(pages.path() / folder);
  window.SelectFile("旧名前.htm");
  Settle();
  Save(window.form.grab(), "file_list_cp932.png");
}

// The whole screen with the help window, which a small screen cannot hold
// at its own size: shrunk to the screen, its caption on it.
void HelpWindowOnTheScreen() {
  PageFolder pages;
  MainWindow window(pages.path());
  Click(window.control("Command3"));
  QWidget* help = Shown("Form2");
  if (help == nullptr || !QTest::qWaitForWindowExposed(help)) {
    std::fprintf(stderr, "the help window did not open\n");
    ++failures;
    return;
  }
  QTest::qWait(500);
  Save(QGuiApplication::primaryScreen()->grabWindow(0), Named("screen_help", manager_name).c_str());
  help->close();
}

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
    manager_name = argv[2];
    if (!manager) {
      std::fprintf(stderr, "%s\n", why_not.c_str());
      return 1;
    }
  }
#endif
  if (UnderWayland()) {
    UnderWeston();
    return failures == 0 ? 0 : 1;
  }
  MainWindowOnTheScreen();
  HelpWindowOnTheScreen();
  CodePage932Names();
  MainAndProgressWindows();
  HelpAndAboutWindows();
  SaveDialogInJapanese();
  SaveDialogKeepsItsFileType();
  FileListFollowsItsFolder();
#ifdef SORVELIN_WITH_X11_ANSWERS
  if (manager) {
    ProgressWindowAfterMinimise();
    AboutBehindTheActiveMainWindow();
    MessageOverTheProgressWindow();
  }
#endif
  return failures == 0 ? 0 : 1;
}
