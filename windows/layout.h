// The control tables of the windows: every control's kind, container,
// rectangle in twips, tab index and starting text, turned into widgets here.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <span>
#include <string_view>

namespace sorvelin::windows {

// The layouts were drawn at 96 dots per inch, where 15 twips make a pixel.
constexpr int kTwipsPerPixel = 15;

constexpr int TwipsToPixels(int twips) {
  return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

// A top-level window: its caption, the screen position of its frame's
// top-left corner and the size of its client area, all but the caption in twips.
struct WindowLayout {
  std::string_view caption;
  int left, top, width, height;
};

enum class ControlKind {
  Frame,
  Label,
  TextBox,
  Button,
  CheckBox,
  Picture,
  DriveList,
  DirectoryList,
  FileList,
};

constexpr int kNoTabStop = -1;

struct ControlRow {
  std::string_view name;         // the object name
  ControlKind kind;
  std::string_view container;    // empty: the window itself
  int left, top, width, height;  // twips, relative to the container
  int tab_index;                 // kNoTabStop: the control has no tab index
  std::string_view text;         // UTF-8 caption or text; a picture's resource path
};

QString FromUtf8(std::string_view text);

// Caption, position and client size of a window. When it is first shown, a
// window that would not fit the available screen there is moved just enough.
void PlaceWindow(QWidget& window, const WindowLayout& layout);

// Where the top-left corner of a window's frame goes so that the frame lies
// inside available: where it is when it fits, moved just enough otherwise. A
// frame larger than the screen keeps its top-left corner, and so its caption,
// on the screen.
QPoint FitInside(const QRect& frame, const QRect& available);

// Creates the controls of a table on window, in table order, each inside its
// container (which must come earlier in the table), and chains the keyboard
// focus through the controls that can take it, in increasing tab index.
void BuildControls(QWidget& window, std::span<const ControlRow> table);

// The control of that name that BuildControls made; it must exist.
template <class Widget>
Widget* Control(const QWidget& window, std::string_view name) {
  auto* control = window.findChild<Widget*>(FromUtf8(name));
  Q_ASSERT(control != nullptr);
  return control;
}

}  // namespace sorvelin::windows
