// The in-memory conversion: the run of the window and the converter with a
// page in memory for its source and a string for its output file.
#include "convert.h"

#include <memory>

#include "stages.h"

namespace sorvelin {
namespace {

// A page and an output name that pass the run's checks; nothing reads them
// as names.
constexpr char kPageName[] = "page.htm";
constexpr char kTextName[] = "page.txt";

class SettingsInputs : public RunInputs {
 public:
  explicit SettingsInputs(const Settings& settings) : settings_(settings) {}
  std::string SelectedFileName() const override { return kPageName; }
  std::string FileListDirectory() const override { return {}; }
  std::string OutputName() const override { return kTextName; }
  bool IsChecked(CheckBox box) const override { return IsTicked(settings_, box); }
  std::size_t MaxOutputCharacters() const override { return settings_.max_output_characters; }

 private:
  const Settings& settings_;
};

class MemoryEnds : public PageEnds {
 public:
  MemoryEnds(std::string_view page, std::string& text) : page_(page), text_(text) {}
  bool OutputIsSource(const std::string&, const std::string&) override { return false; }
  void Load(ConversionState& state, const std::string&, ProgressSink& progress) override {
    LoadSource(state, page_, progress);
  }
  void Write(const std::string&, const std::string&, std::string text, ProgressSink&) override {
    text_ = std::move(text);
  }

 private:
  std::string_view page_;
  std::string& text_;
};

class KeptMessage : public MessageService {
 public:
  explicit KeptMessage(EngineResult& result) : result_(result) {}
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
    result_.message = text;
    result_.title = title;
    result_.icon = icon;
  }

 private:
  EngineResult& result_;
};

class NoProgress : public ProgressSink {
 public:
  void ShowProgress() override {}
  void ReportProgress(const std::string&) override {}
  bool IsCancelRequested() override { return false; }
  void HideProgress() override {}
};

}  // namespace

bool IsTicked(const Settings& settings, CheckBox box) {
  switch (box) {
    case BreaksBox: return settings.breaks;
    case RulesBox: return settings.rules;
    case CommentDeletionBox: return settings.delete_comments;
    case EntitiesBox: return settings.entities;
    case WrappingBox: return settings.wrap;
  }
  return false;
}

EngineResult ConvertBytes(std::string_view page, const Settings& settings, ProgressSink& progress) {
  EngineResult result;
  SettingsInputs inputs(settings);
  MemoryEnds ends(page, result.text);
  KeptMessage messages(result);
  // The state record is large; it lives on the heap, one per conversion.
  auto state = std::make_unique<ConversionState>();
  result.outcome = RunConversion(*state, inputs, progress, messages, ends);
  if (result.outcome != RunOutcome::Completed) result.text.clear();
  return result;
}

EngineResult ConvertBytes(std::string_view page, const Settings& settings) {
  NoProgress progress;
  return ConvertBytes(page, settings, progress);
}

}  // namespace sorvelin
