/*
 * Turns paths and URIs into relative output names that cannot climb out of the output folder. Both
 * routes split the text at its separators first and escape each component by itself, so nothing
 * inside a component can act as a separator or as a step up. Paths inside a folder or archive get
 * the mild escaping, URIs the portable one after percent-decoding. The functions share no state
 * and return new strings.
 */
#include "names.h"

#include <cstdio>
#include <vector>

#include "utf8_sequence.h"
#include "ascii.h"

namespace sorvelin::names {
namespace {

// Only `text` is lowered, so `tail` has to be given in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  const std::string_view end = text.substr(text.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i)
    if (LowerAscii(end[i]) != tail[i]) return false;
  return true;
}

void AppendEscaped(std::string& out, unsigned char c) {
  // Room for "%", two hex digits and the closing zero; an unsigned char cannot need more digits.
  char hex[4];
  std::snprintf(hex, sizeof hex, "%%%02X", c);
  out += hex;
}

// One component, escaped so that it is one file name of its own.
// `portable` also escapes what other systems' file names cannot hold.
std::string EscapeComponent(std::string_view component, bool portable) {
  // These two names mean a folder step to the file system, so their dots are escaped too: ".."
  // becomes "%2E%2E". Dots in other names stay.
  if (component == "." || component == "..") {
    std::string out;
    for (size_t i = 0; i < component.size(); ++i) out += "%2E";
    return out;
  }
  std::string out;
  for (size_t i = 0; i < component.size();) {
    const unsigned char c = static_cast<unsigned char>(component[i]);
    const size_t length = Utf8SequenceLength(component, i);
    // Length 0 means no valid UTF-8 sequence starts here: this one byte is escaped and the scan
    // tries again at the next.
    if (length == 0) {
      AppendEscaped(out, c);
      ++i;
      continue;
    }
    const bool reserved = c < 0x20 || c == 0x7F || c == '/' ||
                          (portable && std::string_view("\\:*?\"<>|%").find(static_cast<char>(c)) !=
                                           std::string_view::npos);
    if (reserved) {
      AppendEscaped(out, c);
    } else {
      out.append(component.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Yields one part more than there are separators, empty ones included: "/a/" gives "", "a", "".
// The parts are views into `path`, which must outlive them.
std::vector<std::string_view> Split(std::string_view path, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    // The end counts as a last separator, and is tested first so that path[i] is not read there.
    if (i == path.size() || separators.find(path[i]) != std::string_view::npos) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A "%" without two hex digits after it stays as it is. The result may hold any byte, "/" and zero
// included, so callers escape it afterwards.
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool IsPageName(std::string_view name) {
  return EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html");
}

std::string WithoutExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  // A dot at or before the start of the last component is no extension: ".htm" and "a.b/c" come
  // back whole.
  if (dot == std::string_view::npos || dot <= start) return std::string(path);
  // "...htm" keeps its name: "..", all that would be left, climbs a folder.
  if (path.find_first_not_of('.', start) >= dot) return std::string(path);
  return std::string(path.substr(0, dot));
}

// A leading "/" leaves an empty part and is dropped, so the result is relative: "/a\..\b.htm"
// becomes "a/%2E%2E/b.htm". "%" is kept, so escapes made by EscapeHighBytes are not escaped again.
std::string RelativePath(std::string_view path) {
  std::string out;
  for (const std::string_view part : Split(path, "/\\")) {
    if (part.empty() || part == ".") continue;
    if (!out.empty()) out += '/';
    out += EscapeComponent(part, false);
  }
  return out;
}

std::string EscapeHighBytes(std::string_view raw) {
  std::string out;
  for (const char c : raw) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      AppendEscaped(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> UriPath(std::string_view uri) {
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  std::string_view rest = uri.substr(scheme_end + 3);
  // The fragment goes first, so that a "/" or "?" inside it is not taken for the end of the host.
  if (const size_t fragment = rest.find('#'); fragment != std::string_view::npos)
    rest = rest.substr(0, fragment);
  const size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view path_and_query =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  if (authority.empty()) return std::nullopt;
  std::string host;
  for (const char c : authority) host += LowerAscii(c);

  const size_t question = path_and_query.find('?');
  std::string_view path = path_and_query.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : path_and_query.substr(question);

  std::string out = EscapeComponent(host, true);
  // Split before decoding: a "%2F" in a component decodes to "/" and is escaped again, and does
  // not make a new folder.
  const std::vector<std::string_view> parts = Split(path, "/");
  std::string last;
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    const std::string decoded = PercentDecode(part);
    // `last` is held back one round, since the final component still has to lose its extension.
    if (!last.empty()) out += "/" + last;
    last = EscapeComponent(decoded, true);
  }
  if (path.empty() || path.back() == '/') {
    if (!last.empty()) out += "/" + last;
    last = "index";
  } else {
    last = WithoutExtension(last);
  }
  out += "/" + last + EscapeComponent(PercentDecode(query), true);
  return out;
}

}  // namespace sorvelin::names
