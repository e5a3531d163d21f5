#include "html/layout/Tesselo.RenderItem.h"

#include <algorithm>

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

void TTesseloRenderItem::InsertChild(size_t Index, TTesseloRenderItem* Item) {
  if (!Item) return;
  FChildren.insert(FChildren.begin() + static_cast<std::ptrdiff_t>(std::min(Index, FChildren.size())), Item);
  Item->SetParentItem(this);
}

std::vector<TTesseloRenderItem*> TTesseloRenderItem::TakeChildren(size_t First, size_t Count) {
  First = std::min(First, FChildren.size());
  Count = std::min(Count, FChildren.size() - First);
  const auto from = FChildren.begin() + static_cast<std::ptrdiff_t>(First);
  std::vector<TTesseloRenderItem*> taken(from, from + static_cast<std::ptrdiff_t>(Count));
  FChildren.erase(from, from + static_cast<std::ptrdiff_t>(Count));
  return taken;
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
