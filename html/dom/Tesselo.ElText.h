// The leaves that carry a document's text: a word (TTesseloElText) and a white-space piece
// (TTesseloElSpace). They take their whole style from their parent and measure themselves
// when styles are computed.
#pragma once

#include <string>

#include "html/dom/Tesselo.Element.h"

namespace orv::tesselo {

class TTesseloElText : public TTesseloElement {
 public:
  TTesseloElText(const std::string& Text, TTesseloDocument* Document);

  std::string Text;
  std::string TransformedText;
  TTesseloSize Size;
  bool UseTransformed = false;
  bool DrawSpaces = true;

  void ComputeStyles(bool Recursive) override;
  [[nodiscard]] bool IsText() const override { return true; }
  void GetText(std::string& S) const override { S += Text; }
  [[nodiscard]] std::string GetDisplayText() const override { return UseTransformed ? TransformedText : Text; }
  void GetContentSize(TTesseloSize& S, float AvailableWidth) override;
  // Paints the display text in the render item's box (moved by X, Y) over the selection
  // highlight; nothing outside Clip.
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) override;
  [[nodiscard]] std::string DumpGetName() const override;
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
