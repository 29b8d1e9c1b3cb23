// ASCII lower-casing for names, labels and headers, which are ASCII
// whatever the page's encoding: a byte outside A to Z is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace sorvelin {

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

}  // namespace sorvelin
