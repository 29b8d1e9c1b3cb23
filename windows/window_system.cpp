#include "window_system.h"

#include <QGuiApplication>

#ifdef SORVELIN_WITH_XCB
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#endif

namespace sorvelin::windows {
namespace {

#ifdef SORVELIN_WITH_XCB

xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply != nullptr) atom = reply->atom;
  std::free(reply);
  return atom;
}

// Qt marks a parentless tool window on X11 as transient for the whole
// program, which window managers keep above all of its windows. A normal
// window of the utility type gets the same narrow caption without that. Some
// window managers take a utility window of a window group for a helper of
// that group and keep it above the group too, so the window leaves Qt's
// group. All is written before the first mapping, where Qt's own show keeps it.
// Clears the window group of ICCCM's WM_HINTS: flags, then eight fields, the
// last of which is the group.
void LeaveWindowGroup(xcb_connection_t* connection, xcb_window_t id) {
  constexpr std::uint32_t kWindowGroupHint = 1u << 6;
  constexpr int kFields = 9;
  const auto cookie = xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kFields);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == kFields * 4) {
    std::array<std::uint32_t, kFields> hints;
    std::memcpy(hints.data(), xcb_get_property_value(reply), sizeof hints);
    hints[0] &= ~kWindowGroupHint;
    hints[kFields - 1] = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, kFields,
                        hints.data());
  }
  std::free(reply);
}

bool MakeUtilityWindow(QWidget& window, Qt::WindowFlags buttons) {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return false;
  window.setWindowFlags(Qt::Window | buttons);
  const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
  const std::array<xcb_atom_t, 2> type = {Atom(connection, "_NET_WM_WINDOW_TYPE_UTILITY"),
                                          Atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_WM_WINDOW_TYPE"),
                      XCB_ATOM_ATOM, 32, type.size(), type.data());
  const xcb_atom_t skip_taskbar = Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                      32, 1, &skip_taskbar);
  LeaveWindowGroup(connection, id);
  xcb_flush(connection);
  return true;
}

#else

bool MakeUtilityWindow(QWidget&, Qt::WindowFlags) { return false; }

#endif

}  // namespace

void PrepareWindowSystem() {
  // Qt's X11 platform reads this once, when it connects; a choice made by
  // the user stands.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

void MakeToolWindow(QWidget& window, Qt::WindowFlags buttons) {
  if (!MakeUtilityWindow(window, buttons)) window.setWindowFlags(Qt::Tool | buttons);
}

void ShowRestored(QWidget& window) {
  // A window minimised by the user and then hidden would come back
  // minimised, as the window system remembers it: the state is cleared first.
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace sorvelin::windows
