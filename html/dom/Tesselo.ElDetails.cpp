/*
 * Toggle flips the flag and the attribute together, ParseAttributes derives the flag from the
 * attribute, and ComputeStyles picks the children to style by the flag.
 */
#include "html/dom/Tesselo.ElDetails.h"

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.Document.h"

namespace orv::tesselo {

void TTesseloElDetails::ParseAttributes() {
  IsOpen = Attributes.count("open") != 0;
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElDetails::ComputeStyles(bool Recursive) {
  // Not recursive, so the loop below alone decides which children are styled.
  TTesseloHtmlTag::ComputeStyles(false);
  if (!Recursive) return;
  const TTesseloElementList children = FChildren;
  for (TTesseloElement* child : children) {
    const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(child);
    if (IsOpen || (tag && tag->Tag == tsid_summary))
      child->ComputeStyles(true);
    else
      child->SetDisplayNone();
  }
}

void TTesseloElDetails::Toggle() {
  if (IsOpen)
    Attributes.erase("open");
  else
    SetAttr("open", "");
  // Flipped last, since the branch above tests the old state.
  IsOpen = !IsOpen;
  if (FDocument) FDocument->Changed();
}

void TTesseloElSummary::OnClick() {
  // Only a direct parent counts: a summary nested deeper gets the base click.
  if (auto* details = dynamic_cast<TTesseloElDetails*>(FParent)) {
    details->Toggle();
    return;
  }
  TTesseloHtmlTag::OnClick();
}

}  // namespace orv::tesselo
