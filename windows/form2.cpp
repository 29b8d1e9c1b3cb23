#include "form2.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "layout.h"
#include "pictures.h"

namespace sorvelin::windows {
namespace {

using Kind = ControlKind;

constexpr char kBookIcon[] = ":/resources/book.xpm";
constexpr char kScreenshot[] = ":/resources/screenshot.png";
constexpr char kInstructions[] = ":/resources/instructions.png";

constexpr WindowLayout kWindow = {"簡易ヘルプ", 330, 750, 11190, 7425};

// Both pictures are shown at their natural size; the band above the
// screenshot stays empty.
constexpr ControlRow kControls[] = {
    {"Image1", Kind::Picture, "", 120, 600, 6975, 6660, kNoTabStop, kScreenshot},     // screenshot
    {"Image2", Kind::Picture, "", 7200, 120, 3885, 7155, kNoTabStop, kInstructions},  // instructions
};

}  // namespace

Form2::Form2() : QWidget(nullptr) {
  setObjectName(QStringLiteral("Form2"));
  setAttribute(Qt::WA_DeleteOnClose);
  PlaceWindow(*this, kWindow);
  setWindowIcon(LoadIcon(kBookIcon));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);
  setAutoFillBackground(true);
  // The pictures keep their place and size whatever the window's size; a
  // window shrunk to a small screen scrolls them instead.
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName(QStringLiteral("Pictures"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(false);
  scroller->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroller->viewport()->setAutoFillBackground(false);
  auto* pictures = new QWidget;
  pictures->setFixedSize(size());
  BuildControls(*pictures, kControls);
  scroller->setWidget(pictures);
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(scroller);
}

}  // namespace sorvelin::windows
