#include "controls/tree/Arbolith.DrawTree.h"

namespace orv::arbolith {

TCustomVetraDrawTree::TCustomVetraDrawTree(QWidget* Parent) : TVetraTreeControl(Parent) {}

// The handlers may use the tree's own members: free the nodes while this class still exists.
TCustomVetraDrawTree::~TCustomVetraDrawTree() { Clear(); }

void TCustomVetraDrawTree::DoPaintNode(TVTPaintInfo& PaintInfo) {
  if (OnDrawNodeContent) OnDrawNodeContent(*this, PaintInfo);
}

int32_t TCustomVetraDrawTree::DoGetNodeWidth(PVetraNode Node, TColumnIndex Column) {
  int32_t width = 2 * GetTextMargin();
  if (OnMeasureNodeWidth) OnMeasureNodeWidth(*this, MeasureCanvas(), Node, Column, width);
  return width;
}

TPoint TCustomVetraDrawTree::DoGetCellContentMargin(PVetraNode Node, TColumnIndex Column, int MarginType) {
  TPoint margin{0, 0};
  if (OnGetContentMargin) OnGetContentMargin(*this, MeasureCanvas(), Node, Column, MarginType, margin);
  return margin;
}

std::string TCustomVetraDrawTree::DoGetNodeHint(PVetraNode Node, TColumnIndex Column,
                                                TVTTooltipLineBreakStyle& LineBreakStyle) {
  std::string hint = TVetraTreeControl::DoGetNodeHint(Node, Column, LineBreakStyle);
  // The owner's node hint only where the control has no hint of its own.
  if (hint.empty() && OnGetHint) OnGetHint(*this, Node, Column, LineBreakStyle, hint);
  return hint;
}

}  // namespace orv::arbolith
