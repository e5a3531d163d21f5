// TTesseloRenderBlockContext: a block container whose children are block-level; lays them out
// one below the other with floats, clearance, float avoidance and margin collapsing.
#pragma once

#include "html/layout/Tesselo.RenderBlock.h"

namespace orv::tesselo {

class TTesseloRenderBlockContext : public TTesseloRenderBlock {
 public:
  using TTesseloRenderBlock::TTesseloRenderBlock;

  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderBlockContext>(GetElement());
  }
  float RenderContent(float X, float Y, bool SecondPass, const TTesseloContainingBlockContext& ChildCB,
                      TTesseloFormattingContext* Fmt) override;
  // Moves the content of a table cell whose height was fixed, for vertical-align middle or bottom.
  void ApplyVerticalAlign() override;
  float GetFirstBaseline() override;
  float GetLastBaseline() override;
};

}  // namespace orv::tesselo
