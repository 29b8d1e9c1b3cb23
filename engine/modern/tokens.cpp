// The modern form's reader: HTML's tokenizer rules for where text, tags and
// comments begin and end, on UTF-8 bytes.
#include "tokens.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ascii.h"
#include "entities.h"

namespace sorvelin::modern {
namespace {

// One row of the name table. The name is lower case, because TagOfName compares it byte for byte
// with a name its caller has already lowered.
struct TagName {
  std::string_view name;
  Tag tag;
};

// Sorted by name, for a binary search.
constexpr auto kTagNames = [] {
  // Rows may be added here in whatever order, since the sort below runs at compile time; "a"
  // stands last here and comes first in the finished table. A name longer than kLongestTagName
  // needs that constant raised too, or TagOfName turns it away before the search.
  std::array names{
      TagName{"address", Tag::Address},     TagName{"article", Tag::Article},
      TagName{"aside", Tag::Aside},         TagName{"blockquote", Tag::Blockquote},
      TagName{"body", Tag::Body},           TagName{"br", Tag::Br},
      TagName{"caption", Tag::Caption},     TagName{"center", Tag::Center},
      TagName{"col", Tag::Col},             TagName{"colgroup", Tag::Colgroup},
      TagName{"dd", Tag::Dd},               TagName{"details", Tag::Details},
      TagName{"dialog", Tag::Dialog},       TagName{"dir", Tag::Dir},
      TagName{"div", Tag::Div},             TagName{"dl", Tag::Dl},
      TagName{"dt", Tag::Dt},               TagName{"fieldset", Tag::Fieldset},
      TagName{"figcaption", Tag::Figcaption}, TagName{"figure", Tag::Figure},
      TagName{"footer", Tag::Footer},       TagName{"form", Tag::Form},
      TagName{"frameset", Tag::Frameset},   TagName{"h1", Tag::H1},
      TagName{"h2", Tag::H2},               TagName{"h3", Tag::H3},
      TagName{"h4", Tag::H4},               TagName{"h5", Tag::H5},
      TagName{"h6", Tag::H6},               TagName{"head", Tag::Head},
      TagName{"header", Tag::Header},       TagName{"hgroup", Tag::Hgroup},
      TagName{"hr", Tag::Hr},               TagName{"html", Tag::Html},
      TagName{"iframe", Tag::Iframe},       TagName{"image", Tag::Image},
      TagName{"img", Tag::Img},             TagName{"input", Tag::Input},
      TagName{"legend", Tag::Legend},       TagName{"li", Tag::Li},
      TagName{"listing", Tag::Listing},     TagName{"main", Tag::Main},
      TagName{"menu", Tag::Menu},           TagName{"nav", Tag::Nav},
      TagName{"noembed", Tag::Noembed},     TagName{"noframes", Tag::Noframes},
      TagName{"ol", Tag::Ol},               TagName{"optgroup", Tag::Optgroup},
      TagName{"option", Tag::Option},       TagName{"p", Tag::P},
      TagName{"plaintext", Tag::Plaintext}, TagName{"pre", Tag::Pre},
      TagName{"script", Tag::Script},       TagName{"section", Tag::Section},
      TagName{"select", Tag::Select},       TagName{"style", Tag::Style},
      TagName{"summary", Tag::Summary},     TagName{"table", Tag::Table},
      TagName{"tbody", Tag::Tbody},         TagName{"td", Tag::Td},
      TagName{"template", Tag::Template},   TagName{"textarea", Tag::Textarea},
      TagName{"tfoot", Tag::Tfoot},         TagName{"th", Tag::Th},
      TagName{"thead", Tag::Thead},         TagName{"title", Tag::Title},
      TagName{"tr", Tag::Tr},               TagName{"ul", Tag::Ul},
      TagName{"xmp", Tag::Xmp},             TagName{"meta", Tag::Meta},
      TagName{"link", Tag::Link},           TagName{"base", Tag::Base},
      TagName{"button", Tag::Button},       TagName{"object", Tag::Object},
      TagName{"applet", Tag::Applet},       TagName{"marquee", Tag::Marquee},
      TagName{"ruby", Tag::Ruby},           TagName{"rb", Tag::Rb},
      TagName{"rt", Tag::Rt},               TagName{"rtc", Tag::Rtc},
      TagName{"rp", Tag::Rp},               TagName{"a", Tag::A},
  };
  // TagOfName's binary search compares names with the same "<", so the two orders must stay the
  // same.
  std::sort(names.begin(), names.end(), [](const TagName& a, const TagName& b) { return a.name < b.name; });
  return names;
}();

// The longest name in the table; a longer one is Other unread.
constexpr std::size_t kLongestTagName = 10;

// HTML's white space, which leaves out the vertical tab. Tag names, attributes and raw text's end
// tags are all split by this one test.
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
constexpr bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only `text` is folded: `lower` must be lower case already, or a capital in it never matches.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LowerAscii(text[i]) != lower[i]) return false;
  }
  return true;
}

// Named entities that old pages write without their ";", decoded so in text
// as browsers do; in an attribute only when no letter, digit or "=" follows.
struct LegacyEntity {
  std::string_view name;
  char32_t character;
};
// No name here is the beginning of another, so the order of the rows does not change which one
// matches.
constexpr LegacyEntity kLegacyEntities[] = {
    {"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"nbsp", U'\u00A0'}, {"copy", U'\u00A9'},
    {"reg", U'\u00AE'},
};

// The fields not set here keep Token's defaults, so a text or comment token has Tag::Other and is
// not raw until its reader says otherwise.
Token Make(TokenKind kind, std::string_view text) {
  Token token;
  token.kind = kind;
  token.text = text;
  return token;
}

}  // namespace

// Takes the first row not less than the name, then checks that it is the name itself: "b" lands on
// "base", differs, and gives Other.
Tag TagOfName(std::string_view lower_name) {
  if (lower_name.size() > kLongestTagName) return Tag::Other;
  const auto found = std::lower_bound(kTagNames.begin(), kTagNames.end(), lower_name,
                                      [](const TagName& row, std::string_view key) { return row.name < key; });
  return found != kTagNames.end() && found->name == lower_name ? found->tag : Tag::Other;
}

// The lead byte tells the length and holds the top bits; each following byte holds six more.
// U+00E9 is written C3 A9 (0xE9 >> 6 is 3, its low six bits are 0x29), and U+3042 is written E3 81
// 82.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Counts the bytes that do not continue a character, those whose top bits are not 10, so the two
// bytes C3 A9 count once. Nothing is decoded.
std::size_t CountCharacters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// `at` must be inside the text, as the byte there is read unchecked. A sequence cut short by the
// text's end, or broken by a byte that does not continue it, gives its first byte alone with
// length 1, so a caller that steps by the length still moves forward.
std::pair<char32_t, std::size_t> CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  const std::size_t length = byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  if (at + length > text.size()) return {byte, 1};
  // The mask keeps the lead byte's own bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t c = length == 1 ? byte : byte & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {byte, 1};
    c = c << 6 | (next & 0x3F);
  }
  return {c, length};
}

// Copies the text up to each "&", then tries the full references, "&apos;" and the names without
// ";" in that order. It is one pass, and what it has decoded is not read again: "&amp;lt;" becomes
// "&lt;", not "<".
void AppendDecoded(std::string& out, std::string_view text, bool in_attribute) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(text.substr(at));
      return;
    }
    out.append(text.substr(at, amp - at));
    // Already past the "&", so a reference that nothing below recognises cannot make the loop find
    // the same "&" again.
    at = amp + 1;
    if (const std::optional<CharacterReference> reference = ReadCharacterReference(text, amp)) {
      AppendUtf8(out, reference->character);
      at = amp + reference->length;
      continue;
    }
    // HTML 4 has no "apos", so it is matched here by itself, and only with its ";". The six bytes
    // skipped are "&" and these five.
    if (text.compare(amp + 1, 5, "apos;") == 0) {
      out.push_back('\'');
      at = amp + 6;
      continue;
    }
    bool decoded = false;
    for (const LegacyEntity& entity : kLegacyEntities) {
      if (text.compare(amp + 1, entity.name.size(), entity.name) != 0) continue;
      const std::size_t after = amp + 1 + entity.name.size();
      // Keeps addresses whole: in "?a=1&copy=2" the "=" after "copy" leaves the "&" as written,
      // while in text "&copy=2" becomes the sign and "=2". A name that ends the attribute value is
      // still decoded.
      if (in_attribute && after < text.size()) {
        const char next = text[after];
        if (IsAsciiAlpha(next) || (next >= '0' && next <= '9') || next == '=') break;
      }
      AppendUtf8(out, entity.character);
      at = after;
      decoded = true;
      break;
    }
    if (!decoded) out.push_back('&');
  }
}

// Walks name and value pairs from the left and returns at the first match, so a repeated
// attribute's later values are not seen. An attribute with no "=", such as "selected", gives an
// empty value; nullopt means that the name is absent. `name` must be lower case.
std::optional<std::string_view> FindAttribute(std::string_view attributes, std::string_view name) {
  std::size_t i = 0;
  const std::size_t size = attributes.size();
  while (i < size) {
    while (i < size && (IsSpace(attributes[i]) || attributes[i] == '/')) ++i;
    const std::size_t name_start = i;
    // A name may begin with "=", as HTML allows; it ends at space, "/", ">" or "=".
    if (i < size) ++i;
    while (i < size && !IsSpace(attributes[i]) && attributes[i] != '/' && attributes[i] != '=') ++i;
    const std::string_view attribute = attributes.substr(name_start, i - name_start);
    while (i < size && IsSpace(attributes[i])) ++i;
    std::string_view value;
    if (i < size && attributes[i] == '=') {
      ++i;
      while (i < size && IsSpace(attributes[i])) ++i;
      if (i < size && (attributes[i] == '"' || attributes[i] == '\'')) {
        const char quote = attributes[i++];
        // With no closing quote the value runs to the end; `i` then passes the size by one, which
        // the loop's test allows for.
        const std::size_t end = std::min(attributes.find(quote, i), size);
        value = attributes.substr(i, end - i);
        i = end + 1;
      } else {
        // An unquoted value ends at white space only, so the slashes of "href=a/b" stay in it,
        // though a "/" ends a name.
        const std::size_t start = i;
        while (i < size && !IsSpace(attributes[i])) ++i;
        value = attributes.substr(start, i - start);
      }
    }
    // The name is empty when only spaces or slashes were left, as in the "/" of "<br/>".
    if (!attribute.empty() && EqualsIgnoringCase(attribute, name)) return value;
  }
  return std::nullopt;
}

// Where the text starting at `from` ends: at the next "<" that opens markup
// (a tag, an end tag, a comment, a declaration or a processing instruction).
std::size_t Reader::TextEnd(std::size_t from) const {
  std::size_t at = from;
  while (true) {
    const void* found = std::memchr(page_.data() + at, '<', page_.size() - at);
    if (found == nullptr) return page_.size();
    at = static_cast<std::size_t>(static_cast<const char*>(found) - page_.data());
    // A "<" as the page's last byte opens nothing and is text; this also keeps the read of the
    // next byte inside the page.
    if (at + 1 >= page_.size()) return page_.size();
    const char next = page_[at + 1];
    // In "1 < 2 <b>" the first "<" has a space after it and stays in the text, which ends at 6,
    // before "<b>".
    if (IsAsciiAlpha(next) || next == '/' || next == '!' || next == '?') return at;
    ++at;
  }
}

Token Reader::Next() {
  // A default Token is of kind End, which is how the caller learns that the page is over; further
  // calls give it again.
  if (at_ >= page_.size()) return Token{};
  // The caller sets the model with Enter between two calls, right after the start tag, while `at_`
  // stands on the content's first byte.
  if (model_ != ContentModel::Data) return ReadRawText();
  if (page_[at_] != '<') {
    const std::size_t end = TextEnd(at_);
    Token token = Make(TokenKind::Text, page_.substr(at_, end - at_));
    at_ = end;
    return token;
  }
  const char next = page_[at_ + 1];
  if (next == '!') return ReadMarkupDeclaration();
  if (next == '?') {
    // A processing instruction is a bogus comment up to the next ">".
    const std::size_t close = std::min(page_.find('>', at_), page_.size() - 1);
    Token token = Make(TokenKind::Comment, page_.substr(at_, close + 1 - at_));
    // With no ">" left, `close` is the page's last byte, so this moves to the page's end.
    at_ = close + 1;
    return token;
  }
  return ReadTag();
}

Token Reader::ReadMarkupDeclaration() {
  const std::string_view rest = page_.substr(at_);
  if (rest.starts_with("<!--")) {
    // HTML's rule: the comment ends at the first "-->", and "<!-->" and
    // "<!--->" are whole, empty comments; one left open runs to the page's end.
    std::size_t end;
    if (rest.starts_with("<!-->")) {
      end = 5;
    } else if (rest.starts_with("<!--->")) {
      end = 6;
    } else {
      // The search starts after the opening "<!--", so that its dashes are not taken for the
      // closing ones. In "<!--a-->" it finds 5, and the comment is 8 bytes long.
      const std::size_t close = rest.find("-->", 4);
      end = close == std::string_view::npos ? rest.size() : close + 3;
    }
    Token token = Make(TokenKind::Comment, rest.substr(0, end));
    at_ += end;
    return token;
  }
  const std::size_t close = rest.find('>');
  const std::size_t end = close == std::string_view::npos ? rest.size() : close + 1;
  // Nine bytes are "<!" and the seven letters of "doctype".
  const bool doctype = rest.size() >= 9 && EqualsIgnoringCase(rest.substr(2, 7), "doctype");
  // A doctype's text leaves out "<!" and ">": "<!DOCTYPE html>" is 15 bytes long and gives the 12
  // of "DOCTYPE html". The tree builder counts on the text starting with that word.
  Token token = Make(doctype ? TokenKind::Doctype : TokenKind::Comment,
              doctype ? rest.substr(2, std::max<std::size_t>(end, 3) - 3) : rest.substr(0, end));
  at_ += end;
  return token;
}

Token Reader::ReadTag() {
  const bool end_tag = page_[at_ + 1] == '/';
  std::size_t i = at_ + (end_tag ? 2 : 1);
  const std::size_t size = page_.size();
  if (end_tag && (i >= size || !IsAsciiAlpha(page_[i]))) {
    // "</>" is nothing; "</" before anything else but a letter is a bogus comment.
    const std::size_t close = std::min(page_.find('>', i), size - 1);
    const bool empty = i < size && page_[i] == '>';
    // "</>" must still give some token, as End would stop the caller; the tree builder passes over
    // an empty Text.
    Token token = Make(empty ? TokenKind::Text : TokenKind::Comment,
                       empty ? std::string_view() : page_.substr(at_, close + 1 - at_));
    at_ = close + 1;
    return token;
  }
  const std::size_t name_start = i;
  while (i < size && !IsSpace(page_[i]) && page_[i] != '/' && page_[i] != '>') ++i;
  const std::size_t name_size = i - name_start;
  // Just large enough for the table's longest name. The size test below guards the copy, and a
  // longer name stays Other without being lowered.
  char lower[kLongestTagName];
  Tag tag = Tag::Other;
  if (name_size <= kLongestTagName) {
    for (std::size_t k = 0; k < name_size; ++k) lower[k] = LowerAscii(page_[name_start + k]);
    tag = TagOfName(std::string_view(lower, name_size));
  }
  // The attributes run to the first ">" outside a quoted value.
  const std::size_t attributes_start = i;
  char quote = 0;
  // A quote opens a value only after "=", with or without spaces between. In <img alt="a>b"> the
  // first ">" is therefore skipped, while the apostrophe in <p it's> is an ordinary character and
  // the tag ends at its ">".
  bool after_equals = false;
  for (; i < size; ++i) {
    const char c = page_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '>') break;
    if ((c == '"' || c == '\'') && after_equals) {
      quote = c;
      after_equals = false;
      continue;
    }
    if (c == '=') {
      after_equals = true;
    } else if (!IsSpace(c)) {
      after_equals = false;
    }
  }
  if (i >= size) {
    // A tag the page leaves open at its end is dropped, as HTML drops it.
    at_ = size;
    // This is the End token, and with `at_` at the page's size the next call gives End as well.
    return Token{};
  }
  Token token = Make(end_tag ? TokenKind::EndTag : TokenKind::StartTag, {});
  token.tag = tag;
  // The name keeps the page's own case; it tells apart the elements whose tag is Other.
  token.name = page_.substr(name_start, name_size);
  token.attributes = page_.substr(attributes_start, i - attributes_start);
  token.self_closing = i > attributes_start && page_[i - 1] == '/';
  at_ = i + 1;
  return token;
}

// Gives the whole content as one Text token, even when it is empty, as in "<script></script>". The
// end tag is left for the next call.
Token Reader::ReadRawText() {
  if (model_ == ContentModel::PlainText) {
    Token token = Make(TokenKind::Text, page_.substr(at_));
    token.raw = true;
    // The model stays PlainText, since nothing is left to read after it.
    at_ = page_.size();
    return token;
  }
  // The content ends at "</" and the element's name, then space, "/" or ">".
  std::size_t from = at_;
  // Without a matching end tag the content is the rest of the page.
  std::size_t end = page_.size();
  while (true) {
    const std::size_t found = page_.find("</", from);
    if (found == std::string_view::npos) break;
    const std::size_t after = found + 2 + end_name_.size();
    // The size is tested first, so page_[after] is read only inside the page. In a script "</b>"
    // does not match, nor does "</scripts>", where an "s" follows the name; the search then goes
    // on after that "</".
    if (after <= page_.size() && EqualsIgnoringCase(page_.substr(found + 2, end_name_.size()), end_name_) &&
        (after == page_.size() || IsSpace(page_[after]) || page_[after] == '/' || page_[after] == '>')) {
      end = found;
      break;
    }
    from = found + 2;
  }
  Token token = Make(TokenKind::Text, page_.substr(at_, end - at_));
  // RcData leaves this false, so that the tree builder decodes the references in a TEXTAREA.
  token.raw = model_ == ContentModel::RawText;
  at_ = end;
  // Back to Data, so that the next call reads the end tag at `at_` as a tag; otherwise it would
  // find the same "</" and return empty text without end.
  model_ = ContentModel::Data;
  return token;
}

}  // namespace sorvelin::modern
