// The stages of a run and the small helpers they share. Each stage lives in
// the file named after it: run, loading, reading, lists, tables, finishing,
// writing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"

namespace sorvelin {

// Helpers (state.cpp) -------------------------------------------------------

// The value as an engine integer, or an overflow error of the run.
EngineInt CheckedInt(long long value);
// Adds 1, or fails the run with an overflow error.
void CheckedIncrement(EngineInt& value);

// A space (or "-" for a negative value) followed by the decimal digits.
std::string NumberText(int value);

// ASCII text as character codes.
CodeText AsciiCodes(std::string_view ascii);

// The closing message a run shows when it ends so; a rejection shows the
// general failure, since only the run's checks know which rejection.
void ShowClosingMessage(MessageService& messages, RunOutcome outcome);

// Loading (loading.cpp) -----------------------------------------------------

// Takes a page block by block, in any block sizes, into the source slots;
// Finish then filters, compacts and chunks them for the reader.
class SourceLoader {
 public:
  // `expected`: the page's size when known, so its bytes are kept in one
  // buffer reserved once.
  explicit SourceLoader(ConversionState& state, std::size_t expected = 0);
  ~SourceLoader();
  SourceLoader(const SourceLoader&) = delete;
  SourceLoader& operator=(const SourceLoader&) = delete;
  void Feed(std::string_view block);
  void Finish();

 private:
  // The page's kept bytes and chunks to the state, the reader at its start.
  void HandToReader(std::string kept, const std::vector<std::size_t>& chunk_ends, int lines);
  class SlotReader;
  ConversionState& state_;
  std::unique_ptr<SlotReader> reader_;
};

// A page held in memory, fed in read blocks with a cancel check before each.
void LoadSource(ConversionState& state, std::string_view page, ProgressSink& progress);
// The page file at `path`, read block by block with a cancel check before each.
void LoadSourceFile(ConversionState& state, const std::string& path, ProgressSink& progress);

// Reading (reading.cpp) -----------------------------------------------------
void ReadToken(ConversionState& state, ProgressSink& progress);
// The class of a tag from its bytes between "<" and ">", as it stands once
// trimmed and upper-cased.
TagClass ClassOfTag(std::string_view tag);
// Classifies the current tag and builds its TagText.
void ClassifyTag(ConversionState& state);
// The current tag's TagText, built first if nothing has built it yet.
const CodeText& CurrentTagText(ConversionState& state);
// ReadToken then ClassifyTag, the pair every block reads with.
void ReadClassifiedToken(ConversionState& state, ProgressSink& progress);

// Lists (lists.cpp) ---------------------------------------------------------
void ConvertList(ConversionState& state, ProgressSink& progress, bool ordered);

// Tables (tables.cpp) -------------------------------------------------------
void ConvertTable(ConversionState& state, ProgressSink& progress);

// Finishing (finishing.cpp) -------------------------------------------------
void DecodeEntities(ConversionState& state);
void WrapLines(ConversionState& state);

// Writing (writing.cpp) -----------------------------------------------------

// The output lines 0 to OutLine in code page 932, each followed by CR LF,
// taken out of the state. Fails before taking anything when they hold more
// characters than the bound.
std::string EncodeOutput(ConversionState& state);

// Fails the run, as running out of memory, when the output lines would hold
// more than the run's bound once `added` more characters are built.
void CheckOutputBound(ConversionState& state, std::size_t added);

// Output lines (state.cpp): the current line, appending to it, replacing it,
// and starting a new one. Only raising OutLine starts a line; the bounds
// check comes with the next access.
std::string_view CurrentLine(ConversionState& state);
void AppendToLine(ConversionState& state, std::string_view text);
void SetLine(ConversionState& state, std::string_view text);
void StartNewLine(ConversionState& state);

}  // namespace sorvelin
