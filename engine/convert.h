// A conversion of a page held in memory: code page 932 bytes and settings
// in, the outcome, its message and the text's bytes out. No windows and no
// files; the one-page converter, the batch and the Python module use it.
#pragma once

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

// Converts the page with the run's stages. The progress sink is shown the
// progress text and asked for cancel exactly as in a file-based run.
EngineResult ConvertBytes(std::string_view page, const Settings& settings, ProgressSink& progress);

// Converts without progress and without cancel.
EngineResult ConvertBytes(std::string_view page, const Settings& settings);

}  // namespace sorvelin
