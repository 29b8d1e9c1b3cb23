// The About window: its layout, its one focus control, and OK, which closes
// and destroys it so that the next opening starts afresh at its place.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "fonts.h"
#include "help_about.h"
#include "window_test_support.h"
#ifdef SORVELIN_WITH_X11_ANSWERS
#include "x11_answers.h"
#endif

namespace sorvelin::windows::test {
namespace {

// The About windows that exist, closed ones awaiting deletion included.
QList<QWidget*> AboutWindows() {
  QList<QWidget*> found;
  // Hidden top-level widgets are listed along with the shown ones, so the object name decides here
  // and not visibility.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String("Form4")) found << window;
  }
  return found;
}

// Opens the About window as a click on the smiley does, and waits for it.
QWidget* OpenAbout() {
  ShowAboutWindow();
  const QList<QWidget*> windows = AboutWindows();
  // A window left over from an earlier opening would make this 2. The helper then returns null,
  // and the callers' ASSERT_NE ends their test before the pointer is used.
  EXPECT_EQ(windows.size(), 1);
  if (windows.size() != 1) return nullptr;
  // The focus checks need an active window. A wait that fails is recorded, but the window is still
  // returned, so checks of layout go on.
  EXPECT_TRUE(QTest::qWaitForWindowActive(windows.front()));
  return windows.front();
}

class AboutWindowTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so no window reaches the next test. Closing may only post
  // the deletion; sending the DeferredDelete events carries it out now, or the next OpenAbout
  // could count two windows.
  void TearDown() override {
    for (QWidget* window : AboutWindows()) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

struct ControlCase {
  const char* name;
  QRect geometry;  // pixels
  // UTF-8, and empty for the image, which holds a pixmap and no text.
  const char* text;
};

// Positions are relative to the form. Command1, for example, ends at 208 + 81 = 289 across and 88
// + 25 = 113 down, inside the form's 296 by 122.
const ControlCase kControls[] = {
    {"Image1", {16, 16, 32, 32}, ""},
    {"Label1", {72, 16, 177, 25}, "Sorvelin"},
    {"Label2", {72, 48, 73, 17}, "Version １．０"},
    {"Label3", {152, 48, 89, 17}, "For Ｗｉｎｄｏｗ９５"},
    {"Command1", {208, 88, 81, 25}, "ＯＫ"},
};

TEST_F(AboutWindowTest, ControlsStandWhereTheLayoutPutsThemAndTheirTextsFit) {
  QWidget* form = OpenAbout();
  ASSERT_NE(form, nullptr);
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    QWidget* control = Find<QWidget>(*form, c.name);
    ASSERT_NE(control, nullptr);
    // geometry() is relative to the parent, so the table's numbers hold only for direct children
    // of the form.
    EXPECT_EQ(control->parentWidget(), form);
    EXPECT_EQ(control->geometry(), c.geometry);
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (auto* button = qobject_cast<QPushButton*>(control)) text = button->text();
    EXPECT_EQ(text.toStdString(), c.text);
    // On one line, within the control; a button keeps room for its frame.
    const QFontMetrics metrics = control->fontMetrics();
    // The button's text gets 81 - 8 = 73 pixels, while a label may use its full width. An empty
    // text has no advance, so Image1 passes.
    const int room = qobject_cast<QPushButton*>(control) ? c.geometry.width() - 8 : c.geometry.width();
    EXPECT_LE(metrics.horizontalAdvance(text), room);
    EXPECT_LE(metrics.height(), c.geometry.height());
  }
  EXPECT_EQ(Find<QLabel>(*form, "Image1")->pixmap().size(), QSize(32, 32)) << "the program icon";
}

TEST_F(AboutWindowTest, IsAFixedToolWindowWithACloseBoxOnly) {
  SORVELIN_SKIP_UNDER_WAYLAND("the compositor places the windows");
  QWidget* form = OpenAbout();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "バージョン情報");
  // For a window, pos() includes the frame that the window manager adds, whereas size() below
  // leaves it out.
  EXPECT_EQ(form->pos(), QPoint(76, 101));
  EXPECT_EQ(form->size(), QSize(296, 122));
  // Equal limits are what keep the user from resizing the window.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(form->parentWidget(), nullptr);
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form->windowIcon().isNull());
  // Elsewhere than on xcb the Qt window type is the last thing checked; the checks below put their
  // questions to an X server.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    EXPECT_EQ(form->windowType(), Qt::Tool) << "a narrow caption and no task-bar button";
    return;
  }
#ifdef SORVELIN_WITH_X11_ANSWERS
  // On X11: a utility window for the narrow caption, off the task bar, and
  // belonging to no other window or group that would keep it above them.
  X11Answers x11;
  const WindowId id = IdOf(*form);
  const std::vector<std::string> type = x11.Atoms(id, "_NET_WM_WINDOW_TYPE");
  ASSERT_FALSE(type.empty());
  EXPECT_EQ(type.front(), "_NET_WM_WINDOW_TYPE_UTILITY");
  EXPECT_TRUE(x11.HasAtom(id, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(x11.Windows(id, "WM_TRANSIENT_FOR").empty());
  // By the ICCCM, WM_HINTS is nine 32-bit values with the flags first. Bit 6, value 64, marks the
  // window group field as set, so it must be clear. The size is asserted before hints[0] is read.
  const std::vector<std::uint32_t> hints = x11.Values(id, "WM_HINTS");
  ASSERT_EQ(hints.size(), 9u);
  EXPECT_EQ(hints[0] & (1u << 6), 0u) << "no window group";
#endif
}

TEST_F(AboutWindowTest, NameIsTheNamedGothicAtTwelvePointsBoldAndTheRestTheDefault) {
  if (JapaneseGothicFamily().isEmpty()) GTEST_SKIP() << "no Japanese font installed";
  QWidget* form = OpenAbout();
  ASSERT_NE(form, nullptr);
  // QFontInfo describes the font that was really matched, where QFont would only repeat what was
  // asked for.
  const QFontInfo name(Find<QLabel>(*form, "Label1")->font());
  EXPECT_EQ(name.family(), JapaneseGothicFamily());
  EXPECT_EQ(name.pointSize(), 12);
  EXPECT_TRUE(name.bold());
  for (const char* label : {"Label2", "Label3", "Command1"}) {
    EXPECT_EQ(Find<QWidget>(*form, label)->font(), QApplication::font()) << label;
  }
}

TEST_F(AboutWindowTest, OkIsTheOnlyFocusAndEscDoesNothing) {
  SORVELIN_SKIP_UNDER_WAYLAND("a headless compositor activates no window, so no control has the focus");
  // Should Esc destroy the window, the QPointer turns null and the last check fails cleanly
  // instead of reading a deleted widget.
  QPointer<QWidget> form = OpenAbout();
  ASSERT_NE(form, nullptr);
  auto* ok = Find<QPushButton>(*form, "Command1");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), ok);
  for (const ControlCase& c : kControls) {
    if (std::string(c.name) == "Command1") continue;
    EXPECT_EQ(Find<QWidget>(*form, c.name)->focusPolicy(), Qt::NoFocus) << c.name;
  }
  // With a single control in the focus chain, Tab comes round to the same button.
  QTest::keyClick(ok, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), ok);
  // As OK is neither default nor auto-default, no dialog mechanism presses it; Enter has to work
  // through the focused button itself, which AboutKeyTest covers.
  EXPECT_FALSE(ok->isDefault() || ok->autoDefault());
  QTest::keyClick(ok, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form && form->isVisible()) << "OK is no cancel button";
}

// Enter presses the focused OK as Space does.
class AboutKeyTest : public AboutWindowTest, public ::testing::WithParamInterface<Qt::Key> {};

TEST_P(AboutKeyTest, PressesTheFocusedOk) {
  QPointer<QWidget> form = OpenAbout();
  ASSERT_NE(form, nullptr);
  QTest::keyClick(Find<QPushButton>(*form, "Command1"), GetParam());
  // The key only closes the window and leaves its deletion posted, so the deletion is delivered
  // here before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull()) << "OK closes and destroys the window";
}

INSTANTIATE_TEST_SUITE_P(AboutWindow, AboutKeyTest, ::testing::Values(Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space),
                         [](const ::testing::TestParamInfo<Qt::Key>& info) {
                           // The suffix becomes part of the test's name, which must be unique and
                           // made of letters and digits. Space is the one value left for the
                           // default branch.
                           switch (info.param) {
                             case Qt::Key_Return: return std::string("Return");
                             case Qt::Key_Enter: return std::string("Enter");
                             default: return std::string("Space");
                           }
                         });

TEST_F(AboutWindowTest, OkDestroysTheWindowAndItReopensAtItsPlace) {
  SORVELIN_SKIP_UNDER_WAYLAND("the compositor places the windows");
  QPointer<QWidget> form = OpenAbout();
  ASSERT_NE(form, nullptr);
  // Moved away first, so that finding (76, 101) again below shows a fresh placement and not a
  // position that was kept.
  form->move(300, 250);
  Click(Find<QWidget>(*form, "Command1"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.isNull());
  // The null pointer speaks for this window only; the empty list shows that no other one by that
  // name remains.
  EXPECT_TRUE(AboutWindows().isEmpty());

  QWidget* again = OpenAbout();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->pos(), QPoint(76, 101));
  EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(*again, "Command1"));
}

}  // namespace
}  // namespace sorvelin::windows::test
