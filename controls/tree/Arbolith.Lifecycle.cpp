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

// Rounds to the nearest whole number, and under the default rounding mode an exact half goes to
// the even neighbour: 18 at 1.25 is 22.5 and gives 22, while 22 at 1.25 is 27.5 and gives 28. The
// product has to fit in 32 bits.
int32_t Scaled(int64_t Value, double Proportion) {
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(Value) * Proportion));
}

}  // namespace

// Ends the loading phase in a fixed order: first the root nodes whose count was only noted while
// loading, then the header, whose final step depends on whether a rescale is pending.
void TBaseVetraTree::Loaded() {
  FLoading = false;
  if (FUpdate.Contains(tsNeedRootCountUpdate) && FRootCountWhileLoading > 0) {
    FUpdate.RootCountApplied();
    // The stored root nodes are created also on a tree stored as read-only.
    const TVTMiscOptions misc = FOptions.MiscOptions();
    // Read-only is lifted just for the creation of the nodes. Both ways out of the block put the
    // saved set back, so an exception from an event cannot leave the tree writable.
    FOptions.SetMiscOptions(misc - TVTMiscOptions{toReadOnly});
    try {
      // The count is cleared first, so that SetChildCount starts from zero and has the whole
      // stored number to create.
      FRoot->ChildCount = 0;
      BeginUpdate();
      try {
        SetChildCount(FRoot, FRootCountWhileLoading);
      } catch (...) {
        // Balances BeginUpdate before the exception travels on to the outer handler, which then
        // restores the options.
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
  if (FOptions.AutoOptions().Contains(toAutoBidiColumnOrdering)) FHeader.Columns().ReorderColumns(UseRightToLeftAlignment());
  if (FHeader.States().Contains(htsRescalePending))
    FHeader.RescaleHeader();
  else
    FHeader.RecalculateHeader();
}

// Copies settings, not nodes: of the source's content only the number of root nodes is taken over.
// Assigning a tree to itself does nothing, and a read-only target is left wholly unchanged.
void TBaseVetraTree::Assign(const TBaseVetraTree& Source) {
  if (&Source == this || FOptions.MiscOptions().Contains(toReadOnly)) return;
  AutoScrollDelay = Source.AutoScrollDelay;
  AutoScrollInterval = Source.AutoScrollInterval;
  SetBiDiMode(Source.FBiDiMode);
  FChangeDelay = Source.FChangeDelay;
  FColors.Assign(Source.FColors);
  SetDefaultNodeHeight(Source.FDefaultNodeHeight);
  DefaultPasteMode = Source.DefaultPasteMode;
  FHeader.Assign(Source.FHeader);
  HotCursor = Source.HotCursor;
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
  SetSelectionCurveRadius(Source.FSelectionCurveRadius);
  SelectionBlendFactor = Source.SelectionBlendFactor;
  SetEmptyListMessage(Source.FEmptyListMessage);
  SetImagesWidth(Source.FImagesWidth);
  SetStateImagesWidth(Source.FStateImagesWidth);
  // Some values above are written straight into their fields, which repaints nothing, so one
  // repaint is requested at the end if there is a window.
  if (HandleAllocated()) Invalidate();
}

void TBaseVetraTree::SetImagesWidth(int32_t Value) {
  if (Value == FImagesWidth) return;
  FImagesWidth = Value;
  Invalidate();
}

void TBaseVetraTree::SetStateImagesWidth(int32_t Value) {
  if (Value == FStateImagesWidth) return;
  FStateImagesWidth = Value;
  Invalidate();
}

void TBaseVetraTree::SetEmptyListMessage(const std::string& Value) {
  if (Value == FEmptyListMessage) return;
  FEmptyListMessage = Value;
  Invalidate();
}

// Scales by the ratio M / D, so a default height of 18 with M = 144 and D = 96 becomes 27. Without
// toAutoChangeScale the header is left alone as well.
void TBaseVetraTree::ChangeScale(int32_t M, int32_t D) {
  if (M == D || !FOptions.AutoOptions().Contains(toAutoChangeScale)) return;
  SetDefaultNodeHeight(static_cast<uint32_t>(MulDiv(static_cast<int32_t>(FDefaultNodeHeight), M, D)));
  FHeader.ChangeScale(M, D);
}

// Each measure is scaled only if its Is...Stored test holds; the header is adjusted in any case.
void TBaseVetraTree::AutoAdjustLayout(double XProportion, double YProportion) {
  if (IsDefaultNodeHeightStored()) {
    BeginUpdate();
    try {
      // Walks without initialising, so that a change of scale does not make the application supply
      // nodes nobody has looked at yet.
      for (PVetraNode node = GetFirstNoInit(); node != nullptr; node = GetNextNoInit(node))
        SetNodeHeight(node, static_cast<uint32_t>(Scaled(Links().RowHeight(node), YProportion)));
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
  if (IsSelectionCurveRadiusStored()) FSelectionCurveRadius = Scaled(FSelectionCurveRadius, XProportion);
  if (IsDragWidthStored()) DragWidth = Scaled(DragWidth, XProportion);
  if (IsDragHeightStored()) DragHeight = Scaled(DragHeight, YProportion);
  FHeader.AutoAdjustLayout(XProportion, YProportion);
}

// The widest content of a column: indentation, check box and images as painted, the node's
// width and extra width and the margins the cell-paint event takes off.
int32_t TBaseVetraTree::GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth) {
  // With an operation already cancelled nothing is measured: a valid column reports its present
  // width, any other 0.
  if (GetOperationCanceled())
    return FHeader.Columns().IsValidColumn(Column) ? FHeader.Columns()[Column].Width() : 0;
  int32_t result = 0;
  StartOperation(TVTOperationKind::okGetMaxColumnWidth);
  try {
    if (OnBeforeGetMaxColumnWidth) OnBeforeGetMaxColumnWidth(FHeader, Column, UseSmartColumnWidth);
    const int32_t stateOffset = HasStateImages() ? GetRealStateImagesWidth() + 2 : 0;
    const int32_t checkOffset = HasCheckImages() ? GetRealCheckImagesWidth() + 2 : 0;
    PVetraNode node = UseSmartColumnWidth ? GetTopNode() : GetFirstVisible(nullptr, true);
    PVetraNode lastNode = nullptr;
    // The smart variant measures only from the top to the bottom row in view. lastNode is the row
    // after the bottom one and is itself not measured; nil means walking to the end.
    if (UseSmartColumnWidth) {
      PVetraNode bottom = GetBottomNode();
      lastNode = bottom != nullptr ? GetNextVisible(bottom, true) : nullptr;
    }
    const bool mainColumn = Column == FHeader.MainColumn();
    const bool fixedIndent = FOptions.PaintOptions().Contains(TVTPaintOption::toFixedIndent);
    int64_t textLeft = 0;
    bool withCheckBoxes = false;
    if (mainColumn) {
      if (fixedIndent) {
        textLeft = FIndent;
      } else if (node != nullptr) {
        const int32_t rootIndent = FOptions.PaintOptions().Contains(TVTPaintOption::toShowRoot) ? 1 : 0;
        // Only the first row's level is looked up. With an indent of 18, a level of 2 and
        // toShowRoot set, the text starts at 18 * (2 + 1) = 54, before the margin is added.
        textLeft = static_cast<int64_t>(FIndent) * (static_cast<int32_t>(GetNodeLevel(node)) + rootIndent);
      }
      withCheckBoxes = FOptions.MiscOptions().Contains(TVTMiscOption::toCheckSupport) && HasCheckImages();
    }
    textLeft += FMargin;
    bool withImages = false;
    int64_t widest = 0;
    // A cancellation during the walk ends it early, and the widest row found so far becomes the
    // result.
    while (node != nullptr && node != lastNode && !GetOperationCanceled()) {
      int64_t nodeLeft = textLeft;
      if (withCheckBoxes && node->CheckType != TCheckType::ctNone) nodeLeft += checkOffset;
      // After the first row with an image, withImages stays set and later rows reserve image space
      // without HasImage being asked again.
      if (HasImages() && (withImages || HasImage(node, TVTImageKind::ikNormal, Column))) {
        nodeLeft += GetNodeImageSize(node).cx + 2;
        withImages = true;
      }
      if (HasStateImages() && HasImage(node, TVTImageKind::ikState, Column)) nodeLeft += stateOffset;
      const int64_t width = static_cast<int64_t>(DoGetNodeWidth(node, Column)) + DoGetNodeExtraWidth(node, Column) +
                            DoGetCellContentMargin(node, Column).X;
      widest = std::max(widest, nodeLeft + width);
      PVetraNode next = GetNextVisible(node, true);
      // Carries the indentation on to the next row by the level difference, which spares a climb
      // to the root per row. Other columns and a fixed indent keep one left edge for all rows.
      if (mainColumn && !fixedIndent && next != nullptr)
        textLeft += static_cast<int64_t>(CountLevelDifference(node, next)) * static_cast<int64_t>(FIndent);
      node = next;
    }
    result = static_cast<int32_t>(std::min<int64_t>(widest, INT32_MAX));
    if (FOptions.PaintOptions().Contains(TVTPaintOption::toShowVertGridLines)) ++result;
    if (OnAfterGetMaxColumnWidth) OnAfterGetMaxColumnWidth(FHeader, Column, result);
  } catch (...) {
    EndOperation(TVTOperationKind::okGetMaxColumnWidth);
    throw;
  }
  EndOperation(TVTOperationKind::okGetMaxColumnWidth);
  return result;
}

}  // namespace orv::arbolith
