// TTesseloRenderFlex: the box of a flex or inline-flex container. At initialisation its
// children become flex items (runs of text and inline-level children are wrapped in anonymous
// blocks); in each layout it makes the flex items, orders them, breaks them into lines,
// resolves their flexible lengths, sizes and places the lines (align-content) and places the
// items in each line (justify-content, align-items and align-self, auto margins).
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "html/layout/Tesselo.FlexItem.h"
#include "html/layout/Tesselo.RenderBlock.h"

namespace orv::tesselo {

class TTesseloRenderFlex : public TTesseloRenderBlock {
 public:
  using TTesseloRenderBlock::TTesseloRenderBlock;

  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Init() override;
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderFlex>(GetElement());
  }
  float RenderContent(float X, float Y, bool SecondPass, const TTesseloContainingBlockContext& Ctx,
                      TTesseloFormattingContext* Fmt) override;
  float GetFirstBaseline() override;
  float GetLastBaseline() override;

  std::vector<std::unique_ptr<TTesseloFlexLine>> GetLines(const TTesseloContainingBlockContext& Ctx,
                                                          TTesseloFormattingContext* Fmt, bool IsRow,
                                                          bool SingleLine, float MainSize);

  std::vector<std::unique_ptr<TTesseloFlexLine>> Lines;  // of the last layout

 private:
  std::unordered_map<const TTesseloRenderItem*, TTesseloLayoutMemo> FMemos;  // per child box

  float Baseline(bool First);
};

// Turns the children of a flex or grid container into its items: runs of text become
// anonymous blocks (leading white space dropped, trailing spaces freed), block-level children
// are initialised in place and inline-level ones are wrapped in an anonymous block each. The
// container registers with its element.
void TesseloBuildBlockItems(TTesseloRenderItem* Container);

}  // namespace orv::tesselo
