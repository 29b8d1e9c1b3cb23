// The windows under a real window manager, named by SORVELIN_WINDOW_MANAGER
// and started inside the virtual display: a minimised progress window comes
// back at the next run, the About window is not kept above the main window,
// and a run's messages keep the progress window in view. The window system's
// own answers (_NET_WM_STATE, _NET_CLIENT_LIST_STACKING, WM_STATE) decide.
#include <gtest/gtest.h>

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "help_about.h"
#include "layout.h"
#include "window_manager.h"
#include "window_test_support.h"
#include "x11_answers.h"

namespace sorvelin::windows::test {
namespace {

constexpr int kWaitMs = 5000;  // how long the window manager may take to answer

// The window manager runs for the whole test program.
class WindowManagerEnvironment : public ::testing::Environment {
 public:
  static std::unique_ptr<WindowManager> manager;
  static std::string why_not;

  void SetUp() override {
    const char* name = std::getenv("SORVELIN_WINDOW_MANAGER");
    if (name == nullptr || *name == '\0') {
      why_not = "SORVELIN_WINDOW_MANAGER names no window manager";
      return;
    }
    manager = WindowManager::Start(name, why_not);
    if (manager) std::printf("window manager: %s\n", name);
  }
  void TearDown() override { manager.reset(); }
};

std::unique_ptr<WindowManager> WindowManagerEnvironment::manager;
std::string WindowManagerEnvironment::why_not;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment);

QWidget* TopLevel(const char* name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String(name) && window->isVisible()) return window;
  }
  return nullptr;
}

class UnderWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WindowManagerEnvironment::manager) GTEST_SKIP() << "skipped: " << WindowManagerEnvironment::why_not;
    ASSERT_TRUE(x11.connected());
  }
  void TearDown() override {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == QLatin1String("Form4") || window->objectName() == QLatin1String("Form2")) {
        window->close();
      }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Waits until the window manager's answer holds.
  bool Eventually(const std::function<bool()>& holds) { return QTest::qWaitFor(holds, kWaitMs); }

  bool IsMinimised(WindowId window) {
    return x11.WmState(window) == 3 || x11.HasAtom(window, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
  }
  // Minimises window as the user can: with the window manager's own
  // minimise where it offers one for the window, else by showing the
  // desktop, which minimises every window.
  // A manager still busy with the window's mapping may drop the request, so
  // it is made again a few times.
  bool MinimiseAsTheUserCan(WindowId window) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (x11.HasAtom(window, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MINIMIZE")) {
        x11.Iconify(window);
      } else {
        x11.ShowDesktop(false);
        x11.ShowDesktop(true);
      }
      if (QTest::qWaitFor([&] { return IsMinimised(window); }, kWaitMs / 4)) return true;
    }
    return false;
  }
  bool IsShownNormally(WindowId window) {
    return x11.WmState(window) == 1 && !x11.HasAtom(window, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
  }

  X11Answers x11;
  PageFolder pages;
};

TEST_F(UnderWindowManager, MinimisedProgressWindowIsRestoredRaisedAndActiveAtTheNextRun) {
  pages.Add("page.htm", LongPage(100));
  ModalAnswers answers;
  MainWindow window(pages.path());
  window.SelectFile("page.htm");

  // The user minimises the progress window in the middle of a run.
  bool minimised = false;
  PumpProbe minimise([&](int pass) {
    if (pass < 20) return true;
    const WindowId progress = IdOf(*window.form.ProgressWindow());
    // Only a window that the manager has taken on can be minimised.
    if (!Eventually([&] { return IsShownNormally(progress); })) return false;
    x11.Iconify(progress);
    minimised = MinimiseAsTheUserCan(progress);
    return false;
  });
  window.Run();
  ASSERT_TRUE(minimised) << "the window manager did not minimise the progress window";
  ASSERT_EQ(answers.messages.size(), 1u);
  x11.ShowDesktop(false);
  x11.ActivateForUser(IdOf(window.form));
  ASSERT_TRUE(Eventually([&] { return x11.Active() == IdOf(window.form); }));

  // The next run shows it again, in front and active, with its line counter.
  bool restored = false, raised = false, active = false;
  std::string progress_text;
  PumpProbe look([&](int pass) {
    if (pass < 20) return true;
    Form5& form5 = *window.form.ProgressWindow();
    const WindowId progress = IdOf(form5);
    restored = Eventually([&] { return IsShownNormally(progress); });
    raised = Eventually([&] { return x11.IsAbove(progress, IdOf(window.form)); });
    active = Eventually([&] { return x11.Active() == progress; });
    progress_text = Find<QLabel>(form5, "Label2")->text().toStdString();
    return false;
  });
  window.Run();
  EXPECT_TRUE(restored) << "WM_STATE " << x11.WmState(IdOf(*window.form.ProgressWindow()));
  EXPECT_TRUE(raised) << "the progress window is not above the main window";
  EXPECT_TRUE(active) << "the progress window is not the active window";
  EXPECT_NE(progress_text.find("行目処理中"), std::string::npos) << progress_text;
  EXPECT_FALSE(window.form.ProgressWindow()->isMinimized());
}

TEST_F(UnderWindowManager, AboutWindowIsAUtilityWindowThatTheActiveMainWindowCovers) {
  MainWindow window(pages.path());
  const WindowId main = IdOf(window.form);
  ShowAboutWindow();
  QPointer<QWidget> about = TopLevel("Form4");
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  const WindowId form4 = IdOf(*about);
  ASSERT_TRUE(Eventually([&] { return x11.IsAbove(form4, main); })) << "the About window opens in front";

  const std::vector<std::string> type = x11.Atoms(form4, "_NET_WM_WINDOW_TYPE");
  ASSERT_FALSE(type.empty());
  EXPECT_EQ(type.front(), "_NET_WM_WINDOW_TYPE_UTILITY") << "the narrow caption of a tool window";
  EXPECT_TRUE(x11.HasAtom(form4, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(x11.HasAtom(form4, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(x11.Windows(form4, "WM_TRANSIENT_FOR").empty()) << "owned by nobody";

  // The user activates the main window: it comes over the About window.
  x11.ActivateForUser(main);
  EXPECT_TRUE(Eventually([&] { return x11.Active() == main; }));
  EXPECT_TRUE(Eventually([&] { return x11.IsAbove(main, form4); }))
      << "the About window stays above the active main window";

  // A click on the smiley brings it forward again.
  ShowAboutWindow();
  EXPECT_EQ(TopLevel("Form4"), about.data());
  EXPECT_TRUE(Eventually([&] { return x11.IsAbove(form4, main); }));
}

// On a small screen at a large scale too, the frames that the window manager
// draws lie on the screen: the main window's bottom row of buttons can be reached.
TEST_F(UnderWindowManager, MainWindowAndItsFrameLieOnTheScreen) {
  MainWindow window(pages.path());
  ASSERT_TRUE(Eventually([&] { return window.form.frameGeometry() != window.form.geometry(); }))
      << "the window manager drew no frame";
  QTest::qWait(100);
  const QRect available = window.form.screen()->availableGeometry();
  EXPECT_TRUE(available.contains(window.form.frameGeometry()))
      << "frame " << window.form.frameGeometry().x() << "," << window.form.frameGeometry().y() << " "
      << window.form.frameGeometry().width() << "x" << window.form.frameGeometry().height() << " on "
      << available.width() << "x" << available.height();
  QWidget* exit = window.control("Command4");
  EXPECT_TRUE(available.contains(QRect(exit->mapToGlobal(QPoint(0, 0)), exit->size())));
}

// Each window's frame, as the window manager draws it, stands at the
// window's place, moved just enough to lie on the screen; a window larger
// than the screen is shrunk to it with its caption on the screen. The X
// server's answers decide: the frame window's geometry and _NET_FRAME_EXTENTS.
struct FrameCase {
  const char* what;
  std::function<QWidget*(Form1&, std::unique_ptr<Form5>&)> show;
  QPoint place;
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.what; }

class FramePlace : public UnderWindowManager, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FramePlace, IsTheWindowsPlaceOnTheScreen) {
  Form1 form1;
  std::unique_ptr<Form5> progress;
  QWidget* window = GetParam().show(form1, progress);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const WindowId id = IdOf(*window);
  const qreal scale = window->devicePixelRatioF();
  const QRect available = window->screen()->availableGeometry();
  const auto in_pixels = [&](const QRect& device) {
    return QRect(qRound(device.x() / scale), qRound(device.y() / scale), qRound(device.width() / scale),
                 qRound(device.height() / scale));
  };
  const auto near = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 2; };
  QRect frame, expected;
  std::vector<std::uint32_t> extents;
  const auto settled = [&] {
    extents = x11.FrameExtents(id);
    const std::optional<QRect> outer = x11.FrameWindowGeometry(id);
    if (extents.size() != 4 || !outer) return false;
    frame = in_pixels(*outer);
    expected = QRect(FitInside(QRect(GetParam().place, frame.size()), available), frame.size());
    return near(frame.topLeft(), expected.topLeft());
  };
  const bool at_place = Eventually(settled);
  EXPECT_TRUE(at_place) << "frame at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                        << frame.height() << ", expected at " << expected.x() << "," << expected.y();
  ASSERT_EQ(extents.size(), 4u) << "the window manager gave no frame extents";
  std::printf("%s frame at %d,%d %dx%d on %dx%d at scale %.2g\n", GetParam().what, frame.x(), frame.y(), frame.width(),
              frame.height(), available.width(), available.height(), scale);
  // The frame window and the extents tell the same: the client lies inside by the extents.
  const std::optional<QRect> client = x11.RootGeometry(id);
  ASSERT_TRUE(client);
  const std::optional<QRect> outer = x11.FrameWindowGeometry(id);
  EXPECT_EQ(client->topLeft() - outer->topLeft(), QPoint(extents[0], extents[2]));
  EXPECT_TRUE(available.adjusted(-1, -1, 1, 1).contains(frame))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
      << available.width() << "x" << available.height();
  EXPECT_FALSE(x11.HasAtom(id, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT")) << "maximised to fit";
}

INSTANTIATE_TEST_SUITE_P(
    UnderWindowManager, FramePlace,
    ::testing::Values(FrameCase{"MainWindow",
                                [](Form1& form1, std::unique_ptr<Form5>&) {
                                  form1.show();
                                  return static_cast<QWidget*>(&form1);
                                },
                                {95, 104}},
                      FrameCase{"ProgressWindow",
                                [](Form1&, std::unique_ptr<Form5>& progress) {
                                  progress = std::make_unique<Form5>();
                                  progress->ShowProgress();
                                  return static_cast<QWidget*>(progress.get());
                                },
                                {172, 121}},
                      FrameCase{"AboutWindow",
                                [](Form1&, std::unique_ptr<Form5>&) {
                                  ShowAboutWindow();
                                  return TopLevel("Form4");
                                },
                                {76, 101}},
                      FrameCase{"HelpWindow",
                                [](Form1&, std::unique_ptr<Form5>&) {
                                  ShowHelpWindow();
                                  return TopLevel("Form2");
                                },
                                {22, 50}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.what); });

// The user minimises the progress window while a run's message is open
// (openbox minimises the message with it), then clicks the main window or
// picks it from the task list: the message comes back, shown and active,
// so that the program is never left with nothing to click.
struct ComeBackCase {
  const char* what;
  bool click;  // a click on the main window; else its activation from the task list
};

void PrintTo(const ComeBackCase& c, std::ostream* out) { *out << c.what; }

class ModalComesBack : public UnderWindowManager, public ::testing::WithParamInterface<ComeBackCase> {};

TEST_P(ModalComesBack, WhenTheUserTurnsToTheMainWindow) {
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (GetParam().click && xdotool.isEmpty()) GTEST_SKIP() << "skipped: xdotool is not installed";
  MainWindow window(pages.path());
  const WindowId main = IdOf(window.form);
  bool minimised = false, shown = false, active = false;
  QTimer watch;
  watch.setInterval(20);
  int ticks = 0;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (++ticks > kWaitMs / 20 && box == nullptr) {
      ADD_FAILURE() << "no message box came up";
      watch.stop();
      return;
    }
    if (box == nullptr || !box->isVisible()) return;
    watch.stop();
    const WindowId message = IdOf(*box);
    const WindowId progress = IdOf(*window.form.ProgressWindow());
    if (Eventually([&] { return IsShownNormally(message) && IsShownNormally(progress); })) {
      x11.Iconify(progress);
      minimised = MinimiseAsTheUserCan(progress);
      // Long enough for the manager to minimise the message too, where it does.
      QTest::qWait(200);
      if (GetParam().click) {
        // Where showing the desktop minimised the main window too, the user
        // brings it back before a click on it can be made.
        if (IsMinimised(main)) {
          x11.ActivateForUser(main);
          Eventually([&] { return IsShownNormally(main); });
          QTest::qWait(100);
        }
        const QPoint at = window.form.mapToGlobal(window.form.rect().center()) * window.form.devicePixelRatioF();
        QProcess::execute(xdotool, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
      } else {
        x11.ActivateForUser(main);
      }
      shown = Eventually([&] { return IsShownNormally(message); });
      active = Eventually([&] { return x11.Active() == message; });
    }
    box->done(QMessageBox::Ok);
  });
  // A desktop left shown by an earlier test would keep the windows minimised.
  x11.ShowDesktop(false);
  watch.start();
  window.Run();  // no page selected: a message over the progress window
  x11.ShowDesktop(false);
  // Showing the desktop under a message now and then leaves the windows as
  // they are; that is the manager's choice, not a dead end of the program.
  if (!minimised) GTEST_SKIP() << "the window manager did not minimise the progress window this time";
  EXPECT_TRUE(shown) << "the message stays minimised";
  EXPECT_TRUE(active) << "the message is not the active window";
}

INSTANTIATE_TEST_SUITE_P(UnderWindowManager, ModalComesBack,
                         ::testing::Values(ComeBackCase{"ClickOnTheMainWindow", true},
                                           ComeBackCase{"MainWindowFromTheTaskList", false}),
                         [](const ::testing::TestParamInfo<ComeBackCase>& info) { return std::string(info.param.what); });

// A run that ends with a message while the progress window shows.
struct MessageCase {
  const char* what;
  std::string page;  // page.htm; empty: no page is selected
  bool cancel;       // Cancel clicked in the middle of the run
  std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.what; }

class RunMessage : public UnderWindowManager, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(RunMessage, KeepsTheProgressWindowInViewBeneathIt) {
  const MessageCase& c = GetParam();
  if (!c.page.empty()) pages.Add("page.htm", c.page);
  MainWindow window(pages.path());
  if (!c.page.empty()) window.SelectFile("page.htm");
  PumpProbe cancel([&](int pass) {
    if (!c.cancel || pass < 20) return c.cancel;
    Click(Find<QWidget>(*window.form.ProgressWindow(), "Command1"));
    return false;
  });

  // The real message box, looked at while it is open and then answered.
  std::string text;
  bool progress_shown = false, progress_over_main = false, box_over_progress = false;
  QTimer watch;
  watch.setInterval(20);
  int ticks = 0;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // A box that never comes, or another one, must not leave the run waiting.
    if (++ticks > kWaitMs / 20) {
      if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ADD_FAILURE() << "no message box came up";
        watch.stop();
        other->reject();
        return;
      }
    }
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    watch.stop();
    const WindowId progress = IdOf(*window.form.ProgressWindow());
    const WindowId message = IdOf(*box);
    text = box->text().toStdString();
    progress_shown = Eventually([&] { return IsShownNormally(progress); });
    box_over_progress = Eventually([&] { return x11.IsAbove(message, progress); });
    // Long enough for a window manager that raises the main window to do so.
    QTest::qWait(300);
    progress_over_main = x11.IsAbove(progress, IdOf(window.form));
    box->done(QMessageBox::Ok);
  });
  watch.start();
  window.Run();
  EXPECT_EQ(text, c.message);
  EXPECT_TRUE(progress_shown);
  EXPECT_TRUE(box_over_progress);
  EXPECT_TRUE(progress_over_main) << "the main window was raised over the progress window";
  EXPECT_FALSE(window.form.ProgressWindow()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    UnderWindowManager, RunMessage,
    ::testing::Values(MessageCase{"rejected", "", false, "htm/htmlファイルが選択されていません。"},
                      MessageCase{"cancelled", LongPage(), true, "テキストファイルの作成が中止されました。"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace sorvelin::windows::test
