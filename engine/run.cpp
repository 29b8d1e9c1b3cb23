// The run: its input checks, its main loop over the tokens, the title and
// comment blocks, the one failure trap and every message a run can show.
#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "archive_text.h"
#include "files.h"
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

// Thrown when the output name, changed during the run, names the page itself.
struct OutputIsInput {};

struct RunMessage {
  const char* text;
  const char* title;
  MessageIcon icon;
};

// Every error shares one title; only the cancel and the completion have their own.
constexpr const char* kErrorTitle = "エラーメッセージ";
constexpr auto kWarning = MessageIcon::Exclamation;

constexpr RunMessage kNoFileSelectedMessage{"htm/htmlファイルが選択されていません。", kErrorTitle, kWarning};
constexpr RunMessage kNoOutputNameMessage{"作成するファイル名が入力されていません。", kErrorTitle, kWarning};
constexpr RunMessage kBadOutputNameMessage{"作成するファイル名が誤っています。", kErrorTitle, kWarning};
constexpr RunMessage kCancelledMessage{"テキストファイルの作成が中止されました。", "中止", kWarning};
constexpr RunMessage kDeviceUnavailableMessage{"デバイスが用意されていません。", kErrorTitle, kWarning};
constexpr RunMessage kFailedMessage{
    "テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。", kErrorTitle,
    kWarning};
constexpr RunMessage kCompletedMessage{"テキストファイルの作成が完了しました。", "作業完了",
                                       MessageIcon::None};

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
  state.PendingSpace = false;
  SetLine(state, ShownText(state, {}, state.Current.TokenText));
  StartNewLine(state);
  ReadToken(state, progress);
}

void ConvertComment(ConversionState& state) {
  const CodeText& tag = CurrentTagText(state);
  if (tag.size() > kCommentPrefixLength) {
    const std::string_view text = std::string_view(tag).substr(kCommentPrefixLength);
    if (state.Options.Archive.keep_spaces) {
      bool pending = false;
      AppendToLine(state, SpacedText(CurrentLine(state), text, pending));
    } else {
      AppendToLine(state, text);
    }
  }
  StartNewLine(state);
}

// Text inside <PRE>: its line ends start lines, its spaces stay; a line end
// right after the start tag is not part of the text, as in HTML.
void AppendPreformatted(ConversionState& state, std::string_view text) {
  if (state.PreformattedStart) {
    state.PreformattedStart = false;
    if (text.substr(0, 2) == "\r\n") {
      text.remove_prefix(2);
    } else if (!text.empty() && (text[0] == '\n' || text[0] == '\r')) {
      text.remove_prefix(1);
    }
  }
  const std::vector<std::string> lines = PreformattedLines(text, DisplayColumns(CurrentLine(state), nullptr));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) StartNewLine(state);
    if (state.Options.Archive.all_entities && lines[i].find('&') != std::string::npos) {
      AppendToLine(state, DecodeReferences(lines[i], state.Options.Carrier));
    } else {
      AppendToLine(state, lines[i]);
    }
  }
}

// The tags the archive settings look at that the classic classes do not
// tell: <PRE> and </PRE> for the spaces, </P> for the implied ends.
void NoteArchiveTag(ConversionState& state) {
  const ArchiveSettings& archive = state.Options.Archive;
  const std::string_view tag = CurrentTagText(state);
  if (archive.keep_spaces) {
    if (TagNames(tag, "PRE")) {
      state.Preformatted = true;
      state.PreformattedStart = true;
    } else if (TagNames(tag, "/PRE")) {
      state.Preformatted = false;
    }
  }
  // The end of a paragraph ends its line.
  if (archive.implied_ends && (tag == "/P" || TagNames(tag, "/P ")) && !CurrentLine(state).empty()) {
    StartNewLine(state);
  }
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
  // The settings stay as they are for the whole run.
  const bool archive = state.Options.Archive.Any();
  for (;;) {
    ReadClassifiedToken(state, progress);
    if (state.Current.Kind == KindEnd) return;
    if (state.Class == TagOther) {
      // Text, or a tag that no block below takes: most tokens of a page.
      if (state.Current.Kind == KindText) {
        if (state.Preformatted) {
          AppendPreformatted(state, state.Current.TokenText);
        } else {
          AppendTextToLine(state, state.Current.TokenText);
        }
      } else if (archive) {
        NoteArchiveTag(state);
      }
      continue;
    }
    if (state.Current.Kind == KindTag && archive) NoteArchiveTag(state);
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

class FileEnds : public PageEnds {
 public:
  bool OutputIsSource(const std::string& source, const std::string& output) override {
    return IsSameFile(source, output);
  }
  void Load(ConversionState& state, const std::string& source, ProgressSink& progress) override {
    LoadSourceFile(state, source, progress);
  }
  void Write(const std::string& output, const std::string& source, std::string text,
             ProgressSink& progress) override {
    const int result = WriteOutputFile(output, text, progress, source);
    if (result == kFileIsInput) throw OutputIsInput{};
    if (result == kFileCancelled) throw RunCancelled{};
    if (result != kFileDone) throw RunError{result};
  }
};

RunOutcome Reject(ProgressSink& progress, MessageService& messages, const RunMessage& message) {
  Show(messages, message);
  progress.HideProgress();
  return RunOutcome::Rejected;
}

}  // namespace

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
    state.Options.Archive = inputs.Archive();
    state.Options.Carrier = nullptr;
    {
      // Without the fixed limits the run's bound is the only one: a line
      // costs its CR LF and its place among the lines, as much memory as
      // about four characters of the text.
      const bool unlimited = state.Options.Archive.no_limits;
      const std::size_t lines =
          unlimited ? std::max<std::size_t>(kLineSlots, state.Options.MaxOutputCharacters / 4) : kLineSlots;
      state.OutputLines.SetLineLimit(lines);
      state.WorkLines.SetLineLimit(lines);
      // The bound in bytes bounds a grid's cells too, each a string.
      state.TableGrid.SetMostCells(
          unlimited ? std::max<std::size_t>(kGridColumns * kGridRows,
                                            state.Options.MaxOutputCharacters / sizeof(CodeText))
                    : 0);
    }
    state.PendingSpace = false;
    state.Preformatted = false;
    state.PreformattedStart = false;

    ends.Load(state, source, progress);
    state.Options.Carrier = ends.Carrier();
    // The text of a page is about as long as the page: one reservation
    // spares the output the copies of growing.
    state.OutputLines.Reserve(state.SourceLines.Bytes().size() + kOutputSlack);
    RunMainLoop(state, inputs, progress);
    // With every entity decoded as the text was read, a second pass would
    // decode "&amp;lt;" twice.
    if (inputs.IsChecked(EntitiesBox) && !state.Options.Archive.all_entities) DecodeEntities(state);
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
