/*
 * Stores each text piece compactly, gives it a style derived from its parent, and measures and
 * paints it. ComputeStyles has to run before a piece is sized or drawn: it sets the style, then
 * the display text, then the width, and each step reads the one before. GetContentSize and Draw
 * only use those stored results. A space piece runs the same code and differs through its
 * white-space tests, whose answers depend on the style just set.
 */
#include "html/dom/Tesselo.ElText.h"

#include <cstring>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Container.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.HtmlTag.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {
// These values are compared directly with the style's WhiteSpace number, so their order must stay
// in step with the numbers stored there.
enum : uint8_t { kWsNormal = 0, kWsNowrap, kWsPre, kWsPreLine, kWsPreWrap };

// The search resumes after the inserted text, so a To that contains From is not replaced again.
// From must not be empty: an empty string matches everywhere and the loop would not end.
void ReplaceAll(std::string& S, std::string_view From, std::string_view To) {
  for (size_t pos = S.find(From); pos != std::string::npos; pos = S.find(From, pos + To.size()))
    S.replace(pos, From.size(), To);
}

// Makes breaks and tabs visible in dump names. Quotes and backslashes pass through unchanged, so
// the result is for reading, not for parsing back.
std::string Escaped(std::string_view Text) {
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
// The computed style of the text pieces of an element of style P: its font, line height and
// white-space handling, its offsets when it is relatively positioned (a restyle that makes
// it static again, a :hover rule left, leaves its text where it stands), and the initial
// values of an inline text box elsewhere.
TTesseloCssProperties TextStyleIn(const TTesseloCssProperties& P) {
  // Starting from initial values keeps the parent's box properties off its text. The colour is not
  // copied either, which is why Draw reads it from the parent.
  TTesseloCssProperties css;
  css.Display = kDisplayInlineText;
  css.LineHeight = P.LineHeight;
  css.LineHeightPx = P.LineHeightPx;
  css.FontHandle = P.FontHandle;
  css.FontMetrics = P.FontMetrics;
  css.WhiteSpace = P.WhiteSpace;
  css.OverflowWrap = P.OverflowWrap;
  css.TextTransform = P.TextTransform;
  css.FontSize = P.FontSize;
  css.Position = P.Position == 1 ? 1 : 0;
  if (P.Position == 1) {
    css.OffsetLeft = P.OffsetLeft;
    css.OffsetTop = P.OffsetTop;
    css.OffsetRight = P.OffsetRight;
    css.OffsetBottom = P.OffsetBottom;
  }
  return css;
}

const std::shared_ptr<const TTesseloCssProperties>& InitialTextStyle() {
  // Made once and never freed, so that no text piece outlives it.
  static const auto* initial = new std::shared_ptr<const TTesseloCssProperties>(
      std::make_shared<const TTesseloCssProperties>(TextStyleIn(TTesseloCssProperties())));
  return *initial;
}

}  // namespace

TTesseloPieceText::TTesseloPieceText(std::string_view Text) {
  FBytes[kTag] = 0;
  Keep(Text, nullptr);
}

TTesseloPieceText::~TTesseloPieceText() { Free(); }

// Resetting the tag turns the piece into an empty in-place text, so a later Free or the destructor
// does not delete the block twice.
void TTesseloPieceText::Free() {
  if (OnHeap()) delete[] Block();
  FBytes[kTag] = 0;
}

// FBytes is a plain char array and may not be aligned for a pointer, so the address is copied out
// byte by byte. Only meaningful while OnHeap() is true.
char* TTesseloPieceText::Block() const {
  char* block = nullptr;
  std::memcpy(&block, FBytes, sizeof block);
  return block;
}

size_t TTesseloPieceText::LengthAt(const char* Block, size_t Index) {
  size_t length = 0;
  std::memcpy(&length, Block + Index * sizeof(size_t), sizeof length);
  return length;
}

// Overwrites FBytes without freeing an earlier block, so a caller holding one must call Free
// first. Text must not point into this piece's own storage.
void TTesseloPieceText::Keep(std::string_view Text, const std::string_view* Shown) {
  // An 11-byte word fills bytes 0 to 10 and stores 11 in the tag; a 12-byte word, or a word with a
  // shown text, gets a block. In-place tags thus stay within 0 to 11 and cannot be mistaken for
  // kOnHeap.
  if (!Shown && Text.size() <= kTag) {
    Text.copy(FBytes, Text.size());
    FBytes[kTag] = static_cast<char>(Text.size());
    return;
  }
  const size_t shownSize = Shown ? Shown->size() : 0;
  char* block = new char[2 * sizeof(size_t) + Text.size() + shownSize];
  // An empty shown text has length 0, while kNoShown says that there is none; the two must stay
  // distinct, because an empty one still replaces the text.
  const size_t lengths[2] = {Text.size(), Shown ? shownSize : kNoShown};
  std::memcpy(block, lengths, sizeof lengths);
  Text.copy(block + sizeof lengths, Text.size());
  if (Shown) Shown->copy(block + sizeof lengths + Text.size(), shownSize);
  std::memcpy(FBytes, &block, sizeof block);
  FBytes[kTag] = static_cast<char>(kOnHeap);
}

// The view points into the piece or its block, so it is valid only until SetShown or the
// destructor runs.
std::string_view TTesseloPieceText::View() const {
  if (!OnHeap()) return {FBytes, static_cast<unsigned char>(FBytes[kTag])};
  const char* block = Block();
  return {block + 2 * sizeof(size_t), LengthAt(block, 0)};
}

bool TTesseloPieceText::GetShown(std::string_view& Shown) const {
  if (!OnHeap()) return false;
  const char* block = Block();
  const size_t length = LengthAt(block, 1);
  if (length == kNoShown) return false;
  Shown = {block + 2 * sizeof(size_t) + LengthAt(block, 0), length};
  return true;
}

void TTesseloPieceText::SetShown(const std::string* Shown) {
  std::string_view old;
  // With nothing to keep and nothing kept, the storage is already right. Otherwise it is rebuilt,
  // and a short word that loses its shown text moves back in place.
  if (!Shown && !GetShown(old)) return;
  // The text is copied out first because its bytes may lie in the block that Free deletes.
  const std::string text = Str();
  Free();
  const std::string_view shown = Shown ? std::string_view(*Shown) : std::string_view();
  Keep(text, Shown ? &shown : nullptr);
}

TTesseloElText::TTesseloElText(const std::string& Text, TTesseloDocument* Document)
    : TTesseloElement(Document), FText(Text) {
  // Gives Css() a style to return before ComputeStyles has run.
  SetSharedCss(InitialTextStyle());
}

void TTesseloElText::ComputeStyles(bool) {
  if (!FParent) return;
  const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(FParent);
  // Without an HTML parent there is no container, so the text is neither transformed nor measured
  // and its width stays 0.
  TTesseloContainer* container = tag ? tag->GetDocContainer() : nullptr;
  // The pieces of one element share one style (each distinct one kept once per page).
  if (FDocument)
    SetSharedCss(FDocument->Styles.TextStyleFor(FParent->SharedCss(), &TextStyleIn));
  else
    SetCss(TextStyleIn(FParent->Css()));
  const TTesseloCssProperties& css = Css();
  // The display text is kept only where it differs from the text.
  bool transformed = false;
  std::string shown;
  if (css.TextTransform != 0 && container) {
    shown = FText.Str();
    container->TransformText(shown, TTesseloTextTransform(css.TextTransform));
    transformed = true;
  }
  // Must follow the style change: a space piece is collapsible under normal white space but not
  // under pre, where it is handled like a word and keeps its own characters.
  FShowSpace = IsWhiteSpace();
  if (!FShowSpace) {
    const std::string_view base = transformed ? std::string_view(shown) : FText.View();
    // Both tests are made before shown is changed, since base may be a view into it. Tabs become
    // four spaces in each white-space mode; breaks are dropped only in normal mode, so "a\nb" is
    // shown as "ab".
    const bool tabs = base.find('\t') != std::string::npos;
    const bool breaks = css.WhiteSpace == kWsNormal && base.find_first_of("\n\r") != std::string::npos;
    if (tabs || breaks) {
      if (!transformed) shown = FText.Str();
      if (tabs) ReplaceAll(shown, "\t", "    ");
      if (breaks)
        for (const char c : {'\n', '\r'}) std::erase(shown, c);
      transformed = true;
    }
  }
  if (transformed && !FShowSpace)
    FText.SetShown(&shown);
  else
    FText.SetShown(nullptr);
  // A line break, or text without a font, keeps this zero width.
  FWidth = 0;
  if (HasHeight()) {
    const std::string display = GetDisplayText();
    if (container && !display.empty()) FWidth = container->TextWidth(display, css.FontHandle);
  }
  DrawSpaces = css.FontMetrics.Filled != 0;
}

void TTesseloElText::Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) {
  if (IsWhiteSpace() && !DrawSpaces) return;
  if (!Render) return;
  // A copy, so that moving and rounding the box leaves the render item where layout put it.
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
    // A full selection marks the whole box without measuring. For "hello" with start 1 and end 3,
    // the mark begins after the width of "h" and is as wide as "hel" minus "h". Measuring prefixes
    // keeps it aligned with the text drawn as one run.
    if (start != 0 || static_cast<size_t>(end) < text.size()) {
      const auto widthOf = [&](int32_t Bytes) {
        if (Bytes <= 0) return 0.0f;
        return container->TextWidth(text.substr(0, static_cast<size_t>(Bytes)), font);
      };
      const float w1 = widthOf(start);
      mark.X = box.X + w1;
      mark.Width = widthOf(end) - w1;
    }
    // Painted before the text, which would otherwise be tinted by the translucent colour.
    container->DrawHighlight(Hdc, TTesseloWebColor::Create(51, 153, 255, 102), mark);
  }
  container->DrawText(Hdc, text, font, FParent->Css().Color, box);
}

std::string TTesseloElText::GetDisplayText() const {
  if (FShowSpace) return " ";
  std::string_view shown;
  return std::string(FText.GetShown(shown) ? shown : FText.View());
}

bool TTesseloElText::HasHeight() const { return !IsBreak() && Css().FontHandle != 0; }

void TTesseloElText::GetContentSize(TTesseloSize& S, float) {
  // The height is the font's, which the style holds (both set when styles are computed).
  S = {FWidth, HasHeight() ? Css().FontMetrics.Height : 0};
}

std::string TTesseloElText::DumpGetName() const { return "word: \"" + Escaped(Text()) + "\""; }

// Under pre-line a "\n" answers true here and in IsBreak alike, so callers that treat the two
// differently must choose which to ask first.
bool TTesseloElSpace::IsWhiteSpace() const {
  const uint8_t ws = Css().WhiteSpace;
  return ws == kWsNormal || ws == kWsNowrap || ws == kWsPreLine;
}

// Only a piece that is exactly "\n" breaks the line, and only in modes that preserve breaks; under
// normal or nowrap it collapses like a space.
bool TTesseloElSpace::IsBreak() const {
  const uint8_t ws = Css().WhiteSpace;
  return (ws == kWsPre || ws == kWsPreLine || ws == kWsPreWrap) && Text() == "\n";
}

std::string TTesseloElSpace::DumpGetName() const { return "space: \"" + Escaped(Text()) + "\""; }

}  // namespace orv::tesselo
