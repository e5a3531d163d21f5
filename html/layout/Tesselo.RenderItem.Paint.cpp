// Painting in stacking order, hit testing in the reverse order, text picking, the document
// extent with the scroll views of overflow boxes, and redraw boxes.
#include <algorithm>
#include <span>
#include <vector>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Container.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.ScrollView.h"

namespace orv::tesselo {

namespace {

// Keyword ordinals of the computed style.
enum : uint8_t { kPositionRelative = 1, kPositionFixed = 3 };
enum : uint8_t { kOverflowVisible = 0, kOverflowHidden = 1, kOverflowScroll = 2, kOverflowAuto = 3 };
enum : uint8_t { kVisibilityVisible = 0 };

using enum TTesseloPaintPhase;

bool IsInlineLevel(uint8_t D) {
  return D == kDisplayInline || D == kDisplayInlineBlock || D == kDisplayInlineTable || D == kDisplayInlineText ||
         D == kDisplayInlineFlex || D == kDisplayInlineGrid;
}

// Boxes that paint and hit-test their own content as a stacking context of their own.
bool IsAtomicInline(uint8_t D) {
  return D == kDisplayInlineBlock || D == kDisplayInlineFlex || D == kDisplayInlineGrid;
}

const TTesseloCssProperties& CssOf(const TTesseloRenderItem* Item) { return Item->GetElement()->Css(); }

// The distinct z-indexes of the registered positioned boxes, ascending.
std::vector<int32_t> ZIndexes(const std::vector<TTesseloRenderItem*>& Positioned) {
  std::vector<int32_t> z;
  z.reserve(Positioned.size());
  for (const TTesseloRenderItem* item : Positioned) z.push_back(CssOf(item).GetZIndex());
  std::sort(z.begin(), z.end());
  z.erase(std::unique(z.begin(), z.end()), z.end());
  return z;
}

TTesseloContainer* ContainerOf(const TTesseloRenderItem* Item) {
  const TTesseloDocument* doc = Item->GetElement()->GetDocument();
  return doc ? doc->Container : nullptr;
}

// The relative offset of a box that is relative but was not registered as positioned, from
// the offsets' pixel values (percentages are not resolved here).
TTesseloPointF RelativeOffset(const TTesseloRenderItem* Item) {
  TTesseloPointF r;
  const TTesseloCssProperties& css = CssOf(Item);
  if (Item->IsPositioned || css.Position != kPositionRelative) return r;
  if (!css.OffsetLeft.IsPredefined())
    r.X = css.OffsetLeft.Val();
  else if (!css.OffsetRight.IsPredefined())
    r.X = -css.OffsetRight.Val();
  if (!css.OffsetTop.IsPredefined())
    r.Y = css.OffsetTop.Val();
  else if (!css.OffsetBottom.IsPredefined())
    r.Y = -css.OffsetBottom.Val();
  return r;
}

// Moves a box by its relative offset for the time of one child's painting.
class TRelativeShift {
 public:
  explicit TRelativeShift(TTesseloRenderItem* Item) : FItem(Item) {
    if (Item->IsPositioned || CssOf(Item).Position != kPositionRelative) return;
    FOffset = RelativeOffset(Item);
    FItem->Pos.X += FOffset.X;
    FItem->Pos.Y += FOffset.Y;
  }
  ~TRelativeShift() {
    FItem->Pos.X -= FOffset.X;
    FItem->Pos.Y -= FOffset.Y;
  }
  TRelativeShift(const TRelativeShift&) = delete;
  TRelativeShift& operator=(const TRelativeShift&) = delete;

 private:
  TTesseloRenderItem* FItem;
  TTesseloPointF FOffset;
};

// Paints one box between a PushOpacity and PopOpacity when its opacity is below 1. The group
// is clipped to where the box paints (its paint extent, when it has one, placed at the
// parent's content origin X, Y), so that its layer covers that rather than the whole page.
class TOpacityGroup {
 public:
  TOpacityGroup(const TTesseloRenderItem* Item, float X, float Y) {
    const float opacity = CssOf(Item).Opacity;
    if (opacity < 1.0f) {
      FContainer = ContainerOf(Item);
      if (!FContainer) return;
      if (TTesseloPosition extent; Item->GetPaintExtent(extent)) {
        // A margin for what paints a little past the boxes (glyphs that overhang their
        // advance, antialiased edges).
        constexpr float kOverhang = 4;
        extent.X += X - kOverhang;
        extent.Y += Y - kOverhang;
        extent.Width += 2 * kOverhang;
        extent.Height += 2 * kOverhang;
        FContainer->SetClip(extent, TTesseloBorderRadiuses{});
        FClipped = true;
      }
      FContainer->PushOpacity(opacity);
    }
  }
  ~TOpacityGroup() {
    if (!FContainer) return;
    FContainer->PopOpacity();
    if (FClipped) FContainer->DelClip();
  }
  TOpacityGroup(const TOpacityGroup&) = delete;
  TOpacityGroup& operator=(const TOpacityGroup&) = delete;

 private:
  TTesseloContainer* FContainer = nullptr;
  bool FClipped = false;
};

float ScrollLeftOf(const TTesseloRenderItem* Item) {
  const TTesseloScrollView* view = Item->GetScrollView();
  return view ? view->GetLeft() : 0;
}
float ScrollTopOf(const TTesseloRenderItem* Item) {
  const TTesseloScrollView* view = Item->GetScrollView();
  return view ? view->GetTop() : 0;
}

bool Accepts(TTesseloRenderItemFilter Filter, TTesseloRenderItem* Item) { return !Filter || Filter(Item); }

// Whether Item clips its children (at the origin X, Y of its parent's content), and to what:
// its content box, the corners rounded by its radii less its borders and padding.
bool ChildClip(const TTesseloRenderItem* Item, float X, float Y, TTesseloPosition& Box, TTesseloBorderRadiuses& Radii) {
  const TTesseloCssProperties& css = CssOf(Item);
  if (css.Overflow == kOverflowVisible || css.Display == kDisplayInline) return false;
  Box = Item->Pos;
  Box.X += X;
  Box.Y += Y;
  const TTesseloMargins& p = Item->Padding();
  const TTesseloMargins& b = Item->Borders();
  Radii = css.BorderRadius.CalcPercents(Item->Pos.Width + p.Left + p.Right + b.Left + b.Right,
                                        Item->Pos.Height + p.Top + p.Bottom + b.Top + b.Bottom);
  Radii.SubMargins(b);
  Radii.SubMargins(p);
  return true;
}

// The point (X, Y) of Item's parent in Item's content coordinates; false when it lies outside
// a box that clips, where no content can be met.
bool ContentPoint(const TTesseloRenderItem* Item, float X, float Y, float& LX, float& LY) {
  if (CssOf(Item).Overflow != kOverflowVisible && !Item->Pos.IsPointInside(X, Y)) return false;
  LX = X - Item->Pos.X + ScrollLeftOf(Item);
  LY = Y - Item->Pos.Y + ScrollTopOf(Item);
  return true;
}

}  // namespace

bool TTesseloRenderItem::IsVisible() const {
  if (Skip || !FElement) return false;
  const TTesseloCssProperties& css = FElement->Css();
  return css.Display != kDisplayNone && css.Visibility == kVisibilityVisible;
}

void TTesseloRenderItem::DrawStackingContext(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip,
                                             bool WithPositioned) {
  if (!IsVisible()) return;
  if (!WithPositioned || GetPositioned().empty()) {
    DrawChildren(Hdc, X, Y, Clip, ppBlocks, 0);
    DrawChildren(Hdc, X, Y, Clip, ppFloats, 0);
    DrawChildren(Hdc, X, Y, Clip, ppInlines, 0);
    return;
  }
  // The positioned boxes are gathered in one walk and painted layer by layer, each layer in
  // tree order: as many walks as distinct z-indexes would make the paint quadratic.
  const std::vector<int32_t> z = ZIndexes(GetPositioned());
  TTesseloPositionedWalk walk;
  CollectPositioned(walk, X, Y);
  std::vector<const TTesseloPositionedWalk::TBox*> layers;
  for (const TTesseloPositionedWalk::TBox& b : walk.Boxes)
    if (std::binary_search(z.begin(), z.end(), b.ZIndex)) layers.push_back(&b);
  std::stable_sort(layers.begin(), layers.end(), [](const auto* A, const auto* B) { return A->ZIndex < B->ZIndex; });
  const auto firstNonNegative =
      std::partition_point(layers.begin(), layers.end(), [](const auto* B) { return B->ZIndex < 0; });
  PaintPositioned(Hdc, Clip, walk, {layers.begin(), firstNonNegative});
  DrawChildren(Hdc, X, Y, Clip, ppBlocks, 0);
  DrawChildren(Hdc, X, Y, Clip, ppFloats, 0);
  DrawChildren(Hdc, X, Y, Clip, ppInlines, 0);
  PaintPositioned(Hdc, Clip, walk, {firstNonNegative, layers.end()});
}

void TTesseloRenderItem::PaintPositioned(uint64_t Hdc, const TTesseloPosition* Clip,
                                         const TTesseloPositionedWalk& Walk,
                                         std::span<const TTesseloPositionedWalk::TBox* const> Boxes) {
  TTesseloContainer* container = ContainerOf(this);
  // The clips set now, outermost first: a box inside other clips than the one before it
  // takes off those it is not inside and sets those it lacks.
  std::vector<int32_t> open;
  std::vector<int32_t> chain;
  for (const TTesseloPositionedWalk::TBox* b : Boxes) {
    if (container && (open.empty() ? b->Clip != -1 : open.back() != b->Clip)) {
      chain.clear();
      for (int32_t c = b->Clip; c != -1; c = Walk.Clips[size_t(c)].Parent) chain.push_back(c);
      std::reverse(chain.begin(), chain.end());
      size_t common = 0;
      while (common < open.size() && common < chain.size() && open[common] == chain[common]) ++common;
      for (; open.size() > common; open.pop_back()) container->DelClip();
      for (size_t i = common; i < chain.size(); ++i) {
        const TTesseloPositionedWalk::TClip& clip = Walk.Clips[size_t(chain[i])];
        container->SetClip(clip.Box, clip.Radii);
        open.push_back(chain[i]);
      }
    }
    TTesseloRenderItem* c = b->Item;
    // Fixed boxes are laid out in viewport coordinates.
    const bool fixed = CssOf(c).Position == kPositionFixed;
    const float x = fixed ? 0 : b->X;
    const float y = fixed ? 0 : b->Y;
    TOpacityGroup group(c, x, y);
    c->GetElement()->Draw(Hdc, x, y, Clip, c);
    c->DrawStackingContext(Hdc, x, y, Clip, true);
  }
  for (; !open.empty(); open.pop_back()) container->DelClip();
}

void TTesseloRenderItem::CollectPositioned(TTesseloPositionedWalk& Walk, float X, float Y) {
  const float ox = X + Pos.X - ScrollLeftOf(this);
  const float oy = Y + Pos.Y - ScrollTopOf(this);
  const int32_t outer = Walk.Clip;
  TTesseloPositionedWalk::TClip clip;
  if (ChildClip(this, X, Y, clip.Box, clip.Radii)) {
    clip.Parent = outer;
    Walk.Clips.push_back(clip);
    Walk.Clip = int32_t(Walk.Clips.size() - 1);
  }
  for (TTesseloRenderItem* c : GetChildren()) {
    if (!c || !c->IsVisible()) continue;
    if (c->IsPositioned) {
      Walk.Boxes.push_back({c, ox, oy, Walk.Clip, CssOf(c).GetZIndex()});
      continue;
    }
    if (c->GetChildren().empty()) continue;
    TRelativeShift shift(c);
    c->CollectPositioned(Walk, ox, oy);
  }
  Walk.Clip = outer;
}

void TTesseloRenderItem::DrawChildren(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip,
                                      TTesseloPaintPhase Phase, int32_t ZIndex) {
  const float ox = X + Pos.X - ScrollLeftOf(this);
  const float oy = Y + Pos.Y - ScrollTopOf(this);
  TTesseloContainer* clipContainer = nullptr;
  TTesseloPosition clipBox;
  TTesseloBorderRadiuses clipRadii;
  if (ChildClip(this, X, Y, clipBox, clipRadii)) {
    clipContainer = ContainerOf(this);
    if (clipContainer) clipContainer->SetClip(clipBox, clipRadii);
  }
  struct TDelClip {
    TTesseloContainer* C;
    ~TDelClip() {
      if (C) C->DelClip();
    }
  } delClip{clipContainer};

  for (TTesseloRenderItem* c : GetChildren()) {
    if (!c || !c->IsVisible()) continue;
    TTesseloElement* el = c->GetElement();
    const TTesseloCssProperties& cc = el->Css();
    const bool inlineLevel = IsInlineLevel(cc.Display);
    const bool floated = cc.Float != 0;
    const bool positioned = c->IsPositioned;
    // Boxes entirely outside the repainted area are passed over; positioned boxes are not
    // (a fixed box lies in the viewport, not where its ancestors are).
    if (TTesseloPosition extent; Clip && Phase != ppPositioned && c->GetPaintExtent(extent) &&
                                 !extent.DoesIntersect({Clip->X - ox, Clip->Y - oy, Clip->Width, Clip->Height}))
      continue;
    TRelativeShift shift(c);
    bool descend = false;
    if (Phase == ppBlocks && !inlineLevel && !floated && !positioned) {
      TOpacityGroup group(c, ox, oy);
      el->Draw(Hdc, ox, oy, Clip, c);
      c->DrawChildren(Hdc, ox, oy, Clip, Phase, ZIndex);
      continue;
    }
    if (Phase == ppFloats && floated && !positioned) {
      TOpacityGroup group(c, ox, oy);
      el->Draw(Hdc, ox, oy, Clip, c);
      c->DrawStackingContext(Hdc, ox, oy, Clip, false);
      continue;
    }
    if (Phase == ppInlines && inlineLevel && !floated && !positioned) {
      TOpacityGroup group(c, ox, oy);
      el->Draw(Hdc, ox, oy, Clip, c);
      if (IsAtomicInline(cc.Display))
        c->DrawStackingContext(Hdc, ox, oy, Clip, false);
      else
        c->DrawChildren(Hdc, ox, oy, Clip, Phase, ZIndex);
      continue;
    }
    if (Phase == ppPositioned && positioned && cc.GetZIndex() == ZIndex) {
      // Fixed boxes are laid out in viewport coordinates.
      const bool fixed = cc.Position == kPositionFixed;
      TOpacityGroup group(c, fixed ? 0 : ox, fixed ? 0 : oy);
      el->Draw(Hdc, fixed ? 0 : ox, fixed ? 0 : oy, Clip, c);
      c->DrawStackingContext(Hdc, fixed ? 0 : ox, fixed ? 0 : oy, Clip, true);
      continue;
    }
    // Floats, positioned boxes and atomic inlines paint their own content in their own turn.
    if (Phase == ppPositioned)
      descend = !positioned;
    else
      descend = !floated && !positioned && !IsAtomicInline(cc.Display);
    // A box without children has nothing to paint below it in any phase.
    if (descend && !c->GetChildren().empty()) c->DrawChildren(Hdc, ox, oy, Clip, Phase, ZIndex);
  }
}

TTesseloElement* TTesseloRenderItem::GetElementByPoint(TTesseloRenderItemFilter Filter, float X, float Y,
                                                       float ClientX, float ClientY) {
  if (!IsVisible()) return nullptr;
  const std::vector<int32_t> z = ZIndexes(GetPositioned());
  const auto inFlow = [&]() -> TTesseloElement* {
    for (const TTesseloPaintPhase phase : {ppInlines, ppFloats, ppBlocks})
      if (TTesseloElement* r = GetChildByPoint(X, Y, ClientX, ClientY, phase, 0, Filter)) return r;
    return nullptr;
  };
  const auto self = [&]() -> TTesseloElement* {
    const bool fixed = FElement->Css().Position == kPositionFixed;
    return IsPointInside(fixed ? ClientX : X, fixed ? ClientY : Y) && Accepts(Filter, this) ? FElement : nullptr;
  };
  if (z.empty()) {
    if (TTesseloElement* r = inFlow()) return r;
    return self();
  }
  if (Filter) {
    // A filter may reject a box on the way to a hit, which then ends the search below that
    // box for its layer only: the layers are searched one walk each. (Nothing in the engine
    // hit-tests with a filter.)
    for (auto it = z.rbegin(); it != z.rend(); ++it)
      if (*it >= 0)
        if (TTesseloElement* r = GetChildByPoint(X, Y, ClientX, ClientY, ppPositioned, *it, Filter)) return r;
    if (TTesseloElement* r = inFlow()) return r;
    for (auto it = z.rbegin(); it != z.rend(); ++it)
      if (*it < 0)
        if (TTesseloElement* r = GetChildByPoint(X, Y, ClientX, ClientY, ppPositioned, *it, Filter)) return r;
    return self();
  }
  // The positioned boxes under the point are gathered in one walk and tried layer by layer
  // from the top, each layer in hit order. A box that answers for its whole content in every
  // layer answers in the first layer tried (its answer is the same in each).
  TTesseloPositionedHits hits;
  CollectPositionedHits(hits, X, Y, ClientX, ClientY);
  std::vector<TTesseloPositionedHits::TBox*> layers;
  for (TTesseloPositionedHits::TBox& b : hits.Boxes) {
    if (b.Whole)
      b.ZIndex = z.back();
    else if (!std::binary_search(z.begin(), z.end(), b.ZIndex))
      continue;
    layers.push_back(&b);
  }
  std::stable_sort(layers.begin(), layers.end(), [](const auto* A, const auto* B) { return A->ZIndex > B->ZIndex; });
  const auto tryBox = [&](const TTesseloPositionedHits::TBox& B) -> TTesseloElement* {
    if (B.Whole) return B.Item->GetChildByPoint(B.X, B.Y, ClientX, ClientY, ppPositioned, B.ZIndex, nullptr);
    if (TTesseloElement* r = B.Item->GetElementByPoint(nullptr, B.X, B.Y, ClientX, ClientY)) return r;
    return B.Item->IsPointInside(B.X, B.Y) ? B.Item->GetElement() : nullptr;
  };
  size_t i = 0;
  for (; i < layers.size() && layers[i]->ZIndex >= 0; ++i)
    if (TTesseloElement* r = tryBox(*layers[i])) return r;
  if (TTesseloElement* r = inFlow()) return r;
  for (; i < layers.size(); ++i)
    if (TTesseloElement* r = tryBox(*layers[i])) return r;
  return self();
}

void TTesseloRenderItem::CollectPositionedHits(TTesseloPositionedHits& Hits, float X, float Y, float ClientX,
                                               float ClientY) {
  float lx = 0, ly = 0;
  if (!ContentPoint(this, X, Y, lx, ly)) return;
  for (auto it = GetChildren().rbegin(); it != GetChildren().rend(); ++it) {
    TTesseloRenderItem* c = *it;
    if (!c || !c->IsVisible()) continue;
    const TTesseloCssProperties& cc = CssOf(c);
    if (cc.Display == kDisplayInlineText) continue;
    if (c->IsPositioned) {
      const bool fixed = cc.Position == kPositionFixed;
      Hits.Boxes.push_back({c, fixed ? ClientX : lx, fixed ? ClientY : ly, cc.GetZIndex(), false});
      continue;
    }
    c->CollectPositionedHits(Hits, lx, ly, ClientX, ClientY);
  }
}

TTesseloElement* TTesseloRenderItem::GetChildByPoint(float X, float Y, float ClientX, float ClientY,
                                                     TTesseloPaintPhase Phase, int32_t ZIndex,
                                                     TTesseloRenderItemFilter Filter) {
  float lx = 0, ly = 0;
  if (!ContentPoint(this, X, Y, lx, ly)) return nullptr;
  for (auto it = GetChildren().rbegin(); it != GetChildren().rend(); ++it) {
    TTesseloRenderItem* c = *it;
    if (!c || !c->IsVisible()) continue;
    TTesseloElement* el = c->GetElement();
    const TTesseloCssProperties& cc = el->Css();
    if (cc.Display == kDisplayInlineText) continue;
    const bool inlineLevel = IsInlineLevel(cc.Display);
    const bool floated = cc.Float != 0;
    const bool positioned = c->IsPositioned;
    if (Phase == ppPositioned && positioned && cc.GetZIndex() == ZIndex) {
      const bool fixed = cc.Position == kPositionFixed;
      const float px = fixed ? ClientX : lx;
      const float py = fixed ? ClientY : ly;
      TTesseloElement* r = c->GetElementByPoint(Filter, px, py, ClientX, ClientY);
      if (!r && c->IsPointInside(px, py) && Accepts(Filter, c)) r = el;
      if (r) return r;
      continue;
    }
    if (Phase == ppBlocks && !inlineLevel && !floated && !positioned) {
      TTesseloElement* r = c->GetChildByPoint(lx, ly, ClientX, ClientY, Phase, ZIndex, Filter);
      if (!r && c->IsPointInside(lx, ly) && Accepts(Filter, c)) r = el;
      if (r) return r;
      continue;
    }
    if (Phase == ppFloats && floated && !positioned) {
      TTesseloElement* r = c->GetElementByPoint(Filter, lx, ly, ClientX, ClientY);
      if (!r && c->IsPointInside(lx, ly)) r = el;
      if (r) return r;
      continue;
    }
    if (Phase == ppInlines && inlineLevel && !floated && !positioned) {
      if (IsAtomicInline(cc.Display) || cc.Display == kDisplayInlineTable || cc.Display == kDisplayInline)
        if (TTesseloElement* r = c->GetElementByPoint(Filter, lx, ly, ClientX, ClientY)) return r;
      if (c->IsPointInside(lx, ly) && Accepts(Filter, c)) return el;
      continue;
    }
    if (positioned) continue;
    if (Phase != ppPositioned && (floated || IsAtomicInline(cc.Display))) continue;
    TTesseloElement* r = c->GetChildByPoint(lx, ly, ClientX, ClientY, Phase, ZIndex, Filter);
    if (r && Accepts(Filter, c)) return r;
  }
  return nullptr;
}

bool TTesseloRenderItem::IsPointInside(float X, float Y) {
  const TTesseloPointF shift = RelativeOffset(this);
  X -= shift.X;
  Y -= shift.Y;
  const uint8_t display = FElement->Css().Display;
  if (display == kDisplayInline || display == kDisplayTableRow) {
    std::vector<TTesseloPosition> boxes;
    GetInlineBoxes(boxes);
    return std::any_of(boxes.begin(), boxes.end(), [&](const TTesseloPosition& b) { return b.IsPointInside(X, Y); });
  }
  TTesseloPosition box = Pos;
  box.AddMargins(Padding());
  box.AddMargins(Borders());
  return box.IsPointInside(X, Y);
}

TTesseloElement* TTesseloRenderItem::GetTextByPoint(float X, float Y) {
  float lx = 0, ly = 0;
  if (!IsVisible() || !ContentPoint(this, X, Y, lx, ly)) return nullptr;
  for (auto it = GetChildren().rbegin(); it != GetChildren().rend(); ++it) {
    TTesseloRenderItem* c = *it;
    if (!c || !c->IsVisible()) continue;
    if (c->GetElement()->Css().Display != kDisplayInlineText) {
      if (TTesseloElement* r = c->GetTextByPoint(lx, ly)) return r;
    } else if (c->IsPointInside(lx, ly)) {
      return c->GetElement();
    }
  }
  return nullptr;
}

namespace {

struct TNearestText {
  TTesseloElement* Best = nullptr;
  float Distance = 0;
};

void FindNearestText(TTesseloRenderItem* Item, float X, float Y, TNearestText& Acc) {
  float lx = 0, ly = 0;
  if (!Item->IsVisible() || !ContentPoint(Item, X, Y, lx, ly)) return;
  for (TTesseloRenderItem* c : Item->GetChildren()) {
    if (!c || !c->IsVisible()) continue;
    if (CssOf(c).Display != kDisplayInlineText) {
      FindNearestText(c, lx, ly, Acc);
      continue;
    }
    const TTesseloPosition& b = c->Pos;
    const float dx = lx < b.X ? b.X - lx : (lx > b.X + b.Width ? lx - (b.X + b.Width) : 0);
    const float dy = ly < b.Y ? b.Y - ly : (ly > b.Y + b.Height ? ly - (b.Y + b.Height) : 0);
    // The vertical distance dominates: the nearest line wins, then the nearest run on it.
    const float d = dx + dy * 10000;
    if (!Acc.Best || d < Acc.Distance) {
      Acc.Best = c->GetElement();
      Acc.Distance = d;
    }
  }
}

}  // namespace

TTesseloElement* TTesseloRenderItem::GetNearestTextByPoint(float X, float Y) {
  TNearestText acc;
  FindNearestText(this, X, Y, acc);
  return acc.Best;
}

void TesseloFindNearestText(TTesseloRenderItem* Item, float X, float Y, TTesseloElement*& Best, float& Distance) {
  TNearestText acc{Best, Distance};
  FindNearestText(Item, X, Y, acc);
  Best = acc.Best;
  Distance = acc.Distance;
}

void TTesseloRenderItem::CalcDocumentSize(TTesseloSize& Size, float X, float Y) {
  if (!FElement) return;
  const TTesseloCssProperties& css = FElement->Css();
  if (css.Display == kDisplayInline || css.Display == kDisplayTableRow) {
    std::vector<TTesseloPosition> boxes;
    GetInlineBoxes(boxes);
    for (const TTesseloPosition& b : boxes) {
      Size.Width = std::max(Size.Width, X + b.X + b.Width);
      Size.Height = std::max(Size.Height, Y + b.Y + b.Height);
    }
    return;
  }
  if (!IsVisible()) return;
  if (css.Position != kPositionFixed) {
    TTesseloPosition box = Pos;
    box.AddMargins(Padding());
    box.AddMargins(Borders());
    box.AddMargins(Margins());
    Size.Width = std::max(Size.Width, X + box.Right());
    Size.Height = std::max(Size.Height, Y + box.Bottom());
  }
  if (css.Overflow == kOverflowScroll || css.Overflow == kOverflowAuto) {
    TTesseloSize content;
    for (TTesseloRenderItem* c : GetChildren())
      if (c) c->CalcDocumentSize(content, 0, 0);
    if (TTesseloScrollView* view = GetScrollView())
      view->SetViewport(Pos, content);
    else
      Rare().ScrollView = std::make_unique<TTesseloScrollView>(Pos, content);
    return;
  }
  if (css.Overflow != kOverflowVisible || css.Display == kDisplayTable) {
    // Clipped content does not enlarge the page, but its overflow boxes still get their views.
    TTesseloSize discarded;
    for (TTesseloRenderItem* c : GetChildren())
      if (c) c->CalcDocumentSize(discarded, 0, 0);
    return;
  }
  for (TTesseloRenderItem* c : GetChildren())
    if (c) c->CalcDocumentSize(Size, X + Pos.X, Y + Pos.Y);
}

namespace {

TTesseloPosition Union(const TTesseloPosition& A, const TTesseloPosition& B) {
  const float l = std::min(A.X, B.X);
  const float t = std::min(A.Y, B.Y);
  return {l, t, std::max(A.Right(), B.Right()) - l, std::max(A.Bottom(), B.Bottom()) - t};
}

// The boxes between a table and its cells and captions: their children lie in the table's
// content coordinates, not in theirs.
bool IsTableStructure(uint8_t D) {
  return D == kDisplayTableRow || D == kDisplayTableRowGroup || D == kDisplayTableHeaderGroup ||
         D == kDisplayTableFooterGroup || D == kDisplayTableColumn || D == kDisplayTableColumnGroup;
}

// Grows Box over the extents of the cells and captions below Item (through rows and row
// groups), each in the table's content coordinates shifted by (DX, DY); false when one of
// them has no extent.
bool AddTableExtents(const TTesseloRenderItem* Item, float DX, float DY, TTesseloPosition& Box) {
  for (const TTesseloRenderItem* c : Item->GetChildren()) {
    if (!c || !c->IsVisible()) continue;
    if (IsTableStructure(CssOf(c).Display)) {
      if (!AddTableExtents(c, DX, DY, Box)) return false;
      continue;
    }
    TTesseloPosition e;
    if (!c->GetPaintExtent(e)) return false;
    e.X += DX;
    e.Y += DY;
    Box = Union(Box, e);
  }
  return true;
}

}  // namespace

void TTesseloRenderItem::CalcPaintExtents() {
  FExtentKind = TExtentKind::None;
  if (!FElement) return;
  for (TTesseloRenderItem* c : GetChildren())
    if (c) c->CalcPaintExtents();
  if (!IsVisible()) return;
  const TTesseloCssProperties& css = FElement->Css();
  // List markers lie outside the box, and rows and row groups are not the origin of their
  // cells: such boxes keep no extent and are always painted.
  if (IsTableStructure(css.Display) || css.Display == kDisplayListItem) return;
  TTesseloPosition box = BorderBox();
  if (css.Display == kDisplayTable || css.Display == kDisplayInlineTable) {
    // Cells and captions are placed in the table's content box.
    if (css.Overflow == kOverflowVisible && !AddTableExtents(this, Pos.X, Pos.Y, box)) return;
  } else if (css.Overflow == kOverflowVisible || css.Display == kDisplayInline) {
    // Boxes that clip keep their content inside their content box.
    for (const TTesseloRenderItem* c : GetChildren()) {
      if (!c || !c->IsVisible() || CssOf(c).Position == kPositionFixed) continue;
      TTesseloPosition e;
      if (!c->GetPaintExtent(e)) return;
      e.X += Pos.X - ScrollLeftOf(this);
      e.Y += Pos.Y - ScrollTopOf(this);
      box = Union(box, e);
    }
  }
  if (css.Display == kDisplayInline || css.Display == kDisplayTableRow) {
    std::vector<TTesseloPosition> fragments;
    GetInlineBoxes(fragments);
    for (const TTesseloPosition& f : fragments) box = Union(box, f);
  }
  const TTesseloPointF shift = RelativeOffset(this);
  box.X += shift.X;
  box.Y += shift.Y;
  // Most boxes paint within their border box, which they hold already.
  const TTesseloPosition border = BorderBox();
  if (box.X == border.X && box.Y == border.Y && box.Width == border.Width && box.Height == border.Height) {
    FExtentKind = TExtentKind::BorderBox;
    return;
  }
  Rare().PaintExtent = box;
  FExtentKind = TExtentKind::Kept;
}

void TTesseloRenderItem::GetRedrawBox(TTesseloPosition& Box, float X, float Y) {
  if (!IsVisible()) return;
  const float l = X + Pos.X - Padding().Left - Borders().Left;
  const float t = Y + Pos.Y - Padding().Top - Borders().Top;
  const float r = X + Pos.X + Pos.Width + Padding().Right + Borders().Right;
  const float b = Y + Pos.Y + Pos.Height + Padding().Bottom + Borders().Bottom;
  const float nl = std::min(Box.X, l);
  const float nt = std::min(Box.Y, t);
  const float nr = std::max(Box.Right(), r);
  const float nb = std::max(Box.Bottom(), b);
  Box = {nl, nt, nr - nl, nb - nt};
  if (FElement->Css().Overflow != kOverflowVisible) return;
  for (TTesseloRenderItem* c : GetChildren())
    if (c && c->GetElement()->Css().Position != kPositionFixed) c->GetRedrawBox(Box, X + Pos.X, Y + Pos.Y);
}

}  // namespace orv::tesselo
