// Positioned boxes: registration with the nearest positioned ancestor (or the root) after
// the normal layout, and the placement of absolute and fixed boxes against their containing
// block by the CSS equations for offsets, size and margins on each axis.
#include <vector>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Container.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.RenderTable.h"

namespace orv::tesselo {

namespace {

// Keyword ordinals of the computed style.
enum : uint8_t { kPositionStatic = 0, kPositionAbsolute = 2, kPositionFixed = 3 };

bool IsOutOfFlow(uint8_t Position) { return Position == kPositionAbsolute || Position == kPositionFixed; }

// One axis of a positioned box: its computed offsets, size, limits and margins, and the
// resolved values the equations read and write.
struct TAxis {
  const TTesseloCssLength* Start;  // left or top
  const TTesseloCssLength* End;    // right or bottom
  const TTesseloCssLength* Size;
  const TTesseloCssLength* MinSize;
  const TTesseloCssLength* MaxSize;
  bool MarginStartAuto;
  bool MarginEndAuto;
  float* MarginStart;  // the box's resolved margins, changed in place
  float* MarginEnd;
  float EdgeStart;  // padding + border on the start side
  float EdgeEnd;
  float Content;    // the content size from the normal layout
  float CB;         // the containing block's size on this axis
  float Static;     // the static position on this axis
  bool Horizontal;
};

class TAxisSolver {
 public:
  TAxisSolver(const TTesseloElement& El, TAxis& A) : FEl(El), FA(A) {}

  // Top (Left) of the margin box in containing-block coordinates and its outer size.
  void Solve(bool Replaced, float& Start, float& Outer) {
    const bool s = !FA.Start->IsPredefined();
    const bool e = !FA.End->IsPredefined();
    const bool z = !FA.Size->IsPredefined();
    if (s && e && z) {
      // The free space is what the margins that are auto take, so they start from 0.
      ZeroAutoMargins();
      Outer = Clamp(Px(*FA.Size)) + Outlines();
      Start = Px(*FA.Start);
      const float f = FA.CB - Outer - Start - Px(*FA.End);
      if (FA.MarginStartAuto && FA.MarginEndAuto) {
        if (FA.Horizontal && f / 2 < 0) {
          // Negative free space goes to the end margin alone horizontally.
          *FA.MarginStart = 0;
          *FA.MarginEnd = f;
        } else {
          *FA.MarginStart = f / 2;
          *FA.MarginEnd = f / 2;
        }
        Outer += f;
      } else if (FA.MarginStartAuto || FA.MarginEndAuto) {
        *(FA.MarginStartAuto ? FA.MarginStart : FA.MarginEnd) = f;
        Outer += f;
      }
      return;
    }
    ZeroAutoMargins();
    if (s && e) {  // size auto
      Start = Px(*FA.Start);
      const int32_t n = int32_t(FA.MarginStartAuto) + int32_t(FA.MarginEndAuto);
      if (Replaced) {
        const float f = FA.CB - Start - Px(*FA.End) - FA.Content - Outlines();
        // Vertically only positive free space goes to the margins.
        if (n > 0 && (FA.Horizontal ? f != 0 : f > 0)) SetAutoMargins(f / float(n));
        Outer = FA.Content + Outlines();
      } else {
        Outer = FA.CB - Start - Px(*FA.End);
      }
      if (!FA.MaxSize->IsPredefined()) {
        const float m = Px(*FA.MaxSize);
        if (Outer - Outlines() > m) {
          const float excess = Outer - Outlines() - m;
          if (n > 0) SetAutoMargins(excess / float(n));
          Outer = m + Outlines();
        }
      }
      return;
    }
    Outer = (z ? Clamp(Px(*FA.Size)) : FA.Content) + Outlines();
    if (s)
      Start = Px(*FA.Start);
    else if (e)
      Start = FA.CB - Outer - Px(*FA.End);
    else
      Start = FA.Static - OutlineStart();
  }

  [[nodiscard]] float OutlineStart() const { return FA.EdgeStart + *FA.MarginStart; }
  [[nodiscard]] float Outlines() const { return FA.EdgeStart + FA.EdgeEnd + *FA.MarginStart + *FA.MarginEnd; }

 private:
  // A length resolved against the containing block's size on this axis.
  [[nodiscard]] float Px(const TTesseloCssLength& L) const {
    if (L.IsPredefined()) return 0;
    const TTesseloDocument* doc = FEl.GetDocument();
    return doc ? doc->ToPixels(L, FEl.Css().FontMetrics, FA.CB) : L.CalcPercent(FA.CB);
  }
  // Lowered to the maximum, then raised to the minimum: the minimum wins.
  [[nodiscard]] float Clamp(float V) const {
    if (!FA.MaxSize->IsPredefined() && V > Px(*FA.MaxSize)) V = Px(*FA.MaxSize);
    if (!FA.MinSize->IsPredefined() && V < Px(*FA.MinSize)) V = Px(*FA.MinSize);
    return V;
  }
  void ZeroAutoMargins() {
    if (FA.MarginStartAuto) *FA.MarginStart = 0;
    if (FA.MarginEndAuto) *FA.MarginEnd = 0;
  }
  void SetAutoMargins(float V) {
    if (FA.MarginStartAuto) *FA.MarginStart = V;
    if (FA.MarginEndAuto) *FA.MarginEnd = V;
  }

  const TTesseloElement& FEl;
  TAxis& FA;
};

}  // namespace

bool TTesseloRenderItem::FetchPositioned() {
  if (FRare) FRare->Positioned.clear();
  bool result = false;
  for (TTesseloRenderItem* c : GetChildren()) {
    if (!c || !c->GetElement()) continue;
    const uint8_t position = c->GetElement()->Css().Position;
    c->IsPositioned = position != kPositionStatic;
    if (c->IsPositioned) {
      AddPositioned(c);
      if (IsOutOfFlow(position)) result = true;
    }
    if (c->FetchPositioned()) result = true;
  }
  return result;
}

void TTesseloRenderItem::AddPositioned(TTesseloRenderItem* Item) {
  if (FElement && FElement->Css().Position == kPositionStatic && FParent) {
    FParent->AddPositioned(Item);
    return;
  }
  Rare().Positioned.push_back(Item);
}

TTesseloPointF TTesseloRenderItem::ElementStaticOffset(const TTesseloRenderItem* Item) const {
  const bool fixed = Item->GetElement()->Css().Position == kPositionFixed;
  const TTesseloRenderItem* p = this;
  if (fixed)
    while (p->FParent) p = p->FParent;
  TTesseloPointF s;
  for (const TTesseloRenderItem* i = Item->FParent; i && i != p; i = i->FParent) {
    // Rows and row groups place their cells in the table's content box, not in their own.
    if (dynamic_cast<const TTesseloRenderTableRow*>(i) || dynamic_cast<const TTesseloRenderTablePart*>(i)) continue;
    s.X += i->Pos.X;
    s.Y += i->Pos.Y;
  }
  if (!fixed && (FParent || FElement->IsPositioned())) return {s.X + Padding().Left, s.Y + Padding().Top};
  return {s.X + p->Pos.X, s.Y + p->Pos.Y};
}

void TTesseloRenderItem::RenderPositioned(TTesseloRenderType RenderType) {
  TTesseloPosition viewport;
  TTesseloDocument* doc = FElement ? FElement->GetDocument() : nullptr;
  if (doc && doc->Container) doc->Container->GetViewport(viewport);
  for (TTesseloRenderItem* item : GetPositioned()) {
    TTesseloElement* el = item->GetElement();
    const TTesseloCssProperties& css = el->Css();
    const bool fixed = css.Position == kPositionFixed;
    const bool place = css.Display != kDisplayNone &&
                       ((css.Position == kPositionAbsolute && RenderType != TTesseloRenderType::rtFixedOnly) ||
                        (fixed && RenderType != TTesseloRenderType::rtNoFixed));
    if (place) {
      TTesseloContainingBlockContext cb;
      cb.Init();
      if (fixed || (!FParent && !FElement->IsPositioned())) {
        cb.Width.Value = viewport.Width;
        cb.Height.Value = viewport.Height;
      } else {
        cb.Width.Value = Padding().Left + Padding().Right + Pos.Width;
        cb.Height.Value = Padding().Top + Padding().Bottom + Pos.Height;
      }
      const TTesseloPointF so = ElementStaticOffset(item);
      TAxis v{&css.OffsetTop, &css.OffsetBottom, &css.Height, &css.MinHeight, &css.MaxHeight,
              css.MarginTop.IsPredefined(), css.MarginBottom.IsPredefined(), &item->EditMargins().Top,
              &item->EditMargins().Bottom, item->Padding().Top + item->Borders().Top,
              item->Padding().Bottom + item->Borders().Bottom, item->Pos.Height, cb.Height.Value,
              so.Y + item->Pos.Y, false};
      TAxis h{&css.OffsetLeft, &css.OffsetRight, &css.Width, &css.MinWidth, &css.MaxWidth,
              css.MarginLeft.IsPredefined(), css.MarginRight.IsPredefined(), &item->EditMargins().Left,
              &item->EditMargins().Right, item->Padding().Left + item->Borders().Left,
              item->Padding().Right + item->Borders().Right, item->Pos.Width, cb.Width.Value,
              so.X + item->Pos.X, true};
      TAxisSolver vs(*el, v);
      TAxisSolver hs(*el, h);
      float top = 0, outerH = 0, left = 0, outerW = 0;
      vs.Solve(el->IsReplaced(), top, outerH);
      hs.Solve(el->IsReplaced(), left, outerW);
      bool resized = false;
      item->Pos.Y = top + vs.OutlineStart();
      if (item->Pos.Height != outerH - vs.Outlines()) {
        item->Pos.Height = outerH - vs.Outlines();
        resized = true;
      }
      item->Pos.X = left + hs.OutlineStart();
      if (item->Pos.Width != outerW - hs.Outlines()) {
        item->Pos.Width = outerW - hs.Outlines();
        resized = true;
      }
      // A fixed box keeps viewport coordinates: it is painted and hit against the viewport.
      if (!fixed) {
        item->Pos.X -= so.X;
        item->Pos.Y -= so.Y;
      }
      if (resized) {
        // Lay the content out again at the new width; the placed box keeps its position and
        // size, and the margins the equations gave (the layout frame would reset auto ones).
        const TTesseloPosition saved = item->Pos;
        const TTesseloMargins savedMargins = item->Margins();
        const float w = item->Margins().Left + item->Margins().Right + item->Pos.Width + item->Padding().Left +
                        item->Padding().Right + item->Borders().Left + item->Borders().Right;
        (void)item->Render(item->Pos.X - item->OutlineLeft(), item->Pos.Y - item->OutlineTop(),
                           cb.NewWidth(w, 0), nullptr, true);
        item->Pos = saved;
        item->EditMargins() = savedMargins;
      }
      if (fixed && doc) {
        // The area the view repaints when the page scrolls under the box.
        TTesseloPosition r = item->Pos;
        item->GetRedrawBox(r, 0, 0);
        doc->AddFixedBox(r);
      }
    }
    item->RenderPositioned(TTesseloRenderType::rtAll);
  }
}

}  // namespace orv::tesselo
