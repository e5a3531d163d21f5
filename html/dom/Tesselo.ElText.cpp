#include "html/dom/Tesselo.ElText.h"

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Container.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.HtmlTag.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {
enum : uint8_t { kWsNormal = 0, kWsNowrap, kWsPre, kWsPreLine, kWsPreWrap };

void ReplaceAll(std::string& S, std::string_view From, std::string_view To) {
  for (size_t pos = S.find(From); pos != std::string::npos; pos = S.find(From, pos + To.size()))
    S.replace(pos, From.size(), To);
}

std::string Escaped(const std::string& Text) {
  std::string out;
  for (const char c : Text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}
}  // namespace

TTesseloElText::TTesseloElText(const std::string& Text, TTesseloDocument* Document)
    : TTesseloElement(Document), Text(Text) {
  CssW().Display = kDisplayInlineText;
}

void TTesseloElText::ComputeStyles(bool) {
  if (!FParent) return;
  const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(FParent);
  TTesseloContainer* container = tag ? tag->GetDocContainer() : nullptr;
  const TTesseloCssProperties& p = FParent->Css();
  TTesseloCssProperties& css = CssW();
  css.LineHeight = p.LineHeight;
  css.LineHeightPx = p.LineHeightPx;
  css.FontHandle = p.FontHandle;
  css.FontMetrics = p.FontMetrics;
  css.WhiteSpace = p.WhiteSpace;
  css.OverflowWrap = p.OverflowWrap;
  css.TextTransform = p.TextTransform;
  css.FontSize = p.FontSize;
  UseTransformed = false;
  if (css.TextTransform != 0 && container) {
    TransformedText = Text;
    container->TransformText(TransformedText, TTesseloTextTransform(css.TextTransform));
    UseTransformed = true;
  }
  if (IsWhiteSpace()) {
    TransformedText = " ";
    UseTransformed = true;
  } else {
    if (!UseTransformed) TransformedText = Text;
    if (TransformedText.find('\t') != std::string::npos) {
      ReplaceAll(TransformedText, "\t", "    ");
      UseTransformed = true;
    }
    if (css.WhiteSpace == kWsNormal) {
      for (const char c : {'\n', '\r'}) {
        const auto end = std::erase(TransformedText, c);
        if (end > 0) UseTransformed = true;
      }
    }
  }
  // A relatively positioned inline parent moves its text with it; a restyle that makes the
  // parent static again (a :hover rule left) leaves the text where it stands.
  css.Position = p.Position == 1 ? 1 : 0;
  css.OffsetLeft = p.Position == 1 ? p.OffsetLeft : TTesseloCssLength();
  css.OffsetTop = p.Position == 1 ? p.OffsetTop : TTesseloCssLength();
  css.OffsetRight = p.Position == 1 ? p.OffsetRight : TTesseloCssLength();
  css.OffsetBottom = p.Position == 1 ? p.OffsetBottom : TTesseloCssLength();
  Size = TTesseloSize{};
  if (!IsBreak() && css.FontHandle != 0) {
    Size.Height = css.FontMetrics.Height;
    const std::string display = GetDisplayText();
    if (container && !display.empty()) Size.Width = container->TextWidth(display, css.FontHandle);
  }
  DrawSpaces = css.FontMetrics.Filled != 0;
}

void TTesseloElText::Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) {
  if (IsWhiteSpace() && !DrawSpaces) return;
  if (!Render) return;
  TTesseloPosition box = Render->Pos;
  box.X += X;
  box.Y += Y;
  box.DoRound();
  if (Clip && !box.DoesIntersect(*Clip)) return;
  if (!FParent || FParent->Css().FontHandle == 0) return;
  const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(FParent);
  TTesseloContainer* container = tag ? tag->GetDocContainer() : nullptr;
  if (!container) return;
  const uint64_t font = FParent->Css().FontHandle;
  const std::string text = GetDisplayText();
  int32_t start = 0;
  int32_t end = 0;
  if (FDocument && FDocument->IsSelectedPartial(this, start, end) && !IsSpace()) {
    TTesseloPosition mark = box;
    if (start != 0 || static_cast<size_t>(end) < text.size()) {
      const auto widthOf = [&](int32_t Bytes) {
        if (Bytes <= 0) return 0.0f;
        return container->TextWidth(text.substr(0, static_cast<size_t>(Bytes)), font);
      };
      const float w1 = widthOf(start);
      mark.X = box.X + w1;
      mark.Width = widthOf(end) - w1;
    }
    container->DrawHighlight(Hdc, TTesseloWebColor::Create(51, 153, 255, 102), mark);
  }
  container->DrawText(Hdc, text, font, FParent->Css().Color, box);
}

void TTesseloElText::GetContentSize(TTesseloSize& S, float) { S = Size; }

std::string TTesseloElText::DumpGetName() const { return "word: \"" + Escaped(Text) + "\""; }

bool TTesseloElSpace::IsWhiteSpace() const {
  const uint8_t ws = Css().WhiteSpace;
  return ws == kWsNormal || ws == kWsNowrap || ws == kWsPreLine;
}

bool TTesseloElSpace::IsBreak() const {
  const uint8_t ws = Css().WhiteSpace;
  return (ws == kWsPre || ws == kWsPreLine || ws == kWsPreWrap) && Text == "\n";
}

std::string TTesseloElSpace::DumpGetName() const { return "space: \"" + Escaped(Text) + "\""; }

}  // namespace orv::tesselo
