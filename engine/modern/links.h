// A page's links as numbered references: each target made absolute against
// the page's <BASE HREF> or its own address, and numbered once however often
// the page links to it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvelin::modern {

class References {
 public:
  explicit References(std::string_view page_url = {}) : page_url_(page_url) {}
  // The page's first <BASE HREF>, as written; later ones change nothing, as
  // in a browser.
  void SetBase(std::string_view href);
  // The number of a link's target (HREF as written), a new one for a target
  // not seen before; 0 for one that is not listed (a script, an empty HREF
  // with nothing to resolve it against).
  int Add(std::string_view href);
  const std::vector<std::string>& Targets() const { return targets_; }

 private:
  std::string page_url_;
  std::string base_;
  bool base_set_ = false;
  std::vector<std::string> targets_;
  std::unordered_map<std::string, int> numbers_;
};

// A reference resolved against an absolute base URL, by the rules of URIs
// (RFC 3986, section 5.2), dot segments removed.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// The scheme of a URL, lower case ("http", "mailto"), or empty for a relative one.
std::string SchemeOf(std::string_view url);

}  // namespace sorvelin::modern
