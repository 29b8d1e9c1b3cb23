// Attributes of a tag read as HTML reads them, from the tag's text (the
// characters between "<" and ">"): names in any case, spaces around "=",
// values quoted or not, numbers of as many digits as they have. Works on any
// string of character codes whose ASCII characters are their own codes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sorvelin {

// Beyond this a number is only known to be large: HTML bounds spans far below.
constexpr long kLargestAttributeNumber = 1'000'000;

// The number an attribute holds, by HTML's rules for non-negative integers:
// spaces, an optional "+", then digits; nullopt when the tag lacks the
// attribute or its value has no digits. `name` is upper case. Where the
// page's spaces were removed the attributes stand glued together
// ("TDALIGN=leftCOLSPAN=2"), so a name is found wherever it begins, except
// inside a quoted value; the first one counts, as in HTML.
template <class Text>
std::optional<long> NumericAttribute(const Text& tag, std::string_view name) {
  auto code = [&](std::size_t i) -> unsigned {
    if (i >= tag.size()) return 0;
    if constexpr (sizeof(tag[i]) == 1) return static_cast<unsigned char>(tag[i]);
    return static_cast<unsigned>(tag[i]);
  };
  auto upper = [](unsigned c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  auto is_space = [](unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  auto skip_spaces = [&](std::size_t i) {
    while (is_space(code(i))) ++i;
    return i;
  };
  unsigned quote = 0;
  unsigned last = 0;  // the last character outside quotes that is not a space
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const unsigned c = code(i);
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if ((c == '"' || c == '\'') && last == '=') {
      quote = c;
      continue;
    }
    if (!is_space(c)) last = c;
    if (i == 0) continue;  // the tag's own name
    std::size_t k = 0;
    while (k < name.size() && upper(code(i + k)) == static_cast<unsigned char>(name[k])) ++k;
    if (k < name.size()) continue;
    std::size_t at = skip_spaces(i + name.size());
    if (code(at) != '=') continue;
    at = skip_spaces(at + 1);
    if (code(at) == '"' || code(at) == '\'') at = skip_spaces(at + 1);
    if (code(at) == '+') ++at;
    if (code(at) < '0' || code(at) > '9') return std::nullopt;
    long value = 0;
    for (; code(at) >= '0' && code(at) <= '9'; ++at) {
      if (value <= kLargestAttributeNumber) value = value * 10 + static_cast<long>(code(at) - '0');
    }
    return value > kLargestAttributeNumber ? kLargestAttributeNumber + 1 : value;
  }
  return std::nullopt;
}

}  // namespace sorvelin
