// The draw tree: cells show nothing of their own; the owner paints every cell, measures its
// width and gives its content margins through events, and draws the node hints itself.
#pragma once

#include <functional>
#include <string>

#include "controls/tree/Arbolith.Control.h"

namespace orv::arbolith {

class TCustomVetraDrawTree : public TVetraTreeControl {
public:
  explicit TCustomVetraDrawTree(QWidget* Parent = nullptr);
  ~TCustomVetraDrawTree() override;

  // Width of a cell's content: twice the text margin unless the handler says otherwise.
  int32_t DoGetNodeWidth(PVetraNode Node, TColumnIndex Column) override;
  TPoint DoGetCellContentMargin(PVetraNode Node, TColumnIndex Column, int MarginType = 0) override;
  std::string DoGetNodeHint(PVetraNode Node, TColumnIndex Column, TVTTooltipLineBreakStyle& LineBreakStyle) override;
  [[nodiscard]] TVTHintKind GetDefaultHintKind() const override { return TVTHintKind::vhkOwnerDraw; }

  std::function<void(TCustomVetraDrawTree& Sender, TVTPaintInfo& PaintInfo)> OnDrawNodeContent;
  std::function<void(TCustomVetraDrawTree& Sender, TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                     int MarginType, TPoint& Margin)>
      OnGetContentMargin;
  std::function<void(TCustomVetraDrawTree& Sender, TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                     int32_t& Width)>
      OnMeasureNodeWidth;

protected:
  void DoPaintNode(TVTPaintInfo& PaintInfo) override;
};

}  // namespace orv::arbolith
