// Any byte string must tokenize, parse as a style sheet and as a style block, parse as a
// selector list and as a media query list, and fill declaration blocks (as inline style
// text and as every rule's block, with var() substituted from the block's own custom
// properties and calc() resolved), without a crash, a sanitizer finding or unbounded depth;
// every token is also read as a background image; the tokens' source texts must put the
// input back together.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.CssSelector.h"
#include "html/css/Tesselo.Gradient.h"
#include "html/css/Tesselo.MediaQuery.h"
#include "html/css/Tesselo.Style.h"

namespace {

using namespace orv::tesselo;

int32_t Depth(const TTesseloCssTokenList& List) {
  int32_t deepest = 0;
  for (const auto& t : List)
    if (!t->Children.empty()) deepest = std::max(deepest, 1 + Depth(t->Children));
  return deepest;
}

// The block's own custom properties stand for the element's.
class TOwnCustomProperties : public TTesseloCustomPropertySource {
 public:
  explicit TOwnCustomProperties(const TTesseloStyle& Style) : FStyle(Style) {}
  const TTesseloCssTokenList* GetCustomProperty(int32_t Id) const override {
    const TTesseloPropertyValue& v = FStyle.GetProperty(Id);
    return !v.HasVar ? v.TokenVec() : nullptr;
  }

 private:
  const TTesseloStyle& FStyle;
};

void FillBlock(TTesseloStyle& Style) {
  TTesseloStyle customs;
  customs.Combine(Style);
  Style.SubstVars(TOwnCustomProperties(customs));
  TCalcContext context;
  context.EmSize = context.RemSize = 16;
  context.ExSize = context.ChSize = 8;
  context.ViewportWidth = 800;
  context.ViewportHeight = 600;
  Style.ResolveCalc(context);
  for (const auto& [id, value] : Style.Properties)
    if (value.TokenVec())
      for (const auto& t : *value.TokenVec()) (void)TesseloParseBgImage(t.get());
}

void CheckRules(const TTesseloCssRawRuleList& Rules) {
  for (const auto& r : Rules) {
    if (Depth(r->Prelude) > kCssMaxNesting + 1) __builtin_trap();
    if (r->Block) {
      (void)r->Block->GetRepr(true);
      TTesseloStyle style;
      style.Add(TTesseloCssTokenSpan(r->Block->Children), "");
      FillBlock(style);
      TTesseloCssRawDeclarationList declarations;
      TTesseloCssRawRuleList nested;
      TesseloCssParseStyleBlockContents(r->Block->Children, declarations, nested);
      for (const auto& d : declarations) (void)TesseloCssIsDeclarationValue(d.Value, 0);
    }
    // Preludes go to the selector and media parsers, as the style sheet does.
    auto selectors = TesseloParseSelectorList(r->Prelude, 0, uint8_t(r->Prelude.size() % 2));
    for (auto& s : selectors) s->CalcSpecificity();
    if (r->RuleType == TTesseloCssRuleType::crtAtRule) {
      auto media = TTesseloMediaQueryList::Parse(r->Prelude);
      TTesseloMediaFeatures features;
      features.MediaType = 3;
      features.Width = features.DeviceWidth = 800;
      features.Height = features.DeviceHeight = 600;
      features.Color = 8;
      features.Resolution = 96;
      (void)media->Check(features);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view css(reinterpret_cast<const char*>(data), size);
  TTesseloCssTokenList tokens = TesseloCssTokenize(css);
  // Without comments, NUL, CR or FF the token texts give back the input exactly.
  if (css.find("/*") == std::string_view::npos && css.find_first_of(std::string_view("\0\r\f", 3)) == std::string_view::npos) {
    std::string joined;
    for (const auto& t : tokens) joined += t->Repr;
    if (joined != css) __builtin_trap();
  }
  CheckRules(TesseloCssParseStylesheet(tokens, true));
  TTesseloCssRawDeclarationList declarations;
  TTesseloCssRawRuleList rules;
  TesseloCssParseStyleBlockContents(tokens, declarations, rules);
  CheckRules(rules);

  TesseloCssNormalizeTokens(tokens, {TTesseloCssNormalizeOption::Componentize}, nullptr);
  if (Depth(tokens) > kCssMaxNesting + 1) __builtin_trap();
  (void)TesseloCssGetRepr(tokens, 0, -1, true);
  (void)TesseloParseSelectorList(tokens, kSelectorForgiving, 0);
  TTesseloMediaFeatures features;
  features.MediaType = 3;
  features.Width = 320;
  features.Height = 480;
  (void)TTesseloMediaQueryList::ParseFromString(css)->Check(features);
  TesseloCssRemoveWhitespace(tokens, nullptr);
  for (const auto& t : tokens) (void)TesseloParseBgImage(t.get());

  TTesseloStyle inlineStyle;
  inlineStyle.Add(css, "");
  FillBlock(inlineStyle);
  return 0;
}
