// Writing: the output lines become the text of the output, in code page 932
// with each line followed by CR LF; the file system side is in files.cpp.
#include <algorithm>
#include <string>
#include <utility>

#include "codepage.h"
#include "stages.h"

namespace sorvelin {

void CheckOutputBound(ConversionState& state, std::size_t added) {
  const std::size_t bound = state.Options.MaxOutputCharacters;
  OutputText& output = state.OutputLines;
  // The lines past the last opened one are empty, and one past 2000 is an
  // error of the run, as when it is reached.
  if (state.OutLine < 0 || state.OutLine >= kLineSlots) throw RunError{kSubscriptOutOfRange};
  const int last = std::min(static_cast<int>(state.OutLine), output.LastOpened());
  if (added > bound) throw RunError{kOutOfMemory};
  // Lines 0 to `last` with the CR LF between them.
  const std::size_t end = last < output.LastOpened() ? output.Starts()[static_cast<std::size_t>(last) + 1] - 2
                                                     : output.Bytes().Size();
  const std::size_t breaks = 2 * static_cast<std::size_t>(last);
  // Within the bound by bytes is within it by characters; only a text past
  // it is counted.
  if (end - breaks <= bound - added) return;
  const std::size_t characters = CountCharacters(output.Bytes().View().substr(0, end)) - breaks;
  if (characters > bound - added) throw RunError{kOutOfMemory};
}

std::string EncodeOutput(ConversionState& state) {
  CheckOutputBound(state, 0);
  OutputText& output = state.OutputLines;
  output.Open(state.OutLine);
  GrowingBytes& bytes = output.Bytes();
  // Lines past OutLine were opened by no one but a finishing pass that left them.
  if (state.OutLine < output.LastOpened())
    bytes.Truncate(output.Starts()[static_cast<std::size_t>(state.OutLine) + 1] - 2);
  bytes.Append("\r\n");
  std::string text = bytes.Take();
  output.Clear();
  return text;
}

}  // namespace sorvelin
