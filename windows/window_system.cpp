#include "window_system.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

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

// Shows the modal box and every window it belongs to, from the outermost in.
void BringBack(QWidget& modal) {
  QList<QWidget*> chain;
  for (QWidget* window = &modal; window != nullptr;
       window = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr) {
    chain.prepend(window);
  }
  for (QWidget* window : chain) {
    if (!window->isVisible() && window != &modal) continue;
    ShowRestored(*window);
#ifdef SORVELIN_WITH_XCB
    // Qt may not have heard yet that the window manager minimised the
    // window, and asks for nothing then: a client maps an iconic window to
    // bring it back, and asks for its activation.
    if (xcb_connection_t* connection = X11Connection()) {
      const auto id = static_cast<xcb_window_t>(window->winId());
      xcb_map_window(connection, id);
      xcb_client_message_event_t event;
      std::memset(&event, 0, sizeof event);
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = id;
      event.type = Atom(connection, "_NET_ACTIVE_WINDOW");
      event.data.data32[0] = 1;  // from an application
      event.data.data32[1] = XCB_CURRENT_TIME;
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
      xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&event));
      xcb_flush(connection);
    }
#endif
  }
}

#ifdef SORVELIN_WITH_XCB

// Qt hands the activation of a blocked window on to the modal box, but an
// X11 box that the window manager has minimised with its owner (openbox
// does, with the progress window) takes no activation, and a click on a
// blocked window is dropped: the program would be left with nothing to
// click. Both are seen here, in the window system's own events.
class ModalKeeper : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t window = XCB_WINDOW_NONE;
    switch (event->response_type & 0x7F) {
      case XCB_BUTTON_PRESS:
        window = reinterpret_cast<const xcb_button_press_event_t*>(event)->event;
        break;
      case XCB_FOCUS_IN:
        window = reinterpret_cast<const xcb_focus_in_event_t*>(event)->event;
        break;
      default:
        return false;
    }
    QWidget* modal = QApplication::activeModalWidget();
    const QWidget* blocked = QWidget::find(window);
    if (modal == nullptr || blocked == nullptr || blocked->window() == modal) return false;
    // After Qt's own handling of the event, which may activate another window.
    QTimer::singleShot(0, modal, [box = QPointer<QWidget>(modal)] {
      if (box != nullptr && box == QApplication::activeModalWidget()) BringBack(*box);
    });
    return false;
  }
};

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

void KeepModalWithinReach() {
#ifdef SORVELIN_WITH_XCB
  static ModalKeeper* keeper = nullptr;
  if (keeper == nullptr && X11Connection() != nullptr) {
    keeper = new ModalKeeper;
    qApp->installNativeEventFilter(keeper);
  }
#endif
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
