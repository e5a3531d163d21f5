/*
 * Stacks the children of a block container from top to bottom and hands the margins at its own
 * edges up to its parent. RenderContent carries childTop, the outer top of the next child, and
 * lastMargin, the margin above it that may still collapse. Outer boxes include their full margins,
 * so collapsing means pulling the next child up by the overlap. Margins changed here are written
 * back to this box, where the parent's own RenderContent finds them after Render.
 */
#include "html/layout/Tesselo.RenderBlockContext.h"

#include <algorithm>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.FormattingContext.h"

namespace orv::tesselo {

namespace {

enum : uint8_t { kPositionRelative = 1, kPositionAbsolute = 2, kPositionFixed = 3 };
enum : uint8_t { kVerticalAlignMiddle = 5, kVerticalAlignBottom = 6 };

float OuterWidth(const TTesseloRenderItem* C) { return C->Pos.Width + C->OutlineLeft() + C->OutlineRight(); }
float OuterHeight(const TTesseloRenderItem* C) { return C->Pos.Height + C->OutlineTop() + C->OutlineBottom(); }

}  // namespace

float TTesseloRenderBlockContext::RenderContent(float, float, bool SecondPass,
                                                const TTesseloContainingBlockContext& ChildCB,
                                                TTesseloFormattingContext* Fmt) {
  const float r = ChildCB.RenderWidth.Value;
  float w = 0;
  float childTop = 0;
  float lastMargin = 0;
  TTesseloRenderItem* lastMarginEl = nullptr;
  bool isFirst = true;
  for (TTesseloRenderItem* c : GetChildren()) {
    const TTesseloElement* el = c->GetElement();
    if (!el) continue;
    const TTesseloCssProperties& s = el->Css();
    const bool outOfFlow = s.Position == kPositionAbsolute || s.Position == kPositionFixed;
    if (SecondPass && outOfFlow) continue;
    if (s.Float != 0) {
      w = std::max(w, PlaceFloat(c, ChildCB, Fmt, childTop));
      continue;
    }
    if (s.Display == kDisplayNone) continue;
    if (outOfFlow) {
      const float minW = c->Render(0, childTop, ChildCB, Fmt, false);
      if (minW < OuterWidth(c) && s.Width.IsPredefined()) c->Render(0, childTop, ChildCB.NewWidth(minW, 0), Fmt, false);
      continue;
    }
    childTop = Fmt->GetClearedTop(static_cast<TTesseloElementClear>(s.Clear),
                                  static_cast<TTesseloElementFloat>(s.Float), childTop);
    float childX = 0;
    float childW = r;
    float right = r;
    float newTop = Margins().Top;
    c->CalcOutlines(ChildCB.Width.Value);
    const bool avoidsFloats = el->IsReplaced() || el->IsBlockFormattingContext() || s.Display == kDisplayTable;
    if (avoidsFloats) {
      float l = 0;
      float lr = 0;
      Fmt->GetLineLeftRight(childTop, r, l, lr);
      // The child's X is its outer corner, so the margin is taken off to put the border edge where
      // the float ends: l of 100 and a margin of 20 give a childX of 80.
      if (l != 0) childX = l - c->Margins().Left;
      if (lr != r) right = lr + c->Margins().Right;
      if (s.Width.IsPredefined()) childW = right - l;
    }
    const float topBefore = childTop;
    // A copy, since rendering the child can raise its top margin when the margin of its own first
    // child collapses through it.
    const TTesseloMargins m0 = c->Margins();
    const float m = c->Margins().Top;
    if (m > 0) {
      // A first child's margin moves out of this box: with a margin of 10 here and 25 on the
      // child, childTop goes to -25, the child's border edge sits at 0 and this box takes 25.
      if (isFirst && CollapseTopMargin()) {
        childTop -= m;
        if (m > Margins().Top) newTop = m;
      } else {
        childTop -= std::min(m, lastMargin);
      }
    }
    const float minW = c->Render(childX, childTop, ChildCB.NewWidth(childW, 0), Fmt, false);
    if (s.Display == kDisplayTable && childW > minW && s.Width.IsPredefined())
      c->Render(childX, childTop, ChildCB.NewWidth(minW, 0), Fmt, false);
    const float m1 = c->Margins().Top;
    if (m1 > m0.Top) {
      if (isFirst && CollapseTopMargin()) {
        const float d = m1 - m0.Top;
        c->Pos.Y -= d;
        childTop -= d;
        newTop = std::max(newTop, m1);
      } else if (!isFirst) {
        // Only the overlap not yet taken is left: lastMargin 20 and a margin grown from 10 to 30
        // give 20 - 10, so the child goes up 10 more.
        const float done = m0.Top > 0 ? std::min(lastMargin, m0.Top) : 0;
        const float d = std::min(lastMargin, m1) - done;
        if (d > 0) {
          c->Pos.Y -= d;
          childTop -= d;
        }
      }
    }
    if (avoidsFloats && right < c->Pos.X - c->OutlineLeft() + OuterWidth(c)) {
      const float o = OuterWidth(c);
      const float t2 = Fmt->FindNextLineTop(childTop, o, o);
      if (t2 != childTop) {
        childTop = t2;
        float l2 = 0;
        float unused = 0;
        Fmt->GetLineLeftRight(t2, o, l2, unused);
        c->Pos.X = l2 + c->OutlineLeft();
        c->Pos.Y = t2 + c->OutlineTop();
        childTop -= c->Margins().Top;
        if (isFirst && CollapseTopMargin()) newTop = Margins().Top;
      }
    }
    const float shift = c->CalcAutoMargins(childW);
    if (shift != 0) c->Pos.X += shift;
    w = std::max(w, minW);
    EditMargins().Top = newTop;
    // Height, padding or a border keeps margins apart, so from here on only this child's bottom
    // margin can collapse with the next one.
    if (c->Pos.Height != 0 || c->Padding().Height() != 0 || c->Borders().Height() != 0) {
      childTop += OuterHeight(c);
      lastMargin = c->Margins().Bottom;
      lastMarginEl = c;
      isFirst = false;
    } else if (isFirst && CollapseTopMargin()) {
      // An empty first box takes no room and leaves isFirst set, so the next child can still hand
      // its margin to this box.
      childTop = topBefore;
      lastMargin = std::max({lastMargin, c->Margins().Top, c->Margins().Bottom});
    } else {
      // The margins collapse through an empty box: the gap above the next box becomes the
      // largest margin met so far, which the next box's own top margin collapses against.
      const float collapsed = std::max({lastMargin, c->Margins().Top, c->Margins().Bottom});
      // With lastMargin 10 and an empty box of margins 30 and 5, childTop goes down by 20 and
      // lastMargin becomes 30. A next margin of 25 then overlaps in full, which leaves a gap of
      // 30.
      childTop = topBefore + (collapsed - lastMargin);
      lastMargin = collapsed;
    }
    if (s.Position == kPositionRelative) c->ApplyRelativeShift(ChildCB);
  }
  if (ChildCB.Height.Type != TTesseloCbcValueType::cbcvAuto && ChildCB.Height.Value > 0) {
    Pos.Height = ChildCB.Height.Value;
    return w;
  }
  Pos.Height = childTop;
  if (CollapseBottomMargin()) {
    // The last margin leaves the height and joins this box's own: a height of 200 with a last
    // margin of 30, and a margin of 10 here, gives 170 and 30. The child's margin goes to 0 so
    // that it does not count twice.
    Pos.Height -= lastMargin;
    EditMargins().Bottom = std::max(Margins().Bottom, lastMargin);
    if (lastMarginEl) lastMarginEl->EditMargins().Bottom = 0;
  }
  return w;
}

void TTesseloRenderBlockContext::ApplyVerticalAlign() {
  if (GetChildren().empty()) return;
  // The content's height: boxes out of the flow take no room in the cell.
  float h = 0;
  for (const TTesseloRenderItem* c : GetChildren()) {
    const TTesseloElement* el = c->GetElement();
    const uint8_t position = el ? el->Css().Position : 0;
    if (position != kPositionAbsolute && position != kPositionFixed) h = std::max(h, c->Pos.Y + OuterHeight(c));
  }
  if (h >= Pos.Height) return;
  const uint8_t va = GetElement()->Css().VerticalAlign;
  float d = 0;
  if (va == kVerticalAlignMiddle) d = (Pos.Height - h) * 0.5f;
  else if (va == kVerticalAlignBottom) d = Pos.Height - h;
  if (d != 0)
    for (TTesseloRenderItem* c : GetChildren()) c->YShift(d);
}

float TTesseloRenderBlockContext::GetFirstBaseline() {
  if (GetChildren().empty()) return TTesseloRenderItem::GetFirstBaseline();
  TTesseloRenderItem* c = GetChildren().front();
  // Baselines count from a box's outer top: an outline of 5 here, a child whose outer top is at 10
  // and a child baseline of 12 give 27.
  return OutlineTop() + (c->Pos.Y - c->OutlineTop()) + c->GetFirstBaseline();
}

float TTesseloRenderBlockContext::GetLastBaseline() {
  if (GetChildren().empty()) return TTesseloRenderItem::GetLastBaseline();
  TTesseloRenderItem* c = GetChildren().back();
  return OutlineTop() + (c->Pos.Y - c->OutlineTop()) + c->GetLastBaseline();
}

}  // namespace orv::tesselo
