#include "form5.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>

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
// nothing, so it is read at every few dozen reports, microseconds apart.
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
  // The progress text is never markup; Qt need not look for any at every change.
  Label2->setTextFormat(Qt::PlainText);
  // A change of the progress text is painted at once, by ShowProgressText.
  // Left to itself, QLabel would also ask its window for a new layout and
  // for a later repaint of its contents: two posted events, two wake-ups of
  // the event loop at every change. A label of fixed size asks for no
  // layout; with contents margins over its whole width QLabel's own repaint
  // covers nothing, and Form5 paints the label in its full rectangle, as
  // QLabel paints it without margins. The margins are set once the style has
  // polished the label, as QFrame sets them anew when it does. A style
  // sheet, which would draw the label its own way, leaves it to QLabel.
  Label2->setFixedSize(Label2->size());
  if (qApp->styleSheet().isEmpty()) {
    Label2->ensurePolished();
    Label2->setContentsMargins(0, 0, Label2->width(), 0);
    Label2->installEventFilter(this);
  }
  auto* label1 = Control<QLabel>(*this, "Label1");
  label1->setAutoFillBackground(true);
  label1->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 12, QFont::Normal));
  connect(Control<QPushButton>(*this, "Command1"), &QPushButton::clicked, this, &Form5::Command1_Click);
}

void Form5::ShowProgress() {
  Label3->setText(QStringLiteral("go"));
  ShowProgressText(QString());
  progress_text_.clear();
  // A window that the user minimised during an earlier run comes back.
  ShowRestored(*this);
  QCoreApplication::processEvents();
  last_pump_ = std::chrono::steady_clock::now();
}

void Form5::ReportProgress(const std::string& text) {
  if (text != progress_text_) {
    progress_text_ = text;
    ShowProgressText(QString::fromStdString(text));
  }
  LetEventsRun();
}

void Form5::LetEventsRun() {
  // A full pass of the event loop asks the system with a poll() and walks
  // every event source, a microsecond or more. Events posted inside the
  // program are delivered at every token, through Qt's own look at its queue;
  // the window system's, which Qt's reader thread has queued meanwhile,
  // within a few dozen tokens after the interval. A click on Cancel is thus
  // seen at the first read after Qt has delivered it, within milliseconds.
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

void Form5::ShowProgressText(const QString& text) {
  Label2->setText(text);
  Label2->repaint();
}

bool Form5::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Label2 || event->type() != QEvent::Paint) return QWidget::eventFilter(watched, event);
  PaintProgressText();
  return true;
}

void Form5::PaintProgressText() {
  // What QLabel draws for a plain text without a frame, a buddy or a style
  // sheet, in the rectangle that its contents would have without margins.
  const Qt::LayoutDirection direction = Label2->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  int flags = QStyle::visualAlignment(direction, Label2->alignment()) | Qt::TextExpandTabs |
              (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
  if (Label2->wordWrap()) flags |= Qt::TextWordWrap;
  QStyleOption option;
  option.initFrom(Label2);
  QPainter painter(Label2);
  Label2->style()->drawItemText(&painter, Label2->rect(), flags, option.palette, Label2->isEnabled(), Label2->text(),
                                Label2->foregroundRole());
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
