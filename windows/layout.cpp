#include "layout.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <vector>

#include "controls.h"
#include "pictures.h"

namespace sorvelin::windows {
namespace {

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
    case ControlKind::Button: {
      // No button answers the Enter key on behalf of another control.
      auto* button = new QPushButton(text, container);
      button->setAutoDefault(false);
      return button;
    }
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
  return nullptr;
}

}  // namespace

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void PlaceWindow(QWidget& window, const WindowLayout& layout) {
  window.setWindowTitle(FromUtf8(layout.caption));
  window.move(TwipsToPixels(layout.left), TwipsToPixels(layout.top));
  window.resize(TwipsToPixels(layout.width), TwipsToPixels(layout.height));
}

void BuildControls(QWidget& window, std::span<const ControlRow> table) {
  std::vector<std::pair<int, QWidget*>> tab_stops;
  for (const ControlRow& row : table) {
    QWidget* container = row.container.empty() ? &window : Control<QWidget>(window, row.container);
    QWidget* control = Create(row.kind, FromUtf8(row.text), container);
    control->setObjectName(FromUtf8(row.name));
    control->setGeometry(ToPixels(row.left, row.top, row.width, row.height));
    if (row.tab_index != kNoTabStop && control->focusPolicy() != Qt::NoFocus) {
      tab_stops.emplace_back(row.tab_index, control);
    }
  }
  std::sort(tab_stops.begin(), tab_stops.end());
  for (std::size_t i = 1; i < tab_stops.size(); ++i) {
    QWidget::setTabOrder(tab_stops[i - 1].second, tab_stops[i].second);
  }
}

}  // namespace sorvelin::windows
