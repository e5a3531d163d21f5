// A depth-first walk over a render subtree that reports the items a caller selects and,
// optionally, the start and end of the items it enters.
#pragma once

#include <cstdint>
#include <functional>

namespace orv::tesselo {

class TTesseloRenderItem;

using TTesseloItemPredicate = bool (*)(const TTesseloRenderItem* Item);
// Kind: 0 a selected item, 1 the start of an entered item, 2 its end.
using TTesseloItemCallback = std::function<void(TTesseloRenderItem* Item, uint8_t Kind)>;

// Walks Root's children in order: an item GoInside accepts is entered (reported with kinds 1
// and 2 around its children when ReturnParents); otherwise an item Select accepts (or every
// item when Select is null) is reported with kind 0; other items are passed over.
void TesseloIterateElements(TTesseloRenderItem* Root, bool ReturnParents, TTesseloItemPredicate GoInside,
                            TTesseloItemPredicate Select, const TTesseloItemCallback& Callback);

// An inline box that is not floated.
[[nodiscard]] bool TesseloGoInsideInline(const TTesseloRenderItem* Item);
// An atomic inline-level item (text, inline-block, inline-table, inline-flex, inline-grid) or a float.
[[nodiscard]] bool TesseloSelectInline(const TTesseloRenderItem* Item);

}  // namespace orv::tesselo
