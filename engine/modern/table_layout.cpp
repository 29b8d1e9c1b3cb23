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

// Each column's minimum and preferred width: first from the cells within
// it, then widened for the cells that span it.
std::vector<ColumnNeeds> NeedsOf(std::span<const CellSpan> cells, int column_count, int gap) {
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
  return needs;
}

TextWidths TotalNeeds(const std::vector<ColumnNeeds>& needs, int gap) {
  TextWidths total;
  total.minimum = total.preferred = GapsWithin(needs, 0, static_cast<int>(needs.size()), gap);
  for (const ColumnNeeds& n : needs) {
    total.minimum += n.minimum;
    total.preferred += n.preferred;
  }
  return total;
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

TextWidths MeasureTable(std::span<const CellSpan> cells, int column_count, int gap) {
  if (column_count <= 0) return {};
  return TotalNeeds(NeedsOf(cells, column_count, gap), gap);
}

std::optional<TableColumns> PlaceColumns(std::span<const CellSpan> cells, int column_count, int width, int gap) {
  if (column_count <= 0) return TableColumns{};
  const std::vector<ColumnNeeds> needs = NeedsOf(cells, column_count, gap);
  const TextWidths total = TotalNeeds(needs, gap);
  std::vector<int> widths(column_count);
  if (width <= 0 || total.preferred <= width) {
    for (int c = 0; c < column_count; ++c) widths[c] = needs[c].preferred;
  } else if (total.minimum > width) {
    return std::nullopt;
  } else {
    // How the width over the minimums is shared is the layout's choice. A
    // column that would take no more than an even share of what is left gets
    // its whole preferred width first (a label next to a long text stays
    // whole); the rest share what remains in proportion to their room.
    std::vector<bool> settled(column_count, false);
    std::int64_t left_over = width - total.minimum;  // beyond every column's minimum
    for (bool changed = true; changed;) {
      changed = false;
      int unsettled = 0;
      std::int64_t unsettled_minimum = 0;
      for (int c = 0; c < column_count; ++c) {
        if (!settled[c]) {
          ++unsettled;
          unsettled_minimum += needs[c].minimum;
        }
      }
      if (unsettled == 0) break;
      const std::int64_t even_share = (left_over + unsettled_minimum) / unsettled;
      for (int c = 0; c < column_count; ++c) {
        const int room = needs[c].preferred - needs[c].minimum;
        if (settled[c] || needs[c].preferred > even_share || room > left_over) continue;
        settled[c] = true;
        left_over -= room;
        changed = true;
      }
    }
    std::int64_t total_room = 0;
    for (int c = 0; c < column_count; ++c) {
      widths[c] = settled[c] ? needs[c].preferred : needs[c].minimum;
      if (!settled[c]) total_room += needs[c].preferred - needs[c].minimum;
    }
    int given = 0;
    for (int c = 0; c < column_count && total_room > 0; ++c) {
      if (settled[c]) continue;
      const auto part = static_cast<int>(left_over * (needs[c].preferred - needs[c].minimum) / total_room);
      widths[c] += part;
      given += part;
    }
    for (int c = 0; given < left_over && c < column_count; ++c) {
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
