// A conversion of a page held in memory: code page 932 bytes and settings
// in, the outcome, its message and the text's bytes out. No windows and no
// files; the one-page converter, the batch and the Python module use it.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "engine.h"
#include "settings.h"

namespace sorvelin {

struct EngineResult {
  RunOutcome outcome = RunOutcome::Failed;
  std::string title;    // the message's title, UTF-8 ("作業完了", "エラーメッセージ", "中止")
  std::string message;  // the message's text, UTF-8, exactly as the window shows it
  MessageIcon icon = MessageIcon::None;
  // Code page 932 bytes, each output line followed by CR LF, exactly what the
  // file-based run writes; empty unless the outcome is Completed.
  std::string text;
};

// A message a run closes with, UTF-8, as its message box shows it.
struct RunMessage {
  const char* text;
  const char* title;
  MessageIcon icon;
};

// Every error shares one title; only the cancel and the completion have their own.
inline constexpr const char* kErrorTitle = "エラーメッセージ";

// The closing messages that a page's conversion may end with; the batch
// reports its pages with the same words.
inline constexpr RunMessage kCancelledMessage{"テキストファイルの作成が中止されました。", "中止",
                                              MessageIcon::Exclamation};
inline constexpr RunMessage kDeviceUnavailableMessage{"デバイスが用意されていません。", kErrorTitle,
                                                      MessageIcon::Exclamation};
inline constexpr RunMessage kFailedMessage{
    "テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。", kErrorTitle,
    MessageIcon::Exclamation};
inline constexpr RunMessage kCompletedMessage{"テキストファイルの作成が完了しました。", "作業完了",
                                              MessageIcon::None};

// "completed", "failed", "rejected", "cancelled": the word reports use.
std::string_view OutcomeName(RunOutcome outcome);

// The setting that a check box of the window stands for.
bool IsTicked(const Settings& settings, CheckBox box);

// Converts the page with the run's stages: the same loading, main loop,
// finishing and output encoding as RunConversion, in a state record of its
// own, so that any number of threads may convert at once. The progress sink
// is shown, reported to, asked for cancel and hidden exactly as in a
// file-based run, and asked once per read block while loading (PollCancel).
// The settings are fixed for the whole run.
// Each thread keeps one state record for all its conversions.
EngineResult ConvertBytes(std::string_view page, const Settings& settings, ProgressSink& progress);

// Converts in `state`, a record the caller keeps from one conversion to the
// next. It is given the values of a new record first (ResetState), so the
// result is exactly that of a conversion in a new one.
EngineResult ConvertBytes(std::string_view page, const Settings& settings, ProgressSink& progress,
                          ConversionState& state);

// Gives every field of the record a new record's value; the buffers of its
// fixed tables are kept, so that a record used again costs no allocation.
// A field added to ConversionState is set here too.
void ResetState(ConversionState& state);

// Converts without progress and without cancel.
EngineResult ConvertBytes(std::string_view page, const Settings& settings);

// The modern form of a UTF-8 page: its tree built and laid out at the
// settings' width. The text is UTF-8 with LF line ends; a text past
// max_output_characters fails the run, before its memory is spent. The page
// is given back once its tree is built. Progress is shown, asked for cancel
// and hidden as in the classic run.
EngineResult ConvertModernBytes(std::string utf8_page, const Settings& settings, ProgressSink& progress);

// A progress sink that shows nothing and is never asked to cancel.
class NullProgress : public ProgressSink {
 public:
  void ShowProgress() override {}
  void ReportProgress(const std::string&) override {}
  bool IsCancelRequested() override { return false; }
  void HideProgress() override {}
};

// A progress sink that shows nothing and answers the cancel request from a
// flag that another thread (or a signal handler's watcher) may set.
class CancelFlagProgress : public ProgressSink {
 public:
  explicit CancelFlagProgress(const std::atomic<bool>& cancel) : cancel_(cancel) {}
  void ShowProgress() override {}
  void ReportProgress(const std::string&) override {}
  bool IsCancelRequested() override { return cancel_.load(std::memory_order_relaxed); }
  void HideProgress() override {}

 private:
  const std::atomic<bool>& cancel_;
};

}  // namespace sorvelin
