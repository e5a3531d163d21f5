// The anchor: matches :link only with a non-empty href, and hands a click on it to the
// container instead of bubbling it.
#pragma once

#include "html/dom/Tesselo.HtmlTag.h"

namespace orv::tesselo {

class TTesseloElAnchor : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ApplyStyleSheet(TTesseloStylesheet& Sheet) override;
  void OnClick() override;
};

}  // namespace orv::tesselo
