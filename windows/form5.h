// Form5, the progress window of a run: the waiting text, the line being
// built, and Cancel. It holds the cancel request as the text of a hidden label.
#pragma once

#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QTimer>
#include <QTextLayout>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "layout.h"

namespace sorvelin::windows {

// A glyph of the progress text: which glyph of which font, where, and the
// pixel columns that its ink may touch, right not included.
struct PlacedGlyph {
  QRawFont font;
  quint32 index;
  QPointF position;
  int left, right;
};

class Form5 : public QWidget, public ProgressSink {
  Q_OBJECT

 public:
  Form5();
  ~Form5() override;

  void ShowProgress() override;
  void ReportProgress(const std::string& text) override;
  bool IsCancelRequested() override;
  void HideProgress() override;
  bool PollCancel() override;  // lets events run while loading and writing

  // Draws a progress text that waits for the next display frame now, as
  // the last text before a message or the end of a run.
  void ShowPendingProgress();
  // The time of one display frame of the window's screen.
  std::chrono::nanoseconds FrameInterval() const;

 protected:
  // The close box asks for Cancel; the run hides the window when it ends.
  void closeEvent(QCloseEvent* event) override;
  // Paints Label2, as QLabel would.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void Command1_Click();  // Cancel

 private:
  // Lets pending window events run, at a cost of nanoseconds when there are none.
  void LetEventsRun();
  // Gives Label2 its text and paints it on the screen at once.
  void ShowProgressText(const QString& text);
  void PaintProgressText(const QRegion& region);
  // Chooses whether the paint fills Label2's background, as its palette allows.
  void FillProgressBackgroundInPaint();

  QLabel* Label3;  // the cancel request, hidden
  QLabel* Label2;  // the progress text
  std::string progress_text_;  // the latest progress text, so that the same text is not handled again
  // A screen shows one picture a frame: a change within a frame of the last
  // drawing waits, and only the latest text is drawn when the frame is over.
  bool progress_pending_ = false;
  std::chrono::steady_clock::time_point last_drawn_;
  QTimer* frame_timer_;
  // Label2's text laid out on one line from the label's top-left corner, as
  // the label draws it, its glyph runs and their glyphs; none for a text
  // drawn otherwise.
  std::unique_ptr<QTextLayout> progress_layout_;
  QList<QGlyphRun> progress_runs_;
  std::vector<PlacedGlyph> progress_glyphs_;  // of the runs, in their order
  std::chrono::steady_clock::time_point last_pump_;  // of the window system's events
  int reports_until_clock_ = 0;  // before the next look at the clock
};

}  // namespace sorvelin::windows
