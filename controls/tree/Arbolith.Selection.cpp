// Selection ranges, click selection and the keyboard: moving the focus, extending the selection
// and typing to find a node. No window system here: the widget translates its key events.
#include <algorithm>
#include <span>

#include "controls/tree/Arbolith.Core.h"

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVetraTreeState;
using enum TVTSelectionOption;
using enum TShiftStateItem;

namespace {

// Drops the last UTF-8 code point of Text.
void AppendCodePoint(std::string& Text, uint32_t C) {
  if (C < 0x80) {
    Text += static_cast<char>(C);
  } else if (C < 0x800) {
    Text += static_cast<char>(0xC0 | (C >> 6));
    Text += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Text += static_cast<char>(0xE0 | (C >> 12));
    Text += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Text += static_cast<char>(0xF0 | (C >> 18));
    Text += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Text += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// Number of code points of a UTF-8 text.
size_t CodePoints(const std::string& Text) {
  size_t n = 0;
  for (char c : Text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// ---- Temporary node cache ---------------------------------------------------------------------

void TBaseVetraTree::InternalCacheNode(PVetraNode Node) {
  if (FTempNodeCount == FTempNodeCache.size()) {
    const size_t grow = FTempNodeCache.empty() ? 100 : std::max<size_t>(1, FTempNodeCache.size() / 10);
    FTempNodeCache.resize(FTempNodeCache.size() + grow);
  }
  FTempNodeCache[FTempNodeCount++] = Node;
}

void TBaseVetraTree::ClearTempCache() {
  FTempNodeCache.clear();
  FTempNodeCount = 0;
}

// ---- Batches and ranges -----------------------------------------------------------------------

bool TBaseVetraTree::AddToSelection(TNodeArray& NewItems, uint32_t NewLength, bool ForceInsert) {
  if (NewLength == 0) return false;
  PVetraNode single = NewLength == 1 ? NewItems[0] : nullptr;
  if (!InternalAddToSelection(NewItems, NewLength, ForceInsert)) return false;
  if (single != nullptr) {
    InvalidateNode(single);
    Change(single);
  } else {
    Invalidate();
    Change(nullptr);
  }
  return true;
}

void TBaseVetraTree::SelectAll(bool VisibleOnly) {
  if (!FOptions.SelectionOptions().Contains(toMultiSelect)) return;
  ClearTempCache();
  PVetraNode run = VisibleOnly ? GetFirstVisible() : GetFirst();
  while (run != nullptr) {
    if (!run->States.Contains(vsSelected)) InternalCacheNode(run);
    run = VisibleOnly ? GetNextVisible(run) : GetNext(run);
  }
  AddToSelection(FTempNodeCache, FTempNodeCount);
  ClearTempCache();
  Invalidate();
}

void TBaseVetraTree::SelectNodes(PVetraNode StartNode, PVetraNode EndNode, bool AddOnly) {
  if (StartNode == nullptr || !GetFullyVisible(StartNode)) {
    PVetraNode previous = StartNode != nullptr ? GetPreviousVisible(StartNode) : nullptr;
    StartNode = previous != nullptr ? previous : GetFirstVisible();
  }
  if (StartNode == nullptr || EndNode == nullptr) return;
  PVetraNode anchor = FRangeAnchor;
  if (!AddOnly) InternalClearSelection();
  PVetraNode from = StartNode;
  PVetraNode to = EndNode;
  if (CompareNodePositions(from, to, true) > 0) std::swap(from, to);
  ClearTempCache();
  for (PVetraNode run = from; run != nullptr; run = GetNextVisible(run)) {
    InternalCacheNode(run);
    if (run == to) break;
  }
  InternalAddToSelection(FTempNodeCache, FTempNodeCount, false);
  ClearTempCache();
  if (anchor != nullptr && anchor->States.Contains(vsSelected)) FRangeAnchor = anchor;
}

void TBaseVetraTree::ToggleSelection(PVetraNode StartNode, PVetraNode EndNode) {
  if (StartNode == nullptr) StartNode = GetFirstChild(nullptr);
  if (StartNode != nullptr && !GetFullyVisible(StartNode)) StartNode = GetPreviousVisible(StartNode);
  if (StartNode == nullptr || EndNode == nullptr) return;
  const int32_t order = CompareNodePositions(StartNode, EndNode, true);
  if (order == 0) return;
  PVetraNode first = order < 0 ? StartNode : EndNode;
  PVetraNode last = order < 0 ? EndNode : StartNode;
  ClearTempCache();
  auto toggle = [&](PVetraNode Node) {
    if (Node->States.Contains(vsSelected)) InternalRemoveFromSelection(Node);
    else InternalCacheNode(Node);
  };
  const bool anchored = FRangeAnchor != nullptr;
  if (anchored && CompareNodePositions(first, FRangeAnchor, true) < 0) toggle(first);
  for (PVetraNode run = GetNextVisible(first); run != nullptr && run != last; run = GetNextVisible(run))
    toggle(run);
  if (anchored && CompareNodePositions(last, FRangeAnchor, true) > 0) toggle(last);
  FSelectionCount = PackArray(FSelection, FSelectionCount);
  FSelection.resize(FSelectionCount);
  if (FRangeAnchor != nullptr && !FRangeAnchor->States.Contains(vsSelected)) InternalCacheNode(FRangeAnchor);
  InternalAddToSelection(FTempNodeCache, FTempNodeCount, false);
  ClearTempCache();
}

void TBaseVetraTree::UnselectNodes(PVetraNode StartNode, PVetraNode EndNode) {
  if (StartNode == nullptr) {
    StartNode = GetFirstChild(nullptr);
  } else if (!GetFullyVisible(StartNode)) {
    PVetraNode previous = GetPreviousVisible(StartNode);
    StartNode = previous != nullptr ? previous : GetFirstChild(nullptr);
  }
  if (StartNode == nullptr || EndNode == nullptr) return;
  PVetraNode from = StartNode;
  PVetraNode to = EndNode;
  if (CompareNodePositions(from, to, true) > 0) std::swap(from, to);
  for (PVetraNode run = from; run != nullptr; run = GetNextVisible(run)) {
    InternalRemoveFromSelection(run);
    if (run == to) break;
  }
  FSelectionCount = PackArray(FSelection, FSelectionCount);
  FSelection.resize(FSelectionCount);
}

// ---- Focus --------------------------------------------------------------------------------------

void TBaseVetraTree::EnsureNodeFocused() {
  if (FFocusedNode == nullptr) SetFocusedNode(GetFirstVisible());
}

void TBaseVetraTree::SetFocusedNodeAndColumn(PVetraNode Node, TColumnIndex Column) {
  const TColumnIndex oldColumn = FFocusedColumn;
  PVetraNode oldNode = FFocusedNode;
  if (FHeader.AllowFocus(Column)) FFocusedColumn = Column;
  DoFocusNode(Node, true);
  if (FFocusedNode != Node && Node != FRoot) {
    FFocusedColumn = oldColumn;  // the node change was refused
    return;
  }
  if (FFocusedNode != oldNode || FFocusedColumn != oldColumn) DoFocusChange(FFocusedNode, FFocusedColumn);
}

// ---- Click selection ----------------------------------------------------------------------------

void TBaseVetraTree::HandleClickSelection(PVetraNode LastFocused, PVetraNode NewNode, TShiftState Shift,
                                          bool DragPending) {
  (void)LastFocused;
  const TVTSelectionOptions& options = FOptions.SelectionOptions();
  if (Shift.Contains(ssMeta)) {
    if (Shift.Contains(ssShift)) {
      SelectNodes(FRangeAnchor, NewNode, true);
    } else {
      if (!options.Contains(toSiblingSelectConstraint)) FRangeAnchor = NewNode;
      if (DragPending) FGesture.ToggleOnRelease();
      else if (NewNode->States.Contains(vsSelected)) RemoveFromSelection(NewNode);
      else AddToSelection(NewNode);
    }
    Invalidate();
  } else if (Shift.Contains(ssShift)) {
    if (FRangeAnchor == nullptr) {
      FRangeAnchor = GetFirstChild(nullptr);
      if (FRangeAnchor == nullptr) return;
    }
    SelectNodes(FRangeAnchor, NewNode, false);
    Invalidate();
  } else {
    if (!NewNode->States.Contains(vsSelected)) {
      AddToSelection(NewNode);
      InvalidateNode(NewNode);
    }
    FRangeAnchor = NewNode;
  }
}

// ---- Keyboard -----------------------------------------------------------------------------------

bool TBaseVetraTree::DoKeyAction(uint16_t& CharCode, TShiftState& Shift) {
  bool doDefault = true;
  if (OnKeyAction) OnKeyAction(*this, CharCode, Shift, doDefault);
  return doDefault;
}

int32_t TBaseVetraTree::DoIncrementalSearch(PVetraNode Node, const std::string& Text) {
  int32_t result = 0;
  if (OnIncrementalSearch) OnIncrementalSearch(*this, Node, Text, result);
  return result;
}

// ---- Key actions --------------------------------------------------------------------------
// Every key the tree knows has one action. Command keys act and are done; navigation keys
// move the focus, after which WMKeyDown fixes the selection up around the new focus.

struct TBaseVetraTree::TKeyPress {
  uint16_t Key;
  TShiftState Shift;
  bool Searching;            // an incremental search is running
  bool Extending = false;    // Shift in a multi-selection tree
  bool ForceSelection = false;
  PVetraNode LastFocused = nullptr;
  bool SearchChar = false;   // typed text for the incremental search
  // Rows deleted meanwhile (a change handler): the key stops using the nodes it holds.
  uint64_t Freed = 0;
};

const TBaseVetraTree::TKeyBinding* TBaseVetraTree::FindKeyBinding(uint16_t Key, bool Navigation) {
  static const TKeyBinding kCommandKeys[] = {
      {VK::Escape, &TBaseVetraTree::KeyCancelDrawSelection},
      {VK::A, &TBaseVetraTree::KeySelectAll},
      {'a', &TBaseVetraTree::KeySelectAll},
      {VK::Multiply, &TBaseVetraTree::KeyExpandAll},
      {VK::Add, &TBaseVetraTree::KeyExpand},
      {VK::Subtract, &TBaseVetraTree::KeyCollapse},
      {VK::Divide, &TBaseVetraTree::KeyCollapseAll},
      {VK::Apps, &TBaseVetraTree::KeyMenu},
      {VK::F1, &TBaseVetraTree::KeyHelp},
  };
  static const TKeyBinding kNavigationKeys[] = {
      {VK::Back, &TBaseVetraTree::KeyParent},   {VK::Prior, &TBaseVetraTree::KeyPage},
      {VK::Next, &TBaseVetraTree::KeyPage},     {VK::Home, &TBaseVetraTree::KeyHomeEnd},
      {VK::End, &TBaseVetraTree::KeyHomeEnd},   {VK::Left, &TBaseVetraTree::KeyLeft},
      {VK::Right, &TBaseVetraTree::KeyRight},   {VK::Up, &TBaseVetraTree::KeyUpDown},
      {VK::Down, &TBaseVetraTree::KeyUpDown},   {VK::Tab, &TBaseVetraTree::KeyTab},
  };
  const std::span<const TKeyBinding> table = Navigation ? std::span<const TKeyBinding>(kNavigationKeys)
                                                        : std::span<const TKeyBinding>(kCommandKeys);
  for (const TKeyBinding& binding : table)
    if (binding.Key == Key) return &binding;
  return nullptr;
}

void TBaseVetraTree::WMKeyDown(uint16_t CharCode, TShiftState Shift) {
  if (!DoKeyAction(CharCode, Shift)) return;
  if (CharCode != VK::Space) CancelKeyCheck();
  TKeyPress key{CharCode, Shift, FSearch.Searching()};
  key.Freed = FFreedNodeCount;
  const bool navigation = CharCode == VK::Back || CharCode == VK::Tab ||
                          (CharCode >= VK::Prior && CharCode <= VK::Down);
  if (!navigation || GetFirstChild(nullptr) == nullptr) {
    switch (CharCode) {
      case '*': key.Key = VK::Multiply; break;
      case '+': key.Key = VK::Add; break;
      case '-': key.Key = VK::Subtract; break;
      case '/': key.Key = VK::Divide; break;
      default: break;
    }
    // The space bar presses the focused node's check box; without one it is typed.
    if (key.Key == VK::Space && KeyCheckPress()) return;
    if (const TKeyBinding* binding = FindKeyBinding(key.Key, false))
      (this->*binding->Action)(key);
    else
      key.SearchChar = !(Shift.Contains(ssAlt) != Shift.Contains(ssMeta)) && key.Key >= 32;
    if (key.SearchChar) FSearch.KeyMayBeText();
    return;
  }

  const bool multi = FOptions.SelectionOptions().Contains(toMultiSelect);
  key.Extending = Shift.Contains(ssShift) && multi;
  key.ForceSelection = key.Extending && (CharCode == VK::Prior || CharCode == VK::Next || CharCode == VK::End ||
                                         CharCode == VK::Home);
  const bool needInvalidate = key.ForceSelection || FSelectionCount > 1;
  const bool gridExtensions = FOptions.MiscOptions().Contains(TVTMiscOption::toGridExtensions);
  const bool keepSelection = !Shift.Empty() && (!gridExtensions || Shift.Contains(ssShift)) && multi &&
                             CharCode != VK::Back && CharCode != VK::Tab;
  key.LastFocused = FFocusedNode;
  if (key.LastFocused == nullptr && !Shift.Empty()) key.LastFocused = GetFirstVisible();
  if (FRangeAnchor == nullptr) {
    FRangeAnchor = GetFirstSelected();
    if (FRangeAnchor == nullptr) FRangeAnchor = GetFirst();
  }
  (this->*FindKeyBinding(CharCode, true)->Action)(key);

  // The selection follows the new focus.
  if (RowsDeletedSince(key)) return;
  bool cleared = false;
  if (!keepSelection && !(key.LastFocused == FFocusedNode && FSelectionCount == 1)) {
    ClearSelection();
    cleared = true;
  }
  if (RowsDeletedSince(key)) return;
  if (Shift.Empty() && FFocusedNode != nullptr) {
    FRangeAnchor = FFocusedNode;
    FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(FFocusedNode));
  }
  if (FFocusedNode != nullptr) {
    if (key.ForceSelection) ToggleSelection(key.LastFocused, FFocusedNode);
    if (key.LastFocused != FFocusedNode || cleared) AddToSelection(FFocusedNode);
  }
  if (needInvalidate) Invalidate();
}

bool TBaseVetraTree::RowsDeletedSince(const TKeyPress& Key) const { return FFreedNodeCount != Key.Freed; }

// -- Command keys

void TBaseVetraTree::KeyCancelDrawSelection(TKeyPress& /*Key*/) {
  if (!IsMouseSelecting()) return;
  FGesture.EndRubberBand();
  Invalidate();
}

void TBaseVetraTree::KeySelectAll(TKeyPress& Key) {
  if (Key.Shift.Contains(ssMeta)) SelectAll(true);
  else Key.SearchChar = true;
}

void TBaseVetraTree::KeyExpandAll(TKeyPress& Key) {
  if (Key.Searching) Key.SearchChar = true;
  else if (FFocusedNode != nullptr) FullExpand(FFocusedNode);
}

void TBaseVetraTree::KeyCollapseAll(TKeyPress& Key) {
  if (Key.Searching) Key.SearchChar = true;
  else if (FFocusedNode != nullptr) FullCollapse(FFocusedNode);
}

// "+" expands the focused node; with the command key it fits the columns (or, with Shift,
// expands the whole tree; toReverseFullExpandHotKey swaps the two).
void TBaseVetraTree::KeyExpand(TKeyPress& Key) {
  if (Key.Searching) {
    Key.SearchChar = true;
  } else if (Key.Shift.Contains(ssMeta)) {
    if (FOptions.MiscOptions().Contains(TVTMiscOption::toReverseFullExpandHotKey) || !Key.Shift.Contains(ssShift))
      FHeader.AutoFitColumns(TSmartAutoFitType::smaUseColumnOption);
    else
      FullExpand(nullptr);
  } else if (FFocusedNode != nullptr && !FFocusedNode->States.Contains(vsExpanded)) {
    ToggleNode(FFocusedNode);
  }
}

// "-" collapses the focused node; with the command key it restores the columns (or, with Shift,
// collapses the whole tree).
void TBaseVetraTree::KeyCollapse(TKeyPress& Key) {
  if (Key.Searching) {
    Key.SearchChar = true;
  } else if (Key.Shift.Contains(ssMeta)) {
    if (FOptions.MiscOptions().Contains(TVTMiscOption::toReverseFullExpandHotKey) || !Key.Shift.Contains(ssShift))
      FHeader.RestoreColumns();
    else
      FullCollapse(nullptr);
  } else if (FFocusedNode != nullptr && FFocusedNode->States.Contains(vsExpanded)) {
    ToggleNode(FFocusedNode);
  }
}

// The menu opens in the middle of the focused cell's text.
void TBaseVetraTree::KeyMenu(TKeyPress& /*Key*/) {
  if (FFocusedNode == nullptr) {
    DoPopupMenu(nullptr, FFocusedColumn, {-1, -1});
    return;
  }
  const TRect r = GetDisplayRect(FFocusedNode, FFocusedColumn, true);
  int32_t width = DoGetNodeWidth(FFocusedNode, FFocusedColumn);
  TVetraTreeColumns& columns = FHeader.Columns();
  width = std::min(width, columns.IsValidColumn(FFocusedColumn) ? columns[FFocusedColumn].Width() : ClientWidth());
  DoPopupMenu(FFocusedNode, FFocusedColumn, {r.Left + width / 2, (r.Top + r.Bottom) / 2});
}

void TBaseVetraTree::KeyHelp(TKeyPress& /*Key*/) {
  if (!OnGetHelpContext) return;
  int32_t context = 0;
  for (PVetraNode run = FFocusedNode; run != nullptr && run != FRoot && context == 0; run = run->Parent)
    OnGetHelpContext(*this, run, std::max<TColumnIndex>(FFocusedColumn, 0), context);
  if (context == 0) context = HelpContext;
  if (context == 0) context = ParentHelpContext();
  if (context != 0) ShowHelpContext(context);
}

// -- Navigation keys

void TBaseVetraTree::KeyParent(TKeyPress& Key) {
  if (Key.Searching) FSearch.KeyMayBeText();
  else if (FFocusedNode != nullptr && FFocusedNode->Parent != FRoot) SetFocusedNode(FFocusedNode->Parent);
}

// Page keys move the focus by a client height; with the command key they scroll instead.
void TBaseVetraTree::KeyPage(TKeyPress& Key) {
  const bool up = Key.Key == VK::Prior;
  if (Key.Shift == TShiftState{ssShift, ssCtrl}) {
    SetOffsetX(GetOffsetX() + (up ? ClientWidth() : -ClientWidth()));
    return;
  }
  if (Key.Shift.Contains(ssMeta)) {
    SetOffsetY(GetOffsetY() + (up ? ClientHeight() : -ClientHeight()));
    return;
  }
  PVetraNode node = FFocusedNode != nullptr ? FFocusedNode : (up ? GetFirstVisible() : GetLastVisible());
  int64_t height = 0;
  while (node != nullptr) {
    PVetraNode step = up ? GetPreviousVisible(node) : GetNextVisible(node);
    if (step == nullptr || height + GetNodeHeight(node) >= ClientHeight()) break;
    height += up ? GetNodeHeight(step) : GetNodeHeight(node);
    node = step;
  }
  if (node != nullptr) SetFocusedNode(node);
}

void TBaseVetraTree::KeyHomeEnd(TKeyPress& Key) {
  const bool home = Key.Key == VK::Home;
  const bool gridExtensions = FOptions.MiscOptions().Contains(TVTMiscOption::toGridExtensions);
  TVetraTreeColumns& columns = FHeader.Columns();
  PVetraNode node = home ? GetFirstVisible() : GetLastVisible();
  TColumnIndex column = NoColumn;
  if (FHeader.UseColumns()) {
    column = home ? columns.GetFirstVisibleColumn() : columns.GetLastVisibleColumn();
    while (column > NoColumn && !DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, column))
      column = home ? columns.GetNextVisibleColumn(column) : columns.GetPreviousVisibleColumn(column);
    if (column <= NoColumn) return;
  }
  if (Key.Shift == TShiftState{ssMeta} && !gridExtensions) {
    if (node != nullptr) ScrollIntoView(node, FOptions.SelectionOptions().Contains(toCenterScrollIntoView), true);
    SetOffsetX(home ? 0 : static_cast<int32_t>(0x80000001u));
    return;
  }
  if (!gridExtensions || Key.Shift.Contains(ssMeta)) SetFocusedNode(node);
  if (gridExtensions && !FOptions.SelectionOptions().Contains(toFullRowSelect)) SetFocusedColumn(column);
}

// Left collapses an expanded node or goes to its parent; with the command key it scrolls.
void TBaseVetraTree::KeyLeft(TKeyPress& Key) {
  if (Key.Shift.Contains(ssMeta)) {
    SetOffsetX(GetOffsetX() + FHeader.Columns().GetScrollWidth());
    return;
  }
  if (FFocusedNode == nullptr) {
    SetFocusedNode(GetFirstVisible());
    return;
  }
  if (FFocusedNode->States.Contains(vsExpanded) && FFocusedNode->ChildCount > 0 && Key.Shift.Empty()) {
    ToggleNode(FFocusedNode);
    return;
  }
  if (FFocusedNode->Parent == FRoot) return;
  PVetraNode parent = FFocusedNode->Parent;
  if (Key.Extending) {
    if (FFocusedNode != parent->FirstChild) Key.ForceSelection = true;
    else if (CompareNodePositions(parent, FRangeAnchor, true) > 0) RemoveFromSelection(FFocusedNode);
  }
  if (RowsDeletedSince(Key)) return;
  SetFocusedNode(parent);
}

// Right expands a collapsed node or goes to its first child; with the command key it scrolls.
void TBaseVetraTree::KeyRight(TKeyPress& Key) {
  if (Key.Shift.Contains(ssMeta)) {
    SetOffsetX(GetOffsetX() - FHeader.Columns().GetScrollWidth());
    return;
  }
  if (FFocusedNode == nullptr) {
    SetFocusedNode(GetFirstVisible());
    return;
  }
  if (!FFocusedNode->States.Contains(vsExpanded) && FFocusedNode->ChildCount > 0 && Key.Shift.Empty()) {
    ToggleNode(FFocusedNode);
    return;
  }
  PVetraNode child = GetFirstVisibleChild(FFocusedNode);
  if (child == nullptr) return;
  if (Key.Extending && CompareNodePositions(child, FRangeAnchor, true) < 0) RemoveFromSelection(FFocusedNode);
  if (RowsDeletedSince(Key)) return;
  SetFocusedNode(child);
}

// Up and down move the focus a row; with the command key they scroll a row.
void TBaseVetraTree::KeyUpDown(TKeyPress& Key) {
  const bool up = Key.Key == VK::Up;
  if (Key.Shift.Contains(ssMeta)) {
    const auto step = static_cast<int32_t>(FDefaultNodeHeight);
    SetOffsetY(GetOffsetY() + (up ? step : -step));
    return;
  }
  PVetraNode node = FFocusedNode != nullptr ? (up ? GetPreviousVisible(FFocusedNode) : GetNextVisible(FFocusedNode))
                                            : (up ? GetLastVisible() : GetFirstVisible());
  if (node == nullptr) {
    if (FFocusedNode != nullptr) InvalidateNode(FFocusedNode);
    return;
  }
  // Moving back towards the anchor takes the row left behind out of the selection.
  if (Key.Extending && Key.LastFocused != nullptr && FRangeAnchor != nullptr) {
    const int32_t side = CompareNodePositions(Key.LastFocused, FRangeAnchor, true);
    if ((up && side > 0) || (!up && side < 0)) RemoveFromSelection(FFocusedNode);
  }
  if (RowsDeletedSince(Key)) return;
  if (FFocusedColumn < 0) FFocusedColumn = FHeader.MainColumn();
  SetFocusedNode(node);
}

void TBaseVetraTree::KeyTab(TKeyPress& Key) {
  if (FOptions.SelectionOptions().Contains(toExtendedFocus) && FHeader.UseColumns())
    TabToNextCell(!Key.Shift.Contains(ssShift));
}

// Tab moves the focus to the next focusable cell of the row, then to the first one of the next
// row; Shift+Tab goes the other way.
void TBaseVetraTree::TabToNextCell(bool Forward) {
  TVetraTreeColumns& columns = FHeader.Columns();
  auto firstColumn = [&] {
    return Forward ? columns.GetFirstVisibleColumn(true) : columns.GetLastVisibleColumn(true);
  };
  auto nextColumn = [&](TColumnIndex C) {
    return Forward ? columns.GetNextVisibleColumn(C, true) : columns.GetPreviousVisibleColumn(C, true);
  };
  PVetraNode node = FFocusedNode;
  TColumnIndex column = NoColumn;
  if (node == nullptr) {
    node = Forward ? GetFirstVisible() : GetLastVisible();
    column = firstColumn();
  } else {
    column = columns.IsValidColumn(FFocusedColumn) ? nextColumn(FFocusedColumn) : firstColumn();
  }
  while (node != nullptr) {
    for (; column > NoColumn; column = nextColumn(column)) {
      if (DoFocusChanging(FFocusedNode, node, FFocusedColumn, column)) {
        SetFocusedNodeAndColumn(node, column);
        return;
      }
    }
    node = Forward ? GetNextVisible(node) : GetPreviousVisible(node);
    column = firstColumn();
  }
}

void TBaseVetraTree::WMKeyUp(uint16_t CharCode, TShiftState /*Shift*/) {
  if (CharCode == VK::Tab) EnsureNodeFocused();
  if (CharCode == VK::Space) KeyCheckRelease();
}

void TBaseVetraTree::WMChar(uint32_t CharCode) {
  if (!FSearch.Pending()) return;
  HandleIncrementalSearch(CharCode);
  FSearch.KeySettled();
}

void TBaseVetraTree::StopIncrementalSearch() {
  StopTimer(SearchTimer);
  FSearch.EndSearch();
  FSearch.Forget();
}

void TBaseVetraTree::SetIncrementalSearch(TVTIncrementalSearch Value) {
  if (Value == FIncrementalSearch) return;
  FIncrementalSearch = Value;
  // Switched off, a running search ends at once rather than at its time-out.
  if (Value == TVTIncrementalSearch::isNone) StopIncrementalSearch();
}

void TBaseVetraTree::WMSetFocus() {
  if (!(FSelectionCount == 0 && FOptions.PaintOptions().Contains(TVTPaintOption::toGhostedIfUnfocused)))
    Invalidate();
}

void TBaseVetraTree::WMKillFocus() {
  if (FGesture.Contains(tsHint)) CancelHint();
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  StopIncrementalSearch();
  FGesture.FocusLost();
  if (FSelectionCount == 0 && FOptions.PaintOptions().Contains(TVTPaintOption::toGhostedIfUnfocused)) {
    if (FFocusedNode != nullptr) InvalidateNode(FFocusedNode);
  } else {
    Invalidate();
  }
}

void TBaseVetraTree::HandleIncrementalSearch(uint32_t CharCode) {
  StopTimer(SearchTimer);
  if (FIncrementalSearch == TVTIncrementalSearch::isNone) return;
  if (CharCode != 0) {
    FSearch.BeginSearch();
    const bool previousSearch = CharCode == VK::Back;
    if (previousSearch && FSearch.Buffer().empty()) {
      StartTimer(SearchTimer, IncrementalSearchTimeout);
      return;
    }
    std::string newChar;
    if (!previousSearch) AppendCodePoint(newChar, CharCode);

    PVetraNode startNode = nullptr;
    switch (IncrementalSearchStart) {
      case TVTSearchStart::ssAlwaysStartOver: startNode = nullptr; break;
      case TVTSearchStart::ssFocusedNode: startNode = FFocusedNode; break;
      case TVTSearchStart::ssLastHit: startNode = FSearch.LastNode(); break;
    }
    if (startNode != nullptr) {
      if (FIncrementalSearch == TVTIncrementalSearch::isInitializedOnly && !startNode->States.Contains(vsInitialized))
        startNode = nullptr;
      else if (FIncrementalSearch == TVTIncrementalSearch::isVisibleOnly &&
               (!GetFullyVisible(startNode) || GetEffectivelyFiltered(startNode)))
        startNode = nullptr;
    }
    PVetraNode run = startNode;
    bool forward = IncrementalSearchDirection == TVTSearchDirection::sdForward;
    if (previousSearch) forward = !forward;

    const std::string& typed = FSearch.Buffer();
    bool doWrap = CodePoints(typed) == 1 && !previousSearch && newChar == typed;
    if (doWrap && run != nullptr && DoIncrementalSearch(run, typed + newChar) == 0) doWrap = false;

    auto step = [&](PVetraNode Node) -> PVetraNode {
      switch (FIncrementalSearch) {
        case TVTIncrementalSearch::isVisibleOnly: return forward ? GetNextVisible(Node) : GetPreviousVisible(Node);
        case TVTIncrementalSearch::isInitializedOnly: return forward ? GetNextNoInit(Node) : GetPreviousNoInit(Node);
        default: return forward ? GetNext(Node) : GetPrevious(Node);
      }
    };
    auto restart = [&]() -> PVetraNode {
      switch (FIncrementalSearch) {
        case TVTIncrementalSearch::isVisibleOnly: return forward ? GetFirstVisible() : GetLastVisible();
        case TVTIncrementalSearch::isInitializedOnly: return forward ? GetFirstNoInit() : GetLastNoInit();
        default: return forward ? GetFirst() : GetLast();
      }
    };
    if (typed.empty() || run == nullptr || doWrap || previousSearch) {
      if (run != nullptr) run = step(run);
      if (run == nullptr) run = restart();
    }
    if (run != nullptr) {
      std::string newText;
      if (doWrap) {
        newText = typed;
      } else if (previousSearch) {
        FSearch.DropLastCharacter();
        newText = typed;
      } else {
        newText = typed + newChar;
      }
      bool found = false;
      PVetraNode first = run;
      while (run != nullptr) {
        if (DoIncrementalSearch(run, newText) == 0) {
          found = true;
          break;
        }
        run = step(run);
        if (run == nullptr && startNode != nullptr) run = restart();
        // Without a start node the walk ends at the end of the tree; with one it ends back at it
        // (or where it began, when it began past a start node that does not match).
        if (run == startNode || run == first) {
          if (run != nullptr && DoIncrementalSearch(run, newText) == 0) found = true;
          break;
        }
      }
      if (found) {
        ClearSelection();
        FSearch.Matched(newText, run);
        SetFocusedNode(run);
        SetSelected(run, true);
      } else {
        Beep();
      }
    }
  }
  StartTimer(SearchTimer, IncrementalSearchTimeout);
}

// ---- Rubber band ----------------------------------------------------------------------------------

bool TBaseVetraTree::CalculateSelectionRect(int32_t X, int32_t Y) {
  if (FHeader.Options().Contains(TVTHeaderOption::hoVisible)) Y -= FHeader.Height();
  if (FGesture.Contains(tsDrawSelecting)) FLastSelRect = FNewSelRect;
  const int32_t maxX = std::max(ClientWidth(), GetRangeX());
  const int32_t maxY = std::max(ClientHeight(), GetRangeY());
  const int32_t x = std::clamp(X + FEffectiveOffsetX, 0, maxX);
  const int32_t y = std::clamp(Y - FOffsetY, 0, maxY);
  const bool changed = x != FNewSelRect.Right || y != FNewSelRect.Bottom;
  FNewSelRect.Right = x;
  FNewSelRect.Bottom = y;
  return changed;
}

namespace {
TRect Normalized(TRect R) {
  if (R.Left > R.Right) std::swap(R.Left, R.Right);
  if (R.Top > R.Bottom) std::swap(R.Top, R.Bottom);
  return R;
}
}  // namespace

bool TBaseVetraTree::HandleDrawSelection(int32_t /*X*/, int32_t /*Y*/) {
  if (GetRootNodeCount() == 0 || !FGesture.Contains(tsDrawSelecting)) return false;
  const TRect oldRect = Normalized(FLastSelRect);
  const TRect newRect = Normalized(FNewSelRect);
  ClearTempCache();
  const TColumnIndex mainColumn = FHeader.MainColumn();
  TVetraTreeColumns& columns = FHeader.Columns();
  int32_t nodeLeft = 0;
  int32_t nodeRight = ClientWidth();
  TAlignment alignment = FAlignment;
  // Both rectangles are in content coordinates, so the column's extent is taken in them too.
  if (columns.IsValidColumn(mainColumn)) {
    nodeLeft = columns[mainColumn].RawLeft();
    // Columns of a right-to-left tree narrower than the window sit at its right end.
    if (UseRightToLeftAlignment()) nodeLeft += ComputeRTLOffset(true);
    nodeRight = nodeLeft + columns[mainColumn].Width();
    alignment = columns[mainColumn].Alignment();
  }
  const bool rightToLeft = columns.IsValidColumn(mainColumn) ? columns[mainColumn].UseRightToLeftReading()
                                                             : FBiDiMode != TBiDiMode::bdLeftToRight;
  const bool changed = rightToLeft
                           ? CollectSelectedNodesRTL(mainColumn, nodeLeft, nodeRight, alignment, oldRect, newRect)
                           : CollectSelectedNodesLTR(mainColumn, nodeLeft, nodeRight, alignment, oldRect, newRect);
  if (changed) {
    FSelectionCount = PackArray(FSelection, FSelectionCount);
    FSelection.resize(FSelectionCount);
    InternalAddToSelection(FTempNodeCache, FTempNodeCount, false);
    ClearTempCache();
    Change(nullptr);
  }
  return changed;
}

// The rows between the two rectangles' vertical extents whose inside-state differs between the
// old and the new rectangle change: toggled when the command modifier was held at the start,
// otherwise selected when they enter and deselected when they leave. RowExtent gives a row's
// horizontal extent: the part that must meet a rectangle (the text, or the whole row from its
// indentation in simple mode) and the indentation edge.
bool TBaseVetraTree::CollectSelectedNodes(const TRect& OldRect, const TRect& NewRect,
                                          const std::function<TRowExtent(PVetraNode)>& RowExtent) {
  const int32_t fromY = std::min(OldRect.Top, NewRect.Top);
  const int32_t toY = std::max(OldRect.Bottom, NewRect.Bottom);
  const bool toggle = FDrawSelShiftState.Contains(ssMeta);
  int32_t top = 0;
  PVetraNode run = InternalGetNodeAt(0, fromY, false, top);
  bool changed = false;
  while (run != nullptr && top < toY) {
    const auto height = static_cast<int32_t>(Links().RowHeight(run));
    const TRowExtent extent = RowExtent(run);
    auto inside = [&](const TRect& R) {
      if (R.Left == R.Right && R.Top == R.Bottom) return false;  // no rectangle yet
      if (!(top < R.Bottom && top + height > R.Top)) return false;
      return extent.Simple ? extent.Horizontal(R) : extent.Left < R.Right && extent.Right > R.Left;
    };
    const bool wasInside = inside(OldRect);
    const bool isInside = inside(NewRect);
    if (wasInside != isInside) {
      changed = true;
      if (toggle) {
        if (run->States.Contains(vsSelected)) InternalRemoveFromSelection(run);
        else InternalCacheNode(run);
      } else if (isInside) {
        if (!run->States.Contains(vsSelected)) InternalCacheNode(run);
      } else {
        InternalRemoveFromSelection(run);
      }
    }
    top += height;
    run = GetNextVisible(run);
  }
  return changed;
}

// Width taken in front of a row's text in the main column: margin, indentation, check box and
// images.
int32_t TBaseVetraTree::RowContentIndent(PVetraNode Node, TColumnIndex MainColumn) {
  const bool showRoot = FOptions.PaintOptions().Contains(TVTPaintOption::toShowRoot);
  int32_t indent = FMargin + static_cast<int32_t>((GetNodeLevel(Node) + (showRoot ? 1 : 0)) * FIndent);
  if (FOptions.MiscOptions().Contains(TVTMiscOption::toCheckSupport) && Node->CheckType != TCheckType::ctNone)
    indent += GetRealCheckImagesWidth() + 2;
  if (HasImage(Node, TVTImageKind::ikState, MainColumn)) indent += GetRealStateImagesWidth() + 2;
  if (HasImage(Node, TVTImageKind::ikNormal, MainColumn)) indent += GetNodeImageSize(Node).cx + 2;
  return indent;
}

bool TBaseVetraTree::CollectSelectedNodesLTR(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                             TAlignment Alignment, const TRect& OldRect, const TRect& NewRect) {
  const TVTSelectionOptions& selection = FOptions.SelectionOptions();
  const bool simple = selection.Contains(toSimpleDrawSelection) || selection.Contains(toFullRowSelect);
  const bool useColumns = FHeader.UseColumns();
  const bool autoSpan = useColumns && FOptions.AutoOptions().Contains(TVTAutoOption::toAutoSpanColumns);
  const int32_t totalWidth = FHeader.Columns().TotalWidth();
  TVetraTreeColumns& columns = FHeader.Columns();
  return CollectSelectedNodes(OldRect, NewRect, [&](PVetraNode Node) {
    TRowExtent e;
    const int32_t left = NodeLeft + RowContentIndent(Node, MainColumn);
    e.Simple = simple;
    e.Horizontal = [=](const TRect& R) { return (!useColumns || R.Left < totalWidth) && left < R.Right; };
    if (simple) return e;
    int32_t cellRight = NodeRight;
    if (autoSpan) {
      // Empty cells to the right lend the text their room.
      for (TColumnIndex next = columns.GetNextVisibleColumn(MainColumn);
           next > NoColumn && !columns[next].UseRightToLeftReading() && ColumnIsEmpty(Node, next);
           next = columns.GetNextVisibleColumn(next))
        cellRight += columns[next].Width();
    }
    e.Left = left;
    e.Right = cellRight;
    if (Alignment != TAlignment::taLeftJustify || left < OldRect.Left || left < NewRect.Left) {
      const int32_t textWidth = DoGetNodeWidth(Node, MainColumn);
      if (textWidth < cellRight - left) {
        switch (Alignment) {
          case TAlignment::taRightJustify: e.Left = cellRight - textWidth; break;
          case TAlignment::taCenter: e.Left = (left + cellRight - textWidth) / 2; break;
          default: break;
        }
        e.Right = e.Left + textWidth;
      }
    }
    return e;
  });
}

bool TBaseVetraTree::CollectSelectedNodesRTL(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                             TAlignment Alignment, const TRect& OldRect, const TRect& NewRect) {
  const TVTSelectionOptions& selection = FOptions.SelectionOptions();
  const bool simple = selection.Contains(toSimpleDrawSelection) || selection.Contains(toFullRowSelect);
  const bool autoSpan = FHeader.UseColumns() && FOptions.AutoOptions().Contains(TVTAutoOption::toAutoSpanColumns);
  TVetraTreeColumns& columns = FHeader.Columns();
  return CollectSelectedNodes(OldRect, NewRect, [&](PVetraNode Node) {
    TRowExtent e;
    e.Simple = simple;
    e.Horizontal = [](const TRect&) { return true; };  // only the vertical overlap decides
    if (simple) return e;
    const int32_t right = NodeRight - RowContentIndent(Node, MainColumn);
    int32_t cellLeft = NodeLeft;
    if (autoSpan) {
      for (TColumnIndex previous = columns.GetPreviousVisibleColumn(MainColumn);
           previous > NoColumn && columns[previous].UseRightToLeftReading() && ColumnIsEmpty(Node, previous);
           previous = columns.GetPreviousVisibleColumn(previous))
        cellLeft -= columns[previous].Width();
    }
    e.Left = cellLeft;
    e.Right = right;
    const int32_t textWidth = DoGetNodeWidth(Node, MainColumn);
    if (textWidth < right - cellLeft) {
      // Alignment is the column's own; read right to left its sides swap.
      switch (ChangeBiDiModeAlignment(Alignment)) {
        case TAlignment::taLeftJustify: e.Right = cellLeft + textWidth; break;
        case TAlignment::taCenter: e.Left = (cellLeft + right - textWidth) / 2; e.Right = e.Left + textWidth; break;
        default: e.Left = right - textWidth; break;
      }
    }
    return e;
  });
}

}  // namespace orv::arbolith
