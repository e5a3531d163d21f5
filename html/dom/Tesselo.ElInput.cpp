/*
 * Keeps the state of check boxes, radios and push buttons and routes clicks to them. A click on a
 * checkable control toggles it and then runs the tag's handling with a file-wide flag raised; a
 * label that sees the flag leaves the control alone, otherwise it looks for one among its
 * descendants. The disabled and checked states live in the pseudo-class list, where styling can
 * see them. Since the flag is one plain static, clicks must not be handled on several threads at
 * once.
 */
#include "html/dom/Tesselo.ElInput.h"

#include <algorithm>

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"
#include "html/dom/Tesselo.Document.h"
#include "html/layout/Tesselo.RenderInput.h"

namespace orv::tesselo {

namespace {

// Set while a check box or radio runs its tag's click handling, which bubbles to a label
// around it: the label must not toggle the control a second time.
bool ControlClickActive = false;

// The odd default tells a missing attribute from an empty one, so a bare "checked" or "disabled"
// with an empty value still counts as present.
bool HasAttribute(const TTesseloHtmlTag& Tag, const char* Name) { return Tag.GetAttr(Name, "\x01") != "\x01"; }

bool HasPseudoClass(const TTesseloHtmlTag& Tag, int32_t Cls) {
  return std::find(Tag.PseudoClasses.begin(), Tag.PseudoClasses.end(), Cls) != Tag.PseudoClasses.end();
}

std::unique_ptr<TTesseloRenderItem> NewInputItem(TTesseloElement* El, TTesseloRenderItem* ParentRender) {
  if (El->GetDisplay() == kDisplayNone) return nullptr;
  auto item = std::make_unique<TTesseloRenderInput>(El);
  item->SetParentItem(ParentRender);
  return item;
}

// Calls F on El and its descendants depth-first in child order until F returns true.
template <class F>
bool WalkDepthFirst(TTesseloElement* El, const F& Visit) {
  // El itself is tested before its children, and a true result ends the recursion at every level.
  if (Visit(El)) return true;
  for (TTesseloElement* child : El->Children())
    if (WalkDepthFirst(child, Visit)) return true;
  return false;
}

}  // namespace

// ---- check box and radio

bool TTesseloElCheckable::IsDisabled() const { return HasPseudoClass(*this, tsid_disabled); }

// The field and the pseudo-class must change together, or the painted state and the styles would
// disagree. Disabled is not tested here; that is left to Toggle.
void TTesseloElCheckable::SetChecked(bool Value) {
  Checked = Value;
  SetPseudoClass(tsid_checked, Value);
}

void TTesseloElCheckbox::Toggle() {
  if (IsDisabled()) return;
  SetChecked(!Checked);
}

void TTesseloElCheckable::OnClick() {
  Toggle();
  // The destructor lowers the flag however the handler is left, even by an exception; a flag left
  // up would stop labels from toggling anything. Toggle has already run by then, and the tag's
  // handling follows even for a disabled control.
  struct TActive {
    TActive() { ControlClickActive = true; }
    ~TActive() { ControlClickActive = false; }
  } active;
  TTesseloHtmlTag::OnClick();
}

void TTesseloElCheckable::ParseAttributes() {
  // Only the markup's first reading sets the state: a rebuild parses the attributes again
  // and must not undo the user's clicks.
  if (!FStateRead && HasAttribute(*this, "checked")) SetChecked(true);
  // Set even when "checked" was absent, so the first reading settles the state either way.
  FStateRead = true;
  if (HasAttribute(*this, "disabled")) SetPseudoClass(tsid_disabled, true);
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElCheckable::GetContentSize(TTesseloSize& Size, float) { Size = TTesseloSize{16, 16}; }

std::unique_ptr<TTesseloRenderItem> TTesseloElCheckable::CreateRenderItem(TTesseloRenderItem* ParentRender) {
  return NewInputItem(this, ParentRender);
}

std::string TTesseloElCheckable::DumpGetName() const {
  return std::string("input type=\"") + TypeName() + "\"" + (Checked ? " checked" : "");
}

void TTesseloElRadio::Toggle() {
  if (IsDisabled() || Checked) return;
  UncheckSiblings();
  SetChecked(true);
}

void TTesseloElRadio::UncheckSiblings() {
  if (!FDocument || !FDocument->Root) return;
  const std::string name = GetAttr("name", "");
  WalkDepthFirst(FDocument->Root, [&](TTesseloElement* El) {
    auto* radio = dynamic_cast<TTesseloElRadio*>(El);
    // Disabled radios in the group are unchecked too, since SetChecked does not look at that
    // state. The visitor returns false each time so that the walk covers the whole document.
    if (radio && radio != this && (name.empty() || radio->GetAttr("name", "") == name)) radio->SetChecked(false);
    return false;
  });
}

// ---- label

void TTesseloElLabel::OnClick() {
  if (!ControlClickActive) {
    for (TTesseloElement* child : FChildren) {
      const bool found = WalkDepthFirst(child, [](TTesseloElement* El) {
        auto* control = dynamic_cast<TTesseloElCheckable*>(El);
        if (control) control->Toggle();
        return control != nullptr;
      });
      // The search ends at the first control found even if it is disabled and its Toggle did
      // nothing; a second control in the label is never tried.
      if (found) break;
    }
  }
  TTesseloHtmlTag::OnClick();
}

// ---- buttons

void TTesseloElButton::OnClick() {
  if (HasPseudoClass(*this, tsid_disabled)) return;
  TTesseloHtmlTag::OnClick();
}

void TTesseloElButton::ParseAttributes() {
  if (HasAttribute(*this, "disabled")) SetPseudoClass(tsid_disabled, true);
  TTesseloHtmlTag::ParseAttributes();
}

std::string TTesseloElButton::GetLabel() const {
  std::string text;
  GetText(text);
  // The cast matters where char is signed: bytes of 128 and above, as in UTF-8 text, would
  // otherwise be negative and get trimmed.
  const auto below33 = [](char C) { return static_cast<uint8_t>(C) < 33; };
  const auto first = std::find_if_not(text.begin(), text.end(), below33);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), below33).base();
  // For text that is all blanks, first is the end and last the beginning, so the test fails and
  // the label is empty. "  OK " gives "OK".
  const std::string label = first < last ? std::string(first, last) : std::string();
  return label.empty() ? "Button" : label;
}

void TTesseloElButton::GetContentSize(TTesseloSize& Size, float) {
  const std::string label = GetLabel();
  TTesseloContainer* container = GetDocContainer();
  // Without a container or font the width is estimated from the byte count: "Submit" at a ChWidth
  // of 7 gives 42.
  Size.Width = container && Css().FontHandle != 0 ? container->TextWidth(label, Css().FontHandle)
                                                   : float(label.size()) * Css().FontMetrics.ChWidth;
  Size.Height = Css().FontMetrics.Height;
}

std::unique_ptr<TTesseloRenderItem> TTesseloElButton::CreateRenderItem(TTesseloRenderItem* ParentRender) {
  return NewInputItem(this, ParentRender);
}

void TTesseloElInputButton::GetText(std::string& S) const {
  if (const std::string value = GetAttr("value", ""); !value.empty()) {
    S += value;
    return;
  }
  // A missing or unknown type yields "Submit". Type "button" appends nothing, and GetLabel then
  // supplies its own default.
  const std::string type = GetAttr("type", "");
  if (TesseloEqualI(type, "reset"))
    S += "Reset";
  else if (!TesseloEqualI(type, "button"))
    S += "Submit";
}

}  // namespace orv::tesselo
