// The plain forms of the searches: one byte after another, as the rules
// are said, for the tests to hold the fast forms against.
#include "scan.h"

namespace sorvelin::scan {

std::size_t FindBytePlain(std::string_view chunk, char c, std::size_t from) {
  for (std::size_t at = from; at < chunk.size(); ++at) {
    if (chunk[at] == c) return at;
  }
  return CodeText::npos;
}

std::size_t FindBracketPlain(std::string_view chunk, std::size_t from) {
  for (std::size_t at = from; at < chunk.size(); ++at) {
    if (chunk[at] == '<' || chunk[at] == '>') return at;
  }
  return CodeText::npos;
}

void FindAngleBracketsPlain(std::string_view chunk, std::size_t start, std::size_t& open, std::size_t& close) {
  open = FindBytePlain(chunk, '<', start);
  close = FindBytePlain(chunk, '>', start);
}

TagClass ClassOfTagPlain(std::string_view tag) {
  const std::size_t first = tag.find_first_not_of(' ');
  if (first == std::string_view::npos) return TagOther;
  std::string text(tag.substr(first, tag.find_last_not_of(' ') + 1 - first));
  UpperCaseAscii(text.data(), text.size());
  for (const TagPrefix& prefix : kTagPrefixes) {
    if (text.starts_with(prefix.prefix)) return prefix.tag_class;
  }
  return TagOther;
}

}  // namespace sorvelin::scan
