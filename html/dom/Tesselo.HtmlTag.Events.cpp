// The tag's own pointer handling: :hover and :active along the ancestor chain and the click
// that bubbles to the container's element-click hook.
#include "html/dom/Tesselo.HtmlTag.h"

#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.Document.h"

namespace orv::tesselo {

namespace {

bool SetOnAncestors(TTesseloElement* El, int32_t Cls, bool Add) {
  bool changed = false;
  for (TTesseloElement* t = El; t; t = t->Parent())
    if (t->SetPseudoClass(Cls, Add)) changed = true;
  return changed;
}

}  // namespace

bool TTesseloHtmlTag::OnMouseOver() { return SetOnAncestors(this, tsid_hover, true); }

bool TTesseloHtmlTag::OnMouseLeave() {
  const bool hover = SetOnAncestors(this, tsid_hover, false);
  const bool active = SetOnAncestors(this, tsid_active, false);
  return hover || active;
}

bool TTesseloHtmlTag::OnLButtonDown() { return SetOnAncestors(this, tsid_active, true); }

bool TTesseloHtmlTag::OnLButtonUp(bool IsClick) {
  const bool changed = SetOnAncestors(this, tsid_active, false);
  if (IsClick) OnClick();
  return changed;
}

void TTesseloHtmlTag::OnClick() {
  if (IsRoot()) return;
  if (TTesseloContainer* container = GetDocContainer(); container && container->OnElementClick(this)) return;
  // The hook may have removed this element (and its ancestors with it) or the host may have
  // replaced the page: the chain ends here.
  if (FDocument && (FDocument->IsReleased(this) || (FDocument->StopClickChain && FDocument->StopClickChain())))
    return;
  if (TTesseloElement* parent = Parent()) parent->OnClick();
}

}  // namespace orv::tesselo
