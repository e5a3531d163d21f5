/*
 * Supplies the base node of the document tree: default answers for operations that a plain node
 * does not support, and working code for styles, render items, restyling and counters. Elements
 * may share one computed style, so a style is replaced or copied before it is changed. Walks down
 * the children build the render items and restyle elements whose selectors match differently than
 * before, while walks up the parents resolve CSS counters. Counter values, the scan over the
 * children's counters and the used selectors sit in a side block that is allocated on first need.
 */
#include "html/dom/Tesselo.Element.h"

#include <algorithm>

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"
#include "html/dom/Tesselo.Document.h"
#include "html/layout/Tesselo.RenderBlock.h"
#include "html/layout/Tesselo.RenderFlex.h"
#include "html/layout/Tesselo.RenderInline.h"
#include "html/layout/Tesselo.RenderText.h"
#include "html/layout/Tesselo.RenderTable.h"

namespace orv::tesselo {


// A new element points at the one initial style, so FCss can be dereferenced at once and no style
// is allocated per element.
TTesseloElement::TTesseloElement(TTesseloDocument* Document)
    : FDocument(Document), FCss(TesseloInitialStyle()) {}

// The static pointer holds a reference of its own, so an element on this style sees a use count of
// at least 2 and CssW copies it instead of altering the initial values for everyone.
const std::shared_ptr<const TTesseloCssProperties>& TesseloInitialStyle() {
  // Made once and never freed, so that no element outlives it.
  static const auto* initial =
      new std::shared_ptr<const TTesseloCssProperties>(std::make_shared<const TTesseloCssProperties>());
  return *initial;
}

// Ask for the reference anew for each round of changes: SetCss puts another object in place, and
// once a second holder takes this style, writes through an old reference would show there too.
TTesseloCssProperties& TTesseloElement::CssW() {
  if (FCss.use_count() != 1) FCss = std::make_shared<const TTesseloCssProperties>(*FCss);
  // Made here (or by SetCss) as a changeable object, and now held by this element alone.
  return const_cast<TTesseloCssProperties&>(*FCss);
}

// The argument is given up by the caller, who must not rely on its contents afterwards. The
// document's Styles decides which object is held; an element without a document gets one of its
// own.
void TTesseloElement::SetCss(TTesseloCssProperties&& Css) {
  FCss = FDocument ? FDocument->Styles.Share(std::move(Css))
                    : std::make_shared<const TTesseloCssProperties>(std::move(Css));
}

// The changed copy goes through SetCss rather than CssW, so the document's Styles gets to handle
// the result like any other computed style.
void TTesseloElement::SetDisplayNone() {
  if (FCss->Display == kDisplayNone) return;
  TTesseloCssProperties css = *FCss;
  css.Display = kDisplayNone;
  SetCss(std::move(css));
}

TTesseloElement::~TTesseloElement() = default;

// From here on come the defaults: changes to children are refused with false, searches find
// nothing, and GetAttr hands back the caller's Default.
void TTesseloElement::SelectAll(const TTesseloCssSelector&, TTesseloElementList&) {}
bool TTesseloElement::AppendChild(TTesseloElement*) { return false; }
bool TTesseloElement::InsertBefore(TTesseloElement*, TTesseloElement*) { return false; }
bool TTesseloElement::RemoveChild(TTesseloElement*) { return false; }
void TTesseloElement::ClearRecursive() {}
void TTesseloElement::SetTagName(const std::string&) {}
void TTesseloElement::SetData(const std::string&) {}
void TTesseloElement::SetAttr(const std::string&, const std::string&) {}
std::string TTesseloElement::GetAttr(const std::string&, const std::string& Default) const { return Default; }
void TTesseloElement::ApplyStyleSheet(TTesseloStylesheet&) {}
void TTesseloElement::RefreshStyles() {}
void TTesseloElement::ComputeStyles(bool) {}
// A result of 0 means no match; RequiresStylesUpdate relies on this when it compares with the
// recorded outcome.
int32_t TTesseloElement::Select(const TTesseloCssSelectorList&, bool) { return 0; }
int32_t TTesseloElement::SelectSel(const TTesseloCssSelector&, bool) { return 0; }
int32_t TTesseloElement::SelectCompound(const TTesseloCompoundSelector&, bool) { return 0; }
TTesseloElement* TTesseloElement::FindAncestor(const TTesseloCssSelector&, bool, bool*) { return nullptr; }

// The walk starts at the parent, so an element is not its own ancestor, and a null El gives false.
bool TTesseloElement::IsAncestor(const TTesseloElement* El) const {
  for (const TTesseloElement* p = FParent; p; p = p->FParent)
    if (p == El) return true;
  return false;
}

TTesseloElement* TTesseloElement::FindAdjacentSibling(TTesseloElement*, const TTesseloCssSelector&, bool, bool*) {
  return nullptr;
}
TTesseloElement* TTesseloElement::FindSibling(TTesseloElement*, const TTesseloCssSelector&, bool, bool*) {
  return nullptr;
}
bool TTesseloElement::SetPseudoClass(int32_t, bool) { return false; }
void TTesseloElement::GetText(std::string&) const {}

std::string TTesseloElement::GetTextContent() const {
  std::string text;
  GetText(text);
  return text;
}

void TTesseloElement::SetTextContent(const std::string&) {}
void TTesseloElement::ParseAttributes() {}
void TTesseloElement::GetContentSize(TTesseloSize&, float) {}
void TTesseloElement::AddStyle(const TTesseloStyle&) {}
void TTesseloElement::Draw(uint64_t, float, float, const TTesseloPosition*, TTesseloRenderItem*) {}
void TTesseloElement::DrawBackground(uint64_t, float, float, const TTesseloPosition*, TTesseloRenderItem*) {}
bool TTesseloElement::IsNthChild(TTesseloElement*, int32_t, int32_t, bool, const TTesseloCssSelectorList*) {
  return false;
}
bool TTesseloElement::IsNthLastChild(TTesseloElement*, int32_t, int32_t, bool, const TTesseloCssSelectorList*) {
  return false;
}
bool TTesseloElement::IsOnlyChild(TTesseloElement*, bool) { return false; }
const TTesseloBackground* TTesseloElement::GetBackground(bool) { return nullptr; }

uint8_t TTesseloElement::GetDisplay() const { return FCss->Display; }

// Builds the item for this element and, by recursion, for its subtree; the caller owns the result.
// A child with display none yields a null pointer, which is still passed to AddChild.
std::unique_ptr<TTesseloRenderItem> TTesseloElement::CreateRenderItem(TTesseloRenderItem* ParentRender) {
  const uint8_t display = GetDisplay();
  std::unique_ptr<TTesseloRenderItem> item;
  switch (display) {
    // Returning here also leaves out all descendants, whatever their own display is.
    case kDisplayNone: return nullptr;
    case kDisplayInline: item = std::make_unique<TTesseloRenderInline>(this); break;
    case kDisplayInlineText: item = std::make_unique<TTesseloRenderText>(this); break;
    case kDisplayTable:
    case kDisplayInlineTable: item = std::make_unique<TTesseloRenderTable>(this); break;
    case kDisplayTableColumn:
    case kDisplayTableColumnGroup:
    case kDisplayTableFooterGroup:
    case kDisplayTableHeaderGroup:
    case kDisplayTableRowGroup: item = std::make_unique<TTesseloRenderTablePart>(this); break;
    case kDisplayTableRow: item = std::make_unique<TTesseloRenderTableRow>(this); break;
    case kDisplayFlex:
    case kDisplayInlineFlex: item = std::make_unique<TTesseloRenderFlex>(this); break;
    case kDisplayGrid:
    case kDisplayInlineGrid:
      // Until the grid layout installs its class, a grid container is laid out as a block.
      item = TesseloRenderGridClass ? TesseloRenderGridClass(this) : std::make_unique<TTesseloRenderBlock>(this);
      break;
    default: item = std::make_unique<TTesseloRenderBlock>(this); break;
  }
  // The range test depends on the numeric order of the display constants: table parts must stay
  // between kDisplayTable and kDisplayTableRowGroup. The document receives a plain pointer, while
  // ownership goes to the caller.
  if (display == kDisplayInlineTable || (display >= kDisplayTable && display <= kDisplayTableRowGroup))
    if (FDocument) FDocument->AddTabular(item.get());
  // The parent link is set before the children are created, so a child's CreateRenderItem receives
  // an item already joined to the chain above it.
  item->SetParentItem(ParentRender);
  for (TTesseloElement* child : FChildren) item->AddChild(child->CreateRenderItem(item.get()));
  return item;
}

// Float is not considered here: a floated element still counts as in normal flow unless its
// display or position rules it out.
bool TTesseloElement::InNormalFlow() const {
  return FCss->Display != kDisplayNone && FCss->Position != 2 && FCss->Position != 3;
}
bool TTesseloElement::IsInline() const {
  const uint8_t d = FCss->Display;
  return d == kDisplayInline || d == kDisplayInlineBlock || d == kDisplayInlineTable || d == kDisplayInlineText ||
         d == kDisplayInlineFlex || d == kDisplayInlineGrid;
}
// The inline displays without plain inline and inline text, that is, those which are a box inside
// a line.
bool TTesseloElement::IsInlineBox() const {
  const uint8_t d = FCss->Display;
  return d == kDisplayInlineBlock || d == kDisplayInlineTable || d == kDisplayInlineFlex || d == kDisplayInlineGrid;
}
bool TTesseloElement::IsBlockBox() const {
  const uint8_t d = FCss->Display;
  return d == kDisplayBlock || d == kDisplayListItem || d == kDisplayTable || d == kDisplayFlex ||
         d == kDisplayGrid || d == kDisplayFlowRoot;
}
bool TTesseloElement::IsPositioned() const { return FCss->Position != 0; }
bool TTesseloElement::IsFloat_() const { return FCss->Float != 0; }
bool TTesseloElement::IsTableSkip() const { return IsSpace() || IsComment() || FCss->Display == kDisplayNone; }

bool TTesseloElement::IsBlockFormattingContext() const {
  const uint8_t d = FCss->Display;
  // Every flex or grid item, whatever block-level display it has (list-item, table, ...),
  // holds its floats to itself.
  if (FParent) {
    const uint8_t p = FParent->GetDisplay();
    if (p == kDisplayFlex || p == kDisplayInlineFlex || p == kDisplayGrid || p == kDisplayInlineGrid) return true;
  }
  // These displays are enough by themselves. Others, such as block, list item and table, depend on
  // the root, float, position and overflow tests below.
  switch (d) {
    case kDisplayInlineBlock:
    case kDisplayTableCell:
    case kDisplayTableCaption:
    case kDisplayFlex:
    case kDisplayInlineFlex:
    case kDisplayGrid:
    case kDisplayInlineGrid:
    case kDisplayFlowRoot: return true;
    default: break;
  }
  return IsRoot() || IsFloat_() || FCss->Position == 2 || FCss->Position == 3 || FCss->Overflow != 0;
}

// Calling this allocates the block, so code that only reads should use the accessors and accept
// null.
TTesseloElement::TRare& TTesseloElement::Rare() {
  if (!FRare) FRare = std::make_unique<TRare>();
  return *FRare;
}

// Drops this element's counters and its scan over its children. The parent's scan may still name
// this element as an owner, and FindCounter reads the owner's value without a null check, so the
// parent must be cleared too before the next lookup.
void TTesseloElement::ClearCounterValues() {
  if (FRare) {
    FRare->CounterValues.reset();
    FRare->SiblingCounterScan.reset();
  }
  FCountersApplied = false;
}

std::vector<TTesseloUsedSelector>& TTesseloElement::UsedSelectorsW() {
  auto& used = Rare().UsedSelectors;
  if (!used) used = std::make_unique<std::vector<TTesseloUsedSelector>>();
  return *used;
}

// Used is the outcome at the time of recording; RequiresStylesUpdate later matches the selector
// again and compares.
void TTesseloElement::AddUsedSelector(TTesseloCssSelector* Selector, bool Used) {
  UsedSelectorsW().emplace_back(Selector, Used);
}

static bool MediaInUse(const TTesseloCssSelector& S) { return !S.Media || S.Media->IsUsed(); }

bool TTesseloElement::RequiresStylesUpdate() {
  const std::vector<TTesseloUsedSelector>* usedSelectors = UsedSelectors();
  if (!usedSelectors) return false;
  for (const TTesseloUsedSelector& used : *usedSelectors) {
    // A rule whose media query is not in use is passed over, even if it was recorded as used.
    if (!MediaInUse(*used.Selector)) continue;
    if (FDocument) FDocument->BeforeMatch();
    // A rule for a generated element matches with its pseudo-element bits as well.
    if ((SelectSel(*used.Selector, true) != 0) != used.Used) return true;
  }
  return false;
}

bool TTesseloElement::FindStylesChanges(std::vector<TTesseloPosition>& RedrawBoxes) {
  if (GetDisplay() == kDisplayInlineText) return false;
  // What matching finds is remembered through the whole walk, until a restyle changes the tree.
  TTesseloMatchScope scope(FDocument);
  bool changed = false;
  // The element is restyled before its children are visited, because they inherit from it. A
  // change does not end the walk: the children are visited either way.
  if (RequiresStylesUpdate()) {
    RefreshStyles();
    ComputeStyles(true);
    changed = true;
  }
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (FChildren[i]->FindStylesChanges(RedrawBoxes)) changed = true;
  return changed;
}

TTesseloElement* TTesseloElement::AddBeforeAfter(bool IsBefore) {
  const TTesseloCreateBeforeAfterFunc create = FDocument ? FDocument->CreateBeforeAfter : nullptr;
  if (!create) return nullptr;
  TTesseloElement* el = create(FDocument, IsBefore);
  if (!el) return nullptr;
  // With no children there is nothing to insert in front of, so a before element is appended as
  // well.
  if (IsBefore && !FChildren.empty())
    InsertBefore(el, FChildren.front());
  else
    AppendChild(el);
  return el;
}

static bool IsGenerated(const TTesseloElement* El) {
  const int32_t tag = El->GetTag();
  return tag == tsid__tag_before || tag == tsid__tag_after;
}

// Null means the element has no such counter, which is different from a counter whose value is 0.
static const int32_t* OwnCounter(const TTesseloElement* El, int32_t Id) {
  const auto* values = El->CounterValues();
  if (!values) return nullptr;
  const auto it = values->find(Id);
  return it == values->end() ? nullptr : &it->second;
}

// Creates the counter on this very element, hiding one of the same name further up for its
// descendants. A second reset here overwrites the first.
void TTesseloElement::ResetCounter(int32_t Id, int32_t Value) {
  auto& values = Rare().CounterValues;
  if (!values) values = std::make_unique<std::map<int32_t, int32_t>>();
  (*values)[Id] = Value;
}

void TTesseloElement::IncrementCounter(int32_t Id, int32_t Delta) {
  TTesseloElement* owner = nullptr;
  int32_t value = 0;
  // The owner's value is changed in place, so later elements see the sum: a counter reset to 0 on
  // a list and incremented by 1 in three items stands at 3.
  if (FindCounter(Id, owner, value)) {
    // Counter arithmetic wraps like the 32-bit integers it is stored in.
    (*owner->FRare->CounterValues)[Id] = int32_t(uint32_t(value) + uint32_t(Delta));
    return;
  }
  // Without an owner the counter starts at 0 and so holds Delta. A generated element gives it to
  // its parent, because NearestCounterOwnerBefore skips generated siblings and the content after
  // it would not find the counter.
  TTesseloElement* target = IsGenerated(this) ? FParent : this;
  if (target) target->ResetCounter(Id, Delta);
}

bool TTesseloElement::FindCounter(int32_t Id, TTesseloElement*& Owner, int32_t& Value) const {
  // A counter's scope is the element that owns it, its descendants and its later siblings
  // with theirs: the nearest owner is this element, else an earlier sibling (the nearest),
  // else the same for the parent, and so on up.
  for (const TTesseloElement* el = this; el; el = el->FParent) {
    const TTesseloElement* owner = OwnCounter(el, Id) ? el : nullptr;
    if (!owner && el->FParent) owner = el->FParent->NearestCounterOwnerBefore(el, Id);
    if (!owner) continue;
    Owner = const_cast<TTesseloElement*>(owner);
    Value = *OwnCounter(owner, Id);
    return true;
  }
  Owner = nullptr;
  Value = 0;
  return false;
}

// An unknown counter reads as 0 and is not created by the lookup.
std::string TTesseloElement::GetCounterValue(const std::string& Name) const {
  TTesseloElement* owner = nullptr;
  int32_t value = 0;
  if (FindCounter(TesseloId(Name), owner, value)) return std::to_string(value);
  return "0";
}

std::string TTesseloElement::GetCountersValue(const std::vector<std::string>& Params, size_t MaxBytes) const {
  if (Params.size() < 2) return {};
  const int32_t id = TesseloId(Params[0]);
  const std::string separator = TesseloTrim(Params[1], "\"'");
  std::vector<int32_t> collected;
  // Unlike FindCounter, this goes on to the root and takes at most one value per level, an own
  // counter before an earlier sibling's. Values are gathered innermost first: 3 inside 2 is
  // collected as 3, 2 and written as 2, separator, 3.
  for (const TTesseloElement* el = this; el; el = el->FParent) {
    if (const int32_t* own = OwnCounter(el, id)) {
      collected.push_back(*own);
      continue;
    }
    if (!el->FParent) continue;
    if (const TTesseloElement* owner = el->FParent->NearestCounterOwnerBefore(el, id))
      collected.push_back(*OwnCounter(owner, id));
  }
  if (collected.empty()) return "0";
  std::string result;
  // Every level adds the separator, which may be long.
  for (auto it = collected.rbegin(); it != collected.rend() && result.size() <= MaxBytes; ++it) {
    if (!result.empty()) result += separator;
    result += std::to_string(*it);
  }
  return result;
}

// Called on the parent of Child. The scan is kept between calls, so children asking in document
// order share a single pass over the list instead of each starting from the front.
const TTesseloElement* TTesseloElement::NearestCounterOwnerBefore(const TTesseloElement* Child, int32_t Id) {
  auto& scanPtr = Rare().SiblingCounterScan;
  if (!scanPtr) scanPtr = std::make_unique<TSiblingCounterScan>();
  TSiblingCounterScan& scan = *scanPtr;
  // Child is searched for from where the last search stopped, and when it lies before that
  // (asked again, or out of order) once more from the first child.
  for (int pass = 0; pass < 2; ++pass) {
    // Only a list that has become shorter than the scanned part is noticed here. After other
    // changes to the children, ClearCounterValues must drop the scan.
    if (pass == 1 || scan.Scanned > FChildren.size()) scan = {};
    // Siblings already passed are not read again, so an element's counters must be set before a
    // later sibling looks one up.
    for (; scan.Scanned < FChildren.size(); ++scan.Scanned) {
      const TTesseloElement* sibling = FChildren[scan.Scanned];
      if (sibling == Child) {
        // Scanned stays on Child, whose own counters are not yet in Owners; a further question for
        // the same child, perhaps with another Id, is answered at once.
        const auto it = scan.Owners.find(Id);
        return it == scan.Owners.end() ? nullptr : it->second;
      }
      // A later sibling overwrites an earlier one under the same id, so Owners holds the nearest:
      // if the first and third children own a counter, the fourth gets the third.
      if (!IsGenerated(sibling))
        if (const std::map<int32_t, int32_t>* counters = sibling->CounterValues())
          for (const auto& [id, value] : *counters) scan.Owners[id] = sibling;
    }
  }
  // Child was not among the children in either pass; the scan has run to the end and is discarded.
  scan = {};
  return nullptr;
}

// The list is built anew on each call, in document order and without this element; it is empty for
// an element without a parent.
TTesseloElementList TTesseloElement::GetSiblingsBefore() const {
  TTesseloElementList result;
  if (!FParent) return result;
  for (TTesseloElement* child : FParent->FChildren) {
    if (child == this) break;
    result.push_back(child);
  }
  return result;
}

}  // namespace orv::tesselo
