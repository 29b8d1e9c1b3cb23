// The widths of a table's columns, chosen from its cells' minimum and
// preferred widths to fit the width the table is given: the automatic table
// layout browsers use, over display columns.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "breaking.h"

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

// What a whole table needs across: its columns' minimums and preferred
// widths with the gaps between them.
TextWidths MeasureTable(std::span<const CellSpan> cells, int column_count, int gap);

// The columns of a table of `column_count` columns with `gap` display columns
// between two columns. A table whose preferred widths fit in `width` takes
// them. One that cannot starts from its minimum widths: a column that would
// want no more than an even share of the width left takes its whole
// preferred width, and the others share the rest in proportion to what each
// would take more. A width of 0 or less means no limit. Nothing when even
// the minimum widths do not fit.
std::optional<TableColumns> PlaceColumns(std::span<const CellSpan> cells, int column_count, int width, int gap);

}  // namespace sorvelin::modern
