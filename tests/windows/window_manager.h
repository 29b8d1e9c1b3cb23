// A real window manager started inside the tests' virtual display, so that
// stacking, minimising and activation are decided as on a desktop.
#pragma once

#include <QProcess>

#include <memory>
#include <string>

namespace sorvelin::windows::test {

class WindowManager {
 public:
  // Starts the window manager of that name (openbox or xfwm4) and waits
  // until it manages the screen. Null when it cannot, with the reason in why_not.
  static std::unique_ptr<WindowManager> Start(const std::string& name, std::string& why_not);
  // Ends the window manager and every process it started.
  ~WindowManager();

  const std::string& name() const { return name_; }

 private:
  WindowManager() = default;
  std::string name_;
  QProcess process_;
};

}  // namespace sorvelin::windows::test
