/*
 * Asks the X server about windows over a separate xcb connection and posts requests to the root
 * window as client messages. Property lookups funnel through one reader of 32-bit values, which
 * resolves the property name to an atom first; the stacking order, active window, states and frame
 * extents are thin selections from its result. Requests instead pass through one sender and wait
 * for no answer. Without a connection, queries return empty or zero results and requests do
 * nothing.
 */
#include "x11_answers.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sorvelin::windows::test {

// winId() creates the native window if the widget has none yet, so asking for the id can itself
// have an effect. X ids fit in 32 bits, so the narrowing loses nothing.
WindowId IdOf(const QWidget& window) { return static_cast<WindowId>(window.winId()); }

X11Answers::X11Answers() {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection)) {
    // xcb_connect returns an object even when it fails, and that object must still be released.
    // connection_ stays null, which is what the other methods test.
    xcb_disconnect(connection);
    return;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The setup lists the screens in order, so stepping screen_number times reaches the one the
  // display name selected; for screen 0 the loop does not run.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  connection_ = connection;
  root_ = screens.data->root;
}

X11Answers::~X11Answers() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

std::uint32_t X11Answers::Atom(const char* name) {
  // The 0 means the atom is created if the name is not yet known, so an unused name still gives a
  // valid atom. This needs a live connection, which callers check or imply beforehand.
  const auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
  std::uint32_t atom = XCB_ATOM_NONE;
  if (reply != nullptr) atom = reply->atom;
  std::free(reply);
  return atom;
}

std::string X11Answers::AtomName(std::uint32_t atom) {
  xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr);
  if (reply == nullptr) return {};
  std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
  std::free(reply);
  return name;
}

std::vector<std::uint32_t> X11Answers::Property(WindowId window, const char* property, std::uint32_t type) {
  if (connection_ == nullptr) return {};
  // The length counts 32-bit units, so at most 1024 values are read and a longer property is cut
  // off there.
  const auto cookie = xcb_get_property(connection_, 0, window, Atom(property), type, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
  std::vector<std::uint32_t> values;
  // An unset property has format 0, and a type mismatch brings no value bytes, so both give an
  // empty list.
  if (reply != nullptr && reply->format == 32) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes make 3 values.
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

std::vector<std::string> X11Answers::Atoms(WindowId window, const char* property) {
  std::vector<std::string> names;
  for (std::uint32_t atom : Property(window, property, XCB_ATOM_ATOM)) names.push_back(AtomName(atom));
  return names;
}

bool X11Answers::HasAtom(WindowId window, const char* property, const char* atom) {
  const std::vector<std::string> names = Atoms(window, property);
  return std::find(names.begin(), names.end(), atom) != names.end();
}

std::vector<WindowId> X11Answers::Windows(WindowId window, const char* property) {
  return Property(window, property, XCB_ATOM_WINDOW);
}

std::vector<std::uint32_t> X11Answers::Values(WindowId window, const char* property) {
  return Property(window, property, XCB_GET_PROPERTY_TYPE_ANY);
}

std::vector<WindowId> X11Answers::Stacking() { return Windows(root_, "_NET_CLIENT_LIST_STACKING"); }

WindowId X11Answers::Active() {
  const std::vector<WindowId> active = Windows(root_, "_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : active.front();
}

int X11Answers::WmState(WindowId window) {
  if (connection_ == nullptr) return 0;
  const std::uint32_t wm_state = Atom("WM_STATE");
  // The property's type is the WM_STATE atom itself, and its first value is the state.
  const std::vector<std::uint32_t> state = Property(window, "WM_STATE", wm_state);
  return state.empty() ? 0 : static_cast<int>(state.front());
}

std::string X11Answers::WindowManagerName() {
  const std::vector<WindowId> check = Windows(root_, "_NET_SUPPORTING_WM_CHECK");
  if (check.empty() || connection_ == nullptr) return {};
  // The check window names the manager; a stale property of one that has
  // ended points to a window that is gone.
  const auto cookie = xcb_get_property(connection_, 0, check.front(), Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 256);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
  std::string name;
  if (reply != nullptr && reply->format == 8) {
    name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return name;
}

void X11Answers::SendToRoot(WindowId window, const char* message, std::uint32_t d0, std::uint32_t d1,
                            std::uint32_t d2) {
  if (connection_ == nullptr) return;
  xcb_client_message_event_t event;
  // Clears the data words that are not set below, so no stray stack contents are sent.
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(message);
  event.data.data32[0] = d0;
  event.data.data32[1] = d1;
  event.data.data32[2] = d2;
  xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  // xcb buffers requests and no reply is awaited here, so the flush gets the event out. The window
  // manager may act on it only after this returns.
  xcb_flush(connection_);
}

void X11Answers::Iconify(WindowId window) {
  constexpr std::uint32_t kIconicState = 3;
  SendToRoot(window, "WM_CHANGE_STATE", kIconicState);
}

void X11Answers::ShowDesktop(bool on) { SendToRoot(root_, "_NET_SHOWING_DESKTOP", on ? 1 : 0); }

void X11Answers::ActivateForUser(WindowId window) {
  constexpr std::uint32_t kFromPager = 2;
  SendToRoot(window, "_NET_ACTIVE_WINDOW", kFromPager, XCB_CURRENT_TIME, 0);
}

std::vector<std::uint32_t> X11Answers::FrameExtents(WindowId window) {
  return Property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
}

std::optional<QRect> X11Answers::RootGeometry(WindowId window) {
  if (connection_ == nullptr) return std::nullopt;
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
  if (geometry == nullptr) return std::nullopt;
  // The geometry's own x and y are relative to the parent, so the window's origin is translated to
  // root coordinates instead.
  xcb_translate_coordinates_reply_t* at =
      xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
  std::optional<QRect> rect;
  if (at != nullptr) rect = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
  std::free(at);
  std::free(geometry);
  return rect;
}

std::optional<QRect> X11Answers::FrameWindowGeometry(WindowId window) {
  if (connection_ == nullptr) return std::nullopt;
  WindowId outermost = window;
  // Climbs until the parent is the root. For a window inside a frame, the first pass moves to the
  // frame and the second stops there; an unframed window stops at itself. The bound ends the climb
  // after 16 levels.
  for (int depth = 0; depth < 16; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, outermost), nullptr);
    if (tree == nullptr) return std::nullopt;
    const WindowId parent = tree->parent;
    std::free(tree);
    if (parent == root_ || parent == XCB_WINDOW_NONE) break;
    outermost = parent;
  }
  return RootGeometry(outermost);
}

bool X11Answers::IsAbove(WindowId a, WindowId b) {
  const std::vector<WindowId> stack = Stacking();
  const auto at_a = std::find(stack.begin(), stack.end(), a);
  const auto at_b = std::find(stack.begin(), stack.end(), b);
  // The list runs from bottom to top, so a later position is higher: in 5, 9, 7, window 7 is above
  // 5. A window missing from the list, or compared with itself, gives false.
  return at_a != stack.end() && at_b != stack.end() && at_a > at_b;
}

}  // namespace sorvelin::windows::test
