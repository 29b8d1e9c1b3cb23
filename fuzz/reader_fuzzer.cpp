// The engine's token reader against the plain reader on arbitrary chunk
// layouts; any difference is a fault of one of them.
//
// Input: six header bytes, then the chunks, separated by 0x00 bytes (each in
// the spelling of fuzz_input.h, so a repeated piece may hold a 0x00).
//   byte 0     the last chunk index, modulo 21
//   byte 1, 2  OutLine at the first read, and the step it grows by per read
//   byte 3, 4  Cancel pressed at this read (0: never)
//   byte 5     reads whose bit (read % 8) is set skip ClassifyTag
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codepage.h"
#include "fuzz_input.h"
#include "reader_check.h"

namespace {
// The plain reader copies the rest of its chunk on every read, so its cost
// grows with the square of a chunk's length; this is room enough for two
// chunks beyond the 32767 limit.
constexpr size_t kMaxLayoutBytes = 70000;

// Each read copies and compares at most the whole layout, and there are
// about two reads per bracket: a layout whose brackets times characters pass
// this bound would take the plain reader seconds to minutes under the
// sanitizers, and is left out. A chunk past the 32767 limit still comes
// through with some 120 tags, which is what the limits need.
constexpr size_t kMostComparedCharacters = size_t{4} << 20;

bool TooSlowToCompare(const sorvelin::plain::ReaderLayout& layout) {
  size_t characters = 0;
  size_t brackets = 0;
  for (const auto& chunk : layout.chunks) {
    characters += chunk.size();
    for (const auto code : chunk) brackets += code == '<' || code == '>';
  }
  return (brackets + 1) * characters > kMostComparedCharacters;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace sorvelin;
  fuzz::InputCursor input(data, size);
  plain::ReaderLayout layout;
  layout.last_line = input.Byte() % 21;
  layout.out_line = input.Byte();
  layout.out_line_step = input.Byte();
  const long long cancel_at = input.Word();
  layout.cancel_at = cancel_at == 0 ? -1 : cancel_at;
  layout.unclassified = input.Byte();

  std::string chunk;
  size_t bytes = 0;
  while (!input.AtEnd() && layout.chunks.size() <= static_cast<size_t>(layout.last_line)) {
    if (input.Peek() == 0) {
      input.Byte();
      bytes += chunk.size();
      layout.chunks.push_back(DecodeCp932(chunk));
      chunk.clear();
      continue;
    }
    input.ExpandOne(chunk, kMaxLayoutBytes - bytes);
  }
  if (layout.chunks.size() <= static_cast<size_t>(layout.last_line))
    layout.chunks.push_back(DecodeCp932(chunk));

  if (TooSlowToCompare(layout)) return 0;
  const std::string difference = plain::CompareReaders(layout);
  if (!difference.empty()) {
    std::fprintf(stderr, "readers differ: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
