// Saves pictures of the windows for a person to look at: the main window at
// rest, the progress window and the whole screen in the middle of a run, a
// message box, and the help and About windows. They go to the build folder's
// screenshots/.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>

#include "window_test_support.h"

namespace sorvelin::windows::test {
namespace {

namespace fs = std::filesystem;

void Save(const QPixmap& picture, const char* name) {
  const fs::path folder = SORVELIN_SCREENSHOT_DIR;
  fs::create_directories(folder);
  const fs::path file = folder / name;
  ASSERT_TRUE(picture.save(ToQ(file), "PNG")) << file;
  std::printf("saved %s\n", file.c_str());
}

TEST(Screenshots, BothWindowsAtRestAndInARun) {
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
  QTest::qWait(100);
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
    QTest::qWait(100);
    Save(progress.grab(), "form5_running.png");
    Save(QGuiApplication::primaryScreen()->grabWindow(0), "screen_running.png");
    Click(Find<QWidget>(progress, "Command1"));
    return false;
  });
  window.Run();
  ASSERT_EQ(answers.messages.size(), 1u);
}

TEST(Screenshots, HelpAndAboutWindows) {
  PageFolder pages;
  MainWindow window(pages.path());
  Click(window.control("Command3"));
  Click(window.control("Image1"));
  const std::pair<const char*, const char*> kWindows[] = {{"Form2", "form2_help.png"}, {"Form4", "form4_about.png"}};
  for (const auto& [name, file] : kWindows) {
    QWidget* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == QLatin1String(name) && top->isVisible()) shown = top;
    }
    ASSERT_NE(shown, nullptr) << name;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    QTest::qWait(100);
    Save(shown->grab(), file);
    shown->close();
  }
}

}  // namespace
}  // namespace sorvelin::windows::test
