// The X server's own answers about the program's windows, asked over a
// connection of the test's own: window types and states, the stacking order
// and the active window as the window manager publishes them, and the
// requests that a task bar or a pager would send on the user's behalf.
#pragma once

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace sorvelin::windows::test {

using WindowId = std::uint32_t;

WindowId IdOf(const QWidget& window);

class X11Answers {
 public:
  X11Answers();
  ~X11Answers();
  X11Answers(const X11Answers&) = delete;
  X11Answers& operator=(const X11Answers&) = delete;

  // Whether the X server could be reached.
  bool connected() const { return connection_ != nullptr; }

  // The names in an ATOM[] property, such as _NET_WM_STATE; empty when unset.
  std::vector<std::string> Atoms(WindowId window, const char* property);
  bool HasAtom(WindowId window, const char* property, const char* atom);
  // The windows in a WINDOW[] property, such as WM_TRANSIENT_FOR.
  std::vector<WindowId> Windows(WindowId window, const char* property);
  // The 32-bit values of a property of any type, such as WM_HINTS.
  std::vector<std::uint32_t> Values(WindowId window, const char* property);
  // The managed windows from the bottom of the stack to the top.
  std::vector<WindowId> Stacking();
  // The window that the window manager calls active; 0 for none.
  WindowId Active();
  // ICCCM's WM_STATE: 1 normal, 3 iconic; 0 withdrawn or unset.
  int WmState(WindowId window);
  // The name of the running window manager; empty when none runs.
  std::string WindowManagerName();

  // Asks the window manager to minimise window, as a task bar does.
  void Iconify(WindowId window);
  // Asks the window manager to show the desktop, minimising every window,
  // or to stop showing it.
  void ShowDesktop(bool on);
  // Asks the window manager to activate window on the user's behalf, as a
  // pager or a click on its task-bar button does.
  void ActivateForUser(WindowId window);

  // The frame that the window manager draws around window: its extents as
  // _NET_FRAME_EXTENTS gives them (left, right, top, bottom; empty when
  // unset), and the geometry on the root of the outermost window that holds
  // window, its frame window. Device pixels.
  std::vector<std::uint32_t> FrameExtents(WindowId window);
  std::optional<QRect> FrameWindowGeometry(WindowId window);
  // The geometry of window itself on the root, device pixels.
  std::optional<QRect> RootGeometry(WindowId window);

  // Where a lies above b in the stacking order.
  bool IsAbove(WindowId a, WindowId b);

 private:
  std::uint32_t Atom(const char* name);
  std::string AtomName(std::uint32_t atom);
  std::vector<std::uint32_t> Property(WindowId window, const char* property, std::uint32_t type);
  void SendToRoot(WindowId window, const char* message, std::uint32_t d0, std::uint32_t d1 = 0,
                  std::uint32_t d2 = 0);

  xcb_connection_t* connection_ = nullptr;
  WindowId root_ = 0;
};

}  // namespace sorvelin::windows::test
