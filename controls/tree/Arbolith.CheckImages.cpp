// The pictures of check boxes and radio buttons: the shared light and dark image lists made
// from the compiled-in pictures, the picture index of each type and state, and painting a
// box from a list or through the style (ckSystem).
#include <QApplication>
#include <QCoreApplication>
#include <QStyle>
#include <array>

#include "controls/tree/Arbolith.Control.h"
#include "controls/tree/Arbolith.Icons.h"

namespace orv::arbolith {

using enum TCheckType;
using enum TCheckState;

namespace {

// The shared lists, one per kind with pictures; freed when the application object goes, as
// the pixmaps they hold need it.
std::array<TCustomImageList*, 2> gCheckLists{};

// Clearing each slot after the delete leaves both null, so a later GetCheckImageListFor would
// build a new list and register this routine again instead of returning a freed pointer.
void FreeCheckLists() {
  for (TCustomImageList*& list : gCheckLists) {
    delete list;
    list = nullptr;
  }
}

TCustomImageList* MakeCheckList(TThemeMode Theme) {
  auto* list = new TCustomImageList(16, 16);
  std::vector<QPixmap> empty;
  for (int32_t size : kCheckBoxSizes) {
    QPixmap blank(size, size);
    blank.fill(Qt::transparent);
    empty.push_back(blank);
  }
  // The blank picture takes index 0, so the compiled-in picture n lands at list index n, the
  // numbering CheckImageIndex returns.
  list->Add(empty);
  for (int32_t index = 1; index <= kCheckBoxImageCount; ++index) {
    std::vector<QPixmap> resolutions;
    for (int32_t size : kCheckBoxSizes) resolutions.push_back(QPixmap::fromImage(*LoadCheckBoxResource(index, Theme, size)));
    list->Add(resolutions);
  }
  return list;
}

}  // namespace

// Adds a state offset to the first picture of a run of four. A hot checked check box gives 13 + 1
// = 14, a disabled one 13 + 3 = 16, and a pressed unchecked radio button 1 + 2 = 3.
int32_t CheckImageIndex(TCheckType CheckType, TCheckState CheckState, bool Enabled, bool Hot) {
  if (CheckType == ctNone) return -1;
  const bool radio = CheckType == ctRadioButton;
  int32_t base = 0;
  bool pressed = false;
  switch (CheckState) {
    case csUncheckedPressed: pressed = true; [[fallthrough]];
    case csUncheckedNormal: base = radio ? 1 : 9; break;
    case csCheckedPressed: pressed = true; [[fallthrough]];
    case csCheckedNormal: base = radio ? 5 : 13; break;
    case csMixedPressed: pressed = true; [[fallthrough]];
    case csMixedNormal: base = 17; break;
  }
  // The order of these tests sets the priority: disabled hides pressed, and pressed hides hot.
  if (!Enabled) return base + 3;
  if (pressed) return base + 2;
  return Hot ? base + 1 : base;
}

TCustomImageList* TVetraTreeControl::GetCheckImageListFor(TCheckImageKind Kind) {
  if (Kind == TCheckImageKind::ckSystem) return nullptr;
  const size_t slot = Kind == TCheckImageKind::ckDark ? 1 : 0;
  if (gCheckLists[slot] == nullptr) {
    // Registers the clean-up only while neither list exists, so making the second list does not
    // add the routine twice.
    if (gCheckLists[0] == nullptr && gCheckLists[1] == nullptr) qAddPostRoutine(FreeCheckLists);
    gCheckLists[slot] = MakeCheckList(Kind == TCheckImageKind::ckDark ? TThemeMode::tmDark : TThemeMode::tmLight);
  }
  return gCheckLists[slot];
}

void TVetraTreeControl::SetCheckImageKind(TCheckImageKind Value) {
  if (Value == FCheckImageKind) return;
  FCheckImageKind = Value;
  // The list has to change along with the kind: the size methods test FCheckImages first, so a
  // list left over under ckSystem would still decide the box's size.
  FCheckImages = GetCheckImageListFor(Value);
  if (FUpdateCount == 0 && !IsLoading()) Invalidate();
}

int32_t TVetraTreeControl::GetCheckImage(PVetraNode Node, TCheckType CheckType, TCheckState CheckState,
                                         bool Enabled) {
  bool hot = false;
  // A node overrides all three passed values; without one they are used as given and the box is
  // never hot.
  if (Node != nullptr) {
    CheckType = Node->CheckType;
    CheckState = Node->CheckState;
    // Disabling the whole control greys every node's box, whatever the node's own state.
    Enabled = !Node->States.Contains(TVetraNodeState::vsDisabled) && isEnabled();
    hot = Node == FCurrentHotNode;
  }
  return CheckImageIndex(CheckType, CheckState, Enabled, hot);
}

int32_t TVetraTreeControl::GetRealCheckImagesWidth() {
  if (FCheckImages != nullptr) return Scale96ToFont(FCheckImages->Width);
  // A picture kind without a list takes no room, matching PaintCheckImage, which then draws
  // nothing.
  if (FCheckImageKind != TCheckImageKind::ckSystem) return 0;
  if (FPaint.Contains(TVetraTreeState::tsUseThemes)) return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
  return Scale96ToFont(16);
}

int32_t TVetraTreeControl::GetRealCheckImagesHeight() {
  if (FCheckImages != nullptr) return Scale96ToFont(FCheckImages->Height);
  if (FCheckImageKind != TCheckImageKind::ckSystem) return 0;
  if (FPaint.Contains(TVetraTreeState::tsUseThemes))
    return style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
  return Scale96ToFont(16);
}

void TVetraTreeControl::PaintCheckImage(TCanvas& Canvas, const TVTImageInfo& ImageInfo, bool /*Selected*/) {
  if (FCheckImageKind != TCheckImageKind::ckSystem) {
    if (FCheckImages == nullptr) return;
    const int32_t size = GetRealCheckImagesWidth();
    // The width serves for both sides, so the box is drawn square; a ghosted image is drawn as
    // disabled.
    FCheckImages->Draw(Canvas.Painter(), ImageInfo.XPos, ImageInfo.YPos, ImageInfo.Index, {size, size},
                       !ImageInfo.Ghosted);
    return;
  }
  // The style draws the box: pictures 1..8 are radio buttons, 9..20 check boxes (the last four
  // mixed), each as normal, hot, pressed and disabled.
  const int32_t size = GetRealCheckImagesWidth();
  if (FPaint.Contains(TVetraTreeState::tsUseThemes)) {
    // DrawCheckFrame is given a number counted from 0, so picture 9 is passed as 8.
    DrawCheckFrame(Canvas, ImageInfo.Index - 1, Bounds(ImageInfo.XPos, ImageInfo.YPos, size, size), false, this);
  } else {
    // Without themes the frame is inset: for size 16 at position 0 it runs from 1 to 14 both ways.
    DrawCheckFrame(Canvas, ImageInfo.Index - 1,
                   Rect(ImageInfo.XPos + 1, ImageInfo.YPos + 1, ImageInfo.XPos + size - 2, ImageInfo.YPos + size - 2),
                   true, this);
  }
}

}  // namespace orv::arbolith
