// The form controls that are not text fields: the check box and the radio button, which keep
// their checked state and mirror it in the :checked pseudo-class; the label, which hands its
// clicks to the first check box or radio inside it; and the push button (the button element
// and inputs of type submit, reset and button).
#pragma once

#include <string>

#include "html/dom/Tesselo.HtmlTag.h"

namespace orv::tesselo {

class TTesseloCanvas;
class TTesseloCssProperties;

// ---- painting shared by the form controls and the text fields
// The native container's canvas and the render item's box moved by (X, Y); null when there
// is no such canvas, the box is empty or it misses Clip.
TTesseloCanvas* TesseloControlCanvas(const TTesseloHtmlTag& El, float X, float Y, const TTesseloPosition* Clip,
                                     const TTesseloRenderItem* Render, TTesseloPosition& Box);
// Whether the style leaves the control its own look: no left border style and a fully
// transparent background.
[[nodiscard]] bool TesseloControlUnstyled(const TTesseloCssProperties& Css);
// The frame width of a control's own look: 1, or the left border's width when it has a style.
[[nodiscard]] float TesseloControlFrameWidth(const TTesseloCssProperties& Css);
// A rounded rectangle over Box in Frame, then one inset by Inset in Back; the style's radii
// resolved against Box, else DefaultRadius on every corner.
void TesseloFillControlFrame(TTesseloCanvas& Canvas, const TTesseloCssProperties& Css, const TTesseloPosition& Box,
                             float DefaultRadius, const TTesseloWebColor& Frame, const TTesseloWebColor& Back,
                             float Inset);

// What check boxes and radios share: the checked state and its pseudo-class, the click that
// toggles, the attributes, the size and the render item.
class TTesseloElCheckable : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;

  bool Checked = false;

  [[nodiscard]] bool IsReplaced() const override { return true; }
  // Toggles, then runs the tag's own click handling (a label around it ignores that click).
  void OnClick() override;
  void ParseAttributes() override;
  // 16 by 16 pixels.
  void GetContentSize(TTesseloSize& Size, float AvailableWidth) override;
  std::unique_ptr<TTesseloRenderItem> CreateRenderItem(TTesseloRenderItem* ParentRender) override;
  // The tag's own drawing, then the box or radio glyph on the native container's canvas.
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) override;
  [[nodiscard]] std::string DumpGetName() const override;
  virtual void Toggle() = 0;

 protected:
  void SetChecked(bool Value);
  [[nodiscard]] bool IsDisabled() const;
  [[nodiscard]] virtual const char* TypeName() const = 0;

 private:
  bool FStateRead = false;
};

class TTesseloElCheckbox : public TTesseloElCheckable {
 public:
  using TTesseloElCheckable::TTesseloElCheckable;
  // Disabled: nothing.
  void Toggle() override;

 protected:
  [[nodiscard]] const char* TypeName() const override { return "checkbox"; }
};

class TTesseloElRadio : public TTesseloElCheckable {
 public:
  using TTesseloElCheckable::TTesseloElCheckable;

  // Checks the radio and unchecks the rest of its group; a click never unchecks a radio.
  void Toggle() override;
  // Unchecks every other radio of the document with the same name (letter case counts);
  // without a name, every other radio of the document.
  void UncheckSiblings();

 protected:
  [[nodiscard]] const char* TypeName() const override { return "radio"; }
};

class TTesseloElLabel : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void OnClick() override;
};

class TTesseloElButton : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;

  [[nodiscard]] bool IsReplaced() const override { return true; }
  // Disabled: the click goes nowhere.
  void OnClick() override;
  void ParseAttributes() override;
  // The label's width in the element's font and one line of height.
  void GetContentSize(TTesseloSize& Size, float AvailableWidth) override;
  std::unique_ptr<TTesseloRenderItem> CreateRenderItem(TTesseloRenderItem* ParentRender) override;
  // The tag's own drawing, then (on the native container's canvas) the default look unless
  // the button is styled, and the centred label.
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) override;
  [[nodiscard]] std::string DumpGetName() const override { return "button"; }
  // The element's text trimmed of control bytes and spaces, or "Button".
  [[nodiscard]] std::string GetLabel() const;
};

class TTesseloElInputButton : public TTesseloElButton {
 public:
  using TTesseloElButton::TTesseloElButton;
  // The value attribute, else the label its type implies.
  void GetText(std::string& S) const override;
};

}  // namespace orv::tesselo
