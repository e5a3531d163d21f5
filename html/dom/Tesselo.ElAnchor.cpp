/*
 * Styling and clicking each read href afresh, so both follow the attribute's current value.
 */
#include "html/dom/Tesselo.ElAnchor.h"

#include "html/css/Tesselo.StringId.h"

namespace orv::tesselo {

static int32_t LinkId() {
  static const int32_t id = TesseloId("link");
  return id;
}

void TTesseloElAnchor::ApplyStyleSheet(TTesseloStylesheet& Sheet) {
  // Set ahead of the base call, so :link is already in place when the sheet is applied.
  if (!GetAttr("href", "").empty()) SetPseudoClass(LinkId(), true);
  TTesseloHtmlTag::ApplyStyleSheet(Sheet);
}

void TTesseloElAnchor::OnClick() {
  const std::string href = GetAttr("href", "");
  if (TTesseloContainer* container = GetDocContainer(); container && !href.empty())
    container->OnAnchorClick(href, this);
}

}  // namespace orv::tesselo
