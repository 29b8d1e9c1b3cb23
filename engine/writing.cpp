// Writing: the output lines become the text of the output, in code page 932
// with each line followed by CR LF; the file system side is in files.cpp.
#include <string>

#include "codepage.h"
#include "stages.h"

namespace sorvelin {

namespace {

// Whether the output lines hold more than `bound` characters together, counting
// `characters` of line bytes: bytes for the first look, since a character has
// at least one byte, characters for the exact one.
template <typename Length>
bool ExceedsBound(const ConversionState& state, std::size_t bound, std::size_t added, Length length) {
  if (added > bound) return true;
  std::size_t total = added;
  for (int i = 0; i <= state.OutLine; ++i) {
    const std::size_t size = length(state.OutputLines[i]);
    if (size > bound - total) return true;
    total += size;
  }
  return false;
}

}  // namespace

void CheckOutputBound(const ConversionState& state, std::size_t added) {
  const std::size_t bound = state.Options.MaxOutputCharacters;
  // Within the bound by bytes is within it by characters.
  if (!ExceedsBound(state, bound, added, [](const CodeText& line) { return line.size(); })) return;
  if (ExceedsBound(state, bound, added, [](const CodeText& line) { return CountCharacters(line); })) {
    throw RunError{kOutOfMemory};
  }
}

std::string EncodeOutput(const ConversionState& state) {
  CheckOutputBound(state, 0);
  std::size_t size = 0;
  for (int i = 0; i <= state.OutLine; ++i) size += state.OutputLines[i].size() + 2;
  std::string text;
  text.reserve(size);
  for (int i = 0; i <= state.OutLine; ++i) {
    text += state.OutputLines[i];
    text += "\r\n";
  }
  return text;
}

}  // namespace sorvelin
