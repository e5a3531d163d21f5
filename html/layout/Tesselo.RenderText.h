// TTesseloRenderText: the box of a word or a white-space piece. It is placed on a line as one
// rectangle and never split into fragments, so it carries none of an inline element's
// per-line record; a page holds one per word and one per white-space piece.
#pragma once

#include <memory>
#include <vector>

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderText : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;

  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderText>(GetElement());
  }
  // The baseline from the top of the font box.
  float GetFirstBaseline() override;
  float GetLastBaseline() override { return GetFirstBaseline(); }
  // A text piece is one box, not a list of fragments.
  void GetInlineBoxes(std::vector<TTesseloPosition>& Boxes) override { Boxes.clear(); }
  void YShift(float Delta) override;
};

}  // namespace orv::tesselo
