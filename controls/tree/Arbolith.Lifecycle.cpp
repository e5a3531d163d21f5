// The tree's life beyond construction: finishing a load from a stored form, copying another
// tree's settings, and scaling between resolutions.
#include <cmath>

#include "controls/tree/Arbolith.Core.h"

namespace orv::arbolith {

using enum TVetraTreeState;
using enum TVTMiscOption;
using enum TVTAutoOption;
using enum TVTHeaderState;

namespace {

int32_t Scaled(int64_t Value, double Proportion) {
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(Value) * Proportion));
}

}  // namespace

void TBaseVetraTree::Loaded() {
  FLoading = false;
  if (FStates.Contains(tsNeedRootCountUpdate) && FRootCountWhileLoading > 0) {
    DoStateChange({}, {tsNeedRootCountUpdate});
    // The stored root nodes are created also on a tree stored as read-only.
    const TVTMiscOptions misc = FOptions.MiscOptions();
    FOptions.SetMiscOptions(misc - TVTMiscOptions{toReadOnly});
    try {
      FRoot->ChildCount = 0;
      BeginUpdate();
      try {
        SetChildCount(FRoot, FRootCountWhileLoading);
      } catch (...) {
        EndUpdate();
        throw;
      }
      EndUpdate();
    } catch (...) {
      FOptions.SetMiscOptions(misc);
      throw;
    }
    FOptions.SetMiscOptions(misc);
  }
  FHeader.UpdateMainColumn();
  FHeader.Columns().FixPositions();
  if (FOptions.AutoOptions().Contains(toAutoBidiColumnOrdering)) FHeader.Columns().ReorderColumns(false);
  if (FHeader.States().Contains(htsRescalePending))
    FHeader.RescaleHeader();
  else
    FHeader.RecalculateHeader();
}

void TBaseVetraTree::Assign(const TBaseVetraTree& Source) {
  if (&Source == this || FOptions.MiscOptions().Contains(toReadOnly)) return;
  AutoScrollDelay = Source.AutoScrollDelay;
  AutoScrollInterval = Source.AutoScrollInterval;
  FChangeDelay = Source.FChangeDelay;
  FColors.Assign(Source.FColors);
  SetDefaultNodeHeight(Source.FDefaultNodeHeight);
  FHeader.Assign(Source.FHeader);
  SetIndent(Source.FIndent);
  SetMargin(Source.FMargin);
  SetNodeDataSize(Source.FNodeDataSize);
  FOptions.SetPaintOptions(Source.FOptions.PaintOptions());
  FOptions.SetAnimationOptions(Source.FOptions.AnimationOptions());
  FOptions.SetAutoOptions(Source.FOptions.AutoOptions());
  FOptions.SetSelectionOptions(Source.FOptions.SelectionOptions());
  FOptions.SetMiscOptions(Source.FOptions.MiscOptions());
  SetRootNodeCount(Source.GetRootNodeCount());
  FScrollBarOptions.SetAlwaysVisible(Source.FScrollBarOptions.AlwaysVisible());
  FScrollBarOptions.SetScrollBars(Source.FScrollBarOptions.ScrollBars());
  FScrollBarOptions.ScrollBarStyle = Source.FScrollBarOptions.ScrollBarStyle;
  FScrollBarOptions.HorizontalIncrement = Source.FScrollBarOptions.HorizontalIncrement;
  FScrollBarOptions.VerticalIncrement = Source.FScrollBarOptions.VerticalIncrement;
  SelectionCurveRadius = Source.SelectionCurveRadius;
  SelectionBlendFactor = Source.SelectionBlendFactor;
  EmptyListMessage = Source.EmptyListMessage;
  ImagesWidth = Source.ImagesWidth;
  StateImagesWidth = Source.StateImagesWidth;
  if (HandleAllocated()) Invalidate();
}

void TBaseVetraTree::ChangeScale(int32_t M, int32_t D) {
  if (M == D || !FOptions.AutoOptions().Contains(toAutoChangeScale)) return;
  SetDefaultNodeHeight(static_cast<uint32_t>(MulDiv(static_cast<int32_t>(FDefaultNodeHeight), M, D)));
  FHeader.ChangeScale(M, D);
}

void TBaseVetraTree::AutoAdjustLayout(double XProportion, double YProportion) {
  if (IsDefaultNodeHeightStored()) {
    BeginUpdate();
    try {
      for (PVetraNode node = GetFirstNoInit(); node != nullptr; node = GetNextNoInit(node))
        SetNodeHeight(node, static_cast<uint32_t>(Scaled(node->NodeHeight, YProportion)));
      SetDefaultNodeHeight(static_cast<uint32_t>(Scaled(FDefaultNodeHeight, YProportion)));
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }
  if (IsIndentStored()) SetIndent(static_cast<uint32_t>(Scaled(FIndent, YProportion)));
  if (IsMarginStored()) SetMargin(Scaled(FMargin, XProportion));
  if (IsTextMarginStored()) SetTextMargin(Scaled(FTextMargin, XProportion));
  if (IsSelectionCurveRadiusStored()) SelectionCurveRadius = Scaled(SelectionCurveRadius, XProportion);
  if (IsDragWidthStored()) DragWidth = Scaled(DragWidth, XProportion);
  if (IsDragHeightStored()) DragHeight = Scaled(DragHeight, YProportion);
  FHeader.AutoAdjustLayout(XProportion, YProportion);
}

int32_t TBaseVetraTree::GetMaxColumnWidth(TColumnIndex Column, bool /*UseSmartColumnWidth*/) {
  return FHeader.Columns().IsValidColumn(Column) ? FHeader.Columns()[Column].Width() : 0;
}

}  // namespace orv::arbolith
