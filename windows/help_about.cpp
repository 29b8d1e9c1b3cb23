#include "help_about.h"

#include <QPointer>

#include "form2.h"
#include "form4.h"
#include "window_system.h"

namespace sorvelin::windows {
namespace {

QPointer<Form2> help_window;
QPointer<Form4> about_window;

// Shows the one window of its kind, making it when there is none.
template <class Window>
void ShowOnly(QPointer<Window>& window) {
  // A window that has been closed waits for its deletion at the next pass of
  // the event loop; it no longer counts, and a new one takes its place.
  if (window == nullptr || window->isHidden()) window = new Window;
  ShowRestored(*window);
}

}  // namespace

void ShowHelpWindow() { ShowOnly(help_window); }

void ShowAboutWindow() { ShowOnly(about_window); }

}  // namespace sorvelin::windows
