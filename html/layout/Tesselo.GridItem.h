// The records of one grid layout pass: tracks, the line placement of each item and the
// occupancy map the auto-placement searches. Indexes outside the map count as free.
#pragma once

#include <cstdint>
#include <vector>

#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.CssLength.h"

namespace orv::tesselo {

class TTesseloRenderItem;

struct TTesseloGridTrack {
  TTesseloCssLength Value = TTesseloCssLength::PredefValue(0);  // for minmax its maximum
  TTesseloCssLength MinValue = TTesseloCssLength::PredefValue(0);
  TTesseloCssLength MaxValue = TTesseloCssLength::PredefValue(0);
  bool IsMinMax = false;
  float Size = 0;
  float Offset = 0;  // from the start of the content box
};

// Track indexes: start inclusive, end exclusive; -1 auto; below -1 a span of |value| tracks
// (only before placement).
struct TTesseloGridPlacement {
  int32_t RowStart = -1;
  int32_t RowEnd = -1;
  int32_t ColStart = -1;
  int32_t ColEnd = -1;
  void Init() { *this = TTesseloGridPlacement{}; }
};

class TTesseloGridItem {
 public:
  TTesseloGridItem(TTesseloRenderItem* Box, int32_t Index) : Box(Box), Index(Index) { Placement.Init(); }
  TTesseloRenderItem* Box;  // not owned
  TTesseloGridPlacement Placement;
  int32_t Index;
};

// Which cells of the grid items cover; rows are bit sets, so marking and testing an area
// cost its rows times its width in 64-cell words.
class TTesseloGridOccupancy {
 public:
  std::vector<std::vector<uint64_t>> Cells;  // [row][column / 64], bit column % 64
  int32_t RowCount = 0;
  int32_t ColCount = 0;

  void Clear();
  void EnsureSize(int32_t Rows, int32_t Cols);
  void Mark(int32_t R0, int32_t C0, int32_t R1, int32_t C1);
  [[nodiscard]] bool IsOccupied(int32_t R0, int32_t C0, int32_t R1, int32_t C1) const;
  // The first column from 0 to Limit - Span whose Span cells in Row are free; Limit when none.
  [[nodiscard]] int32_t FindFreeColumn(int32_t Row, int32_t Span, int32_t Limit) const;
};

}  // namespace orv::tesselo
