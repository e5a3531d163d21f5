#include "tools/tess/TessPage.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "html/css/Tesselo.Background.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

TTessPageContainer::TTessPageContainer(TTesseloCanvas& Canvas, std::string BaseDir, float ViewportWidth,
                                       float ViewportHeight)
    : FCanvas(Canvas), FBaseDir(std::move(BaseDir)), FWidth(ViewportWidth), FHeight(ViewportHeight) {}

TTessPageContainer::~TTessPageContainer() {
  for (const auto& [src, image] : FImages)
    if (image) FCanvas.FreeImage(image);
}

uint64_t TTessPageContainer::CreateFont(const TTesseloFontDescription& Descr, TTesseloDocument*,
                                        TTesseloFontMetrics& Metrics) {
  return FCanvas.CreateFont(Descr, Metrics);
}

void TTessPageContainer::DeleteFont(uint64_t Font) { FCanvas.DeleteFont(Font); }

float TTessPageContainer::TextWidth(const std::string& Text, uint64_t Font) { return FCanvas.MeasureText(Text, Font); }

void TTessPageContainer::DrawText(uint64_t, const std::string& Text, uint64_t Font, TTesseloWebColor Color,
                                  const TTesseloPosition& Pos) {
  FCanvas.DrawText(Text, Font, Color, Pos.X, Pos.Y, Pos.Width, Pos.Height);
}

float TTessPageContainer::PtToPx(float Pt) { return FCanvas.PtToPx(Pt); }

uint64_t TTessPageContainer::Image(const std::string& Src) {
  const auto it = FImages.find(Src);
  if (it != FImages.end()) return it->second;
  // Only pictures in files: a page of the tools names them relative to itself.
  const bool relative = !Src.empty() && Src[0] != '/' && Src.find(':') == std::string::npos;
  const uint64_t image = relative ? FCanvas.LoadImage(FBaseDir + "/" + Src) : 0;
  FImages[Src] = image;
  return image;
}

void TTessPageContainer::LoadImage(const std::string& Src, const std::string&, bool) { (void)Image(Src); }

void TTessPageContainer::GetImageSize(const std::string& Src, const std::string&, TTesseloSize& Size) {
  Size = {};
  if (const uint64_t image = Image(Src)) FCanvas.GetImageSize(image, Size.Width, Size.Height);
}

void TTessPageContainer::DrawImage(uint64_t, const TTesseloBackgroundLayer& Layer, const std::string& Url,
                                   const std::string&) {
  const uint64_t image = Image(Url);
  if (!image) return;
  FCanvas.SaveState();
  FCanvas.SetClipRect(Layer.ClipBox, Layer.Radii);
  const TTesseloPosition& o = Layer.OriginBox;
  FCanvas.DrawImage(image, o.X, o.Y, o.Width, o.Height);
  FCanvas.RestoreState();
}

void TTessPageContainer::DrawSolidFill(uint64_t, const TTesseloBackgroundLayer& Layer, TTesseloWebColor Color) {
  const TTesseloPosition& c = Layer.ClipBox;
  FCanvas.FillRoundedRect(Layer.Radii, Color, c.X, c.Y, c.Width, c.Height);
}

void TTessPageContainer::DrawLinearGradient(uint64_t, const TTesseloBackgroundLayer& Layer,
                                            const TTesseloLinearGradientLayer& Gradient) {
  const TTesseloPosition& c = Layer.ClipBox;
  FCanvas.FillLinearGradient(Layer.Radii, Gradient, c.X, c.Y, c.Width, c.Height);
}

void TTessPageContainer::DrawRadialGradient(uint64_t, const TTesseloBackgroundLayer& Layer,
                                            const TTesseloRadialGradientLayer& Gradient) {
  const TTesseloPosition& c = Layer.ClipBox;
  FCanvas.FillRadialGradient(Layer.Radii, Gradient, c.X, c.Y, c.Width, c.Height);
}

void TTessPageContainer::DrawConicGradient(uint64_t, const TTesseloBackgroundLayer& Layer,
                                           const TTesseloConicGradientLayer& Gradient) {
  const TTesseloPosition& c = Layer.ClipBox;
  FCanvas.FillConicGradient(Layer.Radii, Gradient, c.X, c.Y, c.Width, c.Height);
}

void TTessPageContainer::DrawBorders(uint64_t, const TTesseloBorders& Borders, const TTesseloPosition& Pos,
                                     bool Root) {
  FCanvas.DrawBorders(Borders, Pos, Root);
}

void TTessPageContainer::TransformText(std::string& Text, TTesseloTextTransform Transform) {
  const QString s = QString::fromStdString(Text);
  switch (Transform) {
    case TTesseloTextTransform::ttUppercase: Text = s.toUpper().toStdString(); break;
    case TTesseloTextTransform::ttLowercase: Text = s.toLower().toStdString(); break;
    case TTesseloTextTransform::ttCapitalize:
      if (!s.isEmpty()) Text = (s.left(1).toUpper() + s.mid(1)).toStdString();
      break;
    default: break;
  }
}

void TTessPageContainer::SetClip(const TTesseloPosition& Pos, const TTesseloBorderRadiuses& Radii) {
  FCanvas.SaveState();
  FCanvas.SetClipRect(Pos, Radii);
}

void TTessPageContainer::DelClip() { FCanvas.RestoreState(); }

void TTessPageContainer::GetViewport(TTesseloPosition& Viewport) { Viewport = {0, 0, FWidth, FHeight}; }

void TTessPageContainer::GetMediaFeatures(TTesseloMediaFeatures& Media) {
  Media = {};
  Media.MediaType = 3;  // screen
  Media.Width = Media.DeviceWidth = FWidth;
  Media.Height = Media.DeviceHeight = FHeight;
  Media.Color = 8;
  Media.Resolution = 96;
}

void TTessPageContainer::GetLanguage(std::string& Language, std::string& Culture) {
  Language = "en";
  Culture.clear();
}

TTessPage TessLayOutPage(TTesseloCanvas& Canvas, const std::string& HtmlFile, float Width, float Height) {
  std::ifstream in(HtmlFile, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + HtmlFile);
  std::ostringstream text;
  text << in.rdbuf();
  const size_t slash = HtmlFile.find_last_of('/');
  TTessPage page;
  page.Container = std::make_unique<TTessPageContainer>(
      Canvas, slash == std::string::npos ? "." : HtmlFile.substr(0, slash), Width, Height);
  page.Doc = TTesseloDocument::CreateFromString(text.str(), page.Container.get(), {}, {});
  page.Doc->Render(Width);
  return page;
}

namespace {

TTesseloPosition Union(const TTesseloPosition& A, const TTesseloPosition& B) {
  const float x = std::min(A.X, B.X);
  const float y = std::min(A.Y, B.Y);
  return TTesseloPosition::Create(x, y, std::max(A.Right(), B.Right()) - x, std::max(A.Bottom(), B.Bottom()) - y);
}

// Item's content box is at its Pos from (X, Y), the page position of its parent's content box.
void CollectBoxes(TTesseloRenderItem& Item, float X, float Y, std::map<std::string, TTesseloPosition>& Out) {
  if (Item.Skip) return;
  const TTesseloElement* el = Item.GetElement();
  const std::string id = el ? el->GetAttr("id", "") : std::string();
  if (!id.empty()) {
    TTesseloPosition box = TTesseloPosition::Create(
        X + Item.Pos.X - Item.Padding.Left - Item.Borders.Left, Y + Item.Pos.Y - Item.Padding.Top - Item.Borders.Top,
        Item.Pos.Width + Item.Padding.Width() + Item.Borders.Width(),
        Item.Pos.Height + Item.Padding.Height() + Item.Borders.Height());
    std::vector<TTesseloPosition> fragments;
    Item.GetInlineBoxes(fragments);
    if (!fragments.empty()) {
      box = fragments.front();
      for (const TTesseloPosition& f : fragments) box = Union(box, f);
      box.MoveTo(box.X + X, box.Y + Y);
    }
    const auto it = Out.find(id);
    if (it == Out.end())
      Out.emplace(id, box);
    else
      it->second = Union(it->second, box);
  }
  for (TTesseloRenderItem* child : Item.GetChildren()) CollectBoxes(*child, X + Item.Pos.X, Y + Item.Pos.Y, Out);
}

std::string Number(float V) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(V));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string JsonString(const std::string& S) {
  std::string out = "\"";
  for (const char c : S) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::map<std::string, TTesseloPosition> TessElementBoxes(const TTesseloDocument& Doc) {
  std::map<std::string, TTesseloPosition> boxes;
  if (TTesseloRenderItem* root = Doc.RootRender()) CollectBoxes(*root, 0, 0, boxes);
  return boxes;
}

std::string TessBoxesJson(const std::map<std::string, TTesseloPosition>& Boxes) {
  std::string out = "{";
  bool first = true;
  for (const auto& [id, b] : Boxes) {
    out += first ? "\n " : ",\n ";
    first = false;
    out += JsonString(id) + ": [" + Number(b.X) + ", " + Number(b.Y) + ", " + Number(b.Width) + ", " +
           Number(b.Height) + "]";
  }
  return out + "\n}\n";
}

}  // namespace orv::tesselo
