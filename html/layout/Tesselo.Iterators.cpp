/*
 * Walks the items below a render item recursively, with one predicate deciding what is entered and
 * another what is reported. The two inline predicates fit together as that pair: a floated inline
 * box fails the first but passes the second, so it is reported whole.
 */
#include "html/layout/Tesselo.Iterators.h"

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

void TesseloIterateElements(TTesseloRenderItem* Root, bool ReturnParents, TTesseloItemPredicate GoInside,
                            TTesseloItemPredicate Select, const TTesseloItemCallback& Callback) {
  if (!Root) return;
  for (TTesseloRenderItem* c : Root->GetChildren()) {
    // An entered item is not offered to Select, and nothing below an item that is not entered is
    // visited.
    if (GoInside && GoInside(c)) {
      if (ReturnParents) Callback(c, 1);
      TesseloIterateElements(c, ReturnParents, GoInside, Select, Callback);
      if (ReturnParents) Callback(c, 2);
    } else if (!Select || Select(c)) {
      Callback(c, 0);
    }
  }
}

bool TesseloGoInsideInline(const TTesseloRenderItem* Item) {
  const TTesseloElement* el = Item->GetElement();
  return el && el->Css().Display == kDisplayInline && el->Css().Float == 0;
}

bool TesseloSelectInline(const TTesseloRenderItem* Item) {
  const TTesseloElement* el = Item->GetElement();
  // TesseloGoInsideInline also rejects an item without an element, so the pair passes over its
  // whole subtree.
  if (!el) return false;
  const uint8_t d = el->Css().Display;
  return d == kDisplayInlineText || d == kDisplayInlineTable || d == kDisplayInlineBlock || d == kDisplayInlineFlex ||
         d == kDisplayInlineGrid || el->Css().Float != 0;
}

}  // namespace orv::tesselo
