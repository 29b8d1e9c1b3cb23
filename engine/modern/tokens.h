// The modern form's reader: a UTF-8 page as HTML's tokens (text, start and
// end tags, comments), views into the page with no copy. The tree builder
// tells it when an element's content is raw text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sorvelin::modern {

// The elements the tree builder tells apart; every other name is Tag::Other.
// The first entries are kBlockElements' own, in its order, so that a block's
// tag is its element index.
enum class Tag : std::uint8_t {
  Body, Address, Article, Aside, Center, Details, Dialog, Div, Fieldset, Figcaption, Figure, Footer,
  Form, Header, Hgroup, Legend, Main, Nav, Section, Summary, P, H1, H2, H3, H4, H5, H6, Ul, Ol, Dir,
  Menu, Li, Dl, Dt, Dd, Blockquote, Pre, Listing, Xmp, Plaintext, Hr, Table, Caption, Tr, Td, Th,
  // Elements that are not blocks of the tree.
  Html, Head, Tbody, Thead, Tfoot, Col, Colgroup, Br, Img, Image, Input, Select, Option, Optgroup,
  Textarea, Script, Style, Title, Noframes, Iframe, Noembed, Template, Frameset, Meta, Link, Base,
  Button, Object, Applet, Marquee,
  Other,
};

// A tag's name, lower case, to its Tag.
Tag TagOfName(std::string_view lower_name);

enum class TokenKind : std::uint8_t { Text, StartTag, EndTag, Comment, Doctype, End };

struct Token {
  TokenKind kind = TokenKind::End;
  Tag tag = Tag::Other;
  // Text: the characters as written (references not decoded); Comment: the
  // whole comment, "<!--" and "-->" included when the page has them;
  // Doctype: what stands between "<!" and ">".
  std::string_view text;
  std::string_view name;        // a tag's name as written
  std::string_view attributes;  // a tag's bytes after its name, before its ">"
  bool self_closing = false;
  bool raw = false;  // text of RawText or PlainText content: no references in it
};

// How the reader takes the characters after a start tag, as HTML's
// tokenizer states for script, style, title and the like.
enum class ContentModel : std::uint8_t {
  Data,       // markup as usual
  RawText,    // up to the element's end tag, nothing decoded (SCRIPT, STYLE, XMP ...)
  RcData,     // up to the element's end tag, references decoded (TITLE, TEXTAREA)
  PlainText,  // the rest of the page
};

class Reader {
 public:
  explicit Reader(std::string_view page) : page_(page) {}

  Token Next();
  // The next tokens are the content of `tag`, read as `model` until its end tag.
  void Enter(ContentModel model, std::string_view end_name) {
    model_ = model;
    end_name_ = end_name;
  }
  ContentModel Model() const { return model_; }
  std::size_t Position() const { return at_; }

 private:
  Token ReadTag();
  Token ReadMarkupDeclaration();
  Token ReadRawText();
  std::size_t TextEnd(std::size_t from) const;

  std::string_view page_;
  std::size_t at_ = 0;
  ContentModel model_ = ContentModel::Data;
  std::string_view end_name_;
};

// The value of the first attribute of that name (lower case), as written:
// quotes taken off, references not decoded.
std::optional<std::string_view> FindAttribute(std::string_view attributes, std::string_view name);

// Appends text with its character references decoded as HTML decodes them
// in text (`in_attribute` false) or in an attribute value: the named entities
// of HTML 4 with their ";", the few that old pages write without it
// ("&amp", "&nbsp", "&copy"), and numeric references.
void AppendDecoded(std::string& out, std::string_view text, bool in_attribute);

// Appends a character as UTF-8.
void AppendUtf8(std::string& out, char32_t character);

// The characters of UTF-8 text.
std::size_t CountCharacters(std::string_view text);

// The character starting at byte `at` of UTF-8 text, and its length in
// bytes; a byte that starts no valid sequence stands for itself, one byte long.
std::pair<char32_t, std::size_t> CharacterAt(std::string_view text, std::size_t at);

}  // namespace sorvelin::modern
