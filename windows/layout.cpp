/*
 * Turns layout tables into live widgets. PlaceWindow sets a window's caption and geometry and
 * attaches a ScreenFit, which waits for the first show and then lets FitInside work out any move.
 * BuildControls walks its rows in order and names each new widget, because later rows find their
 * container by that name. Once all widgets exist, it links those that take focus.
 */
#include "layout.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "controls.h"
#include "pictures.h"

namespace sorvelin::windows {
namespace {

// Position and size are rounded separately: left 22 and width 22 twips give 1 pixel each, so the
// right edge falls at 2, although 44 twips alone convert to 3.
QRect ToPixels(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

QWidget* Create(ControlKind kind, const QString& text, QWidget* container) {
  switch (kind) {
    case ControlKind::Frame:
      return new FrameBox(text, container);
    case ControlKind::Label: {
      // Labels wrap a caption that is wider than they are, and start at the top.
      auto* label = new QLabel(text, container);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::TextBox:
      return new QLineEdit(text, container);
    case ControlKind::Button:
      return new CommandButton(text, container);
    case ControlKind::CheckBox:
      return new WrappingCheckBox(text, container);
    case ControlKind::Picture: {
      auto* picture = new PictureBox(container);
      picture->setPixmap(LoadPicture(text));
      picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return picture;
    }
    case ControlKind::DriveList:
      return new DriveList(container);
    case ControlKind::DirectoryList:
      return new DirectoryList(container);
    case ControlKind::FileList:
      return new FileList(container);
  }
  // BuildControls uses the result at once, so a new ControlKind needs its own case above.
  return nullptr;
}

// Moves its window onto the available screen at the window's first showing,
// before the window system maps it.
class ScreenFit : public QObject {
 public:
  explicit ScreenFit(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show) {
      // One showing is enough. Deletion is deferred because this object is still running its own
      // event handler.
      window_.removeEventFilter(this);
      Fit();
      deleteLater();
    }
    // The event is only observed, so the window still handles its own show.
    return false;
  }

 private:
  void Fit() {
    QScreen* screen = QGuiApplication::screenAt(window_.pos());
    // screenAt finds nothing when the corner lies outside every screen.
    if (screen == nullptr) screen = window_.screen();
    if (screen == nullptr) return;
    QMargins frame;
    if (window_.windowHandle() != nullptr) frame = window_.windowHandle()->frameMargins();
    // Before the window manager has framed the window its frame is unknown:
    // the style's caption height and frame width stand in for it.
    if (frame.isNull()) {
      const int caption = window_.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window_);
      const int border = window_.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window_);
      frame = QMargins(border, caption + border, border, border);
    }
    // pos() already includes the frame but size() does not, so only the size grows: 400 x 300 with
    // margins 4, 28, 4, 4 becomes 408 x 332.
    const QRect outer(window_.pos(), window_.size().grownBy(frame));
    const QPoint fitted = FitInside(outer, screen->availableGeometry());
    if (fitted != outer.topLeft()) window_.move(fitted);
  }

  QWidget& window_;
};

}  // namespace

QPoint FitInside(const QRect& frame, const QRect& available) {
  QPoint corner = frame.topLeft();
  // With available.right() at 1919, a frame from 1700 to 1999 moves left by 80, to 1620. The left
  // and top limits are applied last so that they win when the frame is too large.
  if (frame.right() > available.right()) corner.rx() -= frame.right() - available.right();
  if (frame.bottom() > available.bottom()) corner.ry() -= frame.bottom() - available.bottom();
  corner.setX(std::max(corner.x(), available.left()));
  corner.setY(std::max(corner.y(), available.top()));
  return corner;
}

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void PlaceWindow(QWidget& window, const WindowLayout& layout) {
  window.setWindowTitle(FromUtf8(layout.caption));
  window.move(TwipsToPixels(layout.left), TwipsToPixels(layout.top));
  window.resize(TwipsToPixels(layout.width), TwipsToPixels(layout.height));
  // The window owns the filter, which deletes itself after the first show.
  new ScreenFit(window);
}

void BuildControls(QWidget& window, std::span<const ControlRow> table) {
  std::vector<std::pair<int, QWidget*>> tab_stops;
  for (const ControlRow& row : table) {
    QWidget* container = row.container.empty() ? &window : Control<QWidget>(window, row.container);
    QWidget* control = Create(row.kind, FromUtf8(row.text), container);
    control->setObjectName(FromUtf8(row.name));
    control->setGeometry(ToPixels(row.left, row.top, row.width, row.height));
    // A label's tab index is ignored here, since a plain label takes no focus.
    if (row.tab_index != kNoTabStop && control->focusPolicy() != Qt::NoFocus) {
      tab_stops.emplace_back(row.tab_index, control);
    }
  }
  // Pairs sort by index first and by pointer on a tie, so indices need to be distinct for a
  // defined order.
  std::sort(tab_stops.begin(), tab_stops.end());
  for (std::size_t i = 1; i < tab_stops.size(); ++i) {
    // Links must be made in ascending order: indices 2, 0, 1 are sorted, then linked 0 to 1 and 1
    // to 2.
    QWidget::setTabOrder(tab_stops[i - 1].second, tab_stops[i].second);
  }
}

}  // namespace sorvelin::windows
