// The state record's checked parts: the source slots, the output lines and
// the engine integers, which every stage uses the same way.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stages.h"

namespace sorvelin {

SourceTable::SourceTable() : ranges_(std::make_unique<std::array<Range, kLineSlots>>()) {}

void SourceTable::ExtendTo(int index, int last) {
  if (index < 0 || last < index || last >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  // A slot past the assigned ones is empty and ends where the bytes end, as
  // every slot after it does: it has nothing to reach over.
  if (static_cast<size_t>(index) >= assigned_) return;
  Range& range = (*ranges_)[static_cast<size_t>(index)];
  const Range& end = At(last);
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
  assigned_ = std::min<std::size_t>(ends.size(), kLineSlots);
  std::size_t start = 0;
  for (std::size_t slot = 0; slot < assigned_; ++slot) {
    (*ranges_)[slot] = Range{start, ends[slot] - start};
    start = ends[slot];
  }
  end_ = Range{start, 0};
}

void SourceTable::Clear() {
  std::string().swap(bytes_);
  assigned_ = 0;
  end_ = Range{};
}

EngineInt CheckedInt(long long value) {
  if (value < kEngineIntMin || value > kEngineIntMax) throw RunError{kOverflow};
  return static_cast<EngineInt>(value);
}

void CheckedIncrement(EngineInt& value) { value = CheckedInt(value + 1LL); }


CellGrid::CellGrid() : cells_(static_cast<std::size_t>(kGridColumns) * kGridRows) {}

CodeText& CellGrid::At(int column, int row) {
  if (column < 0 || row < 0 || column >= kGridColumns || row >= kGridRows) throw RunError{kSubscriptOutOfRange};
  touched_columns_ = std::max(touched_columns_, column + 1);
  touched_rows_ = std::max(touched_rows_, row + 1);
  return cells_[static_cast<std::size_t>(column) * kGridRows + static_cast<std::size_t>(row)];
}

constexpr std::size_t kKeptCellBytes = 256;

void CellGrid::Clear() {
  // Most pages have no table, and a kept record is cleared before each page.
  if (touched_columns_ == 0) return;
  const int touched_columns = touched_columns_;
  const int touched_rows = touched_rows_;
  touched_columns_ = 0;
  touched_rows_ = 0;
  // A record kept for the next page must not hold the memory of a grid of
  // long cells: those are given back, short ones keep their buffers.
  for (int column = 0; column < touched_columns; ++column) {
    for (int row = 0; row < touched_rows; ++row) {
      CodeText& cell = cells_[static_cast<std::size_t>(column) * kGridRows + static_cast<std::size_t>(row)];
      if (cell.capacity() > kKeptCellBytes) {
        CodeText().swap(cell);
      } else {
        cell.clear();
      }
    }
  }
}

std::string NumberText(int value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -static_cast<long long>(value) : value);
}

CodeText AsciiCodes(std::string_view ascii) { return CodeText(ascii); }

// The room grows by steps within what was reserved, as the string fills it
// with zeros: each step is filled while it is about to be written. The
// steps grow with the bytes, so that a small page's text, whose reservation
// holds the output's slack, fills few more bytes than it writes.
constexpr std::size_t kSmallestRoomStep = 4 * 1024;
constexpr std::size_t kLargestRoomStep = 64 * 1024;

void GrowingBytes::MakeRoom(std::size_t count) {
  if (count <= room_.size() - size_) return;
  if (count > room_.max_size() - size_) throw std::length_error("GrowingBytes");
  const std::size_t needed = size_ + count;
  const std::size_t step = std::clamp(room_.size(), kSmallestRoomStep, kLargestRoomStep);
  const std::size_t stepped = room_.size() + std::min(step, room_.max_size() - room_.size());
  // Past the capacity the string doubles it, so the steps are only for the reserved part.
  room_.resize(needed <= room_.capacity() ? std::min(room_.capacity(), std::max(needed, stepped)) : needed);
}

void GrowingBytes::Grow(std::string_view text) {
  // `text` may lie in these bytes, which growing can move.
  const bool inside = !text.empty() && std::less_equal<const char*>()(room_.data(), text.data()) &&
                      std::less<const char*>()(text.data(), room_.data() + size_);
  const std::size_t offset = inside ? static_cast<std::size_t>(text.data() - room_.data()) : 0;
  MakeRoom(text.size());
  if (inside) text = std::string_view(room_.data() + offset, text.size());
  std::memcpy(room_.data() + size_, text.data(), text.size());
  size_ += text.size();
}

void GrowingBytes::AppendFill(std::size_t count, char byte) {
  MakeRoom(count);
  std::memset(room_.data() + size_, byte, count);
  size_ += count;
}

std::string GrowingBytes::Take() {
  room_.resize(size_);
  std::string bytes = std::move(room_);
  room_.clear();
  size_ = 0;
  return bytes;
}

void GrowingBytes::Clear() {
  std::string().swap(room_);
  size_ = 0;
}

OutputText::OutputText() : starts_{0} {}

void OutputText::Open(int index) {
  if (index < 0 || index >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  while (LastOpened() < index) {
    bytes_.Append("\r\n");
    starts_.push_back(bytes_.Size());
  }
}

std::string_view OutputText::Line(int index) {
  Open(index);
  const std::size_t start = starts_[static_cast<std::size_t>(index)];
  const std::size_t end =
      index == LastOpened() ? bytes_.Size() : starts_[static_cast<std::size_t>(index) + 1] - 2;
  return bytes_.View().substr(start, end - start);
}

void OutputText::AppendToEarlierOrLater(int index, std::string_view text) {
  Open(index);
  if (index == LastOpened()) {
    bytes_.Append(text);
  } else {
    Replace(index, Line(index).size(), text);
  }
}

void OutputText::AppendRepeated(int index, std::size_t count, std::string_view piece) {
  Open(index);
  if (index == LastOpened() && piece.size() == 1) {
    bytes_.AppendFill(count, piece[0]);
    return;
  }
  std::string repeated;
  repeated.reserve(count * piece.size());
  for (std::size_t i = 0; i < count; ++i) repeated += piece;
  Append(index, repeated);
}

void OutputText::Assign(int index, std::string_view text) {
  Open(index);
  if (index == LastOpened()) {
    bytes_.Truncate(starts_[static_cast<std::size_t>(index)]);
    bytes_.Append(text);
  } else {
    Replace(index, 0, text);
  }
}

// Rewriting a line before the last moves every line after it; the stages
// only ever write the last line, so this is for completeness, not speed.
void OutputText::Replace(int index, std::size_t from, std::string_view text) {
  const std::size_t start = starts_[static_cast<std::size_t>(index)] + from;
  const std::size_t old_size = Line(index).size() - from;
  const std::string copy(text);  // `text` may be a view of this buffer
  bytes_.Edit([&](std::string& bytes) { bytes.replace(start, old_size, copy); });
  for (std::size_t line = static_cast<std::size_t>(index) + 1; line < starts_.size(); ++line) {
    starts_[line] = starts_[line] - old_size + copy.size();
  }
}

void OutputText::Clear() {
  bytes_.Clear();
  starts_.assign(1, 0);
}

std::string_view CurrentLine(ConversionState& state) { return state.OutputLines.Line(state.OutLine); }

void AppendToLine(ConversionState& state, std::string_view text) {
  state.OutputLines.Append(state.OutLine, text);
}

void SetLine(ConversionState& state, std::string_view text) { state.OutputLines.Assign(state.OutLine, text); }

void StartNewLine(ConversionState& state) { CheckedIncrement(state.OutLine); }

}  // namespace sorvelin
