// How a fuzz input spells a page or a chunk: raw bytes, with one escape that
// repeats a piece, so that a small input reaches the engine's limits (lines
// of 32767 characters, 2001 slots, 2002 output lines).
//
//   0xFF c1 c0 n p1 .. pn   the n bytes p1..pn, (c1 * 256 + c0) times
//   0xFF c1 c0 0            one literal 0xFF byte
//
// An escape cut short by the end of the input stands for nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvelin::fuzz {

// Larger expansions are cut here: pages of this size already pass every
// limit, and bigger ones only slow the fuzzer down.
constexpr size_t kMaxExpandedSize = 1 << 17;

constexpr unsigned char kRepeat = 0xFF;

class InputCursor {
 public:
  InputCursor(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return pos_ >= size_; }
  size_t Left() const { return size_ - pos_; }

  std::uint8_t Byte() { return AtEnd() ? 0 : data_[pos_++]; }
  // Two bytes, the high one first.
  unsigned Word() {
    const unsigned high = Byte();
    return high * 256 + Byte();
  }
  std::uint8_t Peek() const { return AtEnd() ? 0 : data_[pos_]; }

  // Appends the next literal byte or repeated piece to `out`, which grows to
  // `limit` bytes at most.
  void ExpandOne(std::string& out, size_t limit = kMaxExpandedSize) {
    const std::uint8_t byte = Byte();
    if (byte != kRepeat) {
      if (out.size() < limit) out.push_back(static_cast<char>(byte));
      return;
    }
    if (Left() < 3) {
      pos_ = size_;
      return;
    }
    const size_t count = Word();
    const size_t length = Byte();
    if (length == 0) {
      if (out.size() < limit) out.push_back(static_cast<char>(kRepeat));
      return;
    }
    if (Left() < length) {
      pos_ = size_;
      return;
    }
    const char* piece = reinterpret_cast<const char*>(data_ + pos_);
    pos_ += length;
    for (size_t i = 0; i < count && out.size() + length <= limit; ++i) out.append(piece, length);
  }

  // Everything that is left, expanded.
  std::string ExpandRest() {
    std::string out;
    while (!AtEnd()) ExpandOne(out);
    return out;
  }

 private:
  const std::uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace sorvelin::fuzz
