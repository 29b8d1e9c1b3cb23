// Writing: the output lines become the text of the output, in code page 932
// with each line followed by CR LF; the file system side is in files.cpp.
#include <string>

#include "codepage.h"
#include "stages.h"

namespace sorvelin {

void CheckOutputBound(const ConversionState& state, std::size_t added) {
  const std::size_t bound = state.Options.MaxOutputCharacters;
  if (added > bound) throw RunError{kOutOfMemory};
  std::size_t total = added;
  for (int i = 0; i <= state.OutLine; ++i) {
    const std::size_t length = state.OutputLines[i].size();
    if (length > bound - total) throw RunError{kOutOfMemory};
    total += length;
  }
}

std::string EncodeOutput(const ConversionState& state) {
  CheckOutputBound(state, 0);
  std::size_t size = 0;
  for (int i = 0; i <= state.OutLine; ++i) size += state.OutputLines[i].size() * 2 + 2;
  std::string text;
  text.reserve(size);
  for (int i = 0; i <= state.OutLine; ++i) {
    AppendCp932(text, state.OutputLines[i]);
    text += "\r\n";
  }
  return text;
}

}  // namespace sorvelin
