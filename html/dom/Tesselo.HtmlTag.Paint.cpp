// What an element box paints of itself: background layers, borders, the text decoration of
// inline boxes and the marker of a list item. Text, images and form controls paint their
// content in their own classes.
#include <algorithm>
#include <string>
#include <vector>

#include "base/Base.Strings.h"
#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.HtmlTag.h"
#include "html/layout/Tesselo.RenderBlock.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {

// Draw paints an element's background first and then, for a list item, its marker. DrawBackground
// takes one of two paths: one box for most displays, or one box per line fragment for inline boxes
// and table rows, where text decoration follows each fragment's borders. Both paths resolve
// background layers against a box in drawing coordinates and ask MayCoverBackground before
// drawing, which spends a pixel budget shared by the whole document. All output goes through the
// document's container, so without one nothing is drawn.
constexpr uint8_t kOverflowVisible = 0;
constexpr uint8_t kListStyleNone = 0;
constexpr uint8_t kFirstNumberedMarker = 4;  // below are circle, disc and square
constexpr uint8_t kListStyleOutside = 1;
// These are bits of TextDecorationLine and can be combined: 3 draws an underline and an overline.
constexpr uint32_t kUnderline = 1;
constexpr uint32_t kOverline = 2;
constexpr uint32_t kLineThrough = 4;
constexpr uint8_t kAttachmentFixed = 1;

// The border box of a render item whose content box is Content.
TTesseloPosition BorderBoxOf(const TTesseloRenderItem& Item, TTesseloPosition Content) {
  Content.AddMargins(Item.Padding());
  Content.AddMargins(Item.Borders());
  return Content;
}

}  // namespace

// A true answer for a picture or gradient has already spent its visible pixels, so ask once per
// layer, right before drawing it. An area of 0 passes even when the budget is used up.
bool TTesseloHtmlTag::MayCoverBackground(TTesseloBackgroundLayerType Type, const TTesseloPosition& Box,
                                         const TTesseloPosition* Clip) {
  // A colour layer costs next to nothing per pixel; a picture or gradient costs its pixels.
  if (!FDocument || Type == TTesseloBackgroundLayerType::bgltColor || Type == TTesseloBackgroundLayerType::bgltNone)
    return true;
  double left = Box.X, top = Box.Y, right = double(Box.X) + Box.Width, bottom = double(Box.Y) + Box.Height;
  if (Clip) {
    left = std::max(left, double(Clip->X));
    top = std::max(top, double(Clip->Y));
    right = std::min(right, double(Clip->X) + Clip->Width);
    bottom = std::min(bottom, double(Clip->Y) + Clip->Height);
  }
  // Both sides must be positive before they are multiplied; a box that misses the clip in both
  // directions would otherwise give two negative sides and a positive area.
  const double area = right > left && bottom > top ? (right - left) * (bottom - top) : 0;
  // Written as a negation so that a NaN area is refused too; the cast below then sees only finite
  // values.
  if (!(area <= double(FDocument->BackgroundPixelsLeft))) {
    // One refusal ends the budget for later pictures as well: with 1000 pixels left, a layer of
    // 2000 is refused, and so is one of 500 after it.
    FDocument->BackgroundPixelsLeft = 0;
    return false;
  }
  // The cast drops the fraction, so the budget cannot fall below zero here: an area of 99.5 costs
  // 99.
  FDocument->BackgroundPixelsLeft -= int64_t(area);
  return true;
}

// ContentBox is passed apart from Box because callers have already moved it to drawing
// coordinates, and may have trimmed it or taken it from a single line fragment.
TTesseloBackgroundBox TesseloBackgroundBoxOf(const TTesseloElement& Element, const TTesseloRenderItem& Box,
                                             const TTesseloPosition& ContentBox) {
  TTesseloBackgroundBox b;
  b.ContentBox = ContentBox;
  b.Padding = Box.Padding();
  b.Borders = Box.Borders();
  b.Radius = Element.Css().BorderRadius;
  const TTesseloDocument* doc = Element.GetDocument();
  b.IsRoot = doc && doc->Root == &Element;
  b.Host = doc ? doc->Container : nullptr;
  return b;
}

// The result points into the Css of this element or of its body child, so the caller must not free
// it or keep it across a restyle. Null means there is nothing for this element to paint.
const TTesseloBackground* TTesseloHtmlTag::GetBackground(bool OwnOnly) {
  const TTesseloBackground* own = Css().Background.get();
  const bool empty = !own || own->IsEmpty();
  if (OwnOnly) return empty ? nullptr : own;
  if (empty) {
    // An html element without a background paints the body's over the whole canvas.
    if (!IsRoot()) return nullptr;
    // The body is asked for its own background only; asked with false it would see that its parent
    // has none and answer null, and the canvas would stay bare.
    for (TTesseloElement* child : FChildren)
      if (child->IsBody()) return child->GetBackground(true);
    return nullptr;
  }
  // The parent is also asked with true: with false, an html element lacking a background would
  // answer with this body's, and it would never be handed over.
  if (IsBody() && FParent && !FParent->GetBackground(true)) return nullptr;  // the root paints it
  return own;
}

void TTesseloHtmlTag::Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) {
  if (!Render) return;
  DrawBackground(Hdc, X, Y, Clip, Render);
  const TTesseloCssProperties& css = Css();
  if (GetDisplay() != kDisplayListItem) return;
  // A list style image is enough for a marker, even when the type is none.
  if (css.ListStyleType == kListStyleNone && css.ListStyleImage.empty()) return;
  TTesseloContainer* container = GetDocContainer();
  if (!container) return;
  TTesseloPosition box = Render->Pos;
  box.X += X;
  box.Y += Y;
  const bool clipped = css.Overflow != kOverflowVisible;
  if (clipped) {
    const TTesseloPosition border = BorderBoxOf(*Render, box);
    // Percentages refer to the border box, so the radii are resolved there first and then reduced
    // by borders and padding to fit the content box used as the clip.
    TTesseloBorderRadiuses radii = css.BorderRadius.CalcPercents(border.Width, border.Height);
    radii.SubMargins(Render->Borders());
    radii.SubMargins(Render->Padding());
    container->SetClip(box, radii);
  }
  DrawListMarker(Hdc, box, Render);
  // Each SetClip above needs this DelClip, so no return may be added between them.
  if (clipped) container->DelClip();
}

void TTesseloHtmlTag::DrawBackground(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip,
                                     TTesseloRenderItem* Render) {
  TTesseloContainer* container = GetDocContainer();
  if (!Render || !container) return;
  const TTesseloCssProperties& css = Css();
  const uint8_t display = GetDisplay();
  const TTesseloBackground* background = GetBackground(false);

  if (display != kDisplayInline && display != kDisplayTableRow) {
    TTesseloPosition content = Render->Pos;
    content.X += X;
    content.Y += Y;
    TTesseloPosition border = BorderBoxOf(*Render, content);
    const bool root = IsRoot();
    // The root is exempt because it fills the repainted area even where its own box does not
    // reach.
    if (Clip && !border.DoesIntersect(*Clip) && !root) return;
    const float top = Render->GetDrawVerticalOffset();
    // The top offset moves the box down and both offsets shorten it: with 10 at the top and 5 at
    // the bottom, Y grows by 10 and the height shrinks by 15.
    const float shorter = top + Render->GetDrawBottomOffset();
    content.Y += top;
    content.Height -= shorter;
    border.Y += top;
    border.Height -= shorter;
    if (background) {
      // Layers are drawn from the last to the first, so that layer 0 ends up on top, as CSS orders
      // them.
      for (int32_t i = background->GetLayersNumber() - 1; i >= 0; --i) {
        TTesseloBackgroundLayer layer;
        if (!background->GetLayer(i, TesseloBackgroundBoxOf(*this, *Render, content), layer)) continue;
        if (root && Clip) {
          // The root paints the whole repainted area. A fixed tile is placed against that
          // area instead of the root box; it keeps its size (taking the area's size would
          // stretch the picture to whatever part of the view is repainted).
          if (layer.Attachment == kAttachmentFixed) {
            // This must run before BorderBox is overwritten below, as it needs the old corner.
            // With the border box at 0, the clip at 50 and the tile at 10, the tile moves to 60.
            layer.OriginBox.X += Clip->X - layer.BorderBox.X;
            layer.OriginBox.Y += Clip->Y - layer.BorderBox.Y;
          }
          layer.BorderBox = *Clip;
          layer.ClipBox = *Clip;
        }
        layer.BorderBox.DoRound();
        layer.ClipBox.DoRound();
        // A tile larger than its clip stays where background-position put it: pulling it back
        // inside the clip would move a "cover" picture with position 0 0 off its left edge.
        layer.OriginBox.DoRound();
        // A refused picture skips only its own layer; colour layers below or above it are still
        // painted.
        if (!MayCoverBackground(background->GetLayerType(i), layer.ClipBox, Clip)) continue;
        background->DrawLayer(Hdc, i, layer, *container, css.Color);
      }
    }
    if (css.Borders.IsVisible()) {
      // Rounded before the radii are computed, so percentages refer to the box that is drawn.
      border.DoRound();
      TTesseloBorders borders;
      borders.InitFromCss(css.Borders);
      borders.Radius = css.BorderRadius.CalcPercents(border.Width, border.Height);
      container->DrawBorders(Hdc, borders, border, root);
    }
    return;
  }

  // Inline boxes and table rows: one box per line the element spans.
  std::vector<TTesseloPosition> fragments;
  Render->GetInlineBoxes(fragments);
  for (size_t f = 0; f < fragments.size(); ++f) {
    TTesseloPosition border = fragments[f];
    border.X += X;
    border.Y += Y;
    // The fragments include the element's margins; taking them off leaves the border box, and the
    // two steps below lead on to the content box.
    border.SubMargins(Render->Margins());
    if (Clip && !border.DoesIntersect(*Clip)) continue;
    TTesseloPosition content = border;
    content.SubMargins(Render->Borders());
    content.SubMargins(Render->Padding());
    // The left edge belongs to the first fragment and the right edge to the last.
    TTesseloCssBorders edges = css.Borders;
    TTesseloCssBorderRadius corners = css.BorderRadius;
    // With three fragments, the first keeps only its left edge, the middle one neither, and the
    // last only its right. A single fragment passes both tests and keeps both.
    if (f != 0) {
      edges.Left = TTesseloCssBorder{};
      corners.TopLeftX = corners.TopLeftY = corners.BottomLeftX = corners.BottomLeftY = TTesseloCssLength{};
    }
    if (f + 1 != fragments.size()) {
      edges.Right = TTesseloCssBorder{};
      corners.TopRightX = corners.TopRightY = corners.BottomRightX = corners.BottomRightY = TTesseloCssLength{};
    }
    const TTesseloBorderRadiuses radii = corners.CalcPercents(border.Width, border.Height);
    if (background) {
      for (int32_t i = background->GetLayersNumber() - 1; i >= 0; --i) {
        TTesseloBackgroundLayer layer;
        if (!background->GetLayer(i, TesseloBackgroundBoxOf(*this, *Render, content), layer)) continue;
        // The layer was resolved with the element's full radius, so the radii are replaced by
        // those of this fragment, whose cut edges have square corners.
        layer.Radii = radii;
        layer.BorderBox.DoRound();
        layer.ClipBox.DoRound();
        layer.OriginBox.DoRound();
        if (!MayCoverBackground(background->GetLayerType(i), layer.ClipBox, Clip)) continue;
        background->DrawLayer(Hdc, i, layer, *container, css.Color);
      }
    }
    if (edges.IsVisible()) {
      TTesseloPosition rounded = border;
      rounded.DoRound();
      TTesseloBorders borders;
      borders.InitFromCss(edges);
      borders.Radius = radii;
      container->DrawBorders(Hdc, borders, rounded, false);
    }
    if (css.TextDecorationLine != 0 && HasDecoratedContent()) DrawTextDecoration(Hdc, X, Y, content, *Render, *container);
  }
}

// Tells whether some direct child is neither replaced nor white space. The answer is cached for
// one LayoutEpoch; without a document, Known stays false and each call looks again.
bool TTesseloHtmlTag::HasDecoratedContent() {
  // The child list only changes through edits that lay the document out again before it
  // paints.
  const TTesseloDocument* doc = GetDocument();
  const uint64_t epoch = doc ? doc->LayoutEpoch : 0;
  if (!FDecoratedContent.Known || FDecoratedContent.Epoch != epoch) {
    FDecoratedContent.Value = std::any_of(FChildren.begin(), FChildren.end(), [](const TTesseloElement* C) {
      return !C->IsReplaced() && !C->IsSpace();
    });
    FDecoratedContent.Epoch = epoch;
    FDecoratedContent.Known = doc != nullptr;
  }
  return FDecoratedContent.Value;
}

// Draws the lines in runs that leave out replaced elements. With content from 0 to 200, an image
// from 50 to 80 and text from 80, the runs are 0 to 50 and 80 to 200.
void TTesseloHtmlTag::DrawTextDecoration(uint64_t Hdc, float X, float Y, const TTesseloPosition& Content,
                                         TTesseloRenderItem& Render, TTesseloContainer& Container) {
  const TTesseloCssProperties& css = Css();
  const TTesseloWebColor color = css.TextDecorationColor.IsCurrentColor ? css.Color : css.TextDecorationColor;
  const auto drawRun = [&](float X1, float X2) {
    // Drops empty runs, such as the one before an image that starts the line or between two
    // adjoining images.
    if (X1 >= X2) return;
    const float ascent = css.FontMetrics.Ascent;
    const auto line = [&](float LineY) {
      Container.DrawLine(Hdc, color, css.TextDecorationStyle, X1, LineY, X2, LineY, 1);
    };
    // With Content.Y 100, ascent 12 and x-height 6, the underline is at 114, the overline at 100
    // and the line through at 109.
    if (css.TextDecorationLine & kUnderline) line(Content.Y + ascent + 2);
    if (css.TextDecorationLine & kOverline) line(Content.Y);
    if (css.TextDecorationLine & kLineThrough) line(Content.Y + ascent - css.FontMetrics.XHeight / 2);
  };
  // The boxes on the line: the children, and inside inline children their children. Inline
  // boxes do not offset their children, so every box is moved by the same (X, Y).
  std::vector<TTesseloRenderItem*> items;
  // Grandchildren are placed right after their parent, so the entry after an image in this list is
  // the next box in document order.
  for (TTesseloRenderItem* child : Render.GetChildren()) {
    items.push_back(child);
    const TTesseloElement* el = child->GetElement();
    if (el && el->GetDisplay() == kDisplayInline)
      for (TTesseloRenderItem* grandChild : child->GetChildren()) items.push_back(grandChild);
  }
  const auto boxOf = [&](const TTesseloRenderItem& Item) {
    TTesseloPosition box = Item.Pos;
    box.X += X;
    box.Y += Y;
    return BorderBoxOf(Item, box);
  };
  // The list holds boxes of all the element's lines, while Content is one line; this test keeps
  // the others out. Boxes that only touch do not count.
  const auto withinVertically = [&](const TTesseloPosition& Box) {
    return Box.Y < Content.Bottom() && Content.Y < Box.Bottom();
  };
  const float spanEnd = Content.Right();
  float start = Content.X;
  for (size_t k = 0; k < items.size(); ++k) {
    const TTesseloElement* el = items[k]->GetElement();
    const TTesseloPosition box = boxOf(*items[k]);
    const bool overlaps = box.X < spanEnd && Content.X < box.Right() && withinVertically(box);
    if (!overlaps || !el || !el->IsReplaced()) continue;
    drawRun(start, box.X);
    // Assume nothing follows the image; the last run is then empty unless the next box lies on
    // this line and further right.
    start = spanEnd;
    if (k + 1 < items.size()) {
      const TTesseloPosition next = boxOf(*items[k + 1]);
      if (withinVertically(next) && next.X > box.X) start = next.X;
    }
  }
  drawRun(start, spanEnd);
}

// Pos is the item's content box in drawing coordinates. Bullets, and types without marker text, go
// to the container's DrawListMarker; numbers and letters are drawn here as text.
void TTesseloHtmlTag::DrawListMarker(uint64_t Hdc, const TTesseloPosition& Pos, TTesseloRenderItem* Render) {
  TTesseloContainer* container = GetDocContainer();
  if (!container || !Render) return;
  const TTesseloCssProperties& css = Css();
  TTesseloListMarker marker;
  TTesseloSize image;
  if (!css.ListStyleImage.empty()) {
    marker.Image = css.ListStyleImage;
    marker.BaseUrl = css.ListStyleImageBaseUrl;
    container->GetImageSize(marker.Image, marker.BaseUrl, image);
  }
  const float fontSize = css.GetFontSize();
  marker.Color = css.Color;
  marker.MarkerType = css.ListStyleType;
  marker.Font = css.FontHandle;
  marker.Pos.X = Pos.X;
  marker.Pos.Width = fontSize / 3;
  const bool bullet = marker.MarkerType < kFirstNumberedMarker;
  if (bullet) {
    marker.Pos.Height = fontSize / 3;
    // Centres the bullet in the first line: with font size 15 and line height 24, a bullet of 5
    // starts 9.5 below the top.
    marker.Pos.Y = Pos.Y + css.LineHeightPx / 2 - marker.Pos.Height / 2;
    marker.Index = -1;
  } else {
    // The baseline is counted from above the margin, while Pos.Y is the content top, so the space
    // between is taken off; subtracting the ascent then gives the top of the text.
    const float above = Render->Margins().Top + Render->Padding().Top + Render->Borders().Top;
    marker.Pos.Y = Pos.Y + Render->GetFirstBaseline() - above - css.FontMetrics.Ascent;
    marker.Pos.Height = css.FontMetrics.Height;
    const auto* block = dynamic_cast<const TTesseloRenderBlock*>(Render);
    marker.Index = block ? block->ListIndex : 0;
  }
  if (image.Width != 0 && image.Height != 0) {
    // An image that would hang below the item is raised to end at its bottom.
    if (Pos.Bottom() < marker.Pos.Y + image.Height) marker.Pos.Y = Pos.Bottom() - image.Height;
    // A wider image grows to the left, so its right edge stays put: from width 5 to 20, X moves by
    // 15.
    if (marker.Pos.Width < image.Width) marker.Pos.X -= image.Width - marker.Pos.Width;
    marker.Pos.Width = image.Width;
    marker.Pos.Height = image.Height;
  }
  if (css.ListStylePosition == kListStyleOutside) {
    if (bullet) {
      marker.Pos.X -= fontSize;
    } else if (marker.Font != 0) {
      const float space = container->TextWidth(" ", marker.Font);
      // The box is one space wide and ends one space before the content; with a space of 4 it runs
      // from -8 to -4.
      marker.Pos.X = Pos.X - 2 * space;
      marker.Pos.Width = space;
    } else {
      marker.Pos.Width = 0;
    }
  }
  if (bullet) {
    container->DrawListMarker(Hdc, marker);
    return;
  }
  std::string text = GetListMarkerText(marker.Index);
  if (text.empty()) {
    container->DrawListMarker(Hdc, marker);
    return;
  }
  // An image or bullet needs no font, but text cannot be measured or drawn without one.
  if (marker.Font == 0) return;
  text += ".";
  const float width = container->TextWidth(text, marker.Font);
  TTesseloPosition box = marker.Pos;
  // Text is aligned to the right edge of the marker box, so "9." and "10." end at the same place
  // and longer numbers grow to the left.
  box.X = box.Right() - width;
  box.Width = width;
  box.DoRound();
  container->DrawText(Hdc, text, marker.Font, marker.Color, box);
}

}  // namespace orv::tesselo
