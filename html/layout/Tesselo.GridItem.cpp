#include "html/layout/Tesselo.GridItem.h"

#include <algorithm>

namespace orv::tesselo {

void TTesseloGridOccupancy::Clear() {
  Cells.clear();
  RowCount = 0;
  ColCount = 0;
}

void TTesseloGridOccupancy::EnsureSize(int32_t Rows, int32_t Cols) {
  if (Rows <= RowCount && Cols <= ColCount) return;
  RowCount = std::max(RowCount, Rows);
  ColCount = std::max(ColCount, Cols);
  Cells.resize(size_t(RowCount));
  for (std::vector<bool>& row : Cells) row.resize(size_t(ColCount), false);
}

void TTesseloGridOccupancy::Mark(int32_t R0, int32_t C0, int32_t R1, int32_t C1) {
  EnsureSize(R1, C1);
  for (int32_t r = std::max(R0, 0); r < R1; ++r)
    for (int32_t c = std::max(C0, 0); c < C1; ++c) Cells[size_t(r)][size_t(c)] = true;
}

bool TTesseloGridOccupancy::IsOccupied(int32_t R0, int32_t C0, int32_t R1, int32_t C1) const {
  for (int32_t r = std::max(R0, 0); r < std::min(R1, RowCount); ++r)
    for (int32_t c = std::max(C0, 0); c < std::min(C1, ColCount); ++c)
      if (Cells[size_t(r)][size_t(c)]) return true;
  return false;
}

int32_t TTesseloGridOccupancy::FindFreeColumn(int32_t Row, int32_t Span, int32_t Limit) const {
  for (int32_t c = 0; c <= Limit - Span; ++c)
    if (!IsOccupied(Row, c, Row + 1, c + Span)) return c;
  return Limit;
}

}  // namespace orv::tesselo
