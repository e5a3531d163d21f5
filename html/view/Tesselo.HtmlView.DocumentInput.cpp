#include "html/view/Tesselo.HtmlView.DocumentInput.h"

#include <algorithm>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Container.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElAnchor.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {

// The text run under the point, else the nearest one.
TTesseloElement* TextAt(TTesseloDocument& Doc, float X, float Y, bool NearestToo) {
  TTesseloRenderItem* root = Doc.RootRender();
  if (!root) return nullptr;
  if (TTesseloElement* t = root->GetTextByPoint(X, Y)) return t;
  return NearestToo ? root->GetNearestTextByPoint(X, Y) : nullptr;
}

void CollectTextRuns(const TTesseloElement* El, std::vector<const TTesseloElement*>& Runs) {
  if (El->IsText()) Runs.push_back(El);
  for (const TTesseloElement* c : El->Children()) CollectTextRuns(c, Runs);
}

std::vector<const TTesseloElement*> TextRuns(const TTesseloDocument& Doc) {
  std::vector<const TTesseloElement*> runs;
  if (Doc.Root) CollectTextRuns(Doc.Root, runs);
  return runs;
}

void MoveFocus(TTesseloDocument& Doc, TTesseloElement* El) {
  if (Doc.Focused == El) return;
  if (Doc.Focused) Doc.Focused->OnBlur();
  Doc.Focused = El;
  if (El) El->OnFocus();
}

bool FocusStep(TTesseloDocument& Doc, bool Forward) {
  std::vector<TTesseloElement*> focusable;
  for (const auto& el : Doc.Registry())
    if (el->IsFocusable()) focusable.push_back(el.get());
  if (focusable.empty()) return false;
  const auto at = std::find(focusable.begin(), focusable.end(), Doc.Focused);
  size_t next = 0;
  if (at == focusable.end())
    next = Forward ? 0 : focusable.size() - 1;
  else if (Forward)
    next = (size_t(at - focusable.begin()) + 1) % focusable.size();
  else
    next = (size_t(at - focusable.begin()) + focusable.size() - 1) % focusable.size();
  MoveFocus(Doc, focusable[next]);
  return true;
}

}  // namespace

TTesseloElement* ViewDocElementAt(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY) {
  TTesseloRenderItem* root = Doc.RootRender();
  return root ? root->GetElementByPoint(nullptr, X, Y, ClientX, ClientY) : nullptr;
}

bool ViewDocOnLButtonDown(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                          std::vector<TTesseloPosition>&) {
  TTesseloElement* el = ViewDocElementAt(Doc, X, Y, ClientX, ClientY);
  Doc.Pressed = el;
  bool changed = el && el->OnLButtonDown();
  if (!el || !el->IsFocusable()) {
    changed = changed || Doc.Focused != nullptr;
    MoveFocus(Doc, nullptr);
  } else {
    MoveFocus(Doc, el);
  }
  return changed;
}

bool ViewDocOnLButtonUp(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                        std::vector<TTesseloPosition>&, const std::function<bool()>& StopChain) {
  TTesseloElement* el = ViewDocElementAt(Doc, X, Y, ClientX, ClientY);
  TTesseloElement* pressed = Doc.Pressed;
  const bool isClick = el && pressed && (el == pressed || pressed->IsAncestor(el) || el->IsAncestor(pressed));
  bool changed = false;
  if (pressed && pressed != el) changed = pressed->OnLButtonUp(false);
  if (el) changed = el->OnLButtonUp(isClick) || changed;
  // A handler may edit the page or load another one; the document (kept alive by the view
  // until this returns) forgets its press only afterwards.
  if (isClick) ViewDocClick(el, StopChain);
  Doc.Pressed = nullptr;
  return changed;
}

void ViewDocClick(TTesseloElement* El, const std::function<bool()>& StopChain) {
  for (TTesseloElement* el = El; el && !el->IsRoot(); el = el->Parent()) {
    if (dynamic_cast<TTesseloElAnchor*>(el)) {
      el->OnClick();
      return;
    }
    TTesseloContainer* container = el->GetDocument() ? el->GetDocument()->Container : nullptr;
    if (!container) return;
    if (container->OnElementClick(el)) return;
    if (StopChain && StopChain()) return;
  }
}

bool ViewDocOnMouseOver(TTesseloDocument& Doc, float X, float Y, float ClientX, float ClientY,
                        std::vector<TTesseloPosition>&) {
  TTesseloElement* el = ViewDocElementAt(Doc, X, Y, ClientX, ClientY);
  if (el != Doc.Hovered) {
    if (Doc.Hovered) Doc.Hovered->OnMouseLeave();
    Doc.Hovered = el;
    if (el) el->OnMouseOver();
    if (Doc.Container) Doc.Container->OnElementHover(el, false);
  }
  if (Doc.Container) Doc.Container->SetCursor(el ? el->Css().Cursor : "auto");
  return false;
}

bool ViewDocOnMouseLeave(TTesseloDocument& Doc, std::vector<TTesseloPosition>&) {
  if (Doc.Hovered) Doc.Hovered->OnMouseLeave();
  Doc.Hovered = nullptr;
  Doc.Pressed = nullptr;
  if (Doc.Container) Doc.Container->SetCursor("auto");
  return false;
}

bool ViewDocDispatchKeyDown(TTesseloDocument& Doc, uint16_t Key, uint32_t Shift) {
  return Doc.Focused && Doc.Focused->OnKeyDown(Key, Shift);
}

bool ViewDocDispatchUTF8KeyPress(TTesseloDocument& Doc, const std::string& Text) {
  return Doc.Focused && Doc.Focused->OnUTF8KeyPress(Text);
}

bool ViewDocDispatchDblClick(TTesseloDocument& Doc) { return Doc.Focused && Doc.Focused->OnLButtonDblClick(); }

bool ViewDocDispatchMouseDrag(TTesseloDocument& Doc, float X, float Y) {
  return Doc.Focused && Doc.Focused->OnMouseDrag(X, Y);
}

bool ViewDocDispatchMouseWheel(TTesseloDocument& Doc, float X, float Y, int32_t Delta) {
  TTesseloElement* el = ViewDocElementAt(Doc, X, Y, X, Y);
  return el && el->OnMouseWheel(Delta);
}

bool ViewDocFocusNext(TTesseloDocument& Doc) { return FocusStep(Doc, true); }
bool ViewDocFocusPrev(TTesseloDocument& Doc) { return FocusStep(Doc, false); }

void ViewDocSelectionStart(TTesseloDocument& Doc, float X, float Y) {
  Doc.SelectionStart = TextAt(Doc, X, Y, true);
  Doc.SelectionEnd = nullptr;
  Doc.WordAnchor = nullptr;
}

bool ViewDocSelectionMove(TTesseloDocument& Doc, float X, float Y) {
  if (!Doc.SelectionStart) return false;
  TTesseloElement* t = TextAt(Doc, X, Y, true);
  if (!t || t == Doc.SelectionEnd) return false;
  Doc.SelectionEnd = t;
  return true;
}

bool ViewDocSelectWord(TTesseloDocument& Doc, float X, float Y) {
  TTesseloElement* t = TextAt(Doc, X, Y, false);
  if (!t || t->IsSpace()) return false;
  Doc.SelectionStart = Doc.SelectionEnd = Doc.WordAnchor = t;
  return true;
}

void ViewDocSelectAll(TTesseloDocument& Doc) {
  const std::vector<const TTesseloElement*> runs = TextRuns(Doc);
  if (runs.empty()) return;
  Doc.SelectionStart = const_cast<TTesseloElement*>(runs.front());
  Doc.SelectionEnd = const_cast<TTesseloElement*>(runs.back());
  // A page of one run is selected all the same.
  Doc.WordAnchor = Doc.SelectionStart == Doc.SelectionEnd ? Doc.SelectionStart : nullptr;
}

void ViewDocClearSelection(TTesseloDocument& Doc) {
  Doc.SelectionStart = Doc.SelectionEnd = Doc.WordAnchor = nullptr;
}

bool ViewDocHasSelection(const TTesseloDocument& Doc) {
  // A press and a release on the same run select nothing; a word selection selects its run.
  return Doc.SelectionStart && Doc.SelectionEnd && (Doc.SelectionStart != Doc.SelectionEnd || Doc.WordAnchor);
}

std::string ViewDocGetSelectedText(const TTesseloDocument& Doc) {
  if (!ViewDocHasSelection(Doc)) return {};
  const std::vector<const TTesseloElement*> runs = TextRuns(Doc);
  auto a = std::find(runs.begin(), runs.end(), Doc.SelectionStart);
  auto b = std::find(runs.begin(), runs.end(), Doc.SelectionEnd);
  if (a == runs.end() || b == runs.end()) return {};
  if (b < a) std::swap(a, b);
  std::string text;
  for (auto it = a; it <= b; ++it) text += (*it)->GetDisplayText();
  return text;
}

}  // namespace orv::tesselo
