#include "form5.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

#include "pictures.h"
#include "window_system.h"

namespace sorvelin::windows {
namespace {

using Kind = ControlKind;

constexpr WindowLayout kWindow = {"作業中", 2580, 1815, 4575, 1350};

constexpr ControlRow kControls[] = {
    {"Label3", Kind::Label, "", 4080, 0, 495, 255, 3, "Label3"},                           // cancel request, hidden
    {"Image1", Kind::Picture, "", 120, 360, 480, 480, kNoTabStop, kNotebook},               // notebook
    {"Label1", Kind::Label, "", 720, 480, 3735, 255, 0, "現在 作業中 しばらくお待ちください。"},  // waiting text
    {"Label2", Kind::Label, "", 720, 840, 1935, 255, 1, ""},                               // progress text
    {"Command1", Kind::Button, "", 3000, 840, 1335, 375, 2, "中止"},                        // Cancel
};

const QColor kLightGrey(192, 192, 192);

const QLatin1String kCancelRequested("stop");

// How often a run lets the window system's events in: clicks, exposures,
// timers and sockets. Far below what a person notices, far above the time
// of one token.
constexpr std::chrono::milliseconds kWindowSystemInterval(2);

// Reading the clock costs as much as the rest of a report that paints
// nothing, so it is read at every few dozen reports, a microsecond or two apart.
constexpr int kReportsPerClockReading = 32;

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
  // A label of fixed size asks its window for no new layout at every change
  // of its text: its size hint is never needed again.
  Label2->setFixedSize(Label2->size());
  // The progress text is never markup; Qt need not look for any at every change.
  Label2->setTextFormat(Qt::PlainText);
  auto* label1 = Control<QLabel>(*this, "Label1");
  label1->setAutoFillBackground(true);
  label1->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 12, QFont::Normal));
  connect(Control<QPushButton>(*this, "Command1"), &QPushButton::clicked, this, &Form5::Command1_Click);
}

void Form5::ShowProgress() {
  Label3->setText(QStringLiteral("go"));
  Label2->clear();
  progress_text_.clear();
  // A window that the user minimised during an earlier run comes back.
  ShowRestored(*this);
  QCoreApplication::processEvents();
  last_pump_ = std::chrono::steady_clock::now();
}

void Form5::ReportProgress(const std::string& text) {
  if (text != progress_text_) {
    progress_text_ = text;
    Label2->setText(QString::fromStdString(text));
    Label2->repaint();
  }
  LetEventsRun();
}

void Form5::LetEventsRun() {
  // A full pass of the event loop asks the system with a poll() and walks
  // every event source, a microsecond or more. Events posted inside the
  // program are delivered at every token, through Qt's own look at its queue;
  // the window system's, which Qt's reader thread has queued meanwhile, at
  // the first token after the interval. A click on Cancel is thus seen at
  // the first read after Qt has delivered it, within milliseconds.
  if (--reports_until_clock_ <= 0) {
    reports_until_clock_ = kReportsPerClockReading;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_pump_ >= kWindowSystemInterval) {
      last_pump_ = now;
      QCoreApplication::processEvents();
      return;
    }
  }
  QCoreApplication::sendPostedEvents();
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
