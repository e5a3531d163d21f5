// The document's side of user input: hover, active and focus as pseudo-classes, the click
// chain, focus order, key dispatch and the text selection over the page's text pieces.
// Document order is a walk of the tree from the root, so pieces that are registered but not
// in the tree (the text of style and script elements) never take part, and elements that a
// page edit inserted in the middle keep their place in the selected text and focus order.
#include "html/dom/Tesselo.Document.h"

#include <algorithm>

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.ElTextInput.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.ScrollView.h"

namespace orv::tesselo {

// Keeps the elements that handlers remove alive until the outermost dispatch returns.
class TTesseloDispatchScope {
 public:
  // Scopes nest when a handler causes another dispatch, so the depth is counted rather than
  // flagged.
  explicit TTesseloDispatchScope(TTesseloDocument& Doc) : FDoc(Doc) { ++FDoc.FDispatchDepth; }
  ~TTesseloDispatchScope() { FDoc.EndDispatch(); }
  TTesseloDispatchScope(const TTesseloDispatchScope&) = delete;
  TTesseloDispatchScope& operator=(const TTesseloDispatchScope&) = delete;

 private:
  TTesseloDocument& FDoc;
};

// While a render tree exists its items still point at the element, so it is kept there.
// DropRenderTree later passes it here again with no tree left; then it waits for the dispatch to
// end, or outside one is freed on return.
void TTesseloDocument::ReleaseElement(std::unique_ptr<TTesseloElement> El) {
  if (!El) return;
  if (FDispatchDepth > 0) FReleasedSet.insert(El.get());
  if (FRootRender)
    FKeptForRenderTree.push_back(std::move(El));
  else if (FDispatchDepth > 0)
    FReleased.push_back(std::move(El));
}

void TTesseloDocument::EndDispatch() {
  // An inner dispatch frees nothing: at depth 2 this only counts down to 1, because the outer
  // handler may still be using the elements.
  if (--FDispatchDepth > 0) return;
  // Freeing may not start another dispatch, but take the list first all the same.
  std::vector<std::unique_ptr<TTesseloElement>> released = std::move(FReleased);
  // A moved-from vector has no specified content, so it is emptied explicitly.
  FReleased.clear();
  // The addresses are forgotten before the memory goes, as a new element could later get the same
  // address and pass for a released one.
  FReleasedSet.clear();
  released.clear();
}

// ---- document order

void TTesseloDocument::NumberElements() const {
  FTreeOrder.clear();
  FTreeIndex.clear();
  // Set before the root test, so a document without a root counts as numbered, with an empty
  // order.
  FTreeOrderValid = true;
  if (!Root) return;
  // An explicit stack instead of recursion, so deeply nested pages cannot exhaust the call stack.
  std::vector<TTesseloElement*> stack{Root};
  while (!stack.empty()) {
    TTesseloElement* el = stack.back();
    stack.pop_back();
    FTreeIndex.emplace(el, static_cast<int32_t>(FTreeOrder.size()));
    FTreeOrder.push_back(el);
    const TTesseloElementList& children = el->Children();
    // Pushed last to first so that the first child is popped next. A root with children A (holding
    // A1) and B gets the indexes root 0, A 1, A1 2, B 3.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

// Renumbers on demand after a change to the tree; -1 means that El is not reachable from the root.
int32_t TTesseloDocument::TreeIndex(const TTesseloElement* El) const {
  if (!FTreeOrderValid) NumberElements();
  const auto it = FTreeIndex.find(El);
  return it == FTreeIndex.end() ? -1 : it->second;
}

// ---- pointer

namespace {

// Sets or clears a pseudo-class on El and its ancestors up to (not including) Stop and the
// ancestors of Stop; true when any element changed.
bool SetOnChain(TTesseloElement* El, const TTesseloElement* Stop, int32_t Cls, bool Add) {
  bool changed = false;
  for (TTesseloElement* t = El; t; t = t->Parent()) {
    // The ancestors shared with Stop already carry the class, so touching them would only report
    // changes that are none.
    if (Stop && (t == Stop || Stop->IsAncestor(t))) continue;
    if (t->SetPseudoClass(Cls, Add)) changed = true;
  }
  return changed;
}

}  // namespace

bool TTesseloDocument::OnMouseOver(float X, float Y, float ClientX, float ClientY,
                                   std::vector<TTesseloPosition>& RedrawBoxes) {
  if (!Root || !FRootRender) return false;
  TTesseloDispatchScope scope(*this);
  TTesseloElement* e = FRootRender->GetElementByPoint(nullptr, X, Y, ClientX, ClientY);
  bool result = false;
  if (e != Hovered) {
    TTesseloElement* old = Hovered;
    if (old) {
      for (TTesseloElement* t = old; t; t = t->Parent()) {
        // Ancestors common to both elements stay hovered. Moving from one link to its neighbour in
        // the same paragraph changes the two links and leaves the paragraph alone.
        if (e && (t == e || e->IsAncestor(t))) continue;
        if (t->SetPseudoClass(tsid_hover, false)) result = true;
        // Active goes along with hover, so an element stops looking pressed once the pointer has
        // left it.
        if (t->SetPseudoClass(tsid_active, false)) result = true;
      }
      if (Container) Container->OnElementHover(old, true);
    }
    if (e) {
      if (SetOnChain(e, old, tsid_hover, true)) result = true;
      if (Container) Container->OnElementHover(e, false);
    }
    Hovered = e;
  }
  // Told on every move, even when the hovered element is the same, since its computed cursor may
  // have changed meanwhile.
  if (Container) Container->SetCursor(Hovered ? Hovered->Css().Cursor : std::string("auto"));
  if (result && Root) Root->FindStylesChanges(RedrawBoxes);
  // Done last: a rebuild replaces FRootRender, and the redraw boxes have to be collected from the
  // tree that is still on screen.
  UpdateRenderTree();
  return result;
}

// Needs no render tree, as nothing is looked up by position; it ends both the hover and a press in
// progress.
bool TTesseloDocument::OnMouseLeave(std::vector<TTesseloPosition>& RedrawBoxes) {
  TTesseloDispatchScope scope(*this);
  bool result = false;
  if (TTesseloElement* old = Hovered) {
    result = old->OnMouseLeave();
    if (Container) Container->OnElementHover(old, true);
    Hovered = nullptr;
  }
  if (TTesseloElement* pressed = Pressed) {
    // False means released without a click: the button is now up, or will be, somewhere outside
    // the page.
    if (pressed->OnLButtonUp(false)) result = true;
    Pressed = nullptr;
  }
  if (Container) Container->SetCursor("auto");
  if (result && Root) Root->FindStylesChanges(RedrawBoxes);
  UpdateRenderTree();
  return result;
}

bool TTesseloDocument::OnLButtonDown(float X, float Y, float ClientX, float ClientY,
                                     std::vector<TTesseloPosition>& RedrawBoxes) {
  if (!Root || !FRootRender) return false;
  TTesseloDispatchScope scope(*this);
  TTesseloElement* e = FRootRender->GetElementByPoint(nullptr, X, Y, ClientX, ClientY);
  PressX = X;
  PressY = Y;
  // A press on empty space or on something not focusable takes the focus away. Giving focus is not
  // done here; that is left to the element's own handler.
  if (!e || !e->IsFocusable()) SetFocus(nullptr);
  bool result = false;
  if (e) result = e->OnLButtonDown();
  // The handler may have removed it.
  Pressed = e && !IsReleased(e) ? e : nullptr;
  if (result && Root) Root->FindStylesChanges(RedrawBoxes);
  UpdateRenderTree();
  return result;
}

bool TTesseloDocument::OnLButtonUp(float X, float Y, float ClientX, float ClientY,
                                   std::vector<TTesseloPosition>& RedrawBoxes) {
  if (!Root || !FRootRender) return false;
  TTesseloDispatchScope scope(*this);
  TTesseloElement* e = FRootRender->GetElementByPoint(nullptr, X, Y, ClientX, ClientY);
  TTesseloElement* pressed = Pressed;
  // The pieces pressed and released need not be the same, but one must contain the other: pressing
  // on a link's text and releasing on the link's padding is a click, while releasing on a sibling
  // is not.
  const bool isClick = e && pressed && (e == pressed || pressed->IsAncestor(e) || e->IsAncestor(pressed));
  bool result = false;
  if (e) result = e->OnLButtonUp(isClick);
  // A click handler may have rebuilt the page (clearing Pressed) or removed the element.
  if (pressed && pressed != e && !IsReleased(pressed) && Pressed == pressed)
    if (pressed->OnLButtonUp(false)) result = true;
  Pressed = nullptr;
  if (result && Root) Root->FindStylesChanges(RedrawBoxes);
  UpdateRenderTree();
  return result;
}

// ---- focus

// Whether Tab may move to El: focusable, and shown (neither it nor an ancestor has display
// none, as the content of a closed details element has).
static bool TakesTabFocus(const TTesseloElement* El) {
  if (!El->IsFocusable()) return false;
  // The whole parent chain is tested, because a hidden ancestor hides El whatever El's own display
  // is.
  for (const TTesseloElement* e = El; e; e = e->Parent())
    if (e->GetDisplay() == kDisplayNone) return false;
  return true;
}

// Returns false, leaving the focus alone, when no element qualifies. With 5 elements and the focus
// at 3, wrapping tries 4, 0, 1, 2, 3, and without wrapping just 4. The last wrapped step is the
// focused element itself, so a lone field keeps its focus and the result is true.
bool TTesseloDocument::FocusNext(TTesseloFocusWrap Wrap) {
  if (!FTreeOrderValid) NumberElements();
  const int32_t n = static_cast<int32_t>(FTreeOrder.size());
  if (n == 0) return false;
  // Without a focus the index is -1, so that the first step lands on element 0.
  const int32_t current = Focused ? TreeIndex(Focused) : -1;
  // After the focused element to the end, then from the start up to and including it.
  for (int32_t step = 1; step <= n; ++step) {
    if (Wrap == TTesseloFocusWrap::No && current + step >= n) break;
    const int32_t i = (current + step) % n;
    TTesseloElement* el = FTreeOrder[static_cast<size_t>(i)];
    if (!TakesTabFocus(el)) continue;
    SetFocus(el);
    return true;
  }
  return false;
}

bool TTesseloDocument::FocusPrev(TTesseloFocusWrap Wrap) {
  if (!FTreeOrderValid) NumberElements();
  const int32_t n = static_cast<int32_t>(FTreeOrder.size());
  if (n == 0) return false;
  const int32_t current = Focused ? TreeIndex(Focused) : -1;
  // With nothing focused the search starts one past the end, making the last element the first
  // candidate.
  const int32_t start = current < 0 ? n : current;
  for (int32_t step = 1; step <= n; ++step) {
    if (Wrap == TTesseloFocusWrap::No && start - step < 0) break;
    // In C++ the remainder of a negative number is negative, hence the added n: start 1, step 3
    // and n 5 give -2, then 3.
    const int32_t i = ((start - step) % n + n) % n;
    TTesseloElement* el = FTreeOrder[static_cast<size_t>(i)];
    if (!TakesTabFocus(el)) continue;
    SetFocus(el);
    return true;
  }
  return false;
}

// ---- keys and gestures for the focused element

bool TTesseloDocument::DispatchKeyDown(uint16_t Key, uint32_t Shift) {
  if (!Focused) return false;
  // The handler may remove the very element it runs on; the scope keeps that object alive until
  // the call has returned.
  TTesseloDispatchScope scope(*this);
  return Focused->OnKeyDown(Key, Shift);
}

bool TTesseloDocument::DispatchUTF8KeyPress(const std::string& Key) {
  if (!Focused) return false;
  TTesseloDispatchScope scope(*this);
  return Focused->OnUTF8KeyPress(Key);
}

bool TTesseloDocument::DispatchDblClick() {
  if (!Focused) return false;
  TTesseloDispatchScope scope(*this);
  return Focused->OnLButtonDblClick();
}

bool TTesseloDocument::DispatchMouseDrag(float X, float Y) {
  if (!Focused) return false;
  TTesseloDispatchScope scope(*this);
  return Focused->OnMouseDrag(X, Y);
}

// Unlike the calls above, this goes to the element under the pointer, not to the focused one.
bool TTesseloDocument::DispatchMouseWheel(float X, float Y, int32_t Delta) {
  if (!Root || !FRootRender) return false;
  TTesseloDispatchScope scope(*this);
  TTesseloElement* e = FRootRender->GetElementByPoint(nullptr, X, Y, X, Y);
  return e ? e->OnMouseWheel(Delta) : false;
}

bool TTesseloDocument::GetFocusedCaretPos(float& X, float& Y, float& Height) {
  X = Y = Height = 0;
  // The cast gives null both for no focus and for a focused element that is not a text field; the
  // caller then gets false and zeros.
  auto* field = dynamic_cast<TTesseloElTextBase*>(Focused);
  return field && field->GetCaretDocPos(X, Y, Height);
}

// ---- text offsets

float TTesseloDocument::RenderAbsoluteX(const TTesseloRenderItem* Item) const {
  float x = 0;
  for (const TTesseloRenderItem* r = Item; r; r = r->GetParentItem()) {
    x += r->Pos.X;
    // Positions are relative to the parent, and scrolled content is shifted left by the scroll
    // offset. An item at 20 in a box at 10 that is scrolled by 15 ends up at 10 + 20 - 15 = 15.
    if (const TTesseloScrollView* view = r->GetScrollView()) x -= view->GetLeft();
  }
  return x;
}

int32_t TTesseloDocument::ComputeTextOffset(const TTesseloElement* El, float X) const {
  if (!El || !Container) return 0;
  const TTesseloRenderItem* item = El->GetRenderItem();
  const TTesseloElement* parent = El->Parent();
  // A text piece is measured in its parent's font. Without a render item, a parent or a font there
  // is nothing to measure, and the offset falls back to 0.
  if (!item || !parent || parent->Css().FontHandle == 0) return 0;
  return Container->TextOffsetAtX(El->GetDisplayText(), parent->Css().FontHandle, X - RenderAbsoluteX(item));
}

// ---- selection

TTesseloElement* TTesseloDocument::TextUnderPoint(float X, float Y, bool Nearest) const {
  if (!Root || !FRootRender) return nullptr;
  TTesseloElement* t = FRootRender->GetTextByPoint(X, Y);
  if (!t && Nearest) t = FRootRender->GetNearestTextByPoint(X, Y);
  return t;
}

// Sets just the fixed end. SelEnd stays null, so nothing counts as selected until SelectionMove
// supplies the other end.
void TTesseloDocument::SelectionStart(float X, float Y, float, float) {
  if (!Root || !FRootRender) return;
  TTesseloElement* t = TextUnderPoint(X, Y, true);
  SelStart = t;
  SelEnd = nullptr;
  SelStartOffset = SelEndOffset = 0;
  SelectedSet.clear();
  Selecting = true;
  if (t) SelStartOffset = ComputeTextOffset(t, X);
}

bool TTesseloDocument::SelectionMove(float X, float Y, float, float) {
  if (!Selecting || !SelStart || !Root || !FRootRender) return false;
  TTesseloElement* t = TextUnderPoint(X, Y, true);
  if (!t) return false;
  const int32_t offset = ComputeTextOffset(t, X);
  // False tells the caller that nothing changed, which spares a rebuild of the set while the
  // pointer stays near the same character boundary.
  if (t == SelEnd && offset == SelEndOffset) return false;
  SelEnd = t;
  SelEndOffset = offset;
  BuildSelectedElements();
  return true;
}

// The page text was already cut into words when the elements were built, so a word is simply one
// text piece. A miss or a white-space piece returns before ClearSelection, and the earlier
// selection survives.
bool TTesseloDocument::SelectWord(float X, float Y) {
  if (!Root || !FRootRender) return false;
  TTesseloElement* t = TextUnderPoint(X, Y, false);
  if (!t || t->IsSpace()) return false;
  ClearSelection();
  SelStart = SelEnd = t;
  SelStartOffset = 0;
  SelEndOffset = static_cast<int32_t>(t->GetDisplayText().size());
  // Assigned after ClearSelection, which resets the anchor. SelectionMoveWord extends from this
  // piece.
  WordAnchor = t;
  Selecting = true;
  SelectedSet.insert(t);
  return true;
}

bool TTesseloDocument::SelectionMoveWord(float X, float Y, float, float) {
  if (!Selecting || !WordAnchor || !Root || !FRootRender) return false;
  TTesseloElement* t = TextUnderPoint(X, Y, true);
  if (!t) return false;
  const int32_t a = TreeIndex(WordAnchor);
  const int32_t i = TreeIndex(t);
  if (a < 0 || i < 0) return false;
  // The anchor word stays selected in both directions: with the anchor at 10, the pointer at 7
  // selects 7 to 10, and at 14 selects 10 to 14. SelStart thus comes first in the tree, so offset
  // 0 and the end piece's full length cover whole words.
  SelStart = i < a ? t : WordAnchor;
  SelEnd = i > a ? t : WordAnchor;
  SelStartOffset = 0;
  SelEndOffset = static_cast<int32_t>(SelEnd->GetDisplayText().size());
  BuildSelectedElements();
  return true;
}

void TTesseloDocument::SelectAll() {
  if (!FTreeOrderValid) NumberElements();
  const auto first = std::find_if(FTreeOrder.begin(), FTreeOrder.end(), [](auto* e) { return e->IsText(); });
  if (first == FTreeOrder.end()) return;
  // A first text piece was found, so the backward search finds one too; with a single piece both
  // ends are the same element.
  const auto last = std::find_if(FTreeOrder.rbegin(), FTreeOrder.rend(), [](auto* e) { return e->IsText(); });
  SelStart = *first;
  SelEnd = *last;
  SelStartOffset = 0;
  SelEndOffset = static_cast<int32_t>(SelEnd->GetDisplayText().size());
  BuildSelectedElements();
}

// Ends a drag in progress as well: SelectionMove and SelectionMoveWord do nothing until a
// selection is started again.
void TTesseloDocument::ClearSelection() {
  SelectedSet.clear();
  SelStart = SelEnd = nullptr;
  SelStartOffset = SelEndOffset = 0;
  SelStartIndex = SelEndIndex = -1;
  Selecting = false;
  WordAnchor = nullptr;
}

void TTesseloDocument::BuildSelectedElements() {
  SelectedSet.clear();
  if (!SelStart || !SelEnd) return;
  const int32_t s = TreeIndex(SelStart);
  const int32_t e = TreeIndex(SelEnd);
  // An end that has left the tree gives no range, so the set stays empty.
  if (s < 0 || e < 0) return;
  SelStartIndex = s;
  SelEndIndex = e;
  // A drag upwards puts the end before the start, so the range runs from the smaller index to the
  // larger, both included.
  for (int32_t i = std::min(s, e); i <= std::max(s, e); ++i) {
    TTesseloElement* el = FTreeOrder[static_cast<size_t>(i)];
    if (!el->IsText()) continue;
    const TTesseloElement* parent = el->Parent();
    if (parent && parent->Css().Display == kDisplayNone) continue;
    SelectedSet.insert(el);
  }
}

// Gives the selected part of El as byte offsets into its display text, StartPos included and
// EndPos not. An empty part counts as not selected, as when a drag begins at the very end of a
// piece.
bool TTesseloDocument::IsSelectedPartial(const TTesseloElement* El, int32_t& StartPos, int32_t& EndPos) const {
  StartPos = EndPos = 0;
  if (!El || !SelStart || !SelEnd || !SelectedSet.count(El)) return false;
  const int32_t length = static_cast<int32_t>(El->GetDisplayText().size());
  if (SelStart == SelEnd) {
    if (El != SelStart) {
      EndPos = length;
      return length > 0;
    }
    StartPos = std::min(SelStartOffset, SelEndOffset);
    EndPos = std::max(SelStartOffset, SelEndOffset);
    return StartPos != EndPos;
  }
  // Uses the indexes stored by BuildSelectedElements. Dragging back from offset 4 in piece 9 to
  // offset 2 in piece 5 selects piece 5 from 2 on, pieces 6 to 8 whole, and piece 9 up to 4.
  const bool reversed = SelEndIndex < SelStartIndex;
  const TTesseloElement* first = reversed ? SelEnd : SelStart;
  const TTesseloElement* last = reversed ? SelStart : SelEnd;
  EndPos = length;
  if (El == first && El != last) StartPos = reversed ? SelEndOffset : SelStartOffset;
  if (El == last && El != first) EndPos = reversed ? SelStartOffset : SelEndOffset;
  return StartPos < EndPos;
}

// Walks the tree order instead of the set, which has no document order.
std::string TTesseloDocument::GetSelectedText() const {
  std::string result;
  if (SelectedSet.empty()) return result;
  if (!FTreeOrderValid) NumberElements();
  const TTesseloElement* previousBlock = nullptr;
  bool taken = false;
  for (const TTesseloElement* el : FTreeOrder) {
    int32_t start = 0, end = 0;
    if (!el->IsText() || !IsSelectedPartial(el, start, end)) continue;
    const TTesseloElement* block = el->Parent();
    while (block && !block->IsBlockBox()) block = block->Parent();
    // One line break separates text from different blocks: "a" and "b" in two paragraphs become a,
    // a line break, b. None is added if the text already ends with one.
    if (taken && block != previousBlock && !result.empty() && result.back() != '\n') result += '\n';
    const std::string text = el->GetDisplayText();
    // A whole piece supplies its own text through GetText; a part has to be cut from the display
    // text, since the offsets were measured on that.
    if (start == 0 && end >= static_cast<int32_t>(text.size())) {
      el->GetText(result);
    } else {
      // The offsets may date from before the text got shorter, and append throws when its start
      // lies past the end, so both are clamped.
      const size_t from = std::min(static_cast<size_t>(start), text.size());
      const size_t to = std::min(static_cast<size_t>(std::max(end, start)), text.size());
      result.append(text, from, to - from);
    }
    previousBlock = block;
    taken = true;
  }
  return result;
}

}  // namespace orv::tesselo
