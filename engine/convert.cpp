// The in-memory conversion: the run of the window and the converter with a
// page in memory for its source and a string for its output file.
#include "convert.h"

#include <memory>

#include "modern/layout.h"
#include "modern/tokens.h"
#include "modern/tree.h"
#include "page_ends.h"
#include "stages.h"

namespace sorvelin {
namespace {

// A page and an output name that pass the run's checks; nothing reads them
// as names.
constexpr char kPageName[] = "page.htm";
constexpr char kTextName[] = "page.txt";

// Holds the settings by reference, so they must outlive it; in ConvertBytes both last until the
// run returns.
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

// Holds a view of the page and a reference to the result's text, so neither may move or end while
// a run uses it.
class MemoryEnds : public PageEnds {
 public:
  MemoryEnds(std::string_view page, std::string& text) : page_(page), text_(text) {}
  // The source is memory and the output a string, so the run can never write over its own page.
  bool OutputIsSource(const std::string&, const std::string&) override { return false; }
  void Load(PageLoader& loader, const std::string&, ProgressSink&) override { loader.LoadBytes(page_); }
  // Takes over the finished text by moving it; whatever the string held before is replaced, not
  // appended to.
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
  // Each message overwrites the one before it, so the result carries the last one shown.
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
    result_.message = text;
    result_.title = title;
    result_.icon = icon;
  }

 private:
  EngineResult& result_;
};

}  // namespace

std::string_view OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return "completed";
    case RunOutcome::Failed: return "failed";
    case RunOutcome::Rejected: return "rejected";
    case RunOutcome::Cancelled: return "cancelled";
  }
  // Reached only by a value outside the four enumerators; with no default case above, a compiler
  // can warn when a new outcome has no word.
  return "failed";
}

bool IsTicked(const Settings& settings, CheckBox box) {
  switch (box) {
    case BreaksBox: return settings.breaks;
    case RulesBox: return settings.rules;
    case CommentDeletionBox: return settings.delete_comments;
    case EntitiesBox: return settings.entities;
    case WrappingBox: return settings.wrap;
  }
  // A box without a case above counts as not ticked.
  return false;
}

// The starting values are not all zero or empty: KnownClose begins at npos, ColSpan at 1 and
// ProgressLine at -1, so filling the record with zeros would not do.
void ResetState(ConversionState& state) {
  state.SourceLines.Clear();
  state.OutputLines.Clear();
  state.WorkLines.Clear();
  state.LineIndex = 0;
  state.LastLine = 0;
  state.AbsorbedCount = 0;
  state.ChunkPosition = 0;
  state.KnownClose = std::string::npos;
  state.OutLine = 0;
  state.Current = Token{};
  state.Class = TagOther;
  state.Options = ConversionOptions{};
  state.ItemNumber = 0;
  state.TableGrid.Clear();
  state.CellColumn = 0;
  state.CellRow = 0;
  state.MaxColumn = 0;
  state.LastRow = 0;
  state.ColSpan = 1;
  state.RowSpan = 0;
  state.Caption.clear();
  state.CellWidth = 0;
  state.ProgressLine = -1;
  state.ProgressText.clear();
}

EngineResult ConvertBytes(std::string_view page, const Settings& settings, ProgressSink& progress,
                          ConversionState& state) {
  EngineResult result;
  SettingsInputs inputs(settings);
  // The ends and the message service both write into `result` during the run, so it is declared
  // before them and outlives them.
  MemoryEnds ends(page, result.text);
  KeptMessage messages(result);
  // Must come before the run: a kept record still holds the lines, table cells and counters of its
  // last page.
  ResetState(state);
  result.outcome = RunConversion(state, inputs, progress, messages, ends);
  // Drops text that was already written when the run ends otherwise; the message and its title
  // stay.
  if (result.outcome != RunOutcome::Completed) result.text.clear();
  return result;
}

EngineResult ConvertBytes(std::string_view page, const Settings& settings, ProgressSink& progress) {
  // The record is large (its fixed tables, about 75 KB); each thread keeps
  // one for all its conversions rather than making and freeing it per page.
  // A conversion started from within one (a progress sink's) gets its own.
  thread_local auto kept = std::make_unique<ConversionState>();
  // Set while this thread's kept record is in use; a nested call that took the same record would
  // reset it under the outer conversion.
  thread_local bool in_use = false;
  if (in_use) {
    auto own = std::make_unique<ConversionState>();
    return ConvertBytes(page, settings, progress, *own);
  }
  in_use = true;
  // Clears the flag when the scope is left, by an exception too; otherwise one failed run would
  // make the thread allocate a new record for each later page.
  struct Release {
    ~Release() { in_use = false; }
  } release;
  return ConvertBytes(page, settings, progress, *kept);
}

EngineResult ConvertModernBytes(std::string utf8_page, const Settings& settings, ProgressSink& progress) {
  EngineResult result;
  KeptMessage messages(result);
  progress.ShowProgress();
  // The returns below all go through here, so the progress is hidden before the closing message is
  // set. It moves `result` out, since a captured object would otherwise be copied, and so may run
  // only once.
  auto end = [&](RunOutcome outcome) {
    progress.HideProgress();
    ShowClosingMessage(messages, outcome);
    result.outcome = outcome;
    if (outcome != RunOutcome::Completed) result.text.clear();
    return std::move(result);
  };
  const std::size_t bound = settings.max_output_characters;
  modern::TreeSettings tree_settings;
  tree_settings.keep_comments = !settings.delete_comments;
  tree_settings.breaks = settings.breaks;
  tree_settings.rules = settings.rules;
  tree_settings.entities = settings.entities;
  tree_settings.ruby = settings.ruby;
  tree_settings.links = settings.links;
  tree_settings.page_url = settings.page_url;
  tree_settings.max_text_characters = bound;
  tree_settings.cancelled = [&] { return progress.PollCancel(); };
  modern::Document tree;
  try {
    if (progress.PollCancel()) return end(RunOutcome::Cancelled);
    const bool built = modern::BuildTree(utf8_page, tree_settings, tree);
    // Swapping with an empty string gives the buffer back, where clear() could keep it. The tree
    // is still laid out after this, so it must not point into the page.
    std::string().swap(utf8_page);
    // BuildTree returns false for a cancel and for a failure alike; the sink tells which it was.
    if (!built) return end(progress.IsCancelRequested() ? RunOutcome::Cancelled : RunOutcome::Failed);
    if (progress.PollCancel()) return end(RunOutcome::Cancelled);
    modern::LayoutSettings layout;
    // A negative width becomes 0, the same value that is passed when wrapping is off.
    layout.width = settings.wrap ? std::max(0, settings.width) : 0;
    // A character is at most four bytes: past that many the text is past its bound.
    layout.max_output_bytes = bound > SIZE_MAX / 4 ? SIZE_MAX : bound * 4;
    result.text = modern::LayOut(tree, layout);
  } catch (const std::bad_alloc&) {
    return end(RunOutcome::Failed);
  }
  // UTF-8 never has fewer bytes than characters, so counting is needed only when the bytes exceed
  // the bound. With a bound of 10, ten kana take 30 bytes, are counted and pass; twelve ASCII
  // letters are within the 40-byte limit but fail here.
  if (result.text.size() > bound && modern::CountCharacters(result.text) > bound) return end(RunOutcome::Failed);
  return end(RunOutcome::Completed);
}

EngineResult ConvertBytes(std::string_view page, const Settings& settings) {
  NullProgress progress;
  return ConvertBytes(page, settings, progress);
}

}  // namespace sorvelin
