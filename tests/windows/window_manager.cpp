#include "window_manager.h"

#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <unistd.h>

#include "x11_answers.h"

namespace sorvelin::windows::test {
namespace {

struct Command {
  const char* name;
  const char* published;  // the name it publishes on its check window
  QStringList program;    // the program and its arguments
};

const Command kCommands[] = {
    {"openbox", "Openbox", {QStringLiteral("openbox"), QStringLiteral("--sm-disable")}},
    // xfwm4 reads its settings over a session bus, and wants one of its own.
    {"xfwm4", "Xfwm4",
     {QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("xfwm4"),
      QStringLiteral("--compositor=off"), QStringLiteral("--sm-client-disable")}},
};

constexpr int kStartTimeoutMs = 20000;

}  // namespace

std::unique_ptr<WindowManager> WindowManager::Start(const std::string& name, std::string& why_not) {
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (name == c.name) command = &c;
  }
  if (command == nullptr) {
    why_not = "no window manager called " + name + " is known to the tests";
    return nullptr;
  }
  for (const QString& program : {command->program.front(), QString::fromLatin1(command->name)}) {
    if (QStandardPaths::findExecutable(program).isEmpty()) {
      why_not = program.toStdString() + " is not installed, so the tests under " + name +
                " cannot run (Debian: apt-get install openbox xfwm4 dbus-bin)";
      return nullptr;
    }
  }
  X11Answers x11;
  if (!x11.connected()) {
    why_not = "no X display to start " + name + " in";
    return nullptr;
  }
  if (!x11.WindowManagerName().empty()) {
    why_not = "a window manager runs already: " + x11.WindowManagerName();
    return nullptr;
  }

  std::unique_ptr<WindowManager> manager(new WindowManager);
  manager->name_ = name;
  QProcess& process = manager->process_;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  // A session of its own, so that the manager and its helpers end together.
  process.setChildProcessModifier([] { ::setsid(); });
  process.start(command->program.front(), command->program.mid(1));
  if (!process.waitForStarted()) {
    why_not = name + " did not start: " + process.errorString().toStdString();
    return nullptr;
  }
  const bool managing = QTest::qWaitFor([&] { return x11.WindowManagerName() == command->published; }, kStartTimeoutMs);
  // It publishes its name before it is ready, and a window shown in between
  // may be left alone: probe windows are shown until one is framed and shown.
  const auto framed = [] {
    QWidget probe;
    probe.resize(50, 50);
    probe.show();
    return QTest::qWaitForWindowExposed(&probe, 1000);
  };
  if (!managing || !QTest::qWaitFor(framed, kStartTimeoutMs)) {
    why_not = name + " did not take over the screen within " + std::to_string(kStartTimeoutMs / 1000) + " s";
    return nullptr;
  }
  return manager;
}

WindowManager::~WindowManager() {
  if (process_.state() == QProcess::NotRunning) return;
  ::kill(-static_cast<pid_t>(process_.processId()), SIGTERM);
  if (!process_.waitForFinished(5000)) {
    ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(5000);
  }
}

}  // namespace sorvelin::windows::test
