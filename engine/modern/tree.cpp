// The modern form's tree building: tokens to blocks and inline runs, by
// HTML's insertion modes, with a stack of open elements and HTML's named
// helpers. Only the elements that change what a reader sees are modelled;
// every other tag (B, FONT, A, SPAN ...) leaves the tree as it is.
#include "tree.h"

#include <algorithm>
#include <utility>

#include "links.h"
#include "ruby.h"
#include "tokens.h"

namespace sorvelin::modern {
namespace {

static_assert(static_cast<std::size_t>(Tag::Th) + 1 == kBlockElements.size(),
              "a block's tag is its index in kBlockElements");

constexpr std::uint32_t kNone = UINT32_MAX;
// The page is read this many bytes at a time between two cancel checks.
constexpr std::size_t kCancelPollBytes = 256 * 1024;
// HTML's own caps on spans.
constexpr long kMostColspan = 1000;
constexpr long kMostRowspan = 65534;
constexpr std::size_t kTagCount = static_cast<std::size_t>(Tag::Other) + 1;

enum class Mode { InBody, InTable, InTableBody, InRow, InCell, InCaption, InSelect };

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
constexpr bool IsHeading(Tag tag) { return tag >= Tag::H1 && tag <= Tag::H6; }
constexpr bool IsPreformatted(Tag tag) {
  return tag == Tag::Pre || tag == Tag::Listing || tag == Tag::Xmp || tag == Tag::Plaintext;
}
constexpr std::size_t Index(Tag tag) { return static_cast<std::size_t>(tag); }
// RUBY, its parts and A: inline elements like any other, told apart only for
// a ruby's notation and links' marks.
constexpr bool IsAnnotationTag(Tag tag) { return tag >= Tag::Ruby && tag <= Tag::A; }

// The element sets of HTML's rules, as tables indexed by tag.
using TagSet = std::array<bool, kTagCount>;
constexpr TagSet MakeSet(std::initializer_list<Tag> tags) {
  TagSet set{};
  for (const Tag tag : tags) set[Index(tag)] = true;
  return set;
}
// Where "has an element in scope" stops (of those the stack can hold).
constexpr TagSet kScopeBoundaries = MakeSet(
    {Tag::Html, Tag::Caption, Tag::Table, Tag::Td, Tag::Th, Tag::Applet, Tag::Marquee, Tag::Object});
constexpr TagSet kButtonScopeBoundaries = MakeSet(
    {Tag::Html, Tag::Caption, Tag::Table, Tag::Td, Tag::Th, Tag::Applet, Tag::Marquee, Tag::Object, Tag::Button});
constexpr TagSet kListItemScopeBoundaries = MakeSet(
    {Tag::Html, Tag::Caption, Tag::Table, Tag::Td, Tag::Th, Tag::Applet, Tag::Marquee, Tag::Object, Tag::Ol, Tag::Ul});
constexpr TagSet kTableScopeBoundaries = MakeSet({Tag::Html, Tag::Table});
// The elements "reset the insertion mode appropriately" looks for.
constexpr TagSet kModeElements = MakeSet({Tag::Html, Tag::Select, Tag::Td, Tag::Th, Tag::Tr, Tag::Tbody,
                                          Tag::Thead, Tag::Tfoot, Tag::Caption, Tag::Table});
// The elements HTML calls special but ADDRESS, DIV and P, of those the
// stack holds: where an LI, DD or DT start tag stops looking for an open item.
constexpr TagSet kStopsItemSearch = [] {
  TagSet set{};
  for (std::size_t tag = 0; tag < kTagCount; ++tag) set[tag] = true;
  for (const Tag tag : {Tag::Address, Tag::Div, Tag::P, Tag::Legend, Tag::Dialog, Tag::Other}) set[Index(tag)] = false;
  return set;
}();
// "Generate implied end tags", of the elements the stack can hold.
constexpr TagSet kImpliedEnds = MakeSet({Tag::Dd, Tag::Dt, Tag::Li, Tag::P});
// The start tags that close an open P and open a block of their own.
constexpr TagSet kClosesParagraph = MakeSet(
    {Tag::Address, Tag::Article, Tag::Aside, Tag::Blockquote, Tag::Center, Tag::Details, Tag::Dialog,
     Tag::Dir, Tag::Div, Tag::Dl, Tag::Fieldset, Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Header,
     Tag::Hgroup, Tag::Main, Tag::Menu, Tag::Nav, Tag::Ol, Tag::P, Tag::Section, Tag::Summary, Tag::Ul});
// The end tags that close their element when it is in scope.
constexpr TagSet kClosedInScope = MakeSet(
    {Tag::Address, Tag::Article, Tag::Aside, Tag::Blockquote, Tag::Center, Tag::Details, Tag::Dialog,
     Tag::Dir, Tag::Div, Tag::Dl, Tag::Fieldset, Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Form,
     Tag::Header, Tag::Hgroup, Tag::Listing, Tag::Main, Tag::Menu, Tag::Nav, Tag::Ol, Tag::Pre, Tag::Section,
     Tag::Summary, Tag::Ul});
// The table parts that end a cell, a caption or a row group when they start.
constexpr TagSet kTablePartStarts = MakeSet(
    {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr});
// Where text in table mode is foster-parented rather than kept.
constexpr TagSet kTableText = MakeSet({Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr});
// The start tags that HTML keeps in the head: they do not begin the body.
constexpr TagSet kHeadElements = MakeSet({Tag::Html, Tag::Head, Tag::Title, Tag::Script, Tag::Style,
                                          Tag::Noframes, Tag::Template, Tag::Meta, Tag::Link, Tag::Base});

// Characters between which HTML's rendering of Japanese drops a line end:
// Han, Hiragana, Katakana and the CJK symbols and punctuation, with the
// full-width forms.
bool IsCloseScript(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) ||   // CJK radicals
         (c >= 0x3000 && c <= 0x30FF) ||   // CJK punctuation, Hiragana, Katakana
         (c >= 0x31F0 && c <= 0x31FF) ||   // Katakana phonetic extensions
         (c >= 0x3400 && c <= 0x4DBF) ||   // Han extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||   // Han
         (c >= 0xF900 && c <= 0xFAFF) ||   // Han compatibility
         (c >= 0xFE30 && c <= 0xFE4F) ||   // CJK compatibility forms
         (c >= 0xFF01 && c <= 0xFF9F) ||   // full-width forms and half-width katakana
         (c >= 0x20000 && c <= 0x3FFFF);  // Han supplementary planes
}

// The end tag's name that ends an element of hidden raw text.
std::string_view RawTextName(Tag tag) {
  switch (tag) {
    case Tag::Script: return "script";
    case Tag::Style: return "style";
    case Tag::Noframes: return "noframes";
    case Tag::Iframe: return "iframe";
    default: return "noembed";
  }
}

// HTML's rules for parsing a non-negative integer: leading spaces, then digits.
long ParseCount(std::string_view text, long fallback, long most) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return fallback;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(most, value * 10 + (text[i] - '0'));
  return value;
}

// HTML's rules for parsing an integer, for OL's start and LI's value.
std::optional<long> ParseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  constexpr long kMost = 1'000'000'000;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(kMost, value * 10 + (text[i] - '0'));
  return negative ? -value : value;
}

// Whether a DOCTYPE puts the page in quirks mode, where a TABLE does not
// close an open P: no DOCTYPE at all, or one of the transitional and older
// public identifiers without a system identifier.
bool IsQuirksDoctype(std::string_view doctype) {
  std::string lower;
  lower.reserve(doctype.size());
  for (const char c : doctype) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  std::string_view text = lower;
  text.remove_prefix(std::min<std::size_t>(7, text.size()));  // "doctype"
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  if (!text.starts_with("html")) return true;
  const std::size_t public_at = text.find("public");
  if (public_at == std::string_view::npos) return text.find("system") != std::string_view::npos &&
                                                   text.find("about:legacy-compat") == std::string_view::npos;
  const std::size_t open = text.find_first_of("\"'", public_at);
  if (open == std::string_view::npos) return true;
  const std::size_t close = text.find(text[open], open + 1);
  if (close == std::string_view::npos) return true;
  const std::string_view id = text.substr(open + 1, close - open - 1);
  const bool has_system = text.find_first_of("\"'", close + 1) != std::string_view::npos;
  if (id.starts_with("-//w3c//dtd html 4.01 transitional//") || id.starts_with("-//w3c//dtd html 4.01 frameset//")) {
    return !has_system;
  }
  for (const std::string_view standard : {"-//w3c//dtd html 4.01//", "-//w3c//dtd html 4.0//",
                                          "-//w3c//dtd xhtml", "-//w3c//dtd html 5"}) {
    if (id.starts_with(standard)) return false;
  }
  return true;
}

// A node of the tree while it is built, linked to its children and its next
// sibling so that a node can be placed before a table that is still open
// (HTML's foster parenting); Flatten writes the nodes out in document order.
struct Linked {
  Node node;
  std::uint32_t first = kNone;
  std::uint32_t last = kNone;
  std::uint32_t next = kNone;
};

// An open element: its tag, and its node when it is a block of the tree
// (row groups and SELECT are not). An open table is its parent's last
// child, so what goes before it goes after `before`, its previous sibling;
// an open OL keeps the number of its next item.
struct Entry {
  Tag tag;
  std::uint32_t node = kNone;
  std::uint32_t before = kNone;
  std::int32_t counter = 1;
};

// Where a node goes: into `parent`, before `before` (kNone: at the end).
struct Place {
  std::uint32_t parent = kNone;
  std::uint32_t before = kNone;
  bool operator==(const Place&) const = default;
};

class Builder {
 public:
  Builder(std::string_view page, const TreeSettings& settings, bool runs)
      : reader_(page), settings_(settings), runs_(runs), references_(settings.page_url) {
    // Every node but the root comes from a tag or from the text after one.
    nodes_.reserve(2 * static_cast<std::size_t>(std::count(page.begin(), page.end(), '<')) + 2);
    nodes_.emplace_back();
    Push(Entry{Tag::Html, 0});
  }

  // False when the text passes its bound or the run is cancelled.
  bool Build(Document& tree);

 private:
  // Tokens to the modes.
  void Process(const Token& token);
  bool Annotate(const Token& token);
  void EndRuby();
  void EndLink();
  void InsertHeld(NodeKind kind, std::string_view text);
  void InBody(const Token& token);
  void InTable(const Token& token);
  void InTableBody(const Token& token);
  void InRow(const Token& token);
  void InCell(const Token& token);
  void InCaption(const Token& token);
  void InSelect(const Token& token);
  void StartTagInBody(const Token& token);
  void EndTagInBody(const Token& token);
  // HTML's "anything else" of the table modes: processed as in the body,
  // and whatever it inserts while a table or a row is the current block goes
  // before the table (AppropriatePlace).
  void Fostered(const Token& token) { InBody(token); }

  // The stack of open elements and HTML's helpers over it.
  void Push(Entry entry);
  void Pop();
  const Entry& Current() const { return stack_.back(); }
  bool InScope(Tag tag, const std::vector<std::uint32_t>& boundaries) const {
    const auto& at = positions_[Index(tag)];
    return !at.empty() && at.back() >= boundaries.back();
  }
  bool InScope(Tag tag) const { return InScope(tag, scope_); }
  bool InTableScope(Tag tag) const { return InScope(tag, table_scope_); }
  bool HeadingInScope() const;
  // An inline element is the current node: HTML's rules that look at the
  // current node see it, not the block under it.
  bool InlineIsCurrent() const { return !inline_open_.empty() && inline_open_.back().depth == stack_.size(); }
  void GenerateImpliedEndTags(Tag except = Tag::Other) {
    while (!InlineIsCurrent() && kImpliedEnds[Index(Current().tag)] && Current().tag != except) Pop();
  }
  void OpenInline(const Token& token);
  void CloseInline(const Token& token);
  void CloseInlineNamed(std::uint32_t name, std::uint32_t from_depth);
  void CloseOpenLink();
  void PopUntil(Tag tag) {
    while (stack_.size() > 1 && Current().tag != tag) Pop();
    if (stack_.size() > 1) Pop();
  }
  void ClosePElement() {
    GenerateImpliedEndTags(Tag::P);
    PopUntil(Tag::P);
  }
  void ClosePInButtonScope() {
    if (InScope(Tag::P, button_scope_)) ClosePElement();
  }
  void ClearBackTo(const TagSet& context) {
    while (!context[Index(Current().tag)]) Pop();
  }
  void CloseCell();
  void ResetInsertionMode();
  void EndForm();

  // Building the tree.
  Place AppropriatePlace(bool table_part = false) const;
  std::uint32_t NewNode(const Node& node, Place place);
  void InsertBlock(Tag tag, NodeKind kind);
  void InsertLeaf(NodeKind kind, std::string_view text);
  void InsertText(std::string_view raw, bool references);
  void InsertCollapsed(std::string_view text);
  void InsertPreformatted(std::string_view text);
  void InsertRun(std::string_view text);
  void InsertBreak();
  void InsertAlt(std::string_view raw);
  void InsertComment(std::string_view comment);
  void ResetInline() { inline_ = Inline{}; }
  void Put(std::string_view bytes);
  void CloseSelect();
  void Flatten(Document& tree);

  Reader reader_;
  const TreeSettings& settings_;
  const bool runs_;  // every text token is a run of its own, for ListBlockRuns
  Mode mode_ = Mode::InBody;
  bool quirks_ = true;
  // Whether the body has begun: before it HTML ignores every end tag but </BR>.
  bool in_body_ = false;
  // HTML's form element pointer: a FORM start tag is ignored while it is
  // set. kFormInTable stands for the empty form made between a table's rows.
  static constexpr std::uint32_t kFormInTable = kNone - 1;
  std::uint32_t form_ = kNone;
  bool skip_newline_ = false;
  bool drop_text_ = false;
  bool too_long_ = false;
  std::size_t characters_ = 0;

  std::vector<Linked> nodes_;
  std::string text_;
  std::string scratch_;
  std::vector<Entry> stack_;
  // For each tag, the stack positions holding it, so that a scope test is
  // one comparison however deep the nesting.
  std::array<std::vector<std::uint32_t>, kTagCount> positions_;
  std::vector<std::uint32_t> scope_;            // positions of kScopeBoundaries
  std::vector<std::uint32_t> button_scope_;     // of kButtonScopeBoundaries
  std::vector<std::uint32_t> list_item_scope_;  // of kListItemScopeBoundaries
  std::vector<std::uint32_t> table_scope_;      // of kTableScopeBoundaries
  std::vector<std::uint32_t> mode_elements_;    // of kModeElements
  // Positions of kStopsItemSearch: where the search of an LI, DD or DT start
  // tag for an open item stops.
  std::vector<std::uint32_t> item_stops_;
  int preformatted_ = 0;  // open preformatted blocks
  RubyText ruby_;
  References references_;
  int link_ = 0;  // the number of the open link's target, 0 for none
  bool link_ends_ruby_ = false;  // the open link's end tag came inside the open ruby
  // The inline elements open (B, SPAN, FONT ...): no nodes of the tree, but
  // HTML's rules for the current node see them. Each is its name's hash and
  // the stack's size when it opened.
  struct OpenInlineElement {
    std::uint32_t name;
    std::uint32_t depth;
  };
  std::vector<OpenInlineElement> inline_open_;
  std::uint32_t last_previous_ = kNone;  // the previous sibling of the node NewNode appended last

  // The inline flow the last characters went to, for collapsing white space.
  struct Inline {
    Place place;
    std::uint32_t run = kNone;  // the Text node being extended
    bool content = false;       // a character is on the line
    bool pending = false;       // white space since the last character
    bool last_close = false;    // the last character is of IsCloseScript
  } inline_;

  // The SELECT being read: the text of its chosen option.
  struct Select {
    bool open = false;
    bool in_option = false;
    bool option_selected = false;
    bool chosen_selected = false;
    bool has_chosen = false;
    std::string option;
    std::string chosen;
  } select_;
};

void Builder::Push(Entry entry) {
  const auto at = static_cast<std::uint32_t>(stack_.size());
  const std::size_t tag = Index(entry.tag);
  stack_.push_back(entry);
  positions_[tag].push_back(at);
  if (kScopeBoundaries[tag]) scope_.push_back(at);
  if (kButtonScopeBoundaries[tag]) button_scope_.push_back(at);
  if (kListItemScopeBoundaries[tag]) list_item_scope_.push_back(at);
  if (kTableScopeBoundaries[tag]) table_scope_.push_back(at);
  if (kModeElements[tag]) mode_elements_.push_back(at);
  if (kStopsItemSearch[tag]) item_stops_.push_back(at);
  if (IsPreformatted(entry.tag)) ++preformatted_;
  if (entry.node != kNone) ResetInline();
}

void Builder::Pop() {
  const Entry entry = stack_.back();
  const auto at = static_cast<std::uint32_t>(stack_.size() - 1);
  const std::size_t tag = Index(entry.tag);
  positions_[tag].pop_back();
  for (auto* marks : {&scope_, &button_scope_, &list_item_scope_, &table_scope_, &mode_elements_, &item_stops_}) {
    if (!marks->empty() && marks->back() == at) marks->pop_back();
  }
  if (IsPreformatted(entry.tag)) --preformatted_;
  if (entry.node != kNone) ResetInline();
  stack_.pop_back();
  // The inline elements opened inside the element close with it.
  while (!inline_open_.empty() && inline_open_.back().depth > stack_.size()) inline_open_.pop_back();
}

// A tag's name, lower case, as a hash: the inline elements are told apart
// by their names alone.
std::uint32_t NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)) * 16777619u;
  return hash;
}

// The elements HTML gives no end tag; none of them stays open.
bool IsVoidName(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"area", "basefont", "bgsound", "embed", "frame", "keygen",
                                               "param", "source", "track", "wbr"};
  for (const std::string_view v : kVoid) {
    if (name.size() == v.size() && NameHash(name) == NameHash(v)) return true;
  }
  return false;
}

void Builder::OpenInline(const Token& token) {
  if (IsVoidName(token.name)) return;
  inline_open_.push_back({NameHash(token.name), static_cast<std::uint32_t>(stack_.size())});
}

// "Any other end tag": the open element of that name closes with every
// inline element opened after it. One opened below the current block is
// taken out alone, as HTML's adoption of formatting elements leaves it.
void Builder::CloseInline(const Token& token) { CloseInlineNamed(NameHash(token.name), 0); }

// The latest inline element of that name opened at `from_depth` or deeper.
void Builder::CloseInlineNamed(std::uint32_t name, std::uint32_t from_depth) {
  for (auto open = inline_open_.rbegin(); open != inline_open_.rend() && open->depth >= from_depth; ++open) {
    if (open->name != name) continue;
    if (open->depth == stack_.size()) {
      inline_open_.erase(std::next(open).base(), inline_open_.end());
    } else {
      inline_open_.erase(std::next(open).base());
    }
    return;
  }
}

void Builder::CloseOpenLink() {
  // HTML looks for the open A only since the last cell, caption or object.
  std::uint32_t marker = 0;
  for (const Tag tag : {Tag::Td, Tag::Th, Tag::Caption, Tag::Object, Tag::Applet, Tag::Marquee}) {
    const auto& at = positions_[Index(tag)];
    if (!at.empty()) marker = std::max(marker, at.back() + 1);
  }
  static const std::uint32_t kA = NameHash("a");
  CloseInlineNamed(kA, marker);
}

bool Builder::HeadingInScope() const {
  for (Tag tag = Tag::H1; tag <= Tag::H6; tag = static_cast<Tag>(Index(tag) + 1)) {
    if (InScope(tag)) return true;
  }
  return false;
}

// "</form>" takes the form off the stack alone, wherever it stands: the
// elements opened inside it stay open. Its entry stays, as no element of
// HTML's, so that the positions above it hold.
void Builder::EndForm() {
  const std::uint32_t form = std::exchange(form_, kNone);
  // The form the pointer names is the last one opened, if it is still open.
  const auto& forms = positions_[Index(Tag::Form)];
  if (form == kNone || forms.empty() || stack_[forms.back()].node != form || !InScope(Tag::Form)) return;
  GenerateImpliedEndTags();
  const std::uint32_t at = positions_[Index(Tag::Form)].back();
  if (at + 1 == stack_.size()) return Pop();
  positions_[Index(Tag::Form)].pop_back();
  auto& others = positions_[Index(Tag::Other)];
  others.insert(std::lower_bound(others.begin(), others.end(), at), at);
  item_stops_.erase(std::lower_bound(item_stops_.begin(), item_stops_.end(), at));
  stack_[at] = Entry{Tag::Other, kNone};
}

void Builder::CloseCell() {
  GenerateImpliedEndTags();
  while (stack_.size() > 1 && Current().tag != Tag::Td && Current().tag != Tag::Th) Pop();
  if (stack_.size() > 1) Pop();
  mode_ = Mode::InRow;
}

void Builder::ResetInsertionMode() {
  switch (stack_[mode_elements_.back()].tag) {
    case Tag::Select: mode_ = Mode::InSelect; return;
    case Tag::Td:
    case Tag::Th: mode_ = Mode::InCell; return;
    case Tag::Tr: mode_ = Mode::InRow; return;
    case Tag::Tbody:
    case Tag::Thead:
    case Tag::Tfoot: mode_ = Mode::InTableBody; return;
    case Tag::Caption: mode_ = Mode::InCaption; return;
    case Tag::Table: mode_ = Mode::InTable; return;
    default: mode_ = Mode::InBody; return;
  }
}

// HTML's "appropriate place for inserting a node": the current block. A
// table and its rows hold only their parts (`table_part`), so anything else
// meant for them goes before the last open table, as HTML's foster
// parenting places it: text between rows, and what an element with no
// block of its own (a BUTTON, an OBJECT) holds there.
Place Builder::AppropriatePlace(bool table_part) const {
  auto entry = stack_.rbegin();
  while (entry->node == kNone) ++entry;
  if (table_part || (entry->tag != Tag::Table && entry->tag != Tag::Tr)) return Place{entry->node, kNone};
  std::uint32_t at = positions_[Index(Tag::Table)].back();
  const std::uint32_t table = stack_[at].node;
  while (stack_[--at].node == kNone) {
  }
  return Place{stack_[at].node, table};
}

std::uint32_t Builder::NewNode(const Node& node, Place place) {
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  Linked linked;
  linked.node = node;
  Linked& parent = nodes_[place.parent];
  if (place.before == kNone) {
    last_previous_ = parent.last;
    if (parent.last != kNone) {
      nodes_[parent.last].next = index;
    } else {
      parent.first = index;
    }
    parent.last = index;
  } else {
    // Before the last open table, which is the one a node is ever placed before.
    std::uint32_t& previous = stack_[positions_[Index(Tag::Table)].back()].before;
    linked.next = place.before;
    if (previous != kNone) {
      nodes_[previous].next = index;
    } else {
      parent.first = index;
    }
    previous = index;
  }
  nodes_.push_back(linked);
  return index;
}

void Builder::InsertBlock(Tag tag, NodeKind kind) {
  Node node;
  node.kind = kind;
  node.element = static_cast<std::uint8_t>(Index(tag));
  const bool table_part = kind == NodeKind::Caption || kind == NodeKind::Row || kind == NodeKind::Cell;
  const std::uint32_t index = NewNode(node, AppropriatePlace(table_part));
  Push(Entry{tag, index, last_previous_});
}

void Builder::InsertLeaf(NodeKind kind, std::string_view text) {
  Node node;
  node.kind = kind;
  node.text_begin = static_cast<std::uint32_t>(text_.size());
  node.text_size = static_cast<std::uint32_t>(text.size());
  text_.append(text);
  NewNode(node, AppropriatePlace());
}

// Appends characters to the run being extended, or to a new one at the
// inline flow's place.
void Builder::Put(std::string_view bytes) {
  if (bytes.empty()) return;
  for (const char c : bytes) characters_ += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters_ > settings_.max_text_characters) {
    too_long_ = true;
    return;
  }
  Node* run = inline_.run == kNone ? nullptr : &nodes_[inline_.run].node;
  if (run == nullptr || run->text_begin + run->text_size != text_.size()) {
    Node node;
    node.kind = NodeKind::Text;
    node.text_begin = static_cast<std::uint32_t>(text_.size());
    inline_.run = NewNode(node, inline_.place);
    run = &nodes_[inline_.run].node;
  }
  text_.append(bytes);
  run->text_size += static_cast<std::uint32_t>(bytes.size());
}

void Builder::InsertText(std::string_view raw, bool references) {
  scratch_.clear();
  if (references && settings_.entities) {
    AppendDecoded(scratch_, raw, false);
  } else {
    scratch_.assign(raw);
  }
  if (ruby_.Open()) return ruby_.AddText(scratch_);
  if (runs_) {
    InsertRun(scratch_);
  } else if (preformatted_ > 0) {
    InsertPreformatted(scratch_);
  } else {
    InsertCollapsed(scratch_);
  }
}

// Text outside preformatted blocks: a run of white space is one space, none
// at a line's start or end and none between two close-script characters.
void Builder::InsertCollapsed(std::string_view text) {
  const Place place = AppropriatePlace();
  if (!(place == inline_.place)) {
    ResetInline();
    inline_.place = place;
  }
  std::size_t at = 0;
  while (at < text.size() && !too_long_) {
    if (IsSpace(text[at])) {
      inline_.pending = true;
      ++at;
      continue;
    }
    // A run of characters with no white space, which goes in whole.
    std::size_t end = at;
    bool nbsp = false;
    while (end < text.size() && !IsSpace(text[end])) {
      if (text[end] == '\xC2' && end + 1 < text.size() && text[end + 1] == '\xA0') {
        nbsp = true;
        break;
      }
      ++end;
    }
    if (end > at) {
      const char32_t first = CharacterAt(text, at).first;
      const bool first_close = first >= 0x80 && IsCloseScript(first);
      if (inline_.pending && inline_.content && !(inline_.last_close && first_close)) Put(" ");
      Put(text.substr(at, end - at));
      std::size_t last = end - 1;
      while (last > at && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
      const char32_t c = CharacterAt(text, last).first;
      inline_.last_close = c >= 0x80 && IsCloseScript(c);
      inline_.content = true;
      inline_.pending = false;
    }
    if (nbsp) {
      // A no-break space is a space that never collapses.
      if (inline_.pending && inline_.content) Put(" ");
      Put(" ");
      inline_.content = true;
      inline_.pending = false;
      inline_.last_close = false;
      end += 2;
    }
    at = end;
  }
}

void Builder::InsertPreformatted(std::string_view text) {
  const Place place = AppropriatePlace();
  if (!(place == inline_.place)) {
    ResetInline();
    inline_.place = place;
  }
  std::size_t at = 0;
  while (at < text.size() && !too_long_) {
    const std::size_t end = text.find_first_of("\r\xC2", at);
    Put(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    if (text[end] == '\r') {
      Put("\n");
      at = end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
    } else if (end + 1 < text.size() && text[end + 1] == '\xA0') {
      Put(" ");
      at = end + 2;
    } else {
      Put(text.substr(end, 1));
      at = end + 1;
    }
  }
  inline_.content = true;
}

// A text token as a run of its own, white space made single spaces and trimmed.
void Builder::InsertRun(std::string_view text) {
  std::string run;
  bool space = false;
  for (const char c : text) {
    if (IsSpace(c)) {
      space = !run.empty();
      continue;
    }
    if (space) run.push_back(' ');
    space = false;
    run.push_back(c);
  }
  if (run.empty()) return;
  InsertLeaf(NodeKind::Text, run);
}

void Builder::InsertBreak() {
  if (!settings_.breaks) {
    inline_.pending = true;
    return;
  }
  InsertLeaf(NodeKind::Break, {});
  ResetInline();
}

// An image's ALT text in brackets where the image stood; none without one.
void Builder::InsertAlt(std::string_view raw) {
  std::string decoded;
  AppendDecoded(decoded, raw, true);
  std::string alt = "[";
  bool space = false;
  for (const char c : decoded) {
    if (IsSpace(c)) {
      space = alt.size() > 1;
      continue;
    }
    if (space) alt.push_back(' ');
    space = false;
    alt.push_back(c);
  }
  if (alt.size() == 1) return;
  alt.push_back(']');
  if (runs_) {
    InsertLeaf(NodeKind::Alt, alt);
    return;
  }
  const Place place = AppropriatePlace();
  if (!(place == inline_.place)) {
    ResetInline();
    inline_.place = place;
  }
  if (inline_.pending && inline_.content) Put(" ");
  characters_ += alt.size();
  if (characters_ > settings_.max_text_characters) {
    too_long_ = true;
    return;
  }
  InsertLeaf(NodeKind::Alt, alt);
  inline_.run = kNone;
  inline_.content = true;
  inline_.pending = false;
  inline_.last_close = false;
}

void Builder::InsertComment(std::string_view comment) {
  if (!settings_.keep_comments || runs_) return;
  characters_ += comment.size();
  if (characters_ > settings_.max_text_characters) {
    too_long_ = true;
    return;
  }
  InsertLeaf(NodeKind::Comment, comment);
  inline_.run = kNone;
}

void Builder::CloseSelect() {
  PopUntil(Tag::Select);
  Select select = std::move(select_);
  select_ = Select{};
  if (select.in_option && (!select.has_chosen || (select.option_selected && !select.chosen_selected))) {
    select.chosen = std::move(select.option);
  }
  if (!select.chosen.empty()) InsertText(select.chosen, false);
}

// A ruby is gathered whole and inserted at its end; a link's mark goes
// where the link ends. Any tag the tree models ends a ruby, as a ruby holds
// phrasing content only.
bool Builder::Annotate(const Token& token) {
  if (runs_ || (token.kind != TokenKind::StartTag && token.kind != TokenKind::EndTag)) return false;
  const bool start = token.kind == TokenKind::StartTag;
  switch (token.tag) {
    case Tag::Ruby:
      EndRuby();
      if (start) ruby_.Begin();
      return false;
    case Tag::Rb:
    case Tag::Rt:
    case Tag::Rtc:
    case Tag::Rp:
      if (ruby_.Open()) ruby_.Tag(token.tag, start);
      return false;
    case Tag::A:
      if (!settings_.links) return false;
      // A link inside a ruby (its base, as pages write it) marks the whole ruby.
      if (ruby_.Open() && !start) {
        link_ends_ruby_ = link_ != 0;
        return false;
      }
      EndLink();
      if (start) {
        if (const std::optional<std::string_view> href = FindAttribute(token.attributes, "href")) {
          link_ = references_.Add(*href);
        }
      }
      return false;
    case Tag::Base:
      if (start && settings_.links) {
        if (const std::optional<std::string_view> href = FindAttribute(token.attributes, "href")) {
          references_.SetBase(*href);
        }
      }
      return false;
    case Tag::Img:
    case Tag::Image:
      // An image in a ruby is its base (a character the fonts lacked).
      if (!ruby_.Open()) return false;
      if (const std::optional<std::string_view> alt = FindAttribute(token.attributes, "alt")) {
        std::string decoded;
        AppendDecoded(decoded, *alt, true);
        ruby_.AddText(decoded);
      }
      return true;
    case Tag::Other:
      return false;
    default:
      EndRuby();
      return false;
  }
}

// A run the layout keeps whole: a ruby, or a mark with the character before it.
void Builder::InsertHeld(NodeKind kind, std::string_view text) {
  if (text.empty()) return;
  const Place place = AppropriatePlace();
  if (!(place == inline_.place)) {
    ResetInline();
    inline_.place = place;
  }
  const char32_t first = CharacterAt(text, 0).first;
  if (kind == NodeKind::Ruby && inline_.pending && inline_.content &&
      !(inline_.last_close && first >= 0x80 && IsCloseScript(first))) {
    Put(" ");
  }
  characters_ += CountCharacters(text);
  if (characters_ > settings_.max_text_characters) {
    too_long_ = true;
    return;
  }
  InsertLeaf(kind, text);
  inline_.run = kNone;
  inline_.content = true;
  if (kind == NodeKind::Mark) return;  // white space before the mark still stands after it
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  const char32_t c = CharacterAt(text, last).first;
  inline_.last_close = c >= 0x80 && IsCloseScript(c);
  inline_.pending = false;
}

void Builder::EndRuby() {
  if (!ruby_.Open()) return;
  char32_t previous = 0;
  if (inline_.content && !text_.empty()) {
    std::size_t last = text_.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text_[last]) & 0xC0) == 0x80) --last;
    previous = CharacterAt(text_, last).first;
  }
  // A character is at most four bytes: past the room left, the text is past its bound.
  const std::size_t room = settings_.max_text_characters - std::min(characters_, settings_.max_text_characters);
  InsertHeld(NodeKind::Ruby, ruby_.End(settings_.ruby, previous, room > SIZE_MAX / 4 ? SIZE_MAX : room * 4));
  if (link_ends_ruby_) EndLink();
}

void Builder::EndLink() {
  link_ends_ruby_ = false;
  if (link_ == 0) return;
  InsertHeld(NodeKind::Mark, "[" + std::to_string(std::exchange(link_, 0)) + "]");
}

void Builder::Process(const Token& token) {
  if (Annotate(token)) return;
  switch (mode_) {
    case Mode::InBody: return InBody(token);
    case Mode::InTable: return InTable(token);
    case Mode::InTableBody: return InTableBody(token);
    case Mode::InRow: return InRow(token);
    case Mode::InCell: return InCell(token);
    case Mode::InCaption: return InCaption(token);
    case Mode::InSelect: return InSelect(token);
  }
}

void Builder::InBody(const Token& token) {
  if (!in_body_) {
    const bool text = token.kind == TokenKind::Text && !std::all_of(token.text.begin(), token.text.end(), IsSpace);
    const bool starts = token.kind == TokenKind::StartTag && !kHeadElements[Index(token.tag)];
    if (token.kind == TokenKind::EndTag && token.tag != Tag::Br) return;
    in_body_ = text || starts || token.kind == TokenKind::EndTag;
  }
  switch (token.kind) {
    case TokenKind::Text: return InsertText(token.text, !token.raw);
    case TokenKind::Comment: return InsertComment(token.text);
    case TokenKind::Doctype:
      quirks_ = IsQuirksDoctype(token.text);
      return;
    case TokenKind::StartTag: return StartTagInBody(token);
    case TokenKind::EndTag: return EndTagInBody(token);
    case TokenKind::End: return;
  }
}

void Builder::StartTagInBody(const Token& token) {
  const Tag tag = token.tag;
  if (kClosesParagraph[Index(tag)]) {
    ClosePInButtonScope();
    InsertBlock(tag, tag == Tag::P && !settings_.breaks ? NodeKind::Division : kBlockElements[Index(tag)].kind);
    if (tag == Tag::Ol) {
      Node& list = nodes_[Current().node].node;
      const std::optional<std::string_view> start = FindAttribute(token.attributes, "start");
      list.ordered = true;
      list.number = static_cast<std::int32_t>(start ? ParseInteger(*start).value_or(1) : 1);
      stack_.back().counter = list.number;
    }
    return;
  }
  switch (tag) {
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
      ClosePInButtonScope();
      if (IsHeading(Current().tag) && !InlineIsCurrent()) Pop();
      InsertBlock(tag, NodeKind::Heading);
      nodes_[Current().node].node.level = static_cast<std::uint8_t>(Index(tag) - Index(Tag::H1) + 1);
      return;
    case Tag::Pre:
    case Tag::Listing:
      ClosePInButtonScope();
      InsertBlock(tag, NodeKind::Preformatted);
      skip_newline_ = true;
      return;
    case Tag::Button:
      // A button inside a button closes the first.
      if (InScope(Tag::Button)) {
        GenerateImpliedEndTags();
        PopUntil(Tag::Button);
      }
      Push(Entry{tag});
      return;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      // Not blocks of the tree, but the scope of what is opened inside ends at them.
      Push(Entry{tag});
      return;
    case Tag::Legend:
      // Any other element: no P is closed for it.
      InsertBlock(tag, NodeKind::Division);
      return;
    case Tag::Form:
      // A form inside a form is ignored, as HTML ignores it.
      if (form_ != kNone) return;
      ClosePInButtonScope();
      InsertBlock(tag, NodeKind::Division);
      form_ = Current().node;
      return;
    case Tag::Li:
    case Tag::Dd:
    case Tag::Dt: {
      // An open item of the same kind is closed, unless a block other than
      // ADDRESS, DIV or P stands between.
      const Tag open = stack_[item_stops_.back()].tag;
      const bool same = tag == Tag::Li ? open == Tag::Li : (open == Tag::Dd || open == Tag::Dt);
      if (same) {
        GenerateImpliedEndTags(open);
        PopUntil(open);
      }
      ClosePInButtonScope();
      InsertBlock(tag, kBlockElements[Index(tag)].kind);
      if (tag != Tag::Li) return;
      // Numbered by the nearest open list when it is an OL, from its start
      // or the item's value.
      std::uint32_t list = 0;
      for (const Tag kind : {Tag::Ol, Tag::Ul, Tag::Dir, Tag::Menu}) {
        const auto& at = positions_[Index(kind)];
        if (!at.empty()) list = std::max(list, at.back());
      }
      if (list == 0 || stack_[list].tag != Tag::Ol) return;
      std::int32_t number = stack_[list].counter;
      if (const std::optional<std::string_view> value = FindAttribute(token.attributes, "value")) {
        if (const std::optional<long> given = ParseInteger(*value)) number = static_cast<std::int32_t>(*given);
      }
      nodes_[Current().node].node.number = number;
      stack_[list].counter = number == INT32_MAX ? number : number + 1;
      return;
    }
    case Tag::Plaintext:
      ClosePInButtonScope();
      InsertBlock(tag, NodeKind::Preformatted);
      reader_.Enter(ContentModel::PlainText, {});
      return;
    case Tag::Xmp:
      ClosePInButtonScope();
      InsertBlock(tag, NodeKind::Preformatted);
      reader_.Enter(ContentModel::RawText, "xmp");
      return;
    case Tag::Table:
      // Pages in quirks mode (old pages, with no DOCTYPE) keep a table inside the P.
      if (!quirks_) ClosePInButtonScope();
      InsertBlock(tag, NodeKind::Table);
      mode_ = Mode::InTable;
      return;
    case Tag::Hr:
      ClosePInButtonScope();
      if (settings_.rules) {
        Node node;
        node.kind = NodeKind::Rule;
        node.element = static_cast<std::uint8_t>(Index(Tag::Hr));
        NewNode(node, AppropriatePlace());
      }
      ResetInline();
      return;
    case Tag::Br: return InsertBreak();
    case Tag::Img:
    case Tag::Image:
      if (const std::optional<std::string_view> alt = FindAttribute(token.attributes, "alt")) InsertAlt(*alt);
      return;
    case Tag::Input: {
      // A button shows its value, an image button its ALT text; other
      // controls show no text of their own.
      const std::optional<std::string_view> type = FindAttribute(token.attributes, "type");
      std::string lower(type.value_or(""));
      for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      std::optional<std::string_view> shown;
      if (lower == "image") shown = FindAttribute(token.attributes, "alt");
      if (lower == "submit" || lower == "reset" || lower == "button") shown = FindAttribute(token.attributes, "value");
      if (shown) InsertAlt(*shown);
      return;
    }
    case Tag::Textarea:
      reader_.Enter(ContentModel::RcData, "textarea");
      skip_newline_ = true;
      return;
    case Tag::Select:
      Push(Entry{Tag::Select, kNone});
      select_.open = true;
      ResetInsertionMode();
      return;
    case Tag::Script:
    case Tag::Style:
    case Tag::Noframes:
    case Tag::Iframe:
    case Tag::Noembed:
      reader_.Enter(ContentModel::RawText, RawTextName(tag));
      drop_text_ = true;
      return;
    case Tag::Title:
      reader_.Enter(ContentModel::RcData, "title");
      drop_text_ = true;
      return;
    case Tag::Other: return OpenInline(token);
    case Tag::A:
      // An A opened inside an open A (since the last cell, caption or
      // object) ends the first, as HTML's adoption of "a" does.
      CloseOpenLink();
      return OpenInline(token);
    default:
      if (IsAnnotationTag(tag)) return OpenInline(token);
      return;
  }
}

void Builder::EndTagInBody(const Token& token) {
  const Tag tag = token.tag;
  if (tag == Tag::Form) return EndForm();
  if (kClosedInScope[Index(tag)]) {
    if (!InScope(tag)) return;
    GenerateImpliedEndTags();
    PopUntil(tag);
    return;
  }
  switch (tag) {
    case Tag::P:
      // "</p>" with no P open makes an empty one, as HTML does.
      if (!InScope(Tag::P, button_scope_)) {
        InsertBlock(Tag::P, settings_.breaks ? NodeKind::Paragraph : NodeKind::Division);
      }
      ClosePElement();
      return;
    case Tag::Li:
      if (!InScope(Tag::Li, list_item_scope_)) return;
      GenerateImpliedEndTags(Tag::Li);
      PopUntil(Tag::Li);
      return;
    case Tag::Dd:
    case Tag::Dt:
      if (!InScope(tag)) return;
      GenerateImpliedEndTags(tag);
      PopUntil(tag);
      return;
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
      if (!HeadingInScope()) return;
      GenerateImpliedEndTags();
      while (stack_.size() > 1 && !IsHeading(Current().tag)) Pop();
      if (stack_.size() > 1) Pop();
      return;
    case Tag::Br: return InsertBreak();
    case Tag::Button:
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      if (!InScope(tag)) return;
      GenerateImpliedEndTags();
      PopUntil(tag);
      return;
    default:
      // Any other end tag closes its element only when that is the current
      // one: every element the stack holds is one that HTML calls special.
      if (tag == Tag::Other || IsAnnotationTag(tag)) return CloseInline(token);
      if (Current().tag == tag && stack_.size() > 1 && Current().node != kNone) Pop();
      return;
  }
}

void Builder::InTable(const Token& token) {
  const Tag tag = token.tag;
  switch (token.kind) {
    case TokenKind::Text:
      if (kTableText[Index(Current().tag)]) {
        // White space between a table's parts shows nothing; other text is
        // shown before the table.
        if (std::all_of(token.text.begin(), token.text.end(), IsSpace)) return;
      }
      return Fostered(token);
    case TokenKind::Comment: return InsertComment(token.text);
    case TokenKind::Doctype:
    case TokenKind::End: return;
    case TokenKind::StartTag:
      switch (tag) {
        case Tag::Caption:
          ClearBackTo(kTableScopeBoundaries);
          InsertBlock(Tag::Caption, NodeKind::Caption);
          mode_ = Mode::InCaption;
          return;
        case Tag::Col:
        case Tag::Colgroup: return;
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          ClearBackTo(kTableScopeBoundaries);
          Push(Entry{tag, kNone});
          mode_ = Mode::InTableBody;
          return;
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
          ClearBackTo(kTableScopeBoundaries);
          Push(Entry{Tag::Tbody, kNone});
          mode_ = Mode::InTableBody;
          return Process(token);
        case Tag::Table:
          if (!InTableScope(Tag::Table)) return;
          PopUntil(Tag::Table);
          ResetInsertionMode();
          return Process(token);
        case Tag::Script:
        case Tag::Style: return InBody(token);
        case Tag::Input: {
          const std::optional<std::string_view> type = FindAttribute(token.attributes, "type");
          if (type && type->size() == 6) {
            std::string lower(*type);
            for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower == "hidden") return;
          }
          return Fostered(token);
        }
        case Tag::Form:
          // HTML makes an empty form there, which shows nothing; its pointer
          // is set all the same.
          if (form_ == kNone) form_ = kFormInTable;
          return;
        default: return Fostered(token);
      }
    case TokenKind::EndTag:
      switch (tag) {
        case Tag::Table:
          if (!InTableScope(Tag::Table)) return;
          PopUntil(Tag::Table);
          ResetInsertionMode();
          return;
        case Tag::Body: case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Html:
        case Tag::Tbody: case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr:
          return;
        default: return Fostered(token);
      }
  }
}

void Builder::InTableBody(const Token& token) {
  const Tag tag = token.tag;
  const bool start = token.kind == TokenKind::StartTag;
  const bool end = token.kind == TokenKind::EndTag;
  constexpr TagSet kTableBodyContext = MakeSet({Tag::Html, Tag::Tbody, Tag::Tfoot, Tag::Thead});
  if (start && tag == Tag::Tr) {
    ClearBackTo(kTableBodyContext);
    InsertBlock(Tag::Tr, NodeKind::Row);
    mode_ = Mode::InRow;
    return;
  }
  if (start && (tag == Tag::Td || tag == Tag::Th)) {
    ClearBackTo(kTableBodyContext);
    InsertBlock(Tag::Tr, NodeKind::Row);
    mode_ = Mode::InRow;
    return Process(token);
  }
  if (end && (tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead)) {
    if (!InTableScope(tag)) return;
    ClearBackTo(kTableBodyContext);
    Pop();
    mode_ = Mode::InTable;
    return;
  }
  if ((start && (tag == Tag::Caption || tag == Tag::Col || tag == Tag::Colgroup || tag == Tag::Tbody ||
                 tag == Tag::Tfoot || tag == Tag::Thead)) ||
      (end && tag == Tag::Table)) {
    if (!InTableScope(Tag::Tbody) && !InTableScope(Tag::Thead) && !InTableScope(Tag::Tfoot)) return;
    ClearBackTo(kTableBodyContext);
    Pop();
    mode_ = Mode::InTable;
    return Process(token);
  }
  if (end && (tag == Tag::Body || tag == Tag::Caption || tag == Tag::Col || tag == Tag::Colgroup ||
              tag == Tag::Html || tag == Tag::Td || tag == Tag::Th || tag == Tag::Tr)) {
    return;
  }
  InTable(token);
}

void Builder::InRow(const Token& token) {
  const Tag tag = token.tag;
  const bool start = token.kind == TokenKind::StartTag;
  const bool end = token.kind == TokenKind::EndTag;
  constexpr TagSet kRowContext = MakeSet({Tag::Html, Tag::Tr});
  auto close_row = [&] {
    ClearBackTo(kRowContext);
    Pop();
    mode_ = Mode::InTableBody;
  };
  if (start && (tag == Tag::Td || tag == Tag::Th)) {
    ClearBackTo(kRowContext);
    InsertBlock(tag, NodeKind::Cell);
    Node& cell = nodes_[Current().node].node;
    cell.header = tag == Tag::Th;
    if (const std::optional<std::string_view> span = FindAttribute(token.attributes, "colspan")) {
      cell.colspan = static_cast<std::uint16_t>(std::max(1L, ParseCount(*span, 1, kMostColspan)));
    }
    if (const std::optional<std::string_view> span = FindAttribute(token.attributes, "rowspan")) {
      cell.rowspan = static_cast<std::uint16_t>(ParseCount(*span, 1, kMostRowspan));
    }
    mode_ = Mode::InCell;
    return;
  }
  if (end && tag == Tag::Tr) {
    if (!InTableScope(Tag::Tr)) return;
    return close_row();
  }
  if ((start && (tag == Tag::Caption || tag == Tag::Col || tag == Tag::Colgroup || tag == Tag::Tbody ||
                 tag == Tag::Tfoot || tag == Tag::Thead || tag == Tag::Tr)) ||
      (end && tag == Tag::Table)) {
    if (!InTableScope(Tag::Tr)) return;
    close_row();
    return Process(token);
  }
  if (end && (tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead)) {
    if (!InTableScope(tag) || !InTableScope(Tag::Tr)) return;
    close_row();
    return Process(token);
  }
  if (end && (tag == Tag::Body || tag == Tag::Caption || tag == Tag::Col || tag == Tag::Colgroup ||
              tag == Tag::Html || tag == Tag::Td || tag == Tag::Th)) {
    return;
  }
  InTable(token);
}

void Builder::InCell(const Token& token) {
  const Tag tag = token.tag;
  const bool start = token.kind == TokenKind::StartTag;
  const bool end = token.kind == TokenKind::EndTag;
  if (end && (tag == Tag::Td || tag == Tag::Th)) {
    if (!InTableScope(tag)) return;
    GenerateImpliedEndTags();
    PopUntil(tag);
    mode_ = Mode::InRow;
    return;
  }
  if (start && kTablePartStarts[Index(tag)]) {
    if (!InTableScope(Tag::Td) && !InTableScope(Tag::Th)) return;
    CloseCell();
    return Process(token);
  }
  if (end && (tag == Tag::Body || tag == Tag::Caption || tag == Tag::Col || tag == Tag::Colgroup ||
              tag == Tag::Html)) {
    return;
  }
  if (end && (tag == Tag::Table || tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead ||
              tag == Tag::Tr)) {
    if (!InTableScope(tag)) return;
    CloseCell();
    return Process(token);
  }
  InBody(token);
}

void Builder::InCaption(const Token& token) {
  const Tag tag = token.tag;
  const bool start = token.kind == TokenKind::StartTag;
  const bool end = token.kind == TokenKind::EndTag;
  auto close_caption = [&] {
    GenerateImpliedEndTags();
    PopUntil(Tag::Caption);
    mode_ = Mode::InTable;
  };
  if (end && tag == Tag::Caption) {
    if (InTableScope(Tag::Caption)) close_caption();
    return;
  }
  if ((start && kTablePartStarts[Index(tag)]) || (end && tag == Tag::Table)) {
    if (!InTableScope(Tag::Caption)) return;
    close_caption();
    return Process(token);
  }
  if (end && (tag == Tag::Body || tag == Tag::Col || tag == Tag::Colgroup || tag == Tag::Html ||
              tag == Tag::Tbody || tag == Tag::Td || tag == Tag::Tfoot || tag == Tag::Th || tag == Tag::Thead ||
              tag == Tag::Tr)) {
    return;
  }
  InBody(token);
}

// A select box shows one option: the selected one, or else the first.
void Builder::InSelect(const Token& token) {
  const Tag tag = token.tag;
  const bool start = token.kind == TokenKind::StartTag;
  const bool end = token.kind == TokenKind::EndTag;
  auto close_option = [&] {
    if (!select_.in_option) return;
    if (!select_.has_chosen || (select_.option_selected && !select_.chosen_selected)) {
      select_.chosen = std::move(select_.option);
      select_.has_chosen = true;
      select_.chosen_selected = select_.option_selected;
    }
    select_.option.clear();
    select_.in_option = false;
  };
  auto close_select = [&] {
    close_option();
    CloseSelect();
    ResetInsertionMode();
  };
  const bool in_table = !positions_[Index(Tag::Table)].empty();
  switch (token.kind) {
    case TokenKind::Text:
      if (select_.in_option) {
        if (settings_.entities) {
          AppendDecoded(select_.option, token.text, false);
        } else {
          select_.option.append(token.text);
        }
      }
      return;
    case TokenKind::Comment:
    case TokenKind::Doctype:
    case TokenKind::End: return;
    case TokenKind::StartTag:
    case TokenKind::EndTag: break;
  }
  if (start && tag == Tag::Option) {
    close_option();
    select_.in_option = true;
    select_.option_selected = FindAttribute(token.attributes, "selected").has_value();
    return;
  }
  if ((start || end) && tag == Tag::Optgroup) return close_option();
  if (end && tag == Tag::Option) return close_option();
  if (end && tag == Tag::Select) return close_select();
  if (start && tag == Tag::Select) return close_select();
  if (start && (tag == Tag::Input || tag == Tag::Textarea)) {
    close_select();
    return Process(token);
  }
  if (in_table && (start || end) &&
      (tag == Tag::Caption || tag == Tag::Table || tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead ||
       tag == Tag::Tr || tag == Tag::Td || tag == Tag::Th)) {
    if (end && !InTableScope(tag)) return;
    close_select();
    return Process(token);
  }
  if (start && (tag == Tag::Script || tag == Tag::Style)) InBody(token);
}

// The linked nodes written out in document order, each with its subtree's end.
void Builder::Flatten(Document& tree) {
  tree.nodes.clear();
  tree.nodes.reserve(nodes_.size());
  // The path from the root: each node's own index and its index in the output.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
  std::uint32_t at = 0;
  while (true) {
    const Linked& linked = nodes_[at];
    open.emplace_back(at, static_cast<std::uint32_t>(tree.nodes.size()));
    tree.nodes.push_back(linked.node);
    if (linked.first != kNone) {
      at = linked.first;
      continue;
    }
    // Close this node and every ancestor whose last child it ends.
    while (true) {
      const auto [node, output] = open.back();
      tree.nodes[output].end = static_cast<std::uint32_t>(tree.nodes.size());
      open.pop_back();
      if (nodes_[node].next != kNone) {
        at = nodes_[node].next;
        break;
      }
      if (open.empty()) {
        std::vector<Linked>().swap(nodes_);
        tree.text = std::move(text_);
        return;
      }
    }
  }
}

bool Builder::Build(Document& tree) {
  std::size_t next_poll = kCancelPollBytes;
  while (true) {
    Token token = reader_.Next();
    if (token.kind == TokenKind::End) break;
    if (reader_.Position() >= next_poll) {
      if (settings_.cancelled && settings_.cancelled()) return false;
      next_poll = reader_.Position() + kCancelPollBytes;
    }
    const bool skip_newline = std::exchange(skip_newline_, false);
    const bool drop_text = std::exchange(drop_text_, false);
    if (token.kind == TokenKind::Text) {
      if (drop_text) continue;
      // A line end right after <PRE>, <LISTING> or <TEXTAREA> is not part of it.
      if (skip_newline && token.text.starts_with("\r\n")) token.text.remove_prefix(2);
      if (skip_newline && (token.text.starts_with('\n') || token.text.starts_with('\r'))) token.text.remove_prefix(1);
      if (token.text.empty()) continue;
    }
    Process(token);
    if (too_long_) return false;
  }
  EndRuby();
  EndLink();
  if (select_.open) {
    Token end;
    end.kind = TokenKind::EndTag;
    end.tag = Tag::Select;
    InSelect(end);
  }
  if (too_long_) return false;
  Flatten(tree);
  tree.references = references_.Targets();
  return true;
}

}  // namespace

bool BuildTree(std::string_view utf8_page, const TreeSettings& settings, Document& tree) {
  Builder builder(utf8_page, settings, false);
  return builder.Build(tree);
}

bool TreeWalker::Next(Event& event, std::uint32_t& node) {
  const auto size = static_cast<std::uint32_t>(tree_.nodes.size());
  if (!open_.empty() && (next_ >= size || next_ >= tree_.nodes[open_.back()].end)) {
    event = Event::Exit;
    node = open_.back();
    open_.pop_back();
    return true;
  }
  if (next_ >= size || (open_.empty() && next_ > 0)) return false;
  event = Event::Enter;
  node = next_++;
  open_.push_back(node);
  return true;
}

std::vector<BlockRun> ListBlockRuns(std::string_view utf8_page) {
  Document tree;
  const TreeSettings settings;
  Builder builder(utf8_page, settings, true);
  builder.Build(tree);
  std::vector<BlockRun> runs;
  std::vector<std::pair<std::uint32_t, int>> blocks;  // open blocks: node, number
  int numbered = 0;
  TreeWalker walker(tree);
  Event event;
  std::uint32_t index = 0;
  while (walker.Next(event, index)) {
    const Node& node = tree.nodes[index];
    if (IsBlock(node.kind)) {
      if (event == Event::Enter) {
        blocks.emplace_back(index, numbered++);
      } else {
        blocks.pop_back();
      }
      continue;
    }
    if (event != Event::Enter || node.kind != NodeKind::Text) continue;
    const auto [block, number] = blocks.back();
    runs.push_back(BlockRun{std::string(kBlockElements[tree.nodes[block].element].name), number,
                            std::string(tree.TextOf(node))});
  }
  return runs;
}

}  // namespace sorvelin::modern
