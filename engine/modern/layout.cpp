// The modern form's layout stage: the tree's blocks laid out into lines at a
// width as a browser draws them. Inline runs gather into their block's text,
// which is broken into lines when a block starts or ends; a table is measured
// first, its columns given their widths, each cell laid out inside its column
// and the cells' lines then set side by side.
#include "layout.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "breaking.h"
#include "measure.h"
#include "table_layout.h"

namespace sorvelin::modern {
namespace {

constexpr int kColumnGap = 1;       // spaces between two columns of a table
constexpr int kBlockIndent = 4;     // a DD's and a BLOCKQUOTE's
constexpr int kListIndent = 2;      // a list straight inside a list, with no item between
constexpr int kUnwrappedRule = 80;  // the width of a rule when lines are not wrapped
// Indents stop growing once they would leave the text less than this many
// columns (or half the width, when that is narrower), so that deep nesting
// stays readable and its lines do not grow with the depth; without wrapping,
// indents stop at kUnwrappedIndent.
constexpr int kNarrowestText = 10;
constexpr int kUnwrappedIndent = 40;
// Tables nested deeper than this are written one cell per block: each level
// of side-by-side cells copies the lines of the levels within it.
constexpr int kDeepestGriddedTable = 8;
constexpr char kBullet[] = "・";
constexpr char kRuleCharacter[] = "－";  // full width, two columns
constexpr int kTabStop = 8;
constexpr std::size_t kReferenceNumberColumns = 4;  // "   1. ", and right-aligned up to 9999

// The blocks a browser gives a margin above and below: one empty line sets
// each apart from what stands before and after it.
bool SetApart(NodeKind kind) {
  return kind == NodeKind::Paragraph || kind == NodeKind::Heading || kind == NodeKind::Preformatted ||
         kind == NodeKind::BlockQuote;
}

std::string Marker(const Node& item, bool ordered) {
  if (!ordered) return kBullet;
  return std::to_string(item.number) + ". ";
}

// A preformatted text cut at its line ends, tabs moved to the next stop.
std::vector<std::string> PreformattedLines(std::string_view text) {
  std::vector<std::string> lines(1);
  int column = 0;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '\n') {
      lines.emplace_back();
      column = 0;
      ++at;
    } else if (c == '\t') {
      const int spaces = kTabStop - column % kTabStop;
      lines.back().append(spaces, ' ');
      column += spaces;
      ++at;
    } else if (c == '\r') {
      ++at;
    } else {
      const std::size_t from = at;
      column += CharacterColumns(NextCodePoint(text, at));
      lines.back().append(text.substr(from, at - from));
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// Appends an inline run to a block's text: a ruby is held whole, and a mark
// to the character before it, so that no line starts with a link's mark.
void AppendRun(const Document& tree, const Node& node, std::string& text, std::vector<HeldRange>& held) {
  std::size_t begin = text.size();
  if (node.kind == NodeKind::Mark && begin > 0 && text[begin - 1] != ' ') {
    --begin;
    while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  }
  text += tree.TextOf(node);
  if (node.kind != NodeKind::Ruby && node.kind != NodeKind::Mark) return;
  if (!held.empty() && held.back().end > begin) {
    held.back().end = text.size();
  } else {
    held.push_back({begin, text.size()});
  }
}

// Lines, each ended by LF in one buffer: the page's, or those of all the
// cells of one table, which also keep their display columns so that the
// table can set them beside others.
struct Lines {
  bool counted = false;
  std::string text;
  std::vector<std::size_t> ends;  // of each line, before its LF
  std::vector<int> columns;       // of each line, when counted

  std::size_t size() const { return ends.size(); }
  std::string_view Line(std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends[k - 1] + 1;
    return std::string_view(text).substr(begin, ends[k] - begin);
  }

  void Push(std::string_view line) {
    text += line;
    ends.push_back(text.size());
    text += '\n';
    if (counted) columns.push_back(TextColumns(line));
  }
};

// The lines of one cell among its table's.
struct LineRange {
  std::size_t first = 0;
  std::size_t count = 0;
};

// A table's cells on its grid: which rows and columns each covers.
struct GridCell {
  std::uint32_t node;
  int row;
  int column;
  int rows;
  int columns;
};

struct Grid {
  // Captions, drawn above the table: HTML gives a table one wherever a
  // <CAPTION> stands among its rows, so a table of tag soup may have several.
  std::vector<std::uint32_t> captions;
  bool too_many_columns = false;  // then it is written one cell per block
  int row_count = 0;
  int column_count = 0;
  std::vector<GridCell> cells;  // in reading order
};

// HTML's own bounds on spans, so that a hostile one cannot ask for a
// grid of millions of columns.
constexpr int kMostColumnsSpanned = 1000;
// A table of more columns than this cannot be drawn side by side on any
// terminal; its grid is not built, so that spans cannot make it cost more
// than its cells.
constexpr int kMostColumns = 1000;
constexpr int kMostRowsSpanned = 65534;

// The cells of a table placed on its grid, row by row, each after the slots
// that cells from the rows above still cover.
Grid GridOf(const Document& tree, std::uint32_t table) {
  Grid grid;
  const Node& t = tree.nodes[table];
  std::vector<int> covered_until;  // per column: the first row not covered from above
  int row = 0;
  for (std::uint32_t child = table + 1; child < t.end; child = tree.nodes[child].end) {
    const Node& c = tree.nodes[child];
    if (c.kind == NodeKind::Caption) {
      grid.captions.push_back(child);
      continue;
    }
    if (c.kind != NodeKind::Row) continue;
    int column = 0;
    for (std::uint32_t cell = child + 1; cell < c.end; cell = tree.nodes[cell].end) {
      const Node& n = tree.nodes[cell];
      if (n.kind != NodeKind::Cell) continue;
      while (column < static_cast<int>(covered_until.size()) && covered_until[column] > row) ++column;
      int columns = std::clamp<int>(n.colspan, 1, kMostColumnsSpanned);
      // A span over a slot that a cell from above still covers stops short of
      // it: two cells drawn in one place would run into each other's lines.
      for (int k = column + 1; k < column + columns; ++k) {
        if (k < static_cast<int>(covered_until.size()) && covered_until[k] > row) {
          columns = k - column;
          break;
        }
      }
      if (column + columns > kMostColumns) {
        grid.too_many_columns = true;
        return grid;
      }
      const int rows = n.rowspan == 0 ? kMostRowsSpanned : std::clamp<int>(n.rowspan, 1, kMostRowsSpanned);
      if (static_cast<int>(covered_until.size()) < column + columns) covered_until.resize(column + columns, 0);
      for (int k = column; k < column + columns; ++k) covered_until[k] = std::max(covered_until[k], row + rows);
      grid.cells.push_back({cell, row, column, rows, columns});
      column += columns;
    }
    ++row;
  }
  grid.row_count = row;
  grid.column_count = static_cast<int>(covered_until.size());
  // A row span reaches no further than the table's last row.
  for (GridCell& cell : grid.cells) cell.rows = std::min(cell.rows, grid.row_count - cell.row);
  return grid;
}

// The minimum and preferred widths of every block in the tree, found in one
// walk: a block needs what its widest line or child needs, plus its indent;
// a table what its columns need. Cells are given their columns by them, and
// an indent gives way to them.
class Measurer {
 public:
  explicit Measurer(const Document& tree) : tree_(tree), widths_(tree.nodes.size()) {}

  std::vector<TextWidths> Measure() {
    struct Open {
      std::uint32_t node;
      std::uint32_t end;
    };
    std::vector<Open> open;
    for (std::uint32_t i = 0; i < tree_.nodes.size(); ++i) {
      while (!open.empty() && open.back().end <= i) {
        Exit(open.back().node);
        open.pop_back();
      }
      const Node& node = tree_.nodes[i];
      if (IsBlock(node.kind)) {
        if (!boxes_.empty()) FlushText();
        boxes_.push_back(Box{i, {}, {}});
        open.push_back({i, node.end});
      } else if (!boxes_.empty()) {
        Run(node);
      }
    }
    while (!open.empty()) {
      Exit(open.back().node);
      open.pop_back();
    }
    return std::move(widths_);
  }

 private:
  struct Box {
    std::uint32_t node;
    TextWidths widths;
    std::string text;  // inline text not yet measured
    std::vector<HeldRange> held = {};
  };

  void Run(const Node& node) {
    Box& box = boxes_.back();
    if (tree_.nodes[box.node].kind == NodeKind::Preformatted && node.kind != NodeKind::Comment) {
      box.text += node.kind == NodeKind::Break ? std::string_view("\n") : tree_.TextOf(node);
      return;
    }
    switch (node.kind) {
      case NodeKind::Break:
        FlushText();
        break;
      case NodeKind::Comment:
        // Written out as it stands, line by line, like preformatted text.
        FlushText();
        for (const std::string& line : PreformattedLines(tree_.TextOf(node))) {
          const int columns = TextColumns(line);
          Widen(box.widths, {columns, columns});
        }
        break;
      default:
        AppendRun(tree_, node, box.text, box.held);
    }
  }

  static void Widen(TextWidths& to, TextWidths by) {
    to.minimum = std::max(to.minimum, by.minimum);
    to.preferred = std::max(to.preferred, by.preferred);
  }

  void FlushText() {
    Box& box = boxes_.back();
    if (box.text.empty()) return;
    if (tree_.nodes[box.node].kind == NodeKind::Preformatted) {
      for (const std::string& line : PreformattedLines(box.text)) {
        const int columns = TextColumns(line);
        Widen(box.widths, {columns, columns});
      }
    } else {
      Widen(box.widths, MeasureText(box.text, box.held));
    }
    box.text.clear();
    box.held.clear();
  }

  void Exit(std::uint32_t index) {
    FlushText();
    Box box = std::move(boxes_.back());
    boxes_.pop_back();
    const Node& node = tree_.nodes[index];
    int indent = 0;
    switch (node.kind) {
      case NodeKind::Table: {
        const Grid grid = GridOf(tree_, index);
        if (grid.too_many_columns) break;
        std::vector<CellSpan> spans;
        spans.reserve(grid.cells.size());
        for (const GridCell& cell : grid.cells) {
          spans.push_back({cell.column, cell.columns, widths_[cell.node].minimum, widths_[cell.node].preferred});
        }
        const TextWidths cells = MeasureTable(spans, grid.column_count, kColumnGap);
        // A caption is as wide as the table may be; its words still need room.
        box.widths = {cells.minimum, cells.preferred};
        for (const std::uint32_t caption : grid.captions) {
          box.widths.minimum = std::max(box.widths.minimum, widths_[caption].minimum);
        }
        break;
      }
      case NodeKind::Rule:
        box.widths = {2, 2};
        break;
      case NodeKind::ListItem:
        indent = TextColumns(Marker(node, ParentIsOrderedList()));
        break;
      case NodeKind::Definition:
      case NodeKind::BlockQuote:
        indent = kBlockIndent;
        break;
      case NodeKind::List:
        indent = !boxes_.empty() && tree_.nodes[boxes_.back().node].kind == NodeKind::List ? kListIndent : 0;
        break;
      default:
        break;
    }
    box.widths.minimum += indent;
    box.widths.preferred += indent;
    box.widths.preferred = std::max(box.widths.preferred, box.widths.minimum);
    widths_[index] = box.widths;
    // A table's rows widen it as blocks would; a table drawn on its grid then
    // replaces that with what its columns need.
    if (!boxes_.empty()) Widen(boxes_.back().widths, box.widths);
  }

  // Called once the item's own box is gone, so the last box is its parent.
  bool ParentIsOrderedList() const {
    return !boxes_.empty() && tree_.nodes[boxes_.back().node].kind == NodeKind::List &&
           tree_.nodes[boxes_.back().node].ordered;
  }

  const Document& tree_;
  std::vector<TextWidths> widths_;
  std::vector<Box> boxes_;
};

struct Context {
  const Document& tree;
  const std::vector<TextWidths>& widths;
  std::size_t max_bytes;
};

// Lays out the blocks of one box (the page, or a cell's content) into lines
// at a width, walking the box's nodes by enter and exit events.
class BoxLayout {
 public:
  // The box's lines go to the end of `out`.
  BoxLayout(const Context& context, int width, int table_depth, Lines& out)
      : c_(context), tree_(context.tree), width_(width), table_depth_(table_depth), out_(out),
        first_line_(out.size()) {}

  // Lays out the nodes [first, end), a whole number of subtrees.
  void Run(std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t i = first; i < end && out_.text.size() <= c_.max_bytes;) {
      while (!open_.empty() && open_.back().end <= i) Exit();
      const Node& node = tree_.nodes[i];
      if (!IsBlock(node.kind)) {
        Inline(node);
        ++i;
        continue;
      }
      if (node.kind == NodeKind::Table && LayOutTable(i)) {
        i = node.end;
        continue;
      }
      Enter(i);
      ++i;
    }
    while (!open_.empty()) Exit();
    FlushText();
  }

 private:
  struct Open {
    std::uint32_t node;
    std::uint32_t end;
    int indent;  // the indent before the block
  };
  struct PendingMarker {
    int indent;
    std::string text;
    std::uint32_t item;
  };

  int TextWidth() const { return width_ > 0 ? std::max(1, width_ - indent_) : 0; }

  // Indents the block `node` by `by` columns where the width allows: never so
  // far that its widest unbreakable run would no longer fit beside the indent.
  void Indent(int by, std::uint32_t node) {
    if (width_ > 0) {
      const int content = c_.widths[node].minimum - by;  // what the block needs without its indent
      by = std::min(by, std::max(0, width_ - indent_ - content));
    }
    const int limit = width_ > 0 ? width_ - std::min(kNarrowestText, width_ / 2) : kUnwrappedIndent;
    indent_ = std::max(indent_, std::min(indent_ + by, limit));
  }

  void Enter(std::uint32_t index) {
    FlushText();
    const Node& node = tree_.nodes[index];
    const NodeKind parent = open_.empty() ? NodeKind::Document : tree_.nodes[open_.back().node].kind;
    const bool ordered = !open_.empty() && parent == NodeKind::List && tree_.nodes[open_.back().node].ordered;
    open_.push_back({index, node.end, indent_});
    if (SetApart(node.kind)) blank_wanted_ = true;
    switch (node.kind) {
      case NodeKind::ListItem: {
        std::string marker = Marker(node, ordered);
        const int columns = TextColumns(marker);
        markers_.push_back({indent_, std::move(marker), index});
        Indent(columns, index);
        break;
      }
      case NodeKind::List:
        if (parent == NodeKind::List) Indent(kListIndent, index);
        break;
      case NodeKind::Definition:
      case NodeKind::BlockQuote:
        Indent(kBlockIndent, index);
        break;
      case NodeKind::Rule: {
        const int columns = width_ > 0 ? TextWidth() : kUnwrappedRule;
        std::string rule;
        for (int i = 0; i < std::max(1, columns / 2); ++i) rule += kRuleCharacter;
        Emit(rule);
        break;
      }
      default:
        break;
    }
  }

  void Exit() {
    FlushText();
    const Open block = open_.back();
    open_.pop_back();
    const Node& node = tree_.nodes[block.node];
    // An item with nothing in it still shows its marker.
    if (node.kind == NodeKind::ListItem && !markers_.empty() && markers_.back().item == block.node) Emit("");
    if (SetApart(node.kind)) blank_wanted_ = true;
    indent_ = block.indent;
  }

  bool InPreformatted() const {
    return !open_.empty() && tree_.nodes[open_.back().node].kind == NodeKind::Preformatted;
  }

  void Inline(const Node& node) {
    if (InPreformatted() && node.kind != NodeKind::Comment) {
      text_ += node.kind == NodeKind::Break ? std::string_view("\n") : tree_.TextOf(node);
      return;
    }
    switch (node.kind) {
      case NodeKind::Break:
        if (HasText()) {
          FlushText();
        } else {
          text_.clear();
          held_.clear();
          Emit("");
        }
        break;
      case NodeKind::Comment:
        FlushText();
        for (const std::string& line : PreformattedLines(tree_.TextOf(node))) Emit(line);
        break;
      default:
        AppendRun(tree_, node, text_, held_);
    }
  }

  bool HasText() const { return text_.find_first_not_of(' ') != std::string::npos; }

  void FlushText() {
    if (text_.empty()) return;
    if (InPreformatted()) {
      for (const std::string& line : PreformattedLines(text_)) Emit(line);
    } else {
      for (std::string_view line : BreakText(text_, TextWidth(), held_)) Emit(line);
    }
    text_.clear();
    held_.clear();
  }

  // One line at the current indent, after the markers of the items that
  // have shown none yet.
  void Emit(std::string_view text) {
    std::string line;
    int column = 0;
    for (const PendingMarker& marker : markers_) {
      if (marker.indent > column) {
        line.append(marker.indent - column, ' ');
        column = marker.indent;
      }
      line += marker.text;
      column += TextColumns(marker.text);
    }
    markers_.clear();
    // Where indents stopped growing, the markers reach past the text's indent:
    // they take a line of their own rather than push the text past the width.
    if (column > indent_ && !text.empty()) {
      Add(line);
      line.clear();
      column = 0;
    }
    if (indent_ > column && !text.empty()) line.append(indent_ - column, ' ');
    line += text;
    Add(line);
  }

  // Ends a line of this box, after an empty one where a block wants to stand
  // apart from a line before it.
  void Add(std::string_view line) {
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (blank_wanted_ && out_.size() > first_line_ && !out_.Line(out_.size() - 1).empty()) out_.Push({});
    blank_wanted_ = false;
    out_.Push(line);
  }

  // Emits lines of another box, each at the current indent.
  void EmitAll(const Lines& lines, LineRange range) {
    for (std::size_t k = range.first; k < range.first + range.count; ++k) Emit(lines.Line(k));
  }

  // A table laid out on its grid; false when it is to be written one cell per
  // block instead, because it is nested too deep or its minimum widths do not
  // fit.
  bool LayOutTable(std::uint32_t table) {
    if (table_depth_ >= kDeepestGriddedTable) return false;
    const Grid grid = GridOf(tree_, table);
    if (grid.too_many_columns) return false;
    std::vector<CellSpan> spans;
    spans.reserve(grid.cells.size());
    for (const GridCell& cell : grid.cells) {
      spans.push_back({cell.column, cell.columns, c_.widths[cell.node].minimum, c_.widths[cell.node].preferred});
    }
    const int width = TextWidth();
    const std::optional<TableColumns> placed = PlaceColumns(spans, grid.column_count, width, kColumnGap);
    if (!placed) return false;
    FlushText();

    // The cells' lines, and the captions' first.
    Lines lines;
    lines.counted = true;
    for (const std::uint32_t caption : grid.captions) {
      BoxLayout(c_, width, table_depth_ + 1, lines).Run(caption + 1, tree_.nodes[caption].end);
    }
    EmitAll(lines, {0, lines.size()});
    lines = Lines{};
    lines.counted = true;
    // Each cell inside its column, then each row as tall as its tallest cell;
    // a cell spanning rows that needs more than they hold lengthens the last.
    std::vector<LineRange> cell_lines(grid.cells.size());
    std::vector<int> heights(grid.row_count, 0);
    for (std::size_t k = 0; k < grid.cells.size(); ++k) {
      const GridCell& cell = grid.cells[k];
      const Node& node = tree_.nodes[cell.node];
      cell_lines[k].first = lines.size();
      BoxLayout(c_, std::max(1, placed->CellWidth(cell.column, cell.columns)), table_depth_ + 1, lines)
          .Run(cell.node + 1, node.end);
      cell_lines[k].count = lines.size() - cell_lines[k].first;
      if (cell.rows == 1) {
        heights[cell.row] = std::max(heights[cell.row], static_cast<int>(cell_lines[k].count));
      }
      // Past the output bound the run fails: the cells' lines need not be set.
      if (out_.text.size() + lines.text.size() > c_.max_bytes) {
        EmitAll(lines, {0, lines.size()});
        return true;
      }
    }
    for (std::size_t k = 0; k < grid.cells.size(); ++k) {
      const GridCell& cell = grid.cells[k];
      if (cell.rows == 1) continue;
      int held = 0;
      for (int r = cell.row; r < cell.row + cell.rows; ++r) held += heights[r];
      const int needed = static_cast<int>(cell_lines[k].count);
      if (needed > held) heights[cell.row + cell.rows - 1] += needed - held;
    }
    std::vector<int> tops(grid.row_count + 1, 0);
    for (int r = 0; r < grid.row_count; ++r) tops[r + 1] = tops[r] + heights[r];

    // The cells in the order they start, by row; a cell is on every line from
    // its first row's top to its last row's bottom.
    std::vector<std::size_t> showing;  // cells whose lines cross the current line
    std::size_t next = 0;
    for (int y = 0; y < tops[grid.row_count]; ++y) {
      while (next < grid.cells.size() && tops[grid.cells[next].row] <= y) showing.push_back(next++);
      std::erase_if(showing, [&](std::size_t k) {
        const GridCell& cell = grid.cells[k];
        return tops[cell.row + cell.rows] <= y;
      });
      std::sort(showing.begin(), showing.end(),
                [&](std::size_t a, std::size_t b) { return grid.cells[a].column < grid.cells[b].column; });
      std::string line;
      int column = 0;
      for (std::size_t k : showing) {
        const GridCell& cell = grid.cells[k];
        const auto at = static_cast<std::size_t>(y - tops[cell.row]);
        if (at >= cell_lines[k].count) continue;
        const std::size_t index = cell_lines[k].first + at;
        if (lines.Line(index).empty()) continue;
        const int left = placed->columns[cell.column].left;
        if (left > column) line.append(left - column, ' ');
        line += lines.Line(index);
        column = std::max(column, left) + lines.columns[index];
      }
      Emit(line);
    }
    return true;
  }

  const Context& c_;
  const Document& tree_;
  const int width_;
  const int table_depth_;
  Lines& out_;
  const std::size_t first_line_;  // the box's first line in out_
  bool blank_wanted_ = false;     // an empty line before the next line, if any came before
  std::vector<Open> open_;
  std::vector<PendingMarker> markers_;
  std::string text_;  // the inline text of the innermost block, not yet broken into lines
  std::vector<HeldRange> held_;  // of text_
  int indent_ = 0;
};

}  // namespace

std::string LayOut(const Document& tree, const LayoutSettings& settings) {
  if (tree.nodes.empty()) return {};
  const std::vector<TextWidths> widths = Measurer(tree).Measure();
  const Context context{tree, widths, settings.max_output_bytes};
  Lines lines;
  BoxLayout(context, std::max(0, settings.width), 0, lines).Run(0, static_cast<std::uint32_t>(tree.nodes.size()));
  // The links' targets after the page, numbered as their marks.
  if (!tree.references.empty()) {
    if (lines.size() > 0) lines.Push({});
    lines.Push("References");
    lines.Push({});
    for (std::size_t k = 0; k < tree.references.size() && lines.text.size() <= settings.max_output_bytes; ++k) {
      std::string number = std::to_string(k + 1);
      if (number.size() < kReferenceNumberColumns) number.insert(0, kReferenceNumberColumns - number.size(), ' ');
      lines.Push(number + ". " + tree.references[k]);
    }
  }
  return std::move(lines.text);
}

}  // namespace sorvelin::modern
