#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

TTesseloRenderItemClass TesseloRenderGridClass = nullptr;

TTesseloRenderItem::~TTesseloRenderItem() {
  if (FOwnsChildren)
    for (TTesseloRenderItem* child : FChildren) delete child;
}

void TTesseloRenderItem::AddChild(TTesseloRenderItem* Item) {
  if (!Item) return;
  FChildren.push_back(Item);
  Item->SetParentItem(this);
}

float TTesseloRenderItem::Render(float, float, const TTesseloContainingBlockContext&, void*, bool) { return 0; }
void TTesseloRenderItem::RenderPositioned(int32_t) {}
void TTesseloRenderItem::CalcDocumentSize(TTesseloSize&, float, float) {}
void TTesseloRenderItem::DrawStackingContext(uint64_t, const TTesseloPosition*, bool, float, float) {}
TTesseloElement* TTesseloRenderItem::GetElementByPoint(int32_t, int32_t, float, float, float, float) { return nullptr; }
TTesseloElement* TTesseloRenderItem::GetTextByPoint(float, float) { return nullptr; }
TTesseloElement* TTesseloRenderItem::GetNearestTextByPoint(float, float) { return nullptr; }
void TTesseloRenderItem::GetInlineBoxes(std::vector<TTesseloPosition>&) {}

}  // namespace orv::tesselo
