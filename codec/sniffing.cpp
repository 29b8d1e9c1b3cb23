// Byte order marks, declarations and the detector.
#include "sniffing.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <memory>

#include "codepage.h"
#include "cp932_table.h"
#include "ascii.h"
#include "utf8_sequence.h"

namespace sorvelin::codec {
namespace {

// Browsers look for a declaration this far into the page.
constexpr std::size_t kPrescanBytes = 1024;

// HTML's white space, which leaves out the vertical tab that std::isspace would accept.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The word must be given in lower case, as only the text's side is lowered. `at` must not exceed
// text.size(), or the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(text[at + i]) != word[i]) return false;
  }
  return true;
}

struct Attribute {
  std::string name;
  std::string value;
};

// Reads one attribute at `at` as browsers' prescan does; nullopt at the
// tag's end, with `at` past its ">".
std::optional<Attribute> NextAttribute(std::string_view page, std::size_t& at) {
  while (at < page.size() && (IsSpace(page[at]) || page[at] == '/')) ++at;
  if (at >= page.size()) return std::nullopt;
  if (page[at] == '>') {
    ++at;
    return std::nullopt;
  }
  Attribute attribute;
  while (at < page.size() && page[at] != '=' && page[at] != '/' && page[at] != '>' && !IsSpace(page[at])) {
    attribute.name += LowerAscii(page[at++]);
  }
  while (at < page.size() && IsSpace(page[at])) ++at;
  // An attribute without "=" has an empty value, and `at` already stands on what follows: in
  // "<meta x charset=y>" the next call reads charset.
  if (at >= page.size() || page[at] != '=') return attribute;
  ++at;
  while (at < page.size() && IsSpace(page[at])) ++at;
  if (at >= page.size()) return attribute;
  if (page[at] == '"' || page[at] == '\'') {
    const char quote = page[at++];
    const std::size_t end = page.find(quote, at);
    // A quote that is never closed takes the rest of the page as the value and leaves `at` at the
    // page's end, so the next call returns nullopt.
    const std::size_t stop = end == std::string_view::npos ? page.size() : end;
    attribute.value = page.substr(at, stop - at);
    at = end == std::string_view::npos ? page.size() : end + 1;
  } else {
    const std::size_t start = at;
    while (at < page.size() && !IsSpace(page[at]) && page[at] != '>') ++at;
    attribute.value = page.substr(start, at - start);
  }
  return attribute;
}

}  // namespace

// substr shortens to what is there, so input of fewer bytes than a mark just compares unequal.
ByteOrderMark SniffByteOrderMark(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return ByteOrderMark::Utf8;
  if (bytes.substr(0, 2) == "\xFF\xFE") return ByteOrderMark::Utf16Le;
  if (bytes.substr(0, 2) == "\xFE\xFF") return ByteOrderMark::Utf16Be;
  return ByteOrderMark::None;
}

std::size_t ByteOrderMarkSize(ByteOrderMark mark) {
  switch (mark) {
    case ByteOrderMark::Utf8: return 3;
    case ByteOrderMark::Utf16Le:
    case ByteOrderMark::Utf16Be: return 2;
    case ByteOrderMark::None: return 0;
  }
  return 0;
}

std::optional<std::string> CharsetFromContentType(std::string_view content) {
  std::size_t at = 0;
  for (;;) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = at; i < content.size(); ++i) {
      if (StartsWithNoCase(content, i, "charset")) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) return std::nullopt;
    // Past the seven letters of "charset". If no "=" follows, the search goes on from here, so
    // "charset x; charset=EUC-JP" still gives EUC-JP.
    at = found + 7;
    while (at < content.size() && IsSpace(content[at])) ++at;
    if (at < content.size() && content[at] == '=') break;
  }
  ++at;
  while (at < content.size() && IsSpace(content[at])) ++at;
  if (at >= content.size()) return std::nullopt;
  if (content[at] == '"' || content[at] == '\'') {
    const char quote = content[at++];
    const std::size_t end = content.find(quote, at);
    // Unlike in NextAttribute, an unclosed quote here means no charset at all.
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(content.substr(at, end - at));
  }
  const std::size_t start = at;
  while (at < content.size() && !IsSpace(content[at]) && content[at] != ';') ++at;
  if (at == start) return std::nullopt;
  return std::string(content.substr(start, at - start));
}

std::optional<std::string> FindMetaCharset(std::string_view page) {
  // The limit bounds only where a tag may begin. The readers below get the whole page, so a tag
  // that begins at byte 1020 is read to its end.
  const std::size_t limit = std::min(page.size(), kPrescanBytes);
  std::size_t at = 0;
  while (at < limit) {
    if (page.compare(at, 4, "<!--") == 0) {
      // The search starts at the opening's own dashes, so "<!-->" is a complete comment: "-->" is
      // found at at + 2 and scanning resumes at at + 5.
      const std::size_t end = page.find("-->", at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
      continue;
    }
    // A space or slash must follow the name, which keeps "<metadata" from matching.
    if (!StartsWithNoCase(page, at, "<meta") || at + 5 >= page.size() ||
        !(IsSpace(page[at + 5]) || page[at + 5] == '/')) {
      ++at;
      continue;
    }
    at += 5;
    std::optional<std::string> charset;
    std::optional<std::string> content;
    bool content_type = false;
    // The whole tag is read before anything is decided, because http-equiv may come after content.
    // Of repeated charset or content attributes the first counts.
    while (const std::optional<Attribute> attribute = NextAttribute(page, at)) {
      if (attribute->name == "charset" && !charset) charset = attribute->value;
      if (attribute->name == "content" && !content) content = attribute->value;
      if (attribute->name == "http-equiv" && LowerAscii(attribute->value) == "content-type") content_type = true;
    }
    // A charset attribute wins over content wherever it stands in the tag. A tag that yields
    // neither lets the scan go on to the next one, from just past its end.
    if (charset) return charset;
    if (content_type && content) {
      if (std::optional<std::string> declared = CharsetFromContentType(*content)) return declared;
    }
  }
  return std::nullopt;
}

// Stops at the first malformed sequence, so beyond_ascii then speaks only for the bytes before it.
// Empty input is valid and not beyond ASCII.
Utf8Check CheckUtf8(std::string_view bytes) {
  Utf8Check check;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) {
      check.valid = false;
      return check;
    }
    check.beyond_ascii |= length > 1;
    i += length;
  }
  return check;
}

// A lead byte always takes the next byte with it, and the table decides on the pair as a whole:
// 0x82 0xA0 is looked up as 0x82A0. A lead byte at the very end fails, and empty input passes.
bool IsValidCp932(std::string_view bytes) {
  const Cp932Table& table = Cp932Table::Get();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (IsLeadByte(byte)) {
      if (i + 1 == bytes.size()) return false;
      const unsigned code = byte * 256u + static_cast<unsigned char>(bytes[i + 1]);
      if (table.ToUnicode(code) == kNoCharacter) return false;
      ++i;
    } else if (table.ToUnicode(byte) == kNoCharacter) {
      return false;
    }
  }
  return true;
}

// The unique_ptr frees the detector on every return. uchardet_data_end has to come before the
// charset is asked for, as it tells the detector that the input is complete. The name belongs to
// the detector, so it is copied into a string before the detector goes.
std::string DetectCharset(std::string_view bytes) {
  const std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  if (!detector) return {};
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return {};
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  return charset == nullptr ? std::string() : std::string(charset);
}

}  // namespace sorvelin::codec
