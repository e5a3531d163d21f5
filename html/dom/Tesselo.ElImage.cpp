/*
 * Feeds one image from markup to canvas through the container. Attribute parsing fills Src and
 * Alt, which style computation, measuring and drawing then read, so it has to run first. No
 * picture size is kept here: measuring and drawing each ask the container again with the same Src.
 * When the container reports zero in both directions, both fall back to Alt in the element's font,
 * so the space reserved matches what is painted.
 */
#include "html/dom/Tesselo.ElImage.h"

#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/layout/Tesselo.RenderImage.h"

namespace orv::tesselo {

void TTesseloElImage::ParseAttributes() {
  Src = GetAttr("src", "");
  Alt = GetAttr("alt", "");
  if (const std::string v = GetAttr("width", ""); !v.empty()) MapToDimensionProperty(tsid_width, v);
  if (const std::string v = GetAttr("height", ""); !v.empty()) MapToDimensionProperty(tsid_height, v);
  if (const std::string v = GetAttr("hspace", ""); !v.empty()) {
    MapToPixelLengthProperty(tsid_margin_left, v);
    MapToPixelLengthProperty(tsid_margin_right, v);
  }
  if (const std::string v = GetAttr("vspace", ""); !v.empty()) {
    MapToPixelLengthProperty(tsid_margin_top, v);
    MapToPixelLengthProperty(tsid_margin_bottom, v);
  }
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElImage::ComputeStyles(bool Recursive) {
  TTesseloHtmlTag::ComputeStyles(Recursive);
  TTesseloContainer* container = GetDocContainer();
  if (Src.empty() || !container) return;
  // One automatic dimension is enough to make this false, because the layout then still depends on
  // the picture's own size. Css() is read after the base call so that it reflects this pass.
  const bool sized = !Css().Width.IsPredefined() && !Css().Height.IsPredefined();
  container->LoadImage(Src, "", sized);
}

void TTesseloElImage::GetContentSize(TTesseloSize& Size, float) {
  Size = TTesseloSize{};
  TTesseloContainer* container = GetDocContainer();
  if (!container) return;
  container->GetImageSize(Src, "", Size);
  // Both sides must be zero: a picture reported as 0 by 20 keeps that size. Without a font the
  // result stays 0 by 0.
  if (Size.Width == 0 && Size.Height == 0 && !Alt.empty() && Css().FontHandle != 0) {
    Size.Width = container->TextWidth(Alt, Css().FontHandle);
    Size.Height = Css().FontMetrics.Height;
  }
}

void TTesseloElImage::Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) {
  TTesseloHtmlTag::Draw(Hdc, X, Y, Clip, Render);
  if (!Render) return;
  TTesseloPosition content = Render->Pos;
  content.X += X;
  content.Y += Y;
  content.DoRound();
  TTesseloContainer* container = GetDocContainer();
  if ((Clip && !content.DoesIntersect(*Clip)) || content.Width <= 0 || content.Height <= 0 || !container) return;
  TTesseloSize size;
  container->GetImageSize(Src, "", size);
  if (size.Width <= 0 && size.Height <= 0) {
    if (!Alt.empty() && Css().FontHandle != 0) container->DrawText(Hdc, Alt, Css().FontHandle, Css().Color, content);
    return;
  }
  TTesseloBackgroundLayer layer;
  TTesseloPosition border = content;
  // The border box grows outward from the content box, padding first and then borders. Percentage
  // radii below are resolved against this outer box, not against the picture's area.
  border.AddMargins(Render->Padding());
  border.AddMargins(Render->Borders());
  layer.BorderBox = border;
  layer.ClipBox = content;
  layer.OriginBox = content;
  layer.Repeat = 3;  // no-repeat
  layer.Radii = Css().BorderRadius.CalcPercents(border.Width, border.Height);
  container->DrawImage(Hdc, layer, Src, "");
}

std::unique_ptr<TTesseloRenderItem> TTesseloElImage::CreateRenderItem(TTesseloRenderItem* ParentRender) {
  if (GetDisplay() == kDisplayNone) return nullptr;
  auto item = std::make_unique<TTesseloRenderImage>(this);
  item->SetParentItem(ParentRender);
  return item;
}

}  // namespace orv::tesselo
