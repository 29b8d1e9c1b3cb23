// Windows keep their places where they fit the screen and move just enough
// where they do not, as on a small screen at a large scale. This program
// runs on a large screen and on 1024 × 768 at 150 %.
#include <gtest/gtest.h>

#include <QScreen>

#include <memory>

#include "help_about.h"
#include "layout.h"
#include "window_test_support.h"

namespace sorvelin::windows::test {
namespace {

// One call of FitInside: the frame as it would stand, and the top-left corner expected back. The
// size is not part of the answer.
struct FitCase {
  const char* what;
  QRect frame;
  QPoint fitted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the struct's bytes.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.what; }

class FitInsideTest : public ::testing::TestWithParam<FitCase> {};

const QRect kAvailable(0, 0, 683, 512);

TEST_P(FitInsideTest, MovesAFrameJustEnoughToLieOnTheScreen) {
  EXPECT_EQ(FitInside(GetParam().frame, kAvailable), GetParam().fitted);
}

// Each axis is fitted on its own. In TooLowMovesUpOnly 104 + 470 = 574 passes 512, so y becomes
// 512 - 470 = 42, while 95 + 471 = 566 is within 683 and x stays. TouchesTheCorner ends exactly at
// 683 and 512, which still fits. A frame larger than the screen goes to 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Layout, FitInsideTest,
    ::testing::Values(FitCase{"FitsAndStays", {95, 104, 300, 200}, {95, 104}},
                      FitCase{"TouchesTheCornerAndStays", {383, 312, 300, 200}, {383, 312}},
                      FitCase{"TooLowMovesUpOnly", {95, 104, 471, 470}, {95, 42}},
                      FitCase{"TooFarRightMovesLeftOnly", {500, 10, 300, 200}, {383, 10}},
                      FitCase{"OffTheTopLeftComesIn", {-20, -5, 100, 100}, {0, 0}},
                      FitCase{"WiderThanTheScreenKeepsItsCaptionOnIt", {22, 50, 760, 530}, {0, 0}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.what); });

// A window as the program shows it, its place in the layout and a control
// of its bottom row.
struct WindowCase {
  const char* what;
  // Returns a pointer that the caller must not delete. A case that creates a Form5 stores it in
  // the second argument, so that it outlives the call.
  std::function<QWidget*(Form1&, std::unique_ptr<Form5>&)> show;
  QPoint layout_place;
  const char* bottom_control;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.what; }

// Finds a visible top-level window by its object name, null if there is none. Hidden windows are
// passed over, so one closed by an earlier case is not taken for the new one.
QWidget* Shown(const char* name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String(name) && window->isVisible()) return window;
  }
  return nullptr;
}

class WindowOnScreen : public ::testing::TestWithParam<WindowCase> {
 protected:
  // The help and About windows do not belong to the test body, so they are closed here. Deletions
  // posted by then are carried out at once, before the next case looks for a window by name.
  void TearDown() override {
    for (const char* name : {"Form2", "Form4"}) {
      if (QWidget* window = Shown(name)) window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST_P(WindowOnScreen, KeepsItsPlaceWhereItFitsAndIsMovedOntoTheScreenOtherwise) {
  SORVELIN_SKIP_UNDER_WAYLAND("the compositor places the windows");
  PageFolder pages;
  Form1 form1;
  std::unique_ptr<Form5> progress;
  QWidget* window = GetParam().show(form1, progress);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const QRect available = window->screen()->availableGeometry();
  const QPoint place = GetParam().layout_place;
  const QRect client_at_place(place, window->size());
  // The extra 40 pixels at the bottom make the condition stricter: on a screen 512 high, a window
  // placed at y 104 counts as fitting only up to a height of 368.
  if (available.contains(client_at_place.adjusted(0, 0, 0, 40))) {
    EXPECT_EQ(window->pos(), place) << "the layout's place";
  } else {
    EXPECT_NE(window->pos(), place);
    EXPECT_GE(window->x(), available.left());
    EXPECT_GE(window->y(), available.top());
    // A window whose right edge fits at its layout place has no reason to move sideways, so x must
    // be unchanged.
    if (client_at_place.right() <= available.right()) {
      EXPECT_EQ(window->x(), place.x()) << "moved up only";
    }
  }
  // The bottom row of controls is on the screen wherever the window fits it.
  QWidget* bottom = Find<QWidget>(*window, GetParam().bottom_control);
  ASSERT_NE(bottom, nullptr);
  // The control's own position is relative to its parent, so it is mapped to the screen before the
  // comparison.
  const QRect on_screen(bottom->mapToGlobal(QPoint(0, 0)), bottom->size());
  if (window->height() <= available.height()) {
    EXPECT_GE(on_screen.top(), available.top());
    EXPECT_LE(on_screen.bottom(), available.bottom()) << "the bottom row is off the screen";
  }
  if (window->width() <= available.width()) {
    EXPECT_LE(on_screen.right(), available.right());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowOnScreen,
    ::testing::Values(
        WindowCase{"MainWindow",
                   [](Form1& form1, std::unique_ptr<Form5>&) {
                     form1.show();
                     return static_cast<QWidget*>(&form1);
                   },
                   {95, 104}, "Command4"},
        WindowCase{"ProgressWindow",
                   [](Form1& form1, std::unique_ptr<Form5>& progress) {
                     form1.show();
                     progress = std::make_unique<Form5>();
                     progress->ShowProgress();
                     return static_cast<QWidget*>(progress.get());
                   },
                   {172, 121}, "Command1"},
        WindowCase{"AboutWindow",
                   [](Form1&, std::unique_ptr<Form5>&) {
                     ShowAboutWindow();
                     return Shown("Form4");
                   },
                   {76, 101}, "Command1"},
        WindowCase{"HelpWindow",
                   [](Form1&, std::unique_ptr<Form5>&) {
                     ShowHelpWindow();
                     return Shown("Form2");
                   },
                   {22, 50}, "Image1"}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace sorvelin::windows::test
