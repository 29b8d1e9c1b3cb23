// Links' targets as a reader of the text can follow them: absolute where the
// page says what they are relative to, else as the page wrote them.
#include "links.h"

#include "tokens.h"

namespace sorvelin::modern {
namespace {

// Turns the href values of a page into a numbered list in which equal targets share one number. An
// href is first cleaned, then resolved against the base href, or else against the page's own URL,
// by splitting both into parts and joining them again with the dot segments worked out. SetBase
// has to run before the Add calls it is to affect, since each target is resolved as it is added
// and not revisited.
constexpr bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// HTML takes a URL with the white space at its ends removed, and tabs and
// line ends inside it dropped.
std::string CleanHref(std::string_view href) {
  std::string decoded;
  AppendDecoded(decoded, href, true);
  std::string out;
  for (const char c : decoded) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out.push_back(c);
  }
  // Only spaces and form feeds are left to trim, as the loop above has dropped tabs and line ends
  // wherever they stood.
  const std::size_t first = out.find_first_not_of(" \f");
  if (first == std::string::npos) return {};
  out.erase(0, first);
  out.erase(out.find_last_not_of(" \f") + 1);
  return out;
}

// The fields are views into the string given to Split, so that string must outlive them.
struct Parts {
  std::string_view scheme;     // without ':'
  std::string_view authority;  // without "//"
  bool has_authority = false;
  std::string_view path;
  std::string_view rest;  // "?query#fragment", as written
};

Parts Split(std::string_view url) {
  Parts parts;
  const std::size_t colon = url.find(':');
  // A colon alone proves nothing: in "a/b:c" it belongs to the path, and SchemeOf rejects the "/"
  // before it.
  if (colon != std::string_view::npos && !SchemeOf(url).empty()) {
    parts.scheme = url.substr(0, colon);
    url.remove_prefix(colon + 1);
  }
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    const std::size_t end = url.find_first_of("/?#");
    parts.authority = url.substr(0, end);
    parts.has_authority = true;
    url.remove_prefix(end == std::string_view::npos ? url.size() : end);
  }
  const std::size_t rest = url.find_first_of("?#");
  parts.path = url.substr(0, rest);
  parts.rest = rest == std::string_view::npos ? std::string_view{} : url.substr(rest);
  return parts;
}

// RFC 3986's "remove_dot_segments".
std::string RemoveDots(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      // The slash after the dots stays in `path` to start the next segment. With `out` already
      // empty the erase does nothing, so ".." cannot climb above the root.
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      const std::size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      // The search skips a leading slash, which would otherwise be found at once and leave nothing
      // to consume.
      const std::size_t next = path.find('/', path.front() == '/' ? 1 : 0);
      out += path.substr(0, next);
      path.remove_prefix(next == std::string_view::npos ? path.size() : next);
    }
  }
  return out;
}

}  // namespace

// Empty means no valid scheme. The result is in lower case, so callers can compare it directly;
// "host:80" yields "host".
std::string SchemeOf(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAsciiAlpha(url[0])) return {};
  std::string scheme;
  for (const char c : url.substr(0, colon)) {
    if (!IsAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return scheme;
}

std::string ResolveUrl(std::string_view base, std::string_view reference) {
  const Parts b = Split(base);
  const Parts r = Split(reference);
  std::string out;
  auto with_authority = [&](const Parts& p) {
    out += "//";
    out += p.authority;
  };
  if (!r.scheme.empty()) {
    out = std::string(r.scheme) + ":";
    if (r.has_authority) with_authority(r);
    out += RemoveDots(r.path);
    out += r.rest;
    return out;
  }
  out = std::string(b.scheme) + ":";
  if (r.has_authority) {
    with_authority(r);
    out += RemoveDots(r.path);
    out += r.rest;
    return out;
  }
  if (b.has_authority) with_authority(b);
  if (r.path.empty()) {
    out += b.path;
    // A bare fragment keeps the base's query, while a reference with its own query replaces it:
    // against "/a?q#f", "#g" gives "/a?q#g" and "?x" gives "/a?x".
    if (r.rest.starts_with('#')) {
      const std::size_t fragment = b.rest.find('#');
      out += b.rest.substr(0, fragment);
    }
    out += r.rest;
    return out;
  }
  if (r.path.starts_with('/')) {
    out += RemoveDots(r.path);
  } else {
    // Merged with the base's path up to its last "/".
    std::string merged;
    if (b.has_authority && b.path.empty()) {
      merged = "/";
    } else {
      const std::size_t slash = b.path.rfind('/');
      if (slash != std::string_view::npos) merged = std::string(b.path.substr(0, slash + 1));
    }
    merged += r.path;
    out += RemoveDots(merged);
  }
  out += r.rest;
  return out;
}

void References::SetBase(std::string_view href) {
  if (base_set_) return;
  // Set before the href is looked at, so even an empty or unusable first one shuts out those that
  // follow.
  base_set_ = true;
  const std::string cleaned = CleanHref(href);
  if (cleaned.empty()) return;
  if (!SchemeOf(cleaned).empty()) {
    base_ = cleaned;
  } else if (!SchemeOf(page_url_).empty()) {
    base_ = ResolveUrl(page_url_, cleaned);
  }
}

// Returns the target's number, counted from 1, or 0 where the link gets none.
int References::Add(std::string_view href) {
  std::string target = CleanHref(href);
  const std::string scheme = SchemeOf(target);
  if (scheme == "javascript") return 0;
  // A fragment names a place in this very page: it is kept as the page wrote it.
  if (scheme.empty() && !target.starts_with('#')) {
    const std::string_view against = !base_.empty() ? std::string_view(base_) : std::string_view(page_url_);
    if (!SchemeOf(against).empty()) target = ResolveUrl(against, target);
  }
  if (target.empty()) return 0;
  // A target already known keeps its earlier number. The size is read before the push, so number n
  // stands for targets_[n - 1].
  const auto [found, fresh] = numbers_.emplace(target, static_cast<int>(targets_.size()) + 1);
  if (fresh) targets_.push_back(std::move(target));
  return found->second;
}

}  // namespace sorvelin::modern
