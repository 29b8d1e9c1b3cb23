// Between the bytes of code page 932 and the engine's character codes.
#pragma once

#include <string>
#include <string_view>

#include "engine.h"

namespace sorvelin {

// A lead byte followed by a valid trail byte is one double-byte character;
// every other byte, a stray lead byte or one at the very end included, is a
// character of its own value.
constexpr bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

constexpr bool IsTrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

CodeText DecodeCp932(std::string_view bytes);
void AppendCp932(std::string& bytes, const CodeText& text);
std::string EncodeCp932(const CodeText& text);

}  // namespace sorvelin
