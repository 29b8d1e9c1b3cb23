// The widths of a table's columns, chosen from its cells' minimum and
// preferred widths to fit the width the table is given: the automatic table
// layout browsers use, over display columns.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace sorvelin::modern {

// A cell as the column widths see it: the first column it covers, how many,
// and the widths its content needs.
struct CellSpan {
  int column = 0;
  int span = 1;
  int minimum = 0;
  int preferred = 0;
};

// Where a column stands in the table's lines: `left` display columns from the
// table's start, `width` wide. A column no cell needs is 0 wide and takes no
// gap.
struct PlacedColumn {
  int left = 0;
  int width = 0;
};

struct TableColumns {
  std::vector<PlacedColumn> columns;
  int width = 0;  // of the whole table
  // The display columns a cell covering columns [first, first + span) has.
  int CellWidth(int first, int span) const;
};

// The columns of a table of `column_count` columns with `gap` display columns
// between two columns. A table whose preferred widths fit in `width` takes
// them; one that cannot have them shares what is left over its minimum widths
// in proportion to what each column would take more; a width of 0 or less
// means no limit. Nothing when even the minimum widths do not fit.
std::optional<TableColumns> PlaceColumns(std::span<const CellSpan> cells, int column_count, int width, int gap);

}  // namespace sorvelin::modern
