#include "form5.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>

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

// Antialiasing and hinting may put ink a pixel beyond a glyph's outline.
constexpr int kInkMargin = 2;

// The layout of text as label draws it, when it draws it on one line from
// its top-left corner; nothing for a text that it would wrap, break, expand
// tabs in or set from the right.
std::unique_ptr<QTextLayout> LayOutOnOneLine(const QString& text, const QLabel& label) {
  if (text.isEmpty() || text.isRightToLeft() || !label.isEnabled()) return nullptr;
  for (const QChar c : text) {
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      return nullptr;
    }
  }
  auto layout = std::make_unique<QTextLayout>(text, label.font(), &label);
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(Qt::LeftToRight);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  if (line.isValid()) line.setPosition(QPointF(0, 0));
  layout->endLayout();
  // A line that fills the label might be wrapped by the label's own layout.
  if (!line.isValid() || line.naturalTextWidth() > label.width() - 1) return nullptr;
  return layout;
}

std::vector<PlacedGlyph> GlyphsOf(const QList<QGlyphRun>& runs) {
  std::vector<PlacedGlyph> glyphs;
  qsizetype count = 0;
  for (const QGlyphRun& run : runs) count += run.glyphIndexes().size();
  glyphs.reserve(static_cast<std::size_t>(count));
  for (const QGlyphRun& run : runs) {
    const QRawFont font = run.rawFont();
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < indexes.size(); ++i) {
      const QRectF ink = font.boundingRect(indexes[i]).translated(positions[i]);
      glyphs.push_back({font, indexes[i], positions[i], static_cast<int>(std::floor(ink.left())) - kInkMargin,
                        static_cast<int>(std::ceil(ink.right())) + kInkMargin});
    }
  }
  return glyphs;
}

// The columns whose pixels may differ between two texts drawn on one line:
// those under the ink of a glyph that is not drawn the same in both. Empty
// when every glyph stands where it stood.
QRect ChangedColumns(const std::vector<PlacedGlyph>& before, const std::vector<PlacedGlyph>& after, int height) {
  std::vector<bool> kept(before.size(), false);
  QRect changed;
  const auto widen = [&](const PlacedGlyph& glyph) { changed |= QRect(glyph.left, 0, glyph.right - glyph.left, height); };
  for (const PlacedGlyph& glyph : after) {
    bool same = false;
    for (std::size_t i = 0; i < before.size() && !same; ++i) {
      same = !kept[i] && before[i].index == glyph.index && before[i].position == glyph.position &&
             before[i].font == glyph.font;
      if (same) kept[i] = true;
    }
    if (!same) widen(glyph);
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!kept[i]) widen(before[i]);
  }
  return changed;
}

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
    FillProgressBackgroundInPaint();
  }
  auto* label1 = Control<QLabel>(*this, "Label1");
  label1->setAutoFillBackground(true);
  label1->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 12, QFont::Normal));
  connect(Control<QPushButton>(*this, "Command1"), &QPushButton::clicked, this, &Form5::Command1_Click);
  frame_timer_ = new QTimer(this);
  frame_timer_->setSingleShot(true);
  frame_timer_->setTimerType(Qt::PreciseTimer);
  connect(frame_timer_, &QTimer::timeout, this, &Form5::ShowPendingProgress);
}

void Form5::ShowProgress() {
  Label3->setText(QStringLiteral("go"));
  frame_timer_->stop();
  progress_pending_ = false;
  ShowProgressText(QString());
  progress_text_.clear();
  // The first line of a run shows at once, in the window that has just come up.
  last_drawn_ = {};
  // A window that the user minimised during an earlier run comes back.
  ShowRestored(*this);
  QCoreApplication::processEvents();
  last_pump_ = std::chrono::steady_clock::now();
}

void Form5::ReportProgress(const std::string& text) {
  if (text != progress_text_) {
    progress_text_ = text;
    const auto now = std::chrono::steady_clock::now();
    const auto next_frame = last_drawn_ + FrameInterval();
    if (now >= next_frame) {
      frame_timer_->stop();
      progress_pending_ = false;
      last_drawn_ = now;
      ShowProgressText(QString::fromStdString(text));
    } else if (!progress_pending_) {
      progress_pending_ = true;
      frame_timer_->start(std::chrono::ceil<std::chrono::milliseconds>(next_frame - now));
    }
  }
  LetEventsRun();
}

void Form5::ShowPendingProgress() {
  frame_timer_->stop();
  if (!progress_pending_) return;
  progress_pending_ = false;
  last_drawn_ = std::chrono::steady_clock::now();
  ShowProgressText(QString::fromStdString(progress_text_));
}

std::chrono::nanoseconds Form5::FrameInterval() const {
  // Screens that give no rate of their own are taken at 60 frames a second.
  const QScreen* shown_on = screen();
  double rate = shown_on != nullptr ? shown_on->refreshRate() : 0;
  if (!(rate >= 1 && rate <= 1000)) rate = 60;
  return std::chrono::nanoseconds(static_cast<long long>(1e9 / rate));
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

Form5::~Form5() = default;

void Form5::ShowProgressText(const QString& text) {
  Label2->setText(text);
  // Only the columns whose glyphs changed are painted and sent to the
  // screen, usually a digit or two: the other pixels would come out the same.
  std::unique_ptr<QTextLayout> layout = LayOutOnOneLine(text, *Label2);
  QList<QGlyphRun> runs;
  if (layout) runs = layout->lineAt(0).glyphRuns();
  std::vector<PlacedGlyph> glyphs = GlyphsOf(runs);
  QRect changed = Label2->rect();
  if (layout && progress_layout_) changed &= ChangedColumns(progress_glyphs_, glyphs, Label2->height());
  progress_layout_ = std::move(layout);
  progress_runs_ = std::move(runs);
  progress_glyphs_ = std::move(glyphs);
  Label2->repaint(changed.isEmpty() ? Label2->rect() : changed);
}

bool Form5::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Label2) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Paint:
      PaintProgressText(static_cast<QPaintEvent*>(event)->region());
      return true;
    case QEvent::PaletteChange:
      FillProgressBackgroundInPaint();
      return false;
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
      // The layout may no longer be the label's: the whole label is painted
      // by the style until the next change of the text.
      progress_layout_.reset();
      progress_runs_.clear();
      progress_glyphs_.clear();
      return false;
    default:
      return false;
  }
}

void Form5::FillProgressBackgroundInPaint() {
  // Qt fills a label's background with a painter of its own before the
  // label's paint; a plain colour is filled as well by the paint's painter,
  // which spares one painter at every change. Other brushes are left to Qt.
  const QBrush brush = Label2->palette().brush(Label2->backgroundRole());
  Label2->setAttribute(Qt::WA_OpaquePaintEvent, brush.style() == Qt::SolidPattern && brush.isOpaque());
}

void Form5::PaintProgressText(const QRegion& region) {
  // The palette that a style option made from the label would carry; the
  // rest of such an option is not needed, and costs more than the palette.
  const QPalette& palette = Label2->palette();
  QPainter painter(Label2);
  if (Label2->testAttribute(Qt::WA_OpaquePaintEvent)) {
    const QBrush& brush = palette.brush(Label2->backgroundRole());
    for (const QRect& rect : region) painter.fillRect(rect, brush);
  }
  const QRect area = region.boundingRect();
  if (progress_layout_ && Label2->text() == progress_layout_->text()) {
    // The one line of the text, drawn as the style draws an item's text:
    // only the glyphs whose ink reaches into the area, since the others
    // would be clipped away after the cost of placing them.
    painter.setPen(QPen(palette.brush(Label2->foregroundRole()), painter.pen().widthF()));
    painter.setClipRect(Label2->rect(), Qt::IntersectClip);
    auto glyph = progress_glyphs_.cbegin();
    for (const QGlyphRun& run : progress_runs_) {
      QList<quint32> indexes;
      QList<QPointF> positions;
      const qsizetype count = run.glyphIndexes().size();
      for (qsizetype i = 0; i < count; ++i, ++glyph) {
        if (glyph->right <= area.left() || glyph->left > area.right()) continue;
        indexes.push_back(glyph->index);
        positions.push_back(glyph->position);
      }
      if (indexes.isEmpty()) continue;
      QGlyphRun part = run;
      part.setGlyphIndexes(indexes);
      part.setPositions(positions);
      painter.drawGlyphRun(QPointF(0, 0), part);
    }
    return;
  }
  // What QLabel draws for a plain text without a frame, a buddy or a style
  // sheet, in the rectangle that its contents would have without margins.
  const Qt::LayoutDirection direction = Label2->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  int flags = QStyle::visualAlignment(direction, Label2->alignment()) | Qt::TextExpandTabs |
              (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
  if (Label2->wordWrap()) flags |= Qt::TextWordWrap;
  Label2->style()->drawItemText(&painter, Label2->rect(), flags, palette, Label2->isEnabled(), Label2->text(),
                                Label2->foregroundRole());
}

bool Form5::IsCancelRequested() { return Label3->text() == kCancelRequested; }

void Form5::HideProgress() {
  ShowPendingProgress();
  hide();
}

bool Form5::PollCancel() {
  ShowPendingProgress();
  QCoreApplication::processEvents();
  return IsCancelRequested();
}

void Form5::closeEvent(QCloseEvent* event) {
  Command1_Click();
  event->ignore();
}

void Form5::Command1_Click() { Label3->setText(kCancelRequested); }

}  // namespace sorvelin::windows
