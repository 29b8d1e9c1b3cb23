// The progress window: its layout, the progress text and the cancel request.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>

#include "fonts.h"
#include "window_test_support.h"

namespace sorvelin::windows::test {
namespace {

struct ControlCase {
  const char* name;
  QRect geometry;  // pixels
  const char* text;
};

const ControlCase kControls[] = {
    {"Label3", {272, 0, 33, 17}, "Label3"},
    {"Image1", {8, 24, 32, 32}, ""},
    {"Label1", {48, 32, 249, 17}, "現在 作業中 しばらくお待ちください。"},
    {"Label2", {48, 56, 129, 17}, ""},
    {"Command1", {200, 56, 89, 25}, "中止"},
};

QString TextOf(QWidget* control) {
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  return {};
}

TEST(ProgressWindow, ControlsStandWhereTheLayoutPutsThem) {
  Form5 form;
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    QWidget* control = Find<QWidget>(form, c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget(), &form);
    EXPECT_EQ(control->geometry(), c.geometry);
    EXPECT_EQ(TextOf(control).toStdString(), c.text);
  }
  EXPECT_EQ(Find<QWidget>(form, "Command1")->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(Find<QLabel>(form, "Image1")->pixmap().size(), QSize(32, 32)) << "the notebook";
  EXPECT_FALSE(form.windowIcon().isNull());
}

TEST(ProgressWindow, IsASmallFixedGreyWindowWithACloseBoxOnly) {
  SORVELIN_SKIP_UNDER_WAYLAND("the compositor places the windows");
  Form5 form;
  ShowAndActivate(form);
  EXPECT_EQ(form.windowTitle().toStdString(), "作業中");
  EXPECT_EQ(form.pos(), QPoint(172, 121));
  EXPECT_EQ(form.size(), QSize(305, 90));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.parentWidget(), nullptr);
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  const QColor grey(192, 192, 192);
  EXPECT_EQ(form.palette().color(QPalette::Window), grey);
  for (const char* label : {"Label1", "Label2"}) {
    auto* control = Find<QLabel>(form, label);
    EXPECT_TRUE(control->autoFillBackground()) << label;
    EXPECT_EQ(control->palette().color(QPalette::Window), grey) << label;
  }
  // A window that the user moved comes back at the same place.
  form.move(300, 200);
  form.HideProgress();
  form.ShowProgress();
  EXPECT_EQ(form.pos(), QPoint(300, 200));
}

TEST(ProgressWindow, WaitingTextIsTheNamedGothicAtTwelvePoints) {
  if (JapaneseGothicFamily().isEmpty()) GTEST_SKIP() << "no Japanese font installed";
  Form5 form;
  const QFontInfo waiting(Find<QLabel>(form, "Label1")->font());
  EXPECT_EQ(waiting.family(), JapaneseGothicFamily());
  EXPECT_EQ(waiting.pointSize(), 12);
  const QFontInfo progress(Find<QLabel>(form, "Label2")->font());
  EXPECT_EQ(progress.family(), JapaneseGothicFamily());
  EXPECT_EQ(progress.pointSize(), 9);
}

TEST(ProgressWindow, CancelRequestGoesFromLabel3ToGoToStopAndBack) {
  Form5 form;
  auto* request = Find<QLabel>(form, "Label3");
  auto* progress = Find<QLabel>(form, "Label2");
  EXPECT_EQ(request->text(), QLatin1String("Label3"));
  EXPECT_FALSE(form.IsCancelRequested());

  form.ShowProgress();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(request->text(), QLatin1String("go"));
  form.ReportProgress("( 0行目処理中)");
  EXPECT_EQ(progress->text().toStdString(), "( 0行目処理中)");
  EXPECT_FALSE(form.IsCancelRequested());

  Click(Find<QPushButton>(form, "Command1"));
  EXPECT_TRUE(form.IsCancelRequested());
  Click(Find<QPushButton>(form, "Command1"));
  EXPECT_TRUE(form.IsCancelRequested());

  EXPECT_TRUE(form.isVisible()) << "Cancel only asks; the run hides the window";

  form.HideProgress();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(request->text(), QLatin1String("stop"));
  EXPECT_EQ(progress->text().toStdString(), "( 0行目処理中)");

  // The next run starts without the old request and without the old text.
  form.ShowProgress();
  EXPECT_FALSE(form.IsCancelRequested());
  EXPECT_TRUE(progress->text().isEmpty());
  EXPECT_FALSE(request->isVisible());

  QTest::keyClick(Find<QPushButton>(form, "Command1"), Qt::Key_Return);
  EXPECT_TRUE(form.IsCancelRequested()) << "Enter presses the focused Cancel";
}

TEST(ProgressWindow, WindowMinimisedInOneRunComesBackAtTheNext) {
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.showMinimized();
  ASSERT_TRUE(form.isMinimized());
  form.HideProgress();
  form.ShowProgress();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_FALSE(form.windowHandle()->windowStates() & Qt::WindowMinimized);
}

TEST(ProgressWindow, CloseBoxAsksForCancelAndLeavesTheWindowOpen) {
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.IsCancelRequested());
}

// Counts the paintings of one control.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A screen shows one picture a frame: the first line of a run is drawn at
// once, a change within a frame of the last drawing waits for the frame's
// end, and of many changes in one frame only the latest is drawn.
TEST(ProgressWindow, DrawsTheProgressTextAtMostOnceAFrameAndOnlyWhenItChanges) {
  SORVELIN_SKIP_UNDER_WAYLAND("the compositor paces the paintings with its own frame callbacks");
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QCoreApplication::processEvents();
  auto* progress = Find<QLabel>(form, "Label2");
  PaintCounter counter;
  progress->installEventFilter(&counter);
  int passes = 0;
  {
    PumpProbe probe([](int) { return true; });
    form.ReportProgress("( 0行目処理中)");
    EXPECT_EQ(counter.paints, 1) << "the first line is painted at once";
    for (int i = 0; i < 100; ++i) form.ReportProgress("( 0行目処理中)");
    EXPECT_EQ(counter.paints, 1) << "the same text is not painted again";
    for (int line = 1; line <= 50; ++line) form.ReportProgress("( " + std::to_string(line) + "行目処理中)");
    EXPECT_EQ(counter.paints, 1) << "a change within the frame waits";
    passes = probe.passes();
  }
  EXPECT_EQ(passes, 151) << "events run at every report all the same";
  const auto frame = std::chrono::duration_cast<std::chrono::milliseconds>(form.FrameInterval());
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints == 2; }, 10 * static_cast<int>(frame.count()) + 100));
  EXPECT_EQ(progress->text().toStdString(), "( 50行目処理中)") << "the latest text, once";
  QTest::qWait(2 * static_cast<int>(frame.count()));
  EXPECT_EQ(counter.paints, 2);

  // A change a frame after the last drawing is painted at once.
  form.ReportProgress("( 51行目処理中)");
  EXPECT_EQ(counter.paints, 3);

  // The last text of a run is drawn before it hides the window, and a
  // message about to come up draws it at once.
  form.ReportProgress("( 52行目処理中)");
  form.ShowPendingProgress();
  EXPECT_EQ(counter.paints, 4);
  EXPECT_EQ(progress->text().toStdString(), "( 52行目処理中)");
  form.ReportProgress("( 53行目処理中)");
  form.HideProgress();
  EXPECT_EQ(progress->text().toStdString(), "( 53行目処理中)");

  // A run that starts while the window is still shown clears the old text on the screen at once.
  form.ShowProgress();
  // A busy X server may map the window again a moment later; a paint
  // before that waits for its exposure.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // A window manager that frames the window again may unmap and map it once
  // more just after; the paints counted start once it has settled.
  QTest::qWait(100);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QCoreApplication::processEvents();
  const int before = counter.paints;
  form.ReportProgress("( 0行目処理中)");
  EXPECT_EQ(counter.paints, before + 1) << "the first line of the next run is painted at once";
  form.ShowProgress();
  EXPECT_EQ(counter.paints, before + 2);
  EXPECT_TRUE(progress->text().isEmpty());
}

struct ProgressTextCase {
  const char* name;
  const char* text;  // UTF-8
};

// The progress text as the plain label of the layouts draws it in Label2's place.
QImage PlainLabelPicture(const Form5& form, const QString& text) {
  const QLabel* progress = Find<QLabel>(form, "Label2");
  QWidget window;
  window.setPalette(form.palette());
  QLabel plain(text, &window);
  plain.setWordWrap(true);
  plain.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  plain.setTextFormat(Qt::PlainText);
  plain.setFont(progress->font());
  plain.setAutoFillBackground(true);
  plain.setGeometry(progress->geometry());
  return plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class ProgressTextLook : public ::testing::TestWithParam<ProgressTextCase> {};

// Form5 paints the progress text itself, to spare the event loop at every
// change; the pixels must be those of the label that the layouts make.
TEST_P(ProgressTextLook, IsDrawnAsThePlainLabelOfTheLayoutsDrawsIt) {
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* progress = Find<QLabel>(form, "Label2");
  const QString text = QString::fromUtf8(GetParam().text);
  form.ReportProgress("( 99行目処理中)");
  form.ReportProgress(GetParam().text);
  form.ShowPendingProgress();
  ASSERT_EQ(progress->text(), text);

  const QImage expected = PlainLabelPicture(form, text);
  const QImage drawn = progress->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(drawn.size(), expected.size());
  EXPECT_TRUE(drawn == expected) << "the progress text looks different from a plain label";
}

INSTANTIATE_TEST_SUITE_P(
    ProgressWindow, ProgressTextLook,
    ::testing::Values(ProgressTextCase{"Empty", ""}, ProgressTextCase{"FirstLine", "( 0行目処理中)"},
                      ProgressTextCase{"LastLine", "( 32767行目処理中)"},
                      ProgressTextCase{"WrappedAndCut", "( 1234567890 1234567890 1234567890行目処理中)"},
                      ProgressTextCase{"WordWiderThanTheLabel", "(12345678901234567890123456789012345678901234567890)"},
                      ProgressTextCase{"RightToLeft", "שלום עולם"}, ProgressTextCase{"MixedDirections", "( 12 שלום)"},
                      ProgressTextCase{"Tab", "(\t1)"}, ProgressTextCase{"LineBreak", "(\n1)"},
                      ProgressTextCase{"Ampersand", "(&1)"}),
    [](const ::testing::TestParamInfo<ProgressTextCase>& info) { return std::string(info.param.name); });

// Reports progress, as a run does at every token, for that long.
int ReportFor(Form5& form, int ms, const std::function<bool()>& until = [] { return false; }) {
  QElapsedTimer clock;
  clock.start();
  int reports = 0;
  while (clock.elapsed() < ms && !until()) {
    form.ReportProgress("( 0行目処理中)");
    ++reports;
  }
  return reports;
}

TEST(ProgressWindow, TimersRunEveryFewMillisecondsWhileTheRunReports) {
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  int ticks = 0;
  QTimer timer;
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  const int reports = ReportFor(form, 100);
  EXPECT_GT(reports, 1000) << "a report costs far less than a millisecond";
  EXPECT_GE(ticks, 10) << "the window system's events and timers wait no longer than a few milliseconds";
}

TEST(ProgressWindow, CancelClickedThroughTheWindowSystemIsSeenWithinMilliseconds) {
  SORVELIN_SKIP_UNDER_WAYLAND("the click goes through the X server");
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed";
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(50);
  auto* cancel = Find<QPushButton>(form, "Command1");
  const QPoint at = cancel->mapToGlobal(cancel->rect().center());
  // The click goes through the X server while the run is busy reporting.
  QProcess click;
  click.start(xdotool, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
  ASSERT_TRUE(click.waitForFinished(10000));
  ASSERT_EQ(click.exitCode(), 0);
  QElapsedTimer clock;
  clock.start();
  ReportFor(form, 2000, [&] { return form.IsCancelRequested(); });
  EXPECT_TRUE(form.IsCancelRequested());
  EXPECT_LT(clock.elapsed(), 200) << "the click waited too long";
}

}  // namespace
}  // namespace sorvelin::windows::test

namespace sorvelin::windows::test {
namespace {

// Records the region of every painting of one control.
class PaintRegions : public QObject {
 public:
  std::vector<QRegion> regions;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
};

// A change of the progress text in a window on screen: the label's paintings
// during it, and what the screen then shows, the old text's picture with the
// first of those paintings drawn over it.
struct PaintedChange {
  std::vector<QRegion> regions;
  QImage screen;
};

PaintedChange ChangeProgressText(Form5& form, const QString& before, const QString& after) {
  form.ReportProgress(before.toStdString());
  form.ShowPendingProgress();
  auto* progress = Find<QLabel>(form, "Label2");
  PaintRegions painted;
  progress->installEventFilter(&painted);
  form.ReportProgress(after.toStdString());
  form.ShowPendingProgress();
  progress->removeEventFilter(&painted);
  PaintedChange change{painted.regions, PlainLabelPicture(form, before)};
  if (!change.regions.empty()) {
    progress->render(&change.screen, change.regions[0].boundingRect().topLeft(), change.regions[0]);
  }
  return change;
}

struct ProgressChangeCase {
  const char* name;
  const char* before;  // UTF-8
  const char* after;
};

class ProgressTextChange : public ::testing::TestWithParam<ProgressChangeCase> {};

// A change repaints only part of the label: every pixel that differs between
// the two texts must lie in it, or the screen keeps a pixel of the old text.
TEST_P(ProgressTextChange, RepaintsEveryPixelThatDiffers) {
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QCoreApplication::processEvents();
  const PaintedChange change =
      ChangeProgressText(form, QString::fromUtf8(GetParam().before), QString::fromUtf8(GetParam().after));
  ASSERT_EQ(change.regions.size(), 1u) << "a change is painted once, at once";
  const QRegion& painted = change.regions[0];

  const QImage before = PlainLabelPicture(form, QString::fromUtf8(GetParam().before));
  const QImage after = PlainLabelPicture(form, QString::fromUtf8(GetParam().after));
  ASSERT_EQ(before.size(), after.size());
  int missed = 0;
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 0; x < after.width(); ++x) {
      if (before.pixel(x, y) != after.pixel(x, y) && !painted.contains(QPoint(x, y))) ++missed;
    }
  }
  EXPECT_EQ(missed, 0) << "pixels left with the old text, painted " << painted.boundingRect().x() << "+"
                       << painted.boundingRect().width();
}

// What the screen shows after a change: the old text's pixels, with the
// repainted part drawn over them. Only the glyphs that reach into that part
// are drawn, so a glyph left out there would leave a hole in the new text.
TEST_P(ProgressTextChange, LeavesExactlyTheNewTextOnTheScreen) {
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QCoreApplication::processEvents();
  const PaintedChange change =
      ChangeProgressText(form, QString::fromUtf8(GetParam().before), QString::fromUtf8(GetParam().after));
  ASSERT_EQ(change.regions.size(), 1u);

  const QImage expected = PlainLabelPicture(form, QString::fromUtf8(GetParam().after));
  ASSERT_EQ(change.screen.size(), expected.size());
  EXPECT_TRUE(change.screen == expected) << "the repainted part does not show the new text as a plain label draws it";
}

// What the X server shows, read back from it: after many changes, each
// painted and sent in part, the screen holds the picture of the last text.
TEST(ProgressWindow, ScreenShowsTheLastTextAfterManyPartialChanges) {
  SORVELIN_SKIP_UNDER_WAYLAND("the screen is read back from the X server");
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QCoreApplication::processEvents();
  auto* progress = Find<QLabel>(form, "Label2");
  // Ten lines up to each, the last one back to a shorter number.
  for (const int last : {9, 10, 99, 100, 437, 1000, 5}) {
    for (int line = std::max(0, last - 9); line <= last; ++line) {
      form.ReportProgress("( " + std::to_string(line) + "行目処理中)");
      form.ShowPendingProgress();
    }
    QImage screen = form.screen()->grabWindow(form.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = progress->mapTo(&form, QPoint(0, 0));
    screen = screen.copy(QRect(at, progress->size()));
    const QImage expected = PlainLabelPicture(form, progress->text());
    ASSERT_EQ(screen.size(), expected.size());
    EXPECT_TRUE(screen == expected) << "the screen does not show the text of line " << last;
  }
}

// The label's own painter fills a plain background; any other is left to Qt,
// also when it comes with a later change of palette. A gradient over the
// whole label shows it: filled over a repainted part only, it would start
// and end there.
TEST(ProgressWindow, ChangeOverABackgroundOtherThanOneColourLeavesThePlainLabelsPicture) {
  Form5 form;
  form.ShowProgress();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QLinearGradient shade(0, 0, 1, 0);
  shade.setCoordinateMode(QGradient::ObjectMode);
  shade.setColorAt(0, Qt::white);
  shade.setColorAt(1, Qt::darkGray);
  QPalette palette = form.palette();
  palette.setBrush(QPalette::Window, shade);
  form.setPalette(palette);
  QCoreApplication::processEvents();
  const PaintedChange change = ChangeProgressText(form, QStringLiteral("( 12行目処理中)"), QStringLiteral("( 13行目処理中)"));
  ASSERT_EQ(change.regions.size(), 1u);
  ASSERT_LT(change.regions[0].boundingRect().width(), Find<QLabel>(form, "Label2")->width())
      << "the change is meant to repaint a part";

  const QImage expected = PlainLabelPicture(form, QStringLiteral("( 13行目処理中)"));
  ASSERT_EQ(change.screen.size(), expected.size());
  EXPECT_TRUE(change.screen == expected) << "the background under the repainted part differs from a plain label's";
}

INSTANTIATE_TEST_SUITE_P(
    ProgressWindow, ProgressTextChange,
    ::testing::Values(ProgressChangeCase{"NextLine", "( 1行目処理中)", "( 2行目処理中)"},
                      ProgressChangeCase{"OneMoreDigit", "( 9行目処理中)", "( 10行目処理中)"},
                      ProgressChangeCase{"OneDigitLess", "( 10行目処理中)", "( 9行目処理中)"},
                      ProgressChangeCase{"TwoDigits", "( 19行目処理中)", "( 20行目処理中)"},
                      ProgressChangeCase{"FarAhead", "( 7行目処理中)", "( 32767行目処理中)"},
                      ProgressChangeCase{"OtherWords", "( 1 office)", "( 1 offline)"},
                      ProgressChangeCase{"ToAWrappedText", "( 1行目処理中)", "( 1234567890 1234567890 1234567890行目処理中)"},
                      ProgressChangeCase{"FromAWrappedText", "( 1234567890 1234567890 1234567890行目処理中)", "( 1行目処理中)"},
                      ProgressChangeCase{"ToRightToLeft", "( 1行目処理中)", "שלום"},
                      ProgressChangeCase{"FromRightToLeft", "שלום", "( 1行目処理中)"},
                      ProgressChangeCase{"ToNothing", "( 1行目処理中)", ""},
                      ProgressChangeCase{"FromNothing", "", "( 0行目処理中)"}),
    [](const ::testing::TestParamInfo<ProgressChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvelin::windows::test
