// The document's side of pointer, key and selection input, as the view needs it: each
// function forwards to the document operation it is named after (ViewDocSelectionMove
// extends by whole words after a double click).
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
// the click goes to the element under the point and up its ancestors below the root; the
// chain ends at an element a handler removed, and when StopChain (asked after each element
// the container's hook left unhandled) answers true: the page changed under it.
bool ViewDocOnLButtonUp(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                        std::vector<TTesseloPosition>& RedrawBoxes, const std::function<bool()>& StopChain);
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
// Moves the focus to the next (previous) focusable element in document order; false, with
// the focus left where it was, past the last (first) one.
bool ViewDocFocusNext(TTesseloDocument& Doc);
bool ViewDocFocusPrev(TTesseloDocument& Doc);

// Text selection: drag (by character), double click (by word) and the whole page.
void ViewDocSelectionStart(TTesseloDocument& Doc, float X, float Y);
bool ViewDocSelectionMove(TTesseloDocument& Doc, float X, float Y);
bool ViewDocSelectWord(TTesseloDocument& Doc, float X, float Y);
void ViewDocSelectAll(TTesseloDocument& Doc);
void ViewDocClearSelection(TTesseloDocument& Doc);
[[nodiscard]] bool ViewDocHasSelection(const TTesseloDocument& Doc);
// The selected text in document order, a line feed between blocks.
[[nodiscard]] std::string ViewDocGetSelectedText(const TTesseloDocument& Doc);

}  // namespace orv::tesselo
