// The run: its input checks, its main loop over the tokens, the title and
// comment blocks, the one failure trap and every message a run can show.
#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "convert.h"
#include "files.h"
#include "page_ends.h"
#include "stages.h"

namespace sorvelin {
namespace {

constexpr std::string_view kCarriageReturn = "\r";
constexpr std::string_view kFullWidthDash = "\x81\x7C";  // "－"
// The comment block writes a comment's tag text from its 4th character,
// right after the "!--" that made it a comment.
constexpr size_t kCommentPrefixLength = 3;
// Room beyond the page's size for what the output adds: CR LF, rules, marks.
constexpr size_t kOutputSlack = 64 * 1024;

constexpr auto kWarning = MessageIcon::Exclamation;

constexpr RunMessage kNoFileSelectedMessage{"htm/htmlファイルが選択されていません。", kErrorTitle, kWarning};
constexpr RunMessage kNoOutputNameMessage{"作成するファイル名が入力されていません。", kErrorTitle, kWarning};
constexpr RunMessage kBadOutputNameMessage{"作成するファイル名が誤っています。", kErrorTitle, kWarning};

void Show(MessageService& messages, const RunMessage& message) {
  messages.ShowMessage(message.text, message.title, message.icon);
}

// The last four characters (not bytes) of a UTF-8 name, ASCII letters
// upper-cased: a name ending in a multi-byte character is still judged by
// its last four characters.
std::string LastFourCharactersUpper(const std::string& name) {
  size_t start = name.size();
  int characters = 0;
  while (start > 0 && characters < 4) {
    --start;
    if ((static_cast<unsigned char>(name[start]) & 0xC0) != 0x80) ++characters;
  }
  std::string tail = name.substr(start);
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

// The folder and the file name joined by exactly one separator; a folder
// ends in "/" only when it is the root.
std::string SourcePath(const std::string& directory, const std::string& file) {
  if (directory.empty()) return file;
  if (directory.back() == '/') return directory + file;
  return directory + "/" + file;
}

// A title's text gets a line of its own. Text already on the current line
// stays where it is, and the closing tag is read (and dropped) only after
// text, so an empty title swallows nothing that follows it.
void ConvertTitle(ConversionState& state, ProgressSink& progress) {
  ReadToken(state, progress);
  if (state.Current.Kind != KindText) return;
  if (!CurrentLine(state).empty()) StartNewLine(state);
  SetLine(state, state.Current.TokenText);
  StartNewLine(state);
  ReadToken(state, progress);
}

void ConvertComment(ConversionState& state) {
  const CodeText& tag = CurrentTagText(state);
  if (tag.size() > kCommentPrefixLength) {
    AppendToLine(state, std::string_view(tag).substr(kCommentPrefixLength));
  }
  StartNewLine(state);
}

void DrawRule(ConversionState& state) {
  StartNewLine(state);
  state.OutputLines.AppendRepeated(state.OutLine, kLineWidth, kFullWidthDash);
  StartNewLine(state);
}

// Reads and lays out tokens until the end of the input. The tests are made
// in this order, each on the class as it stands at that moment; the blocks
// return with classes that no later test names.
void RunMainLoop(ConversionState& state, RunInputs& inputs, ProgressSink& progress) {
  const bool breaks = state.Options.BreakCode == kCarriageReturn;
  const bool rules = state.Options.RuleChar == kFullWidthDash;
  for (;;) {
    ReadClassifiedToken(state, progress);
    if (state.Current.Kind == KindEnd) return;
    if (state.Class == TagOther) {
      // Text, or a tag that no block below takes: most tokens of a page.
      if (state.Current.Kind == KindText) AppendToLine(state, state.Current.TokenText);
      continue;
    }
    if (state.Class == TagBreak && breaks) StartNewLine(state);
    if (rules && state.Class == TagRule) DrawRule(state);
    if (state.Class == TagTitle) ConvertTitle(state, progress);
    if (state.Class == TagUnorderedList) ConvertList(state, progress, false);
    if (state.Class == TagOrderedList) {
      state.ItemNumber = 0;
      ConvertList(state, progress, true);
    }
    if (state.Class == TagComment && !inputs.IsChecked(CommentDeletionBox)) ConvertComment(state);
    if (state.Class == TagTable) ConvertTable(state, progress);
  }
}

RunOutcome Reject(ProgressSink& progress, MessageService& messages, const RunMessage& message) {
  Show(messages, message);
  progress.HideProgress();
  return RunOutcome::Rejected;
}

}  // namespace

void PageLoader::LoadFile(const std::string& path) { LoadSourceFile(state_, path, progress_); }

void PageLoader::LoadBytes(std::string_view page) { LoadSource(state_, page, progress_); }

bool FileEnds::OutputIsSource(const std::string& source, const std::string& output) {
  return IsSameFile(source, output);
}

void FileEnds::Load(PageLoader& loader, const std::string& source, ProgressSink&) { loader.LoadFile(source); }

void FileEnds::Write(const std::string& output, const std::string& source, std::string text,
                     ProgressSink& progress) {
  const int result = WriteOutputFile(output, text, progress, source);
  if (result == kFileIsInput) throw OutputIsInput{};
  if (result == kFileCancelled) throw RunCancelled{};
  if (result != kFileDone) throw RunError{result};
}

void ShowClosingMessage(MessageService& messages, RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return Show(messages, kCompletedMessage);
    case RunOutcome::Cancelled: return Show(messages, kCancelledMessage);
    case RunOutcome::Rejected:
    case RunOutcome::Failed: return Show(messages, kFailedMessage);
  }
}

RunOutcome RunConversion(ConversionState& state, RunInputs& inputs, ProgressSink& progress,
                         MessageService& messages, PageEnds& ends) {
  progress.ShowProgress();
  // The last token's texts are views of the page that is given back here.
  state.Current.TokenText = {};
  state.Current.TagBytes = {};
  state.SourceLines.Clear();
  state.OutputLines.Clear();
  state.WorkLines.Clear();
  try {
    const std::string file = inputs.SelectedFileName();
    if (file.empty()) return Reject(progress, messages, kNoFileSelectedMessage);
    state.Options.BreakCode = inputs.IsChecked(BreaksBox) ? CodeText(kCarriageReturn) : CodeText();
    state.Options.RuleChar = inputs.IsChecked(RulesBox) ? CodeText(kFullWidthDash) : CodeText();
    const std::string output = inputs.OutputName();
    if (output.empty()) return Reject(progress, messages, kNoOutputNameMessage);
    if (LastFourCharactersUpper(output) != ".TXT") return Reject(progress, messages, kBadOutputNameMessage);
    const std::string source = SourcePath(inputs.FileListDirectory(), file);
    // Converting a page over itself would destroy it.
    if (ends.OutputIsSource(source, output)) return Reject(progress, messages, kBadOutputNameMessage);
    state.Options.MaxOutputCharacters = inputs.MaxOutputCharacters();

    PageLoader loader(state, progress);
    ends.Load(loader, source, progress);
    // The text of a page is about as long as the page: one reservation
    // spares the output the copies of growing.
    state.OutputLines.Reserve(state.SourceLines.Bytes().size() + kOutputSlack);
    RunMainLoop(state, inputs, progress);
    if (inputs.IsChecked(EntitiesBox)) DecodeEntities(state);
    if (inputs.IsChecked(WrappingBox)) WrapLines(state);
    // Only the output lines are needed from here on; giving back the page,
    // and then the lines once they are in the text, keeps a run's peak at
    // the page and its output.
    state.Current.TokenText = {};
    state.Current.TagBytes = {};
    state.SourceLines.Clear();
    std::string text = EncodeOutput(state);
    // The output name is asked again now: the window may have changed it.
    ends.Write(inputs.OutputName(), source, std::move(text), progress);
  } catch (const OutputIsInput&) {
    return Reject(progress, messages, kBadOutputNameMessage);
  } catch (const RunCancelled&) {
    Show(messages, kCancelledMessage);
    progress.HideProgress();
    return RunOutcome::Cancelled;
  } catch (const RunError& error) {
    // Files close themselves as the error unwinds, before the message.
    Show(messages, error.number == kDeviceUnavailable ? kDeviceUnavailableMessage : kFailedMessage);
    progress.HideProgress();
    return RunOutcome::Failed;
  } catch (const std::exception&) {
    // Running out of memory on a huge page ends the run like any failure.
    Show(messages, kFailedMessage);
    progress.HideProgress();
    return RunOutcome::Failed;
  }
  progress.HideProgress();
  Show(messages, kCompletedMessage);
  return RunOutcome::Completed;
}

RunOutcome RunConversion(ConversionState& state, RunInputs& inputs, ProgressSink& progress,
                         MessageService& messages) {
  FileEnds files;
  return RunConversion(state, inputs, progress, messages, files);
}

}  // namespace sorvelin
