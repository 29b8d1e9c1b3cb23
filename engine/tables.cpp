// Tables: cell texts are collected in a fixed grid, spans mark the cells they
// cover, and the table is rendered as a caption line and one line per row in
// which every column is padded to the width of the widest cell.
#include <algorithm>
#include <string>
#include <string_view>

#include "archive_text.h"
#include "attributes.h"
#include "codepage.h"
#include "stages.h"

namespace sorvelin {
namespace {

// Stands in a cell covered by a span from its left or above. A cell whose own
// text is this string cannot be told from a covered one.
constexpr std::string_view SpanMark = "kltryu82)+";

// Spaces after the widest cell of a column.
constexpr int kColumnGap = 3;

enum class TableState { TableStart, BeforeRow, InRow, InCell };

// The only way into TableGrid: outside the grid is an error of the run.
CodeText& GridCell(ConversionState& state, int column, int row) { return state.TableGrid.At(column, row); }

bool IsSpanMark(const CodeText& cell) { return cell == SpanMark; }

void StartTable(ConversionState& state) {
  state.MaxColumn = 0;
  state.LastRow = 0;
  state.TableGrid.Clear();
  state.CellColumn = 0;
  state.CellRow = 0;
  state.Caption.clear();
}

// The one character of a span value: only an ASCII digit counts.
EngineInt SpanValue(const CodeText& tag, std::size_t span_start) {
  const std::size_t equals = tag.find('=', span_start);
  // Without an "=" the value is read from the tag's first character.
  std::size_t value_at = 0;
  if (equals != CodeText::npos) {
    value_at = equals + 1;
    if (value_at < tag.size() && (tag[value_at] == '"' || tag[value_at] == '\'')) ++value_at;
  }
  if (value_at >= tag.size()) return 0;
  // A digit is below every trail byte, so a digit byte is a digit character.
  const char digit = tag[value_at];
  return (digit >= '0' && digit <= '9') ? static_cast<EngineInt>(digit - '0') : 0;
}

// Only the attribute holding the tag's first "S" is looked at, so one tag
// gives at most one span.
void ParseSpans(ConversionState& state) {
  const CodeText& tag = CurrentTagText(state);
  // "S" may be the trail byte of a double-byte character, so the tag is
  // walked by characters. The three bytes before the "S" that "COLSPAN" or
  // "ROWSPAN" needs are single-byte characters whenever they match, and
  // fewer than three characters before it never match.
  const std::size_t s_index = FindCharacter(tag, 'S');
  if (s_index == CodeText::npos || s_index < 3) return;
  const std::string_view name = std::string_view(tag).substr(s_index - 3, 7);
  if (name == "COLSPAN") {
    state.ColSpan = SpanValue(tag, s_index);
    for (int f = 1; f < state.ColSpan; ++f) {
      GridCell(state, state.CellColumn + f, state.CellRow) = SpanMark;
    }
  } else if (name == "ROWSPAN") {
    state.RowSpan = SpanValue(tag, s_index);
    for (int f = 1; f < state.RowSpan; ++f) {
      GridCell(state, state.CellColumn, state.CellRow + f) = SpanMark;
    }
  }
}

// The spans of a cell's own tag as HTML reads them (any number of digits,
// quotes, both on one tag, other attributes first): a missing or zero span
// is 1, and no span is larger than HTML allows.
void ParseSpansAsHtml(ConversionState& state) {
  constexpr long kMostColumns = 1000;
  constexpr long kMostRows = 65534;
  const CodeText& tag = CurrentTagText(state);
  long columns = std::clamp(NumericAttribute(tag, "COLSPAN").value_or(1), 1L, kMostColumns);
  long rows = std::clamp(NumericAttribute(tag, "ROWSPAN").value_or(1), 1L, kMostRows);
  const ArchiveSettings& archive = state.Options.Archive;
  if (archive.implied_ends) {
    // A cell starts at the first column that no span above or to the left
    // covers, and covers the whole rectangle of its spans. Within the fixed
    // grid a span stops at its edge, and a cell that spans push past the
    // last column takes that column, rather than fail the table.
    if (!archive.no_limits && state.CellColumn > kGridColumns - 1) state.CellColumn = kGridColumns - 1;
    while (IsSpanMark(GridCell(state, state.CellColumn, state.CellRow))) {
      if (!archive.no_limits && state.CellColumn == kGridColumns - 1) {
        GridCell(state, state.CellColumn, state.CellRow).clear();
        break;
      }
      CheckedIncrement(state.CellColumn);
    }
    if (!archive.no_limits) {
      columns = std::min<long>(columns, kGridColumns - state.CellColumn);
      rows = std::min<long>(rows, kGridRows - state.CellRow);
    }
    for (long c = 0; c < columns; ++c) {
      for (long r = c == 0 ? 1 : 0; r < rows; ++r) {
        GridCell(state, static_cast<int>(state.CellColumn + c), static_cast<int>(state.CellRow + r)) = SpanMark;
      }
    }
  } else {
    for (long f = 1; f < columns; ++f) {
      GridCell(state, static_cast<int>(state.CellColumn + f), state.CellRow) = SpanMark;
    }
    for (long f = 1; f < rows; ++f) {
      GridCell(state, state.CellColumn, static_cast<int>(state.CellRow + f)) = SpanMark;
    }
  }
  state.ColSpan = static_cast<EngineInt>(columns);
  state.RowSpan = static_cast<EngineInt>(rows);
}

void StartCell(ConversionState& state) {
  state.ColSpan = 1;
  const ArchiveSettings& archive = state.Options.Archive;
  if (archive.keep_spaces || archive.implied_ends) {
    ParseSpansAsHtml(state);
  } else {
    ParseSpans(state);
  }
}

void StoreCellText(ConversionState& state) {
  while (IsSpanMark(GridCell(state, state.CellColumn, state.CellRow))) {
    CheckedIncrement(state.CellColumn);
  }
  CodeText& cell = GridCell(state, state.CellColumn, state.CellRow);
  cell += ShownText(state, cell, state.Current.TokenText);
}

void EndCell(ConversionState& state) {
  state.CellColumn = CheckedInt(static_cast<long long>(state.CellColumn) + state.ColSpan);
  state.ColSpan = 1;
}

void EndRow(ConversionState& state) {
  const EngineInt last_column = CheckedInt(state.CellColumn - 1LL);
  if (state.MaxColumn < last_column) state.MaxColumn = last_column;
  state.CellColumn = 0;
  CheckedIncrement(state.CellRow);
}

// How wide a cell is: its characters, or its display columns.
std::size_t CellLength(const ConversionState& state, std::string_view cell) {
  if (state.Options.Archive.display_width) return DisplayColumns(cell, state.Options.Carrier);
  return CountCharacters(cell);
}

// `before` is the text that stood between the rows, written before the
// table as browsers show it.
void RenderTable(ConversionState& state, std::string_view before = {}) {
  if (!before.empty()) AppendToLine(state, before);
  state.CellWidth = 0;
  state.LastRow = CheckedInt(state.CellRow - 1LL);
  StartNewLine(state);
  for (int column = 0; column <= state.MaxColumn; ++column) {
    for (int row = 0; row <= state.LastRow; ++row) {
      CodeText& cell = GridCell(state, column, row);
      if (IsSpanMark(cell)) cell.clear();
      // A cell of no more bytes than the widest so far is no wider, in
      // characters or in display columns alike.
      if (cell.size() <= static_cast<std::size_t>(state.CellWidth)) continue;
      const EngineInt length = CheckedCount(state, static_cast<long long>(CellLength(state, cell)));
      if (length > state.CellWidth) state.CellWidth = length;
    }
  }
  if (state.CellWidth == 0) {
    // A caption of a table without text is still text of the page.
    if (state.Options.Archive.implied_ends && !state.Caption.empty()) {
      SetLine(state, state.Caption);
      StartNewLine(state);
    }
    return;
  }

  const std::size_t column_width = static_cast<std::size_t>(state.CellWidth) + kColumnGap;
  const std::size_t row_length = column_width * static_cast<std::size_t>(state.MaxColumn + 1);
  // Padding multiplies a page's text: the whole table is measured before a
  // line of it is built.
  CheckOutputBound(state,
                   CountCharacters(state.Caption) + row_length * static_cast<std::size_t>(state.LastRow + 1));
  SetLine(state, state.Caption);
  StartNewLine(state);
  for (int row = 0; row <= state.LastRow; ++row) {
    for (int column = 0; column <= state.MaxColumn; ++column) {
      const CodeText& cell = GridCell(state, column, row);
      AppendToLine(state, cell);
      // The padding is a plain count, not an engine integer: it may pass
      // 32767 without an error.
      state.OutputLines.AppendRepeated(state.OutLine, column_width - CellLength(state, cell), " ");
    }
    StartNewLine(state);
  }
}

bool EndsTable(TagClass tag) { return tag == TagTableEnd || tag == TagDocumentEnd; }

bool EndsCell(TagClass tag) {
  return tag == TagDataCellEnd || tag == TagHeaderCellEnd || tag == TagRowEnd || EndsTable(tag);
}

// The class of a tag inside a table read with implied ends: <THEAD> and
// </THEAD> begin with "TH" and "/TH" and are no header cell, only a group of
// rows, as <TBODY> is.
TagClass TableClass(ConversionState& state) {
  const std::string_view tag = CurrentTagText(state);
  if (TagNames(tag, "THEAD") || TagNames(tag, "/THEAD")) return TagOther;
  return state.Class;
}

// The caption's text up to its end tag, or up to the first tag of the
// table's structure, which is then left for the table to read.
bool ReadCaption(ConversionState& state, ProgressSink& progress) {
  for (;;) {
    ReadClassifiedToken(state, progress);
    const TagClass tag = state.Class;
    if (state.Current.Kind == KindEnd) return true;
    if (tag == TagCaptionEnd) return false;
    if (tag == TagRow || tag == TagDataCell || tag == TagHeaderCell || tag == TagTable || EndsTable(tag)) {
      return true;
    }
    if (tag == TagOther && state.Current.Kind == KindText) {
      state.Caption += ShownText(state, state.Caption, state.Current.TokenText);
    }
  }
}

}  // namespace

void ConvertTable(ConversionState& state, ProgressSink& progress) {
  const bool implied = state.Options.Archive.implied_ends;
  TableState table_state = TableState::TableStart;
  // With implied ends: the text between rows, the tables nested in the
  // current cell, and whether the token read last is still to be handled.
  std::string between_rows;
  int nested = 0;
  bool held = false;
  for (;;) {
    if (table_state != TableState::TableStart && !held) ReadClassifiedToken(state, progress);
    held = false;
    const TagClass tag = implied ? TableClass(state) : state.Class;
    const bool text = tag == TagOther && state.Current.Kind == KindText;
    // A page that ends inside a table ends the table there.
    const bool page_ends = implied && state.Current.Kind == KindEnd;
    switch (table_state) {
      case TableState::TableStart:
        StartTable(state);
        between_rows.clear();
        table_state = TableState::BeforeRow;
        break;
      case TableState::BeforeRow:
        // Past the end the last tag is read again: a final <TABLE> must not
        // start table after table.
        if (page_ends) {
          RenderTable(state, between_rows);
          return;
        } else if (tag == TagTable) {
          RenderTable(state, between_rows);
          table_state = TableState::TableStart;
        } else if (tag == TagCaption && implied) {
          held = ReadCaption(state, progress);
        } else if (tag == TagCaption) {
          // The caption is the one token after the tag, whatever it is; the
          // token after that, as a rule the end tag, is dropped.
          ReadToken(state, progress);
          state.Caption = state.Current.TokenText;
          ReadToken(state, progress);
        } else if (tag == TagRow) {
          table_state = TableState::InRow;
        } else if (EndsTable(tag)) {
          RenderTable(state, between_rows);
          return;
        } else if (implied && (tag == TagDataCell || tag == TagHeaderCell)) {
          // A cell without a row begins one.
          StartCell(state);
          table_state = TableState::InCell;
        } else if (implied && text) {
          between_rows += ShownText(state, between_rows, state.Current.TokenText);
        }
        break;
      case TableState::InRow:
        if (tag == TagRowEnd) {
          EndRow(state);
          table_state = TableState::BeforeRow;
        } else if (EndsTable(tag) || page_ends) {
          EndRow(state);
          RenderTable(state, between_rows);
          return;
        } else if (tag == TagDataCell || tag == TagHeaderCell) {
          StartCell(state);
          table_state = TableState::InCell;
        } else if (implied && tag == TagRow) {
          EndRow(state);
        } else if (implied && text) {
          between_rows += ShownText(state, between_rows, state.Current.TokenText);
        }
        break;
      case TableState::InCell:
        if (!implied) {
          if (EndsCell(tag)) {
            EndCell(state);
            table_state = TableState::InRow;
          } else if (text) {
            StoreCellText(state);
            ParseSpans(state);
          } else {
            ParseSpans(state);
          }
          break;
        }
        if (page_ends || tag == TagDocumentEnd) {
          EndCell(state);
          EndRow(state);
          RenderTable(state, between_rows);
          return;
        }
        if (text) {
          StoreCellText(state);
        } else if (nested > 0) {
          // A table inside a cell gives its text to the cell, in reading order.
          if (tag == TagTable) ++nested;
          if (tag == TagTableEnd) --nested;
          if (tag == TagTableEnd || EndsCell(tag) || tag == TagDataCell || tag == TagHeaderCell) {
            state.PendingSpace = true;
          }
        } else if (tag == TagTable) {
          ++nested;
        } else if (tag == TagDataCellEnd || tag == TagHeaderCellEnd) {
          EndCell(state);
          table_state = TableState::InRow;
        } else if (tag == TagRowEnd) {
          EndCell(state);
          EndRow(state);
          table_state = TableState::BeforeRow;
        } else if (tag == TagTableEnd) {
          EndCell(state);
          EndRow(state);
          RenderTable(state, between_rows);
          return;
        } else if (tag == TagDataCell || tag == TagHeaderCell) {
          EndCell(state);
          StartCell(state);
        } else if (tag == TagRow) {
          EndCell(state);
          EndRow(state);
          table_state = TableState::InRow;
        }
        break;
    }
  }
}

}  // namespace sorvelin
