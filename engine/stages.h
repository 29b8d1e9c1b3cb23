// The stages of a run and the small helpers they share. Each stage lives in
// the file named after it: run, loading, reading, lists, tables, finishing,
// writing.
#pragma once

#include <string>
#include <string_view>

#include "engine.h"

namespace sorvelin {

// Helpers (run.cpp) ---------------------------------------------------------

// The value as an engine integer, or an overflow error of the run.
EngineInt CheckedInt(long long value);

// A space (or "-" for a negative value) followed by the decimal digits.
std::string NumberText(int value);

// ASCII text as character codes.
CodeText AsciiCodes(std::string_view ascii);

// Loading (loading.cpp) -----------------------------------------------------
void LoadSource(ConversionState& state, const std::string& path);

// Reading (reading.cpp) -----------------------------------------------------
void ReadToken(ConversionState& state, ProgressSink& progress);
void ClassifyTag(ConversionState& state);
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
void WriteOutput(ConversionState& state, const RunInputs& inputs);

// Output lines (run.cpp): the current line, and starting a new one. Only
// raising OutLine starts a line; the bounds check comes with the next access.
CodeText& CurrentLine(ConversionState& state);
void StartNewLine(ConversionState& state);

}  // namespace sorvelin

namespace sorvelin {
// The run's error number for an operating system error (errno value).
int ErrorNumberFromSystem(int error);
}  // namespace sorvelin
