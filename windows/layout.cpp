#include "layout.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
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

// Puts its window's frame at the window's place at its first showing, and
// fits it onto the available screen: moved just enough, and shrunk to the
// screen where it is larger. Before the window system maps the window its
// frame is not known, and the style's caption and border stand in for it;
// once the window manager has framed the window (its _NET_FRAME_EXTENTS on
// X11), the frame is put where it belongs, since a window manager places
// the client at the position that Qt asks for, not the frame.
class ScreenFit : public QObject {
 public:
  explicit ScreenFit(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
    framed_.setInterval(kFrameLookMs);
    connect(&framed_, &QTimer::timeout, this, [this] { LookForTheFrame(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show) {
      window_.removeEventFilter(this);
      place_ = window_.pos();
      Fit(EstimatedFrame());
      framed_.start();
    }
    return false;
  }

 private:
  static constexpr int kFrameLookMs = 10;
  static constexpr int kFrameLooks = 300;  // three seconds: no window manager frames the window
  static constexpr int kSteadyLooks = 5;

  QMargins EstimatedFrame() const {
    const int caption = window_.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window_);
    const int border = window_.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window_);
    return QMargins(border, caption + border, border, border);
  }

  void LookForTheFrame() {
    const QWindow* handle = window_.windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    if (++looks_ >= kFrameLooks || !window_.isVisible()) {
      framed_.stop();
      deleteLater();
      return;
    }
    if (frame.isNull() || !handle->isExposed()) return;
    // A window that the user has resized meanwhile stays as it is; at a
    // fractional scale the window system may round the size by a pixel.
    const QSize change = window_.size() - fitted_size_;
    if (std::abs(change.width()) > 1 || std::abs(change.height()) > 1) {
      framed_.stop();
      deleteLater();
      return;
    }
    // The manager may still be placing the window as it maps it: the frame
    // is put back until it has stood at its place for a few looks.
    if (!Fit(frame, true)) {
      steady_ = 0;
    } else if (++steady_ >= kSteadyLooks) {
      framed_.stop();
      deleteLater();
    }
  }

  // Fits the window with that frame; placing the frame itself once the
  // window system knows it, else the client at the frame's place. Whether
  // the window stood where it belongs already.
  bool Fit(const QMargins& frame, bool frame_known = false) {
    QScreen* screen = QGuiApplication::screenAt(place_);
    if (screen == nullptr) screen = window_.screen();
    if (screen == nullptr) return true;
    const QRect available = screen->availableGeometry();
    bool stood = true;
    QSize client = window_.size();
    if (window_.minimumSize() != window_.maximumSize()) {
      client = client.boundedTo(available.size().shrunkBy(frame)).expandedTo(window_.minimumSize());
      if (client != window_.size()) {
        window_.resize(client);
        stood = false;
      }
    }
    const QPoint corner = FitInside(QRect(place_, client.grownBy(frame)), available);
    // Once framed, Qt moves a window by its frame's corner.
    const QPoint now = frame_known ? window_.frameGeometry().topLeft() : window_.pos();
    if (now != corner) {
      window_.move(corner);
      stood = false;
    }
    fitted_size_ = window_.size();
    return stood;
  }

  QWidget& window_;
  QPoint place_;
  QSize fitted_size_;
  QTimer framed_;
  int looks_ = 0;
  int steady_ = 0;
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
