// Code page 932 bytes to character codes and back.
#include "codepage.h"

namespace sorvelin {

CodeText DecodeCp932(std::string_view bytes) {
  CodeText text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (IsLeadByte(lead) && i + 1 < bytes.size() && IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
      text.push_back(static_cast<char16_t>(lead * 256 + static_cast<unsigned char>(bytes[i + 1])));
      ++i;
    } else {
      text.push_back(static_cast<char16_t>(lead));
    }
  }
  return text;
}

void AppendCp932(std::string& bytes, const CodeText& text) {
  const size_t start = bytes.size();
  bytes.resize(start + text.size() * 2);
  char* out = bytes.data() + start;
  for (const char16_t code : text) {
    if (code > 0xFF) *out++ = static_cast<char>(code >> 8);
    *out++ = static_cast<char>(code & 0xFF);
  }
  bytes.resize(static_cast<size_t>(out - bytes.data()));
}

std::string EncodeCp932(const CodeText& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  AppendCp932(bytes, text);
  return bytes;
}

}  // namespace sorvelin
