// TTesseloRenderInline: the box of an inline element or of a text piece. An inline element is
// never laid out as one rectangle: the lines it occupies give it one fragment each, and
// painting and hit testing use those fragments.
#pragma once

#include <vector>

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderInline : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;

  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderInline>(GetElement());
  }
  // The baseline from the top of the font box.
  float GetFirstBaseline() override;
  float GetLastBaseline() override { return GetFirstBaseline(); }
  void GetInlineBoxes(std::vector<TTesseloPosition>& Boxes) override { Boxes = FInlineBoxes; }
  void AddInlineBox(const TTesseloPosition& Box) override { FInlineBoxes.push_back(Box); }
  void ClearInlineBoxes() override { FInlineBoxes.clear(); }
  void YShift(float Delta) override;

 private:
  std::vector<TTesseloPosition> FInlineBoxes;  // one per line, in the order the lines were finished
};

}  // namespace orv::tesselo
