// Tables: cell texts are collected in a fixed grid, spans mark the cells they
// cover, and the table is rendered as a caption line and one line per row in
// which every column is padded to the width of the widest cell.
#include <string_view>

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

void StoreCellText(ConversionState& state) {
  while (IsSpanMark(GridCell(state, state.CellColumn, state.CellRow))) {
    CheckedIncrement(state.CellColumn);
  }
  GridCell(state, state.CellColumn, state.CellRow) += state.Current.TokenText;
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

void RenderTable(ConversionState& state) {
  state.CellWidth = 0;
  state.LastRow = CheckedInt(state.CellRow - 1LL);
  StartNewLine(state);
  for (int column = 0; column <= state.MaxColumn; ++column) {
    for (int row = 0; row <= state.LastRow; ++row) {
      CodeText& cell = GridCell(state, column, row);
      if (IsSpanMark(cell)) cell.clear();
      // A cell of no more bytes than the widest so far is no wider.
      if (cell.size() <= static_cast<std::size_t>(state.CellWidth)) continue;
      const EngineInt length = CheckedInt(static_cast<long long>(CountCharacters(cell)));
      if (length > state.CellWidth) state.CellWidth = length;
    }
  }
  if (state.CellWidth == 0) return;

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
      state.OutputLines.AppendRepeated(state.OutLine, column_width - CountCharacters(cell), " ");
    }
    StartNewLine(state);
  }
}

bool EndsTable(TagClass tag) { return tag == TagTableEnd || tag == TagDocumentEnd; }

bool EndsCell(TagClass tag) {
  return tag == TagDataCellEnd || tag == TagHeaderCellEnd || tag == TagRowEnd || EndsTable(tag);
}

}  // namespace

void ConvertTable(ConversionState& state, ProgressSink& progress) {
  TableState table_state = TableState::TableStart;
  for (;;) {
    if (table_state != TableState::TableStart) ReadClassifiedToken(state, progress);
    const TagClass tag = state.Class;
    switch (table_state) {
      case TableState::TableStart:
        StartTable(state);
        table_state = TableState::BeforeRow;
        break;
      case TableState::BeforeRow:
        if (tag == TagTable) {
          RenderTable(state);
          table_state = TableState::TableStart;
        } else if (tag == TagCaption) {
          // The caption is the one token after the tag, whatever it is; the
          // token after that, as a rule the end tag, is dropped.
          ReadToken(state, progress);
          state.Caption = state.Current.TokenText;
          ReadToken(state, progress);
        } else if (tag == TagRow) {
          table_state = TableState::InRow;
        } else if (EndsTable(tag)) {
          RenderTable(state);
          return;
        }
        break;
      case TableState::InRow:
        if (tag == TagRowEnd) {
          EndRow(state);
          table_state = TableState::BeforeRow;
        } else if (EndsTable(tag)) {
          EndRow(state);
          RenderTable(state);
          return;
        } else if (tag == TagDataCell || tag == TagHeaderCell) {
          state.ColSpan = 1;
          ParseSpans(state);
          table_state = TableState::InCell;
        }
        break;
      case TableState::InCell:
        if (EndsCell(tag)) {
          EndCell(state);
          table_state = TableState::InRow;
        } else if (tag == TagOther && state.Current.Kind == KindText) {
          StoreCellText(state);
          ParseSpans(state);
        } else {
          ParseSpans(state);
        }
        break;
    }
  }
}

}  // namespace sorvelin
