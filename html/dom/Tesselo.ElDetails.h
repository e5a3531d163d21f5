// The disclosure widget: a details element shows only its summary children while closed and
// all its children while open; a click on a summary opens or closes it. The state is kept in
// the element and in its "open" attribute, so [open] selectors follow it and a rebuild, which
// reads the attributes again, keeps it.
#pragma once

#include "html/dom/Tesselo.HtmlTag.h"

namespace orv::tesselo {

class TTesseloElDetails : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;

  bool IsOpen = false;

  // While closed, children other than summaries are only marked display none.
  void ComputeStyles(bool Recursive) override;
  void ParseAttributes() override;
  // Opens or closes the element and has the document rebuilt.
  void Toggle();
};

class TTesseloElSummary : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;

  // Inside a details element the click toggles it and goes no further.
  void OnClick() override;
};

}  // namespace orv::tesselo
