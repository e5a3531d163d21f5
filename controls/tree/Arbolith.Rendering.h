// TTreeRenderer draws the tree's pictures (expand buttons, sort arrows, drop marks) at the
// tree's display scale from its own icon cache, in the current light or dark variant. The
// tree sets ScaleFactor and ThemeMode before every paint.
#pragma once

#include <memory>

#include "base/Base.Color.h"
#include "controls/tree/Arbolith.Icons.h"
#include "controls/tree/Arbolith.Platform.h"

class QPainter;

namespace orv::arbolith {

enum class TVTButtonStyle : uint8_t { bsRectangle, bsTriangle };

class TTreeRenderer {
public:
  TTreeRenderer(TVTButtonStyle ButtonStyle, TSize ButtonSize, double ScaleFactor);
  ~TTreeRenderer();
  TTreeRenderer(const TTreeRenderer&) = delete;
  TTreeRenderer& operator=(const TTreeRenderer&) = delete;

  void SetScaleFactor(double Value) { ScaleFactor = Value; }
  [[nodiscard]] TIconCache& IconCache() { return *FIconCache; }

  // Plus/minus box or triangle, hot or normal, stretched into R.
  void DrawNodeButton(QPainter& Canvas, const TRect& R, bool Expanded, bool Hot);
  // An up or down arrow in the 11 x 11 square centred in R.
  void DrawSortArrow(QPainter& Canvas, const TRect& R, bool Descending);
  // A left or right arrow, light variant, in a 24 x 24 square at the left or right of R.
  void DrawColumnDropMark(QPainter& Canvas, const TRect& R, bool Left);
  // A filled six-point bracket along the top (Above) or bottom edge of R in Color.
  void DrawNodeDropMark(QPainter& Canvas, const TRect& R, bool Above, TColor Color);

  TVTButtonStyle ButtonStyle;
  TSize ButtonSize;
  double ScaleFactor;
  TThemeMode ThemeMode = TThemeMode::tmLight;

private:
  std::unique_ptr<TIconCache> FIconCache;
};

}  // namespace orv::arbolith
