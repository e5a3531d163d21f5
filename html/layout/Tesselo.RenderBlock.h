// TTesseloRenderBlock: the box of a block container (block, inline-block, list-item,
// table-cell, table-caption, flow-root). Its layout is the sizing frame shared by every block
// container (width, min and max sizes, height, box-sizing, a second pass after a width
// correction) around the content layout of its formatting context, and the placement of
// floated children for both formatting contexts.
#pragma once

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderBlock : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;

  float DoRender(float X, float Y, const TTesseloContainingBlockContext& CB, TTesseloFormattingContext* Fmt,
                 bool SecondPass) override;
  // Numbers list items, splits inlines holding blocks, wraps inline runs among blocks into
  // anonymous blocks and returns the formatting-context item that takes this one's place.
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Init() override;
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderBlock>(GetElement());
  }
  // The number of a numbered list item's marker (0 for any other box).
  int32_t ListIndex = 0;

  // Lays the children out inside the content box; the content width it needs.
  virtual float RenderContent(float X, float Y, bool SecondPass, const TTesseloContainingBlockContext& ChildCB,
                              TTesseloFormattingContext* Fmt);
  // Called after a float was added to Fmt.
  virtual void FixLineWidth(TTesseloElementFloat, const TTesseloContainingBlockContext&, TTesseloFormattingContext*) {}
  // Lays out the floated child El at or below Top and records it in Fmt; the width the
  // content needs for its floats at that line.
  float PlaceFloat(TTesseloRenderItem* El, const TTesseloContainingBlockContext& ChildCB,
                   TTesseloFormattingContext* Fmt, float Top);

 private:
  // Where the numbering of a list's items got to: the child element numbered last and its
  // number. The items are numbered in document order as they are initialised, so the count
  // goes on from there instead of walking every earlier sibling again.
  struct TListCursor {
    size_t Child = 0;
    int32_t Number = 0;
    bool Set = false;
  };
  // The number of Item, a numbered list item among List's children.
  static int32_t NumberListItem(const TTesseloElement& List, const TTesseloElement& Item, TListCursor& Cursor);

  TListCursor FListCursor;  // of this box's element's list items
};

}  // namespace orv::tesselo
