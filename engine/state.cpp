// The state record's checked parts: the line tables, the engine integers
// and the output lines, which every stage uses the same way.
#include <string>
#include <string_view>

#include "stages.h"

namespace sorvelin {

LineTable::LineTable() : slots_(std::make_unique<std::array<CodeText, kLineSlots>>()) {}

CodeText& LineTable::operator[](int index) {
  if (index < 0 || index >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  return (*slots_)[static_cast<size_t>(index)];
}

const CodeText& LineTable::operator[](int index) const {
  if (index < 0 || index >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  return (*slots_)[static_cast<size_t>(index)];
}

void LineTable::Clear() {
  // Assigning a fresh string gives the memory of a large page back.
  for (auto& slot : *slots_) CodeText().swap(slot);
}

EngineInt CheckedInt(long long value) {
  if (value < kEngineIntMin || value > kEngineIntMax) throw RunError{kOverflow};
  return static_cast<EngineInt>(value);
}

void CheckedIncrement(EngineInt& value) { value = CheckedInt(value + 1LL); }

std::string NumberText(int value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -static_cast<long long>(value) : value);
}

CodeText AsciiCodes(std::string_view ascii) { return CodeText(ascii.begin(), ascii.end()); }

CodeText& CurrentLine(ConversionState& state) { return state.OutputLines[state.OutLine]; }

void StartNewLine(ConversionState& state) { CheckedIncrement(state.OutLine); }

}  // namespace sorvelin
