// The help window, and what it shares with the About window: each opened from
// the main window, one of each at most, brought to the front when asked for
// again, destroyed when closed, and usable while a run goes on.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include "fonts.h"
#include "help_about.h"
#include "window_test_support.h"

namespace sorvelin::windows::test {
namespace {

namespace fs = std::filesystem;

// The windows of that name that exist, closed ones awaiting deletion included.
QList<QWidget*> WindowsNamed(const char* name) {
  QList<QWidget*> found;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String(name)) found << window;
  }
  return found;
}

// The one window of that name on the screen; a test failure when there is
// not exactly one.
QWidget* ShownWindow(const char* name) {
  QList<QWidget*> shown = WindowsNamed(name);
  shown.removeIf([](QWidget* window) { return !window->isVisible(); });
  EXPECT_EQ(shown.size(), 1) << name;
  return shown.size() == 1 ? shown.front() : nullptr;
}

void CloseAll() {
  for (const char* name : {"Form2", "Form4"}) {
    for (QWidget* window : WindowsNamed(name)) window->close();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class HelpAndAboutTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseAll(); }
  PageFolder pages;
};

struct Opener {
  const char* control;  // in the main window
  const char* window;
  QPoint position;  // of the window on the screen, pixels
};

const Opener kOpeners[] = {
    {"Command3", "Form2", {22, 50}},
    {"Image1", "Form4", {76, 101}},
};

TEST_F(HelpAndAboutTest, SecondClickBringsTheOneWindowToTheFront) {
  MainWindow main(pages.path());
  for (const Opener& o : kOpeners) {
    SCOPED_TRACE(o.window);
    Click(main.control(o.control));
    QPointer<QWidget> window = ShownWindow(o.window);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(main.form.isEnabled());

    // The main window goes on working in front of it, until the next click.
    ShowAndActivate(main.form);
    Click(main.control(o.control));
    EXPECT_EQ(WindowsNamed(o.window).size(), 1);
    EXPECT_EQ(ShownWindow(o.window), window.data());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));

    window->showMinimized();
    Click(main.control(o.control));
    EXPECT_EQ(ShownWindow(o.window), window.data());
    EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);
  }
}

TEST_F(HelpAndAboutTest, CloseBoxDestroysTheWindowAndTheNextClickMakesItAfresh) {
  MainWindow main(pages.path());
  for (const Opener& o : kOpeners) {
    SCOPED_TRACE(o.window);
    Click(main.control(o.control));
    QPointer<QWidget> first = ShownWindow(o.window);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    first->move(300, 250);
    // As the frame's close box does it: a close request from the window system.
    first->windowHandle()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.isNull()) << "destroyed by the event loop";
    EXPECT_TRUE(WindowsNamed(o.window).isEmpty());

    Click(main.control(o.control));
    QWidget* second = ShownWindow(o.window);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pos(), o.position);

    // A click that comes in the same pass of the event loop as the close,
    // before the closed window is gone, still gets a window that stays.
    QPointer<QWidget> closing = second;
    closing->windowHandle()->close();
    Click(main.control(o.control));
    QCoreApplication::processEvents();
    EXPECT_TRUE(closing.isNull());
    ASSERT_EQ(WindowsNamed(o.window).size(), 1);
    EXPECT_TRUE(ShownWindow(o.window) != nullptr);
  }
}

TEST_F(HelpAndAboutTest, BothOpenAndCloseWhileARunGoesOn) {
  pages.Add("long.htm", LongPage(300));
  ModalAnswers answers;
  MainWindow main(pages.path());
  main.SelectFile("long.htm");
  main.SetOutputName(pages / "long.txt");

  QPointer<QWidget> help;
  QPointer<QWidget> about;
  int opened_at = 0;
  int closed_at = 0;
  bool destroyed_in_run = false;
  PumpProbe probe([&](int pass) {
    if (pass == 20) {
      Click(main.control("Command3"));
      Click(main.control("Image1"));
      help = ShownWindow("Form2");
      about = ShownWindow("Form4");
      opened_at = pass;
    } else if (pass == 60) {
      EXPECT_TRUE(help && help->isVisible());
      EXPECT_TRUE(about && about->isVisible());
      if (help) help->windowHandle()->close();
      if (about) Click(Find<QWidget>(*about, "Command1"));
      closed_at = pass;
    } else if (pass == 62) {
      destroyed_in_run = help.isNull() && about.isNull();
      return false;
    }
    return true;
  });
  main.Run();

  EXPECT_EQ(opened_at, 20);
  EXPECT_EQ(closed_at, 60);
  EXPECT_TRUE(destroyed_in_run) << "the run's event pump destroys the closed windows";
  EXPECT_EQ(probe.passes(), 62);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, "テキストファイルの作成が完了しました。");

  // The same run without the windows writes the same text.
  main.SetOutputName(pages / "alone.txt");
  main.Run();
  ASSERT_EQ(answers.messages.size(), 2u);
  EXPECT_EQ(ReadLines(pages / "long.txt"), ReadLines(pages / "alone.txt"));
  EXPECT_GT(ReadLines(pages / "long.txt").size(), 300u);
}

// The help window itself --------------------------------------------------------

struct PictureCase {
  const char* name;
  QRect geometry;  // pixels
};

const PictureCase kPictures[] = {
    {"Image1", {8, 40, 465, 444}},   // the main window
    {"Image2", {480, 8, 259, 477}},  // the instructions
};

TEST_F(HelpAndAboutTest, HelpWindowIsASizableWhiteWindowWithItsPictures) {
  SORVELIN_SKIP_UNDER_WAYLAND("the compositor places the windows");
  ShowHelpWindow();
  QWidget* form = ShownWindow("Form2");
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_EQ(form->windowTitle().toStdString(), "簡易ヘルプ");
  EXPECT_EQ(form->pos(), QPoint(22, 50));
  EXPECT_EQ(form->size(), QSize(746, 495));
  EXPECT_NE(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(form->windowType(), Qt::Window) << "a window with a task-bar button";
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_TRUE(form->autoFillBackground());
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_EQ(form->palette().color(QPalette::WindowText), QColor(0, 0, 0));
  EXPECT_EQ(form->windowIcon().availableSizes(), (QList<QSize>{{32, 32}, {16, 16}})) << "the book";

  // Resizing moves and stretches nothing.
  for (const QSize size : {QSize(746, 495), QSize(300, 200), QSize(1100, 900)}) {
    form->resize(size);
    QCoreApplication::processEvents();
    for (const PictureCase& c : kPictures) {
      SCOPED_TRACE(c.name);
      auto* picture = Find<QLabel>(*form, c.name);
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->geometry(), c.geometry) << "at " << size.width() << "x" << size.height();
      EXPECT_EQ(picture->pixmap().size(), c.geometry.size()) << "shown at its natural size";
      EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);
    }
  }
}

TEST(Screenshot, IsAPaletteImageOfTheMainWindowsClientArea) {
  const QImage image(QStringLiteral(":/resources/screenshot.png"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(465, 444));
  EXPECT_EQ(image.format(), QImage::Format_Indexed8);
  EXPECT_LE(image.colorCount(), 256);
}

// The picture must match the main window as it starts, outside the three
// lists, whose contents come from a sample folder; a change to the window's
// layout, texts or look needs the picture taken anew (tools/make_screenshot).
TEST(Screenshot, ShowsTheMainWindowAsItStartsWithSamplePagesAndNoneSelected) {
  if (JapaneseGothicFamily().isEmpty()) GTEST_SKIP() << "no Japanese font installed";
  PageFolder pages;
  MainWindow main(pages.path());
  QTest::qWait(50);
  const QImage live = main.form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shot = QImage(QStringLiteral(":/resources/screenshot.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), live.size());

  const auto area = [&](const char* name) {
    QWidget* control = main.control(name);
    return QRect(control->mapTo(&main.form, QPoint(0, 0)), control->size());
  };
  const QRegion lists = QRegion(area("Dir1")) + area("Drive1") + area("File1");
  const auto differs = [](QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 24;
  };
  int compared = 0;
  int different = 0;
  for (int y = 0; y < live.height(); ++y) {
    for (int x = 0; x < live.width(); ++x) {
      if (lists.contains(QPoint(x, y))) continue;
      ++compared;
      if (differs(live.pixel(x, y), shot.pixel(x, y))) ++different;
    }
  }
  // A caption of two characters more, or a check box one pixel to the side,
  // changes some hundred pixels; rendering noise changes none.
  EXPECT_LE(different, 40) << different << " of " << compared << " pixels differ";

  // The file list holds names, and none of them is selected.
  const QRect files = area("File1").adjusted(2, 2, -2, -2);
  const QColor highlight = main.form.palette().color(QPalette::Highlight);
  int text = 0;
  int highlighted = 0;
  for (int y = files.top(); y <= files.bottom(); ++y) {
    for (int x = files.left(); x <= files.right(); ++x) {
      const QColor pixel = shot.pixelColor(x, y);
      if (pixel.lightness() < 80) ++text;
      if (!differs(pixel.rgb(), highlight.rgb())) ++highlighted;
    }
  }
  EXPECT_GT(text, 200) << "page names";
  EXPECT_EQ(highlighted, 0);
}

}  // namespace
}  // namespace sorvelin::windows::test
