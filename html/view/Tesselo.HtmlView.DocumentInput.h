// The document's side of pointer, key and selection input, as the view needs it, built over
// what the document offers today: hit testing of the render tree, the elements' own input
// hooks and the document's pressed, hovered, focused and selection pointers. Each function
// is named after the document operation it stands in for; once the document handles its
// own input these become plain forwards.
//
// What this layer does not do yet: restyle :hover and :active, paint the selection (the
// document reports no selected ranges) or select below whole text runs; a selection runs
// from one text run to another, both included.
//
// User-interface thread only. Every function accepts a document without a render tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

class TTesseloDocument;
class TTesseloElement;

// The element under the document point (X, Y); ClientX, ClientY is the same point in the
// view, where fixed boxes are hit. Text runs are never returned. Null when nothing is there.
[[nodiscard]] TTesseloElement* ViewDocElementAt(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY);

// Remembers the element under the point as the pressed one and tells it; the focus stays
// only on a focusable element. True when the display changed.
bool ViewDocOnLButtonDown(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                          std::vector<TTesseloPosition>& RedrawBoxes);
// Ends the press. When the release is on the pressed element, an ancestor or a descendant,
// the click goes to the element under the point and up its ancestors (see ViewDocClick).
// StopChain is asked after each handler: true ends the chain (the page changed under it).
bool ViewDocOnLButtonUp(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                        std::vector<TTesseloPosition>& RedrawBoxes, const std::function<bool()>& StopChain);
// Offers a click to El and, while the container's element-click hook answers false, to its
// ancestors below the root. An a element is never offered: it ends the chain, raising the
// container's anchor click when its href is not empty.
void ViewDocClick(TTesseloElement* El, const std::function<bool()>& StopChain);
// Moves the hover to the element under the point and gives the container its CSS cursor.
bool ViewDocOnMouseOver(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                        std::vector<TTesseloPosition>& RedrawBoxes);
// Ends hover and press; the container's cursor becomes "auto".
bool ViewDocOnMouseLeave(TTesseloDocument& Doc, std::vector<TTesseloPosition>& RedrawBoxes);

// Forwards to the focused element; false without one or when it does not use the event.
bool ViewDocDispatchKeyDown(TTesseloDocument& Doc, uint16_t Key, uint32_t Shift);
bool ViewDocDispatchUTF8KeyPress(TTesseloDocument& Doc, const std::string& Text);
bool ViewDocDispatchDblClick(TTesseloDocument& Doc);
bool ViewDocDispatchMouseDrag(TTesseloDocument& Doc, float X, float Y);
// Offers the wheel to the element under the document point.
bool ViewDocDispatchMouseWheel(TTesseloDocument& Doc, float X, float Y, int32_t Delta);
// Moves the focus to the next (previous) focusable element in registration order, wrapping.
bool ViewDocFocusNext(TTesseloDocument& Doc);
bool ViewDocFocusPrev(TTesseloDocument& Doc);

// Text selection by whole text runs.
void ViewDocSelectionStart(TTesseloDocument& Doc, float X, float Y);
bool ViewDocSelectionMove(TTesseloDocument& Doc, float X, float Y);
bool ViewDocSelectWord(TTesseloDocument& Doc, float X, float Y);
void ViewDocSelectAll(TTesseloDocument& Doc);
void ViewDocClearSelection(TTesseloDocument& Doc);
[[nodiscard]] bool ViewDocHasSelection(const TTesseloDocument& Doc);
// The text of the selected runs in document order.
[[nodiscard]] std::string ViewDocGetSelectedText(const TTesseloDocument& Doc);

}  // namespace orv::tesselo
