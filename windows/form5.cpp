#include "form5.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

#include "pictures.h"

namespace sorvelin::windows {
namespace {

using Kind = ControlKind;

constexpr WindowLayout kWindow = {"作業中", 2580, 1815, 4575, 1350};

constexpr ControlRow kControls[] = {
    {"Label3", Kind::Label, "", 4080, 0, 495, 255, 3, "Label3"},
    {"Image1", Kind::Picture, "", 120, 360, 480, 480, kNoTabStop, kNotebook},
    {"Label1", Kind::Label, "", 720, 480, 3735, 255, 0, "現在 作業中 しばらくお待ちください。"},
    {"Label2", Kind::Label, "", 720, 840, 1935, 255, 1, ""},
    {"Command1", Kind::Button, "", 3000, 840, 1335, 375, 2, "中止"},
};

const QColor kLightGrey(192, 192, 192);

const QLatin1String kCancelRequested("stop");

}  // namespace

Form5::Form5()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form5"));
  PlaceWindow(*this, kWindow);
  setFixedSize(size());
  setWindowIcon(LoadIcon(kProgramIcon));
  QPalette grey = palette();
  grey.setColor(QPalette::Window, kLightGrey);
  setPalette(grey);
  setAutoFillBackground(true);

  BuildControls(*this, kControls);
  Label3 = Control<QLabel>(*this, "Label3");
  Label2 = Control<QLabel>(*this, "Label2");
  Label3->hide();
  Label2->setAutoFillBackground(true);
  auto* label1 = Control<QLabel>(*this, "Label1");
  label1->setAutoFillBackground(true);
  label1->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 12, QFont::Normal));
  connect(Control<QPushButton>(*this, "Command1"), &QPushButton::clicked, this, &Form5::Command1_Click);
}

void Form5::ShowProgress() {
  Label3->setText(QStringLiteral("go"));
  Label2->clear();
  progress_text_.clear();
  show();
  QCoreApplication::processEvents();
}

void Form5::ReportProgress(const std::string& text) {
  if (text != progress_text_) {
    progress_text_ = text;
    Label2->setText(QString::fromStdString(text));
    Label2->repaint();
  }
  QCoreApplication::processEvents();
}

bool Form5::IsCancelRequested() { return Label3->text() == kCancelRequested; }

void Form5::HideProgress() { hide(); }

bool Form5::PollCancel() {
  QCoreApplication::processEvents();
  return IsCancelRequested();
}

void Form5::closeEvent(QCloseEvent* event) {
  Command1_Click();
  event->ignore();
}

void Form5::Command1_Click() { Label3->setText(kCancelRequested); }

}  // namespace sorvelin::windows
