/*
 * Passes the view's pointer, key, focus and selection input on to a document given by reference.
 * Nothing is kept here between calls: press, hover, focus and selection are the document's own
 * state, and boxes to repaint go into the caller's vector. Two document fields are handled
 * directly: the click-stop callback, set just for the length of a release, and the word anchor,
 * which a new drag clears and each later move reads to choose its step.
 */
#include "html/view/Tesselo.HtmlView.DocumentInput.h"

#include "html/dom/Tesselo.Document.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

TTesseloElement* ViewDocElementAt(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY) {
  TTesseloRenderItem* root = Doc.RootRender();
  // A document not yet laid out may have no root, which counts as nothing hit.
  return root ? root->GetElementByPoint(nullptr, X, Y, ClientX, ClientY) : nullptr;
}

bool ViewDocOnLButtonDown(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                          std::vector<TTesseloPosition>& RedrawBoxes) {
  return Doc.OnLButtonDown(X, Y, ClientX, ClientY, RedrawBoxes);
}

bool ViewDocOnLButtonUp(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                        std::vector<TTesseloPosition>& RedrawBoxes, const std::function<bool()>& StopChain) {
  // Clears the callback on return and also when a click handler throws, so the document never
  // keeps captures that have gone out of scope. It touches the document after the click, so Doc
  // must outlive this call even if a handler loads another page.
  struct TStopScope {
    TTesseloDocument& D;
    ~TStopScope() { D.StopClickChain = nullptr; }
  } scope{Doc};
  Doc.StopClickChain = StopChain;
  return Doc.OnLButtonUp(X, Y, ClientX, ClientY, RedrawBoxes);
}

bool ViewDocOnMouseOver(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                        std::vector<TTesseloPosition>& RedrawBoxes) {
  return Doc.OnMouseOver(X, Y, ClientX, ClientY, RedrawBoxes);
}

bool ViewDocOnMouseLeave(TTesseloDocument& Doc, std::vector<TTesseloPosition>& RedrawBoxes) {
  return Doc.OnMouseLeave(RedrawBoxes);
}

bool ViewDocDispatchKeyDown(TTesseloDocument& Doc, uint16_t Key, uint32_t Shift) {
  return Doc.DispatchKeyDown(Key, Shift);
}

bool ViewDocDispatchUTF8KeyPress(TTesseloDocument& Doc, const std::string& Text) {
  return Doc.DispatchUTF8KeyPress(Text);
}

bool ViewDocDispatchDblClick(TTesseloDocument& Doc) { return Doc.DispatchDblClick(); }

bool ViewDocDispatchMouseDrag(TTesseloDocument& Doc, float X, float Y) { return Doc.DispatchMouseDrag(X, Y); }

bool ViewDocDispatchMouseWheel(TTesseloDocument& Doc, float X, float Y, int32_t Delta) {
  return Doc.DispatchMouseWheel(X, Y, Delta);
}

// Without wrapping, Tab past the last field yields false, and the widget can then hand the focus
// to its next control.
bool ViewDocFocusNext(TTesseloDocument& Doc) { return Doc.FocusNext(TTesseloFocusWrap::No); }
bool ViewDocFocusPrev(TTesseloDocument& Doc) { return Doc.FocusPrev(TTesseloFocusWrap::No); }

void ViewDocSelectionStart(TTesseloDocument& Doc, float X, float Y) {
  // A new drag never extends an earlier double click's word.
  Doc.WordAnchor = nullptr;
  // The document point fills both coordinate pairs, here and in the moves, so both ends of a
  // selection are measured alike.
  Doc.SelectionStart(X, Y, X, Y);
}

bool ViewDocSelectionMove(TTesseloDocument& Doc, float X, float Y) {
  // After a double click the drag extends word by word.
  return Doc.WordAnchor ? Doc.SelectionMoveWord(X, Y, X, Y) : Doc.SelectionMove(X, Y, X, Y);
}

bool ViewDocSelectWord(TTesseloDocument& Doc, float X, float Y) { return Doc.SelectWord(X, Y); }

void ViewDocSelectAll(TTesseloDocument& Doc) { Doc.SelectAll(); }

void ViewDocClearSelection(TTesseloDocument& Doc) { Doc.ClearSelection(); }

bool ViewDocHasSelection(const TTesseloDocument& Doc) { return Doc.HasSelection(); }

std::string ViewDocGetSelectedText(const TTesseloDocument& Doc) { return Doc.GetSelectedText(); }

}  // namespace orv::tesselo
