// The leaves that carry a document's text: a word (TTesseloElText) and a white-space piece
// (TTesseloElSpace). They take their whole style from their parent and measure themselves
// when styles are computed.
#pragma once

#include <memory>
#include <string>

#include "html/dom/Tesselo.Element.h"

namespace orv::tesselo {

class TTesseloElText : public TTesseloElement {
 public:
  TTesseloElText(const std::string& Text, TTesseloDocument* Document);

  // First, to sit in the padding at the end of the base element.
  bool DrawSpaces = true;

 private:
  bool FShowSpace = false;  // collapsible white space, shown as one space

 public:
  std::string Text;
  TTesseloSize Size;

  void ComputeStyles(bool Recursive) override;
  [[nodiscard]] bool IsText() const override { return true; }
  void GetText(std::string& S) const override { S += Text; }
  [[nodiscard]] std::string GetDisplayText() const override {
    return FShowSpace ? std::string(" ") : FShown ? *FShown : Text;
  }
  void GetContentSize(TTesseloSize& S, float AvailableWidth) override;
  // Paints the display text in the render item's box (moved by X, Y) over the selection
  // highlight; nothing outside Clip.
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) override;
  [[nodiscard]] std::string DumpGetName() const override;

 private:
  // The display text where text-transform, tabs or dropped line breaks make it differ from
  // Text (white space aside); null where Text is shown as it stands.
  std::unique_ptr<std::string> FShown;
};

class TTesseloElSpace : public TTesseloElText {
 public:
  using TTesseloElText::TTesseloElText;

  [[nodiscard]] bool IsWhiteSpace() const override;
  [[nodiscard]] bool IsSpace() const override { return true; }
  [[nodiscard]] bool IsBreak() const override;
  [[nodiscard]] std::string DumpGetName() const override;
};

}  // namespace orv::tesselo
