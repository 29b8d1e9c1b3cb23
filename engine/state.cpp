// The state record's checked parts: the line tables, the engine integers
// and the output lines, which every stage uses the same way.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

SourceTable::SourceTable() : ranges_(std::make_unique<std::array<Range, kLineSlots>>()) {}

std::string_view SourceTable::operator[](int index) const {
  if (index < 0 || index >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  const Range& range = (*ranges_)[static_cast<size_t>(index)];
  return std::string_view(bytes_).substr(range.start, range.size);
}

std::size_t SourceTable::Start(int index) const {
  if (index < 0 || index >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  return (*ranges_)[static_cast<size_t>(index)].start;
}

std::size_t SourceTable::Size(int index) const {
  if (index < 0 || index >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  return (*ranges_)[static_cast<size_t>(index)].size;
}

void SourceTable::ExtendTo(int index, int last) {
  if (index < 0 || last < index || last >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  Range& range = (*ranges_)[static_cast<size_t>(index)];
  const Range& end = (*ranges_)[static_cast<size_t>(last)];
  range.size = end.start + end.size - range.start;
}

void SourceTable::Set(int index, std::string_view text) {
  if (index < 0 || index >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  std::string bytes;
  std::vector<std::size_t> ends;
  ends.reserve(kLineSlots);
  for (int slot = 0; slot < kLineSlots; ++slot) {
    if (slot == index) {
      bytes += text;
    } else {
      bytes += (*this)[slot];
    }
    ends.push_back(bytes.size());
  }
  Assign(std::move(bytes), ends);
}

void SourceTable::Assign(std::string bytes, const std::vector<std::size_t>& ends) {
  bytes_ = std::move(bytes);
  std::size_t start = 0;
  for (std::size_t slot = 0; slot < kLineSlots; ++slot) {
    const std::size_t end = slot < ends.size() ? ends[slot] : start;
    (*ranges_)[slot] = Range{start, end - start};
    start = end;
  }
}

void SourceTable::Clear() {
  std::string().swap(bytes_);
  ranges_->fill(Range{});
}

EngineInt CheckedInt(long long value) {
  if (value < kEngineIntMin || value > kEngineIntMax) throw RunError{kOverflow};
  return static_cast<EngineInt>(value);
}

void CheckedIncrement(EngineInt& value) { value = CheckedInt(value + 1LL); }

std::string NumberText(int value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -static_cast<long long>(value) : value);
}

CodeText AsciiCodes(std::string_view ascii) { return CodeText(ascii); }

CodeText& CurrentLine(ConversionState& state) { return state.OutputLines[state.OutLine]; }

void StartNewLine(ConversionState& state) { CheckedIncrement(state.OutLine); }

}  // namespace sorvelin
