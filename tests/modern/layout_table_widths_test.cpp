// The column widths of a table from its cells' minimum and preferred
// widths, fitted to the width it is given.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cases.h"
#include "modern/table_layout.h"

namespace sorvelin::modern {
namespace {

struct WidthsCase {
  const char* name;
  std::vector<CellSpan> cells;
  int column_count;
  int width;
  std::vector<int> widths;  // empty when the table cannot fit
  std::vector<int> lefts;   // where given
};

void PrintTo(const WidthsCase& c, std::ostream* os) { *os << c.name; }

class ColumnWidths : public testing::TestWithParam<WidthsCase> {};

TEST_P(ColumnWidths, FitTheWidth) {
  const WidthsCase& c = GetParam();
  const std::optional<TableColumns> placed = PlaceColumns(c.cells, c.column_count, c.width, 1);
  if (c.widths.empty()) {
    EXPECT_FALSE(placed.has_value());
    return;
  }
  ASSERT_TRUE(placed.has_value());
  std::vector<int> widths;
  std::vector<int> lefts;
  for (const PlacedColumn& column : placed->columns) {
    widths.push_back(column.width);
    lefts.push_back(column.left);
  }
  EXPECT_EQ(widths, c.widths);
  if (!c.lefts.empty()) {
    EXPECT_EQ(lefts, c.lefts);
  }
  if (c.width > 0) {
    EXPECT_LE(placed->width, c.width);
  }
  // Every cell has at least its minimum width.
  for (const CellSpan& cell : c.cells) EXPECT_GE(placed->CellWidth(cell.column, cell.span), cell.minimum);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ColumnWidths,
    testing::Values(
        // Cells are {column, span, minimum, preferred}.
        WidthsCase{"PreferredWhenTheyFit", {{0, 1, 4, 10}, {1, 1, 6, 20}}, 2, 80, {10, 20}, {0, 11}},
        WidthsCase{"PreferredExactlyFilling", {{0, 1, 4, 10}, {1, 1, 6, 20}}, 2, 31, {10, 20}, {}},
        WidthsCase{"WidestCellOfEachColumn", {{0, 1, 2, 3}, {0, 1, 8, 12}, {1, 1, 1, 5}}, 2, 80, {12, 5}, {}},
        // 30 spare columns over the minimums, shared 45:45.
        WidthsCase{"SpareSharedByRoom", {{0, 1, 5, 50}, {1, 1, 5, 50}}, 2, 41, {20, 20}, {0, 21}},
        // Room 90 against 50: 20 spare columns shared 12.9 to 7.1.
        WidthsCase{"SpareInProportion", {{0, 1, 10, 100}, {1, 1, 10, 60}}, 2, 41, {23, 17}, {}},
        // A label's column wants no more than an even share: it stays whole
        // and the long text takes the rest.
        WidthsCase{"NarrowColumnTakesItsWhole", {{0, 1, 2, 4}, {1, 1, 2, 66}}, 2, 30, {4, 25}, {}},
        WidthsCase{"NarrowColumnsBeforeProportion", {{0, 1, 10, 100}, {1, 1, 10, 20}}, 2, 41, {20, 20}, {}},
        WidthsCase{"RoundingFillsTheWidth", {{0, 1, 1, 10}, {1, 1, 1, 10}, {2, 1, 1, 10}}, 3, 12, {4, 3, 3}, {}},
        WidthsCase{"MinimumsExactlyFilling", {{0, 1, 20, 40}, {1, 1, 19, 40}}, 2, 40, {20, 19}, {}},
        WidthsCase{"MinimumsTooWide", {{0, 1, 30, 40}, {1, 1, 30, 40}}, 2, 40, {}, {}},
        WidthsCase{"NoLimit", {{0, 1, 30, 400}, {1, 1, 30, 400}}, 2, 0, {400, 400}, {}},
        // A cell over two columns of 5 needs 20: 9 more, shared evenly, the
        // odd one to the first column.
        WidthsCase{"SpanWidensItsColumns", {{0, 2, 20, 20}, {0, 1, 5, 5}, {1, 1, 5, 5}}, 2, 80, {10, 9}, {}},
        WidthsCase{"SpanSharesByPreferredWidth", {{0, 2, 0, 31}, {0, 1, 1, 20}, {1, 1, 0, 0}}, 2, 80, {31, 0}, {}},
        WidthsCase{"SpanAlreadyHeld", {{0, 2, 5, 5}, {0, 1, 5, 5}, {1, 1, 5, 5}}, 2, 80, {5, 5}, {}},
        WidthsCase{"SpanOverEmptyColumns", {{0, 2, 7, 7}}, 2, 80, {4, 3}, {0, 5}},
        WidthsCase{"SpanBeyondTheLastColumn", {{1, 5, 4, 4}, {0, 1, 2, 2}}, 2, 80, {2, 4}, {}},
        WidthsCase{"EmptyColumnTakesNoGap", {{0, 1, 3, 3}, {2, 1, 3, 3}}, 3, 80, {3, 0, 3}, {0, 3, 4}}),
    test::CaseName());

TEST(ColumnWidths, TableOfNoColumnsIsEmpty) {
  const std::optional<TableColumns> placed = PlaceColumns({}, 0, 80, 1);
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(placed->width, 0);
}

}  // namespace
}  // namespace sorvelin::modern
