// Column widths by the automatic table layout: each column's minimum and
// preferred width from its own cells, then the spanning cells' needs shared
// over the columns they cover, then the table fitted to its width.
#include "table_layout.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace sorvelin::modern {
namespace {

struct ColumnNeeds {
  int minimum = 0;
  int preferred = 0;
};

int GapsWithin(const std::vector<ColumnNeeds>& needs, int first, int span, int gap) {
  int shown = 0;
  for (int c = first; c < first + span; ++c) shown += needs[c].preferred > 0 ? 1 : 0;
  return shown > 1 ? (shown - 1) * gap : 0;
}

// Shares `extra` columns over `shares`, in proportion to `weights` (evenly
// where they are all 0), the rounding left over going to the first.
void Share(std::vector<int>& shares, const std::vector<std::int64_t>& weights, int extra) {
  const std::int64_t total = std::accumulate(weights.begin(), weights.end(), std::int64_t{0});
  const auto count = static_cast<int>(shares.size());
  int given = 0;
  for (int i = 0; i < count; ++i) {
    const std::int64_t part = total > 0 ? extra * weights[i] / total : extra / count;
    shares[i] += static_cast<int>(part);
    given += static_cast<int>(part);
  }
  for (int i = 0; given < extra; i = (i + 1) % count) {
    if (total > 0 && weights[i] == 0) continue;
    ++shares[i];
    ++given;
  }
}

// Widens the columns a spanning cell covers until, with the gaps between
// them, they hold what the cell needs; `field` picks minimum or preferred.
void WidenForSpan(std::vector<ColumnNeeds>& needs, const CellSpan& cell, int gap, int ColumnNeeds::*field) {
  int held = GapsWithin(needs, cell.column, cell.span, gap);
  for (int c = cell.column; c < cell.column + cell.span; ++c) held += needs[c].*field;
  const int need = cell.*(field == &ColumnNeeds::minimum ? &CellSpan::minimum : &CellSpan::preferred);
  if (need <= held) return;
  std::vector<int> shares(cell.span, 0);
  std::vector<std::int64_t> weights(cell.span);
  for (int i = 0; i < cell.span; ++i) weights[i] = needs[cell.column + i].preferred;
  Share(shares, weights, need - held);
  for (int i = 0; i < cell.span; ++i) needs[cell.column + i].*field += shares[i];
}

}  // namespace

int TableColumns::CellWidth(int first, int span) const {
  const int count = static_cast<int>(columns.size());
  if (count == 0) return 0;
  first = std::clamp(first, 0, count - 1);
  span = std::clamp(span, 1, count - first);
  const PlacedColumn& last = columns[first + span - 1];
  return last.left + last.width - columns[first].left;
}

std::optional<TableColumns> PlaceColumns(std::span<const CellSpan> cells, int column_count, int width, int gap) {
  if (column_count <= 0) return TableColumns{};
  std::vector<ColumnNeeds> needs(column_count);
  std::vector<CellSpan> spanning;
  for (CellSpan cell : cells) {
    cell.column = std::clamp(cell.column, 0, column_count - 1);
    cell.span = std::clamp(cell.span, 1, column_count - cell.column);
    cell.preferred = std::max(cell.preferred, cell.minimum);
    if (cell.span == 1) {
      needs[cell.column].minimum = std::max(needs[cell.column].minimum, cell.minimum);
      needs[cell.column].preferred = std::max(needs[cell.column].preferred, cell.preferred);
    } else {
      spanning.push_back(cell);
    }
  }
  // Narrow spans first, so that a wide one sees the columns they widened.
  std::stable_sort(spanning.begin(), spanning.end(),
                   [](const CellSpan& a, const CellSpan& b) { return a.span < b.span; });
  for (const CellSpan& cell : spanning) {
    WidenForSpan(needs, cell, gap, &ColumnNeeds::preferred);
    WidenForSpan(needs, cell, gap, &ColumnNeeds::minimum);
    for (int c = cell.column; c < cell.column + cell.span; ++c) {
      needs[c].preferred = std::max(needs[c].preferred, needs[c].minimum);
    }
  }

  const int gaps = GapsWithin(needs, 0, column_count, gap);
  std::int64_t least = gaps;
  std::int64_t most = gaps;
  for (const ColumnNeeds& n : needs) {
    least += n.minimum;
    most += n.preferred;
  }
  std::vector<int> widths(column_count);
  if (width <= 0 || most <= width) {
    for (int c = 0; c < column_count; ++c) widths[c] = needs[c].preferred;
  } else if (least > width) {
    return std::nullopt;
  } else {
    std::vector<std::int64_t> room(column_count);
    for (int c = 0; c < column_count; ++c) {
      widths[c] = needs[c].minimum;
      room[c] = needs[c].preferred - needs[c].minimum;
    }
    // Each column gets its share of the spare columns in proportion to its
    // room; the rounding goes to the first columns with room left.
    const std::int64_t spare = width - least;
    const std::int64_t total_room = most - least;
    int given = 0;
    for (int c = 0; c < column_count; ++c) {
      const auto part = static_cast<int>(spare * room[c] / total_room);
      widths[c] += part;
      given += part;
    }
    for (int c = 0; given < spare && c < column_count; ++c) {
      if (widths[c] < needs[c].preferred) {
        ++widths[c];
        ++given;
      }
    }
  }

  TableColumns placed;
  placed.columns.resize(column_count);
  int left = 0;
  bool any = false;
  for (int c = 0; c < column_count; ++c) {
    const bool shown = needs[c].preferred > 0;
    if (shown && any) left += gap;
    placed.columns[c] = {left, widths[c]};
    left += widths[c];
    any = any || shown;
  }
  placed.width = left;
  return placed;
}

}  // namespace sorvelin::modern
