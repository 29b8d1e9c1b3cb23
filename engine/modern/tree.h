// The modern form's tree: a page (UTF-8) read into tokens and built into
// blocks and inline runs with HTML's implied ends. The layout stage walks
// the tree by enter and exit events and never sees a token.
//
// The tree is two flat buffers: the nodes in document order (pre-order) and
// one arena holding every run's text. A node's subtree is the nodes from it
// up to `end`, so the first child of node i is i + 1 (when i + 1 < end) and
// the next sibling of a child c is nodes[c].end (while it is below the
// parent's end).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::modern {

enum class NodeKind : std::uint8_t {
  // Blocks. Every block starts and ends a line.
  Document,        // the root, node 0; the page's <BODY> is not a node of its own
  Division,        // DIV, CENTER, ADDRESS, FORM, FIELDSET, sectioning elements: a line of their own
  Paragraph,       // P: set apart from its neighbours by one empty line
  Heading,         // H1 to H6 (`level`): set apart like a paragraph
  List,            // UL, OL, DIR, MENU; `ordered` for OL
  ListItem,        // LI: `number` is its number in an ordered list (1 in any other)
  DefinitionList,  // DL
  Term,            // DT
  Definition,      // DD: indented
  BlockQuote,      // BLOCKQUOTE: indented
  Preformatted,    // PRE, LISTING, XMP, PLAINTEXT: its runs keep every space, tab and line end; never wrapped
  Rule,            // HR: a leaf, a rule as wide as the text
  Table,           // TABLE: its children are Caption (first, at most one) and Row blocks only
  Caption,         // CAPTION: a line above the table
  Row,             // TR: its children are Cell blocks only (a row may have none)
  Cell,            // TD, TH (`header`): `colspan` and `rowspan` at least 1
  // Inline runs: leaves, always inside a block.
  Text,     // text as the reader sees it (see below)
  Alt,      // an image's ALT text, with its brackets: "[会社概要]"
  Comment,  // a comment, "<!--" and "-->" included, only with keep_comments
  Break,    // BR: the line ends here; no text
};

constexpr bool IsBlock(NodeKind kind) { return kind < NodeKind::Text; }

// Text runs hold characters as the page's reader saw them: references
// decoded, white space collapsed to one space and dropped where HTML's
// rendering drops it (at a line's start and end, and between two characters
// of the Han, Hiragana, Katakana and CJK punctuation scripts). A space
// between two runs ends the first or begins the second, once. Within a
// Preformatted block a run keeps its white space, LF as the line end, tabs
// unexpanded (to the next multiple of 8 columns); a first LF right after
// <PRE> is dropped, as HTML does.
struct Node {
  NodeKind kind = NodeKind::Document;
  std::uint8_t element = 0;  // index into kBlockElements for a block, 0 for a run
  std::uint8_t level = 0;    // Heading: 1 to 6
  bool ordered : 1 = false;  // List: OL
  bool header : 1 = false;   // Cell: TH
  std::uint16_t colspan = 1;
  std::uint16_t rowspan = 1;  // 0 means to the end of the row group, as HTML's rowspan="0"
  std::uint32_t end = 0;      // one past the last node of this subtree
  std::uint32_t text_begin = 0;  // a run's text: Document::text.substr(text_begin, text_size)
  std::uint32_t text_size = 0;
  std::int32_t number = 1;  // ListItem: its number; List: its start
};

struct Document {
  std::vector<Node> nodes;  // nodes[0] is the Document
  std::string text;         // the arena of every run's text, UTF-8

  std::string_view TextOf(const Node& node) const {
    return std::string_view(text).substr(node.text_begin, node.text_size);
  }
};

// The HTML elements the tree models as blocks, lower case, with the kind each
// becomes. Node::element indexes this table; entry 0 is the document, which
// holds the text of no modelled block and is named "body".
struct BlockElement {
  std::string_view name;
  NodeKind kind;
};
inline constexpr std::array kBlockElements = {
    BlockElement{"body", NodeKind::Document},
    BlockElement{"address", NodeKind::Division},
    BlockElement{"article", NodeKind::Division},
    BlockElement{"aside", NodeKind::Division},
    BlockElement{"center", NodeKind::Division},
    BlockElement{"details", NodeKind::Division},
    BlockElement{"dialog", NodeKind::Division},
    BlockElement{"div", NodeKind::Division},
    BlockElement{"fieldset", NodeKind::Division},
    BlockElement{"figcaption", NodeKind::Division},
    BlockElement{"figure", NodeKind::Division},
    BlockElement{"footer", NodeKind::Division},
    BlockElement{"form", NodeKind::Division},
    BlockElement{"header", NodeKind::Division},
    BlockElement{"hgroup", NodeKind::Division},
    BlockElement{"legend", NodeKind::Division},
    BlockElement{"main", NodeKind::Division},
    BlockElement{"nav", NodeKind::Division},
    BlockElement{"section", NodeKind::Division},
    BlockElement{"summary", NodeKind::Division},
    BlockElement{"p", NodeKind::Paragraph},
    BlockElement{"h1", NodeKind::Heading},
    BlockElement{"h2", NodeKind::Heading},
    BlockElement{"h3", NodeKind::Heading},
    BlockElement{"h4", NodeKind::Heading},
    BlockElement{"h5", NodeKind::Heading},
    BlockElement{"h6", NodeKind::Heading},
    BlockElement{"ul", NodeKind::List},
    BlockElement{"ol", NodeKind::List},
    BlockElement{"dir", NodeKind::List},
    BlockElement{"menu", NodeKind::List},
    BlockElement{"li", NodeKind::ListItem},
    BlockElement{"dl", NodeKind::DefinitionList},
    BlockElement{"dt", NodeKind::Term},
    BlockElement{"dd", NodeKind::Definition},
    BlockElement{"blockquote", NodeKind::BlockQuote},
    BlockElement{"pre", NodeKind::Preformatted},
    BlockElement{"listing", NodeKind::Preformatted},
    BlockElement{"xmp", NodeKind::Preformatted},
    BlockElement{"plaintext", NodeKind::Preformatted},
    BlockElement{"hr", NodeKind::Rule},
    BlockElement{"table", NodeKind::Table},
    BlockElement{"caption", NodeKind::Caption},
    BlockElement{"tr", NodeKind::Row},
    BlockElement{"td", NodeKind::Cell},
    BlockElement{"th", NodeKind::Cell},
};

// What the tree keeps of a page beyond its text, from the settings.
struct TreeSettings {
  bool keep_comments = false;  // comments become Comment runs
  bool breaks = true;          // BR is a Break and P a Paragraph; without, BR is a space and P a Division
  bool rules = true;           // HR is a Rule; without, nothing
  bool entities = true;        // character references are decoded; without, kept as written
  // Building stops (BuildTree returns false) once the runs would hold more
  // than this many characters, before the memory is spent.
  std::size_t max_text_characters = SIZE_MAX;
  // Asked every few hundred KB of the page; building stops when it answers true.
  std::function<bool()> cancelled;
};

// Builds the tree of a UTF-8 page into `tree` (its buffers reused). False
// when the text would pass its bound or the building is cancelled.
bool BuildTree(std::string_view utf8_page, const TreeSettings& settings, Document& tree);

// The walk of a tree in document order: every node gives an Enter event,
// then its children's events, then an Exit event (leaves too).
enum class Event : std::uint8_t { Enter, Exit };

class TreeWalker {
 public:
  explicit TreeWalker(const Document& tree) : tree_(tree) {}
  // The next event and the index of its node; false after the document's Exit.
  bool Next(Event& event, std::uint32_t& node);

 private:
  const Document& tree_;
  std::vector<std::uint32_t> open_;  // nodes entered and not yet exited
  std::uint32_t next_ = 0;           // the next node to enter
};

// For the reference comparison: the page's text runs (the characters between
// two tags, comments or the page's ends) in document order, each with the
// nearest block holding it: the element's name as in kBlockElements ("body"
// for text in no modelled block) and that block's number among the blocks
// in pre-order, the document being 0. The text is decoded, every run of
// white space made one space and the ends trimmed; runs left empty, ALT
// texts and the text of elements a reader never sees (script, style, title,
// the options of a select box but its chosen one) are not listed. Since the
// tree keeps no inline elements, a run here ends at every tag, where a DOM
// may join the text on both sides of a tag that changes nothing (a stray
// end tag) or of a table (foster-parented text): compare runs after joining
// the adjacent runs of one block.
struct BlockRun {
  std::string block;
  int block_number = 0;
  std::string text;
};
std::vector<BlockRun> ListBlockRuns(std::string_view utf8_page);

}  // namespace sorvelin::modern
