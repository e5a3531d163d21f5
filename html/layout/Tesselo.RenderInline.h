// TTesseloRenderInline: the box of an inline element. It is never laid out as one rectangle:
// the lines it occupies give it one fragment each, and painting and hit testing use those
// fragments. Its baseline is a text piece's, from its font.
#pragma once

#include <vector>

#include "html/layout/Tesselo.RenderText.h"

namespace orv::tesselo {

class TTesseloRenderInline : public TTesseloRenderText {
 public:
  using TTesseloRenderText::TTesseloRenderText;

  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderInline>(GetElement());
  }
  void GetInlineBoxes(std::vector<TTesseloPosition>& Boxes) override { Boxes = FInlineBoxes; }
  void AddInlineBox(const TTesseloPosition& Box) override { FInlineBoxes.push_back(Box); }
  void ClearInlineBoxes() override { FInlineBoxes.clear(); }
  void YShift(float Delta) override;

 private:
  std::vector<TTesseloPosition> FInlineBoxes;  // one per line, in the order the lines were finished
};

}  // namespace orv::tesselo
