/*
 * Keeps a growing bitmap of taken grid cells, 64 columns to a word, and searches it for room. Mark
 * enlarges the map before setting bits, while IsOccupied clamps its area to the current size.
 * FindFreeColumn tries IsOccupied at one start column after another.
 */
#include "html/layout/Tesselo.GridItem.h"

#include <algorithm>

namespace orv::tesselo {

void TTesseloGridOccupancy::Clear() {
  Cells.clear();
  RowCount = 0;
  ColCount = 0;
}

namespace {

// The bits of word W that columns C0 .. C1 - 1 cover.
uint64_t WordMask(int32_t W, int32_t C0, int32_t C1) {
  const int32_t lo = std::max(C0 - W * 64, 0);
  const int32_t hi = std::min(C1 - W * 64, 64);
  if (lo >= hi) return 0;
  // Shifting a 64-bit value by 64 is undefined, so hi == 64 is handled apart. With W = 1, C0 = 60
  // and C1 = 70, lo is 0 and hi is 6, giving bits 0 to 5.
  const uint64_t upto = hi == 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1;
  return upto & ~((uint64_t(1) << lo) - 1);
}

}  // namespace

void TTesseloGridOccupancy::EnsureSize(int32_t Rows, int32_t Cols) {
  if (Rows <= RowCount && Cols <= ColCount) return;
  RowCount = std::max(RowCount, Rows);
  ColCount = std::max(ColCount, Cols);
  Cells.resize(size_t(RowCount));
  // Rows just added hold no words yet, so the loop covers old and new rows alike.
  for (std::vector<uint64_t>& row : Cells) row.resize(size_t(ColCount + 63) / 64, 0);
}

void TTesseloGridOccupancy::Mark(int32_t R0, int32_t C0, int32_t R1, int32_t C1) {
  EnsureSize(R1, C1);
  C0 = std::max(C0, 0);
  for (int32_t r = std::max(R0, 0); r < R1; ++r)
    for (int32_t w = C0 / 64; w * 64 < C1; ++w) Cells[size_t(r)][size_t(w)] |= WordMask(w, C0, C1);
}

bool TTesseloGridOccupancy::IsOccupied(int32_t R0, int32_t C0, int32_t R1, int32_t C1) const {
  C0 = std::max(C0, 0);
  C1 = std::min(C1, ColCount);
  for (int32_t r = std::max(R0, 0); r < std::min(R1, RowCount); ++r)
    for (int32_t w = C0 / 64; w * 64 < C1; ++w)
      if (Cells[size_t(r)][size_t(w)] & WordMask(w, C0, C1)) return true;
  return false;
}

int32_t TTesseloGridOccupancy::FindFreeColumn(int32_t Row, int32_t Span, int32_t Limit) const {
  // A Span larger than Limit skips the loop and yields Limit.
  for (int32_t c = 0; c <= Limit - Span; ++c)
    if (!IsOccupied(Row, c, Row + 1, c + Span)) return c;
  return Limit;
}

}  // namespace orv::tesselo
