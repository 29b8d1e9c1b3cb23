// The conversion engine's one state record and the three interfaces through
// which a run meets the outside world. Nothing here depends on a window toolkit.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings.h"

namespace sorvelin {

// Page text is held as the code page 932 bytes themselves, never through
// Unicode: a double-byte character is its lead and trail byte. "<", ">",
// "&", CR and LF are never the trail byte of a character, so the engine
// finds them with plain byte searches; lengths and positions that the run
// can show count characters, through the helpers of codepage.h.
using CodeText = std::string;

// Engine integers hold signed 16-bit values: a value outside this range is
// an overflow error of the run, never a wrap-around. They are stored in 32
// bits so that a sum is checked before it is cut.
using EngineInt = std::int32_t;
constexpr int kEngineIntMin = -32768;
constexpr int kEngineIntMax = 32767;

// A rule holds this many dashes, and wrapping cuts lines to this many
// characters, so that a wrapped page is as wide as its rules.
constexpr int kLineWidth = 45;

constexpr int kLineSlots = 2001;  // the source slots and output lines are 0 to 2000
constexpr int kGridColumns = 26;  // TableGrid columns 0 to 25
constexpr int kGridRows = 51;     // TableGrid rows 0 to 50

// Error numbers a run can fail with. Only DeviceUnavailable gets a message of
// its own; the others share the general failure message.
enum ErrorNumber : int {
  kOverflow = 6,
  kOutOfMemory = 7,  // also the text of a run passing its bound
  kSubscriptOutOfRange = 9,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// Thrown by any stage; trapped once, in RunConversion.
struct RunError {
  int number;
};

// Thrown by ReadToken when the user asked to cancel.
struct RunCancelled {};

// The source slots: the page's kept bytes in one buffer, every slot a range
// of it. Slots lie one after the other in index order, so a chunk that
// absorbs the chunks after it only grows its range. Every access is checked
// against the bounds of the table.
class SourceTable {
 public:
  SourceTable();
  std::string_view operator[](int index) const {
    const Range& range = At(index);
    return std::string_view(bytes_).substr(range.start, range.size);
  }
  // Where slot `index` starts in Bytes() and how long it is.
  std::size_t Start(int index) const { return At(index).start; }
  std::size_t Size(int index) const { return At(index).size; }
  // Makes slot `index` reach to the end of slot `last`, which follows it.
  void ExtendTo(int index, int last);
  // Sets one slot's text, the others keeping theirs; for building a table
  // slot by slot, as the tests do.
  void Set(int index, std::string_view text);
  // Takes the page's kept bytes and where each slot ends in them, in slot
  // order; slots after the last end given are empty.
  void Assign(std::string bytes, const std::vector<std::size_t>& ends);
  const std::string& Bytes() const { return bytes_; }
  void Clear();

 private:
  struct Range {
    std::size_t start = 0;
    std::size_t size = 0;
  };
  const Range& At(int index) const {
    if (index < 0 || index >= kLineSlots) throw RunError{kSubscriptOutOfRange};
    return static_cast<std::size_t>(index) < assigned_ ? (*ranges_)[static_cast<std::size_t>(index)] : end_;
  }
  std::string bytes_;
  // The ranges of the first assigned_ slots; every later slot is the empty
  // range end_ at the end of the bytes, so a small page sets few ranges.
  std::unique_ptr<std::array<Range, kLineSlots>> ranges_;
  std::size_t assigned_ = 0;
  Range end_;
};

// Bytes that grow at their end, as the output lines do. Most appends are of
// a few bytes, so one that fits the room left is copied in place, without
// the calls of std::string::append. The room past the bytes is part of the
// string, so the finished text is handed on without a copy.
class GrowingBytes {
 public:
  GrowingBytes() = default;
  GrowingBytes(const GrowingBytes&) = default;
  GrowingBytes& operator=(const GrowingBytes&) = default;
  // What is moved from is left empty: its size must never pass its string's.
  GrowingBytes(GrowingBytes&& other) noexcept { *this = std::move(other); }
  GrowingBytes& operator=(GrowingBytes&& other) noexcept {
    if (this != &other) {
      room_ = std::move(other.room_);
      size_ = other.size_;
      other.room_.clear();
      other.size_ = 0;
    }
    return *this;
  }
  std::size_t Size() const { return size_; }
  char* Data() { return room_.data(); }
  const char* Data() const { return room_.data(); }
  std::string_view View() const { return std::string_view(room_.data(), size_); }
  void Append(std::string_view text) {
    if (text.size() <= room_.size() - size_) [[likely]] {
      CopyShort(room_.data() + size_, text.data(), text.size());
      size_ += text.size();
    } else {
      Grow(text);
    }
  }
  void AppendFill(std::size_t count, char byte);
  // Keeps the first `size` bytes; never more than there are.
  void Truncate(std::size_t size) { size_ = std::min(size, size_); }
  // Any other change, made on a string of exactly the bytes.
  template <typename Change>
  void Edit(Change change) {
    room_.resize(size_);
    change(room_);
    size_ = room_.size();
  }
  void Reserve(std::size_t bytes) { room_.reserve(bytes); }
  // The bytes as a string; leaves this empty.
  std::string Take();
  void Clear();

 private:
  // Copies with a few moves of overlapping words: an append's text is
  // mostly shorter than a call to memcpy.
  static void CopyShort(char* to, const char* from, std::size_t count) {
    if (count > 32) {
      std::memcpy(to, from, count);
    } else if (count >= 16) {
      CopyEnds<16>(to, from, count);
    } else if (count >= 8) {
      CopyEnds<8>(to, from, count);
    } else if (count >= 4) {
      CopyEnds<4>(to, from, count);
    } else if (count > 0) {
      to[0] = from[0];
      to[count / 2] = from[count / 2];
      to[count - 1] = from[count - 1];
    }
  }
  // The first and the last `kWord` bytes of `count`, which lies in kWord to 2 kWord.
  template <std::size_t kWord>
  static void CopyEnds(char* to, const char* from, std::size_t count) {
    std::array<char, kWord> head;
    std::array<char, kWord> tail;
    std::memcpy(head.data(), from, kWord);
    std::memcpy(tail.data(), from + count - kWord, kWord);
    std::memcpy(to, head.data(), kWord);
    std::memcpy(to + count - kWord, tail.data(), kWord);
  }
  // Makes room for `count` more bytes.
  void MakeRoom(std::size_t count);
  void Grow(std::string_view text);
  std::string room_;  // the bytes, then the room, which holds zeros or stale bytes
  std::size_t size_ = 0;
};

// The output lines in one buffer, each line but the last followed by CR LF
// as the output file holds them. Lines are opened in order: asking for a
// line past the last one opens the empty lines up to it, and a line past
// 2000 is an error of the run, so lines only counted past stay empty. Only
// the last line grows while a page is converted.
class OutputText {
 public:
  OutputText();
  // Line `index` without its CR LF; opens it when it comes after the last.
  std::string_view Line(int index);
  void Append(int index, std::string_view text) {
    if (index == LastOpened()) {
      bytes_.Append(text);  // the common case: the last line grows
    } else {
      AppendToEarlierOrLater(index, text);
    }
  }
  void AppendRepeated(int index, std::size_t count, std::string_view piece);
  void Assign(int index, std::string_view text);
  // Opens the lines up to `index`; checked like every access.
  void Open(int index);
  int LastOpened() const { return static_cast<int>(starts_.size()) - 1; }
  void Reserve(std::size_t bytes) { bytes_.Reserve(bytes); }
  void Clear();
  // For the passes that rewrite every line at once.
  GrowingBytes& Bytes() { return bytes_; }
  const GrowingBytes& Bytes() const { return bytes_; }
  std::vector<std::size_t>& Starts() { return starts_; }

 private:
  void AppendToEarlierOrLater(int index, std::string_view text);
  // Replaces line `index` from byte `from` of it on by `text`.
  void Replace(int index, std::size_t from, std::string_view text);
  GrowingBytes bytes_;
  std::vector<std::size_t> starts_;  // where each opened line starts in bytes_
};

// The cells of a table, indexed (column, row): 26 columns by 51 rows. Every
// access outside them is an error of the run.
class CellGrid {
 public:
  CellGrid();
  CodeText& At(int column, int row);
  // Empties every cell.
  void Clear();

 private:
  std::vector<CodeText> cells_;  // column by column
  // Every cell asked for since the grid was cleared lies in the first
  // touched_columns_ columns and touched_rows_ rows: a page's tables are
  // small, and only those cells are cleared.
  int touched_columns_ = 0;
  int touched_rows_ = 0;
};

enum TokenKind : int { KindNone = 0, KindText = 1, KindTag = 2, KindEnd = -1 };

enum TagClass : int {
  TagOther = 0,
  TagBreak = 1,
  TagTitle = 2,
  TagTitleEnd = 3,
  TagHead = 4,
  TagHeadEnd = 5,
  TagRule = 6,
  TagUnorderedList = 7,
  TagUnorderedListEnd = 8,
  TagOrderedList = 9,
  TagOrderedListEnd = 10,
  TagListItem = 11,
  TagComment = 12,
  TagTable = 13,
  TagTableEnd = 14,
  TagCaption = 15,
  TagCaptionEnd = 16,
  TagRow = 17,
  TagDataCell = 18,
  TagHeaderCell = 19,
  TagRowEnd = 20,
  TagDataCellEnd = 21,
  TagHeaderCellEnd = 22,
  TagDocumentEnd = 23,
};

struct Token {
  TokenKind Kind = KindNone;
  // A text token's characters, a view of the source slots; empty for a tag.
  std::string_view TokenText;
  // A tag's characters between "<" and ">" as the page holds them, a view of
  // the source slots; empty for text. The end of the input keeps the last one.
  std::string_view TagBytes;
  // The tag as the blocks read it, trimmed and upper-cased; empty until
  // CurrentTagText or ClassifyTag builds it, since nothing reads most tags of
  // a page past their class.
  CodeText TagText;
};

// The two settings fixed when a run starts; the other three are asked from
// RunInputs at the moment they are used.
struct ConversionOptions {
  CodeText BreakCode;  // CR when BreaksBox is ticked, else empty
  CodeText RuleChar;   // the full-width dash when RulesBox is ticked, else empty
  // The most characters the output lines may hold together.
  std::size_t MaxOutputCharacters = kDefaultMaxOutputCharacters;
};

// The one record of all run state. It outlives a run: a run resets only the
// fields that its stages set, everything else keeps the previous run's value.
struct ConversionState {
  SourceTable SourceLines;
  OutputText OutputLines;
  OutputText WorkLines;

  // Reading cursors.
  EngineInt LineIndex = 0;
  EngineInt LastLine = 0;
  EngineInt AbsorbedCount = 0;
  // Offset of the first unread byte of SourceLines[LineIndex]: the reader
  // keeps a position instead of storing the unread rest back into the slot,
  // so that a read costs the length of its token, not of its chunk.
  std::size_t ChunkPosition = 0;
  // The first ">" of the unread chunk (an offset in the slot) when the last
  // read ended a text right before a tag and had already found it, so the
  // tag's read starts there; npos when unknown.
  std::size_t KnownClose = std::string::npos;

  EngineInt OutLine = 0;
  Token Current;
  TagClass Class = TagOther;
  ConversionOptions Options;

  // Lists.
  EngineInt ItemNumber = 0;

  // Tables.
  CellGrid TableGrid;
  EngineInt CellColumn = 0;
  EngineInt CellRow = 0;
  EngineInt MaxColumn = 0;
  EngineInt LastRow = 0;
  EngineInt ColSpan = 1;
  EngineInt RowSpan = 0;
  CodeText Caption;
  EngineInt CellWidth = 0;

  // The last progress text handed out and the OutLine it was built for, so
  // that a read does not rebuild the same text.
  EngineInt ProgressLine = -1;
  std::string ProgressText;
};

// The five settings of a run, one per check box of the main window; the form
// names those boxes Check1 to Check5 in this order.
enum CheckBox : int {
  BreaksBox = 1,           // Check1: <BR> and <P> start new lines
  RulesBox = 2,            // Check2: <HR> becomes a rule of dashes
  CommentDeletionBox = 3,  // Check3: comments are dropped
  EntitiesBox = 4,         // Check4: the seven character entities are decoded
  WrappingBox = 5,         // Check5: long lines are wrapped
};

// Answered by the main window from its controls at the moment of each question.
// Texts are UTF-8.
class RunInputs {
 public:
  virtual ~RunInputs() = default;
  virtual std::string SelectedFileName() const = 0;  // empty: nothing selected
  virtual std::string FileListDirectory() const = 0;
  virtual std::string OutputName() const = 0;
  virtual bool IsChecked(CheckBox box) const = 0;
  // The bound on the characters of the text a run builds, taken when it starts.
  virtual std::size_t MaxOutputCharacters() const { return kDefaultMaxOutputCharacters; }
};

// Implemented by the progress window.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void ShowProgress() = 0;
  virtual void ReportProgress(const std::string& text) = 0;  // UTF-8
  virtual bool IsCancelRequested() = 0;
  virtual void HideProgress() = 0;
  // Asked once per block by the stages that read no tokens (loading,
  // writing) and show no progress text. A window lets its pending events run
  // here first, so that its Cancel button works in those stages too.
  virtual bool PollCancel() { return IsCancelRequested(); }
};

enum class MessageIcon { None, Exclamation };

// A modal message box with an OK button only; returns once it is closed.
class MessageService {
 public:
  virtual ~MessageService() = default;
  virtual void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) = 0;
};

enum class RunOutcome { Rejected, Cancelled, Failed, Completed };

// One whole conversion, from the Run button to its one closing message.
RunOutcome RunConversion(ConversionState& state, RunInputs& inputs, ProgressSink& progress,
                         MessageService& messages);

}  // namespace sorvelin
