// TTesseloRenderInlineContext: a block container whose children are all inline-level or
// floated. It walks its inline subtree depth first, turns text runs, atomic inline boxes and
// the boundaries of inline boxes into line-box items, fills lines left to right beside the
// floats, re-flows the current line when a float narrows it and finishes every line. Its
// content height is the bottom of its last line.
#pragma once

#include <memory>
#include <vector>

#include "html/layout/Tesselo.LineBox.h"
#include "html/layout/Tesselo.RenderBlock.h"

namespace orv::tesselo {

class TTesseloRenderInlineContext : public TTesseloRenderBlock {
 public:
  using TTesseloRenderBlock::TTesseloRenderBlock;

  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderInlineContext>(GetElement());
  }
  float RenderContent(float X, float Y, bool SecondPass, const TTesseloContainingBlockContext& ChildCB,
                      TTesseloFormattingContext* Fmt) override;
  void FixLineWidth(TTesseloElementFloat Side, const TTesseloContainingBlockContext& ChildCB,
                    TTesseloFormattingContext* Fmt) override;
  // Moves the lines of a table cell whose height was fixed, for vertical-align middle or bottom.
  void ApplyVerticalAlign() override;
  float GetFirstBaseline() override;
  float GetLastBaseline() override;

  [[nodiscard]] const std::vector<std::unique_ptr<TTesseloLineBox>>& GetLineBoxes() const { return FLineBoxes; }

 private:
  void InlineIterCallback(TTesseloRenderItem* Item, uint8_t Kind);
  void PlaceInline(std::unique_ptr<TTesseloLineBoxItem> Item, const TTesseloContainingBlockContext& ChildCB,
                   TTesseloFormattingContext* Fmt);
  float NewBox(const TTesseloLineBoxItem& Item, TTesseloLineContext& LineCtx,
               const TTesseloContainingBlockContext& ChildCB, TTesseloFormattingContext* Fmt);
  TTesseloLineBoxItemList FinishLastBox(bool IsLast, const TTesseloContainingBlockContext& ChildCB);
  // The list marker and text indent that move the first line's start.
  [[nodiscard]] float FirstLineOffset(const TTesseloContainingBlockContext& ChildCB) const;

  std::vector<std::unique_ptr<TTesseloLineBox>> FLineBoxes;
  float FMaxLineWidth = 0;
  // Items that floats may still make this layout place again (see kLayoutMaxReflowItems).
  int64_t FReflowBudget = 0;  // the widest content need: the widest line and the widest float placement
  bool FCollapseSpaces = false;
  bool FPrevWasSpace = false;
  TTesseloContainingBlockContext FLayoutCB;       // valid during RenderContent only
  TTesseloFormattingContext* FLayoutFmt = nullptr;  // likewise
  std::shared_ptr<const TTesseloLineStyle> FLineStyle;  // likewise: what its lines share
  bool FQuirksCell = false;
};

// Makes the inline formatting context for a block container.
std::unique_ptr<TTesseloRenderItem> TesseloMakeRenderInlineContext(TTesseloElement* Element);

}  // namespace orv::tesselo
