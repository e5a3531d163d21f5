// The keyboard: moving the focus, extending the selection, expanding and collapsing, checking
// with the space bar, and typing to find a node. No window system here: the widget translates
// its key events.
#include "base/Base.Utf8.h"
#include "controls/tree/Arbolith.Model.h"

#include <span>

namespace orv::arbolith {

using enum TShiftStateItem;

namespace {

// Number of code points of a UTF-8 text.
size_t CodePoints(const std::string& Text) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the bytes that are not of that
  // form counts the characters. "é" is C3 A9: C3 counts, A9 does not, giving 1.
  size_t n = 0;
  for (char c : Text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// ---- Keyboard -----------------------------------------------------------------------------------

bool TBaseVetraTree::DoKeyAction(uint16_t& CharCode, TShiftState& Shift) {
  // The handler gets CharCode and Shift by reference and may replace the key as well as veto it.
  // Without a handler the default action runs.
  bool doDefault = true;
  if (OnKeyAction) OnKeyAction(*this, CharCode, Shift, doDefault);
  return doDefault;
}

// A result of 0 means that the node matches Text; any other value is a miss. With no handler
// assigned the result stays 0, so whatever node is asked about first counts as a hit.
int32_t TBaseVetraTree::DoIncrementalSearch(PVetraNode Node, const std::string& Text) {
  int32_t result = 0;
  if (OnIncrementalSearch) OnIncrementalSearch(*this, Node, Text, result);
  return result;
}

// ---- Key actions --------------------------------------------------------------------------
// Every key the tree knows has one action. Command keys act and are done; navigation keys
// move the focus, after which WMKeyDown fixes the selection up around the new focus.

struct TBaseVetraTree::TKeyPress {
  // Can differ from the code WMKeyDown received: '+' arrives here as VK::Add.
  uint16_t Key;
  TShiftState Shift;
  bool Searching;            // an incremental search is running
  bool Extending = false;    // Shift in a multi-selection tree
  // Makes WMKeyDown toggle the whole range between LastFocused and the new focus. Set up front for
  // the paging keys, and by KeyLeft when it jumps over siblings.
  bool ForceSelection = false;
  // The focus before the action ran, or the first visible node if nothing had the focus and a
  // modifier was down.
  PVetraNode LastFocused = nullptr;
  bool SearchChar = false;   // typed text for the incremental search
  // Rows deleted meanwhile (a change handler): the key stops using the nodes it holds.
  uint64_t Freed = 0;
};

// Returns null for a key that is not in the chosen table. WMKeyDown uses the navigation result
// without a null test, so a key that its navigation test lets through must have a row in
// kNavigationKeys.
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
  // The two arrays differ in length and so in type; the spans give the loop one type for both.
  const std::span<const TKeyBinding> table = Navigation ? std::span<const TKeyBinding>(kNavigationKeys)
                                                        : std::span<const TKeyBinding>(kCommandKeys);
  for (const TKeyBinding& binding : table)
    if (binding.Key == Key) return &binding;
  return nullptr;
}

// Runs in three stages: the handler may change or stop the key, one bound action carries it out,
// and for navigation keys the selection is then brought in line with the focus the action left.
// The actions share their state through the TKeyPress, which they may change.
void TBaseVetraTree::WMKeyDown(uint16_t CharCode, TShiftState Shift) {
  if (!DoKeyAction(CharCode, Shift)) return;
  // Any other key abandons a check box press that the space bar began and whose release has not
  // yet come.
  if (CharCode != VK::Space) CancelKeyCheck();
  TKeyPress key{CharCode, Shift, FSearch.Searching()};
  // Has to be read before any action runs, since RowsDeletedSince compares the counter with this
  // value.
  key.Freed = FFreedNodeCount;
  const bool navigation = CharCode == VK::Back || CharCode == VK::Tab ||
                          (CharCode >= VK::Prior && CharCode <= VK::Down);
  // In a tree without nodes there is nowhere to move, so navigation keys take this branch too and
  // the code after it can count on a node being there.
  if (!navigation || GetFirstChild(nullptr) == nullptr) {
    // The characters of the main keyboard share the bindings of the keypad keys.
    switch (CharCode) {
      case '*': key.Key = VK::Multiply; break;
      case '+': key.Key = VK::Add; break;
      case '-': key.Key = VK::Subtract; break;
      case '/': key.Key = VK::Divide; break;
      default: break;
    }
    // The space bar presses the focused node's check box; without one it is typed.
    if (key.Key == VK::Space && KeyCheckPress()) return;
    // A key without a binding may be text if its code is 32 or more and Alt and Meta are both up
    // or both down; exactly one of them held makes it a shortcut. A bound action can still set
    // SearchChar itself, which is why the flag is tested after both branches. The search itself
    // waits for WMChar.
    if (const TKeyBinding* binding = FindKeyBinding(key.Key, false))
      (this->*binding->Action)(key);
    else
      key.SearchChar = !(Shift.Contains(ssAlt) != Shift.Contains(ssMeta)) && key.Key >= 32;
    if (key.SearchChar) FSearch.KeyMayBeText();
    return;
  }

  const bool multi = FOptions.SelectionOptions().Contains(toMultiSelect);
  key.Extending = Shift.Contains(ssShift) && multi;
  // Page, Home and End can pass over many rows, so the range in between must be toggled; a one-row
  // step just adds the new focus.
  key.ForceSelection = key.Extending && (CharCode == VK::Prior || CharCode == VK::Next || CharCode == VK::End ||
                                         CharCode == VK::Home);
  // Taken before the action and ClearSelection change the count: with several rows selected, more
  // than the old and new focus may need repainting.
  const bool needInvalidate = key.ForceSelection || FSelectionCount > 1;
  const bool gridExtensions = FOptions.MiscOptions().Contains(TVTMiscOption::toGridExtensions);
  // In a multi-selection tree any modifier keeps the selection, but with grid extensions it has to
  // include Shift. Ctrl+Down therefore keeps it without grid extensions and clears it with them.
  // Back and Tab do not keep it.
  const bool keepSelection = !Shift.Empty() && (!gridExtensions || Shift.Contains(ssShift)) && multi &&
                             CharCode != VK::Back && CharCode != VK::Tab;
  key.LastFocused = FFocusedNode;
  if (key.LastFocused == nullptr && !Shift.Empty()) key.LastFocused = GetFirstVisible();
  // The actions compare positions with the anchor, so one is chosen before they run: the first
  // selected node, else the first node.
  if (FRangeAnchor == nullptr) {
    FRangeAnchor = GetFirstSelected();
    if (FRangeAnchor == nullptr) FRangeAnchor = GetFirst();
  }
  (this->*FindKeyBinding(CharCode, true)->Action)(key);

  // The selection follows the new focus.
  if (RowsDeletedSince(key)) return;
  // Remembers that the focused node lost its selection too, so that it is selected again below
  // even if the focus did not move.
  bool cleared = false;
  if (!keepSelection && !(key.LastFocused == FFocusedNode && FSelectionCount == 1)) {
    ClearSelection();
    cleared = true;
  }
  // Checked a second time because clearing the selection can itself run a change handler that
  // deletes rows.
  if (RowsDeletedSince(key)) return;
  // A plain key moves the anchor along with the focus. With a modifier the anchor stays, so that
  // repeated Shift moves keep growing or shrinking the range from the same node.
  if (Shift.Empty() && FFocusedNode != nullptr) {
    FRangeAnchor = FFocusedNode;
    FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(FFocusedNode));
  }
  if (FFocusedNode != nullptr) {
    // The toggle can leave the new focus unselected; the add after it makes sure the focused row
    // ends up selected when the focus has moved.
    if (key.ForceSelection) ToggleSelection(key.LastFocused, FFocusedNode);
    if (key.LastFocused != FFocusedNode || cleared) AddToSelection(FFocusedNode);
  }
  if (needInvalidate) Invalidate();
}

// A freed pointer cannot be examined, so this compares counts. A deletion anywhere in the tree
// counts, even if the nodes held by the key survive.
bool TBaseVetraTree::RowsDeletedSince(const TKeyPress& Key) const { return FFreedNodeCount != Key.Freed; }

// -- Command keys

void TBaseVetraTree::KeyCancelDrawSelection(TKeyPress& /*Key*/) {
  if (!IsMouseSelecting()) return;
  FGesture.EndRubberBand();
  Invalidate();
}

void TBaseVetraTree::KeySelectAll(TKeyPress& Key) {
  // Without the command key the letter is ordinary text for the search.
  if (Key.Shift.Contains(ssMeta)) SelectAll(true);
  else Key.SearchChar = true;
}

void TBaseVetraTree::KeyExpandAll(TKeyPress& Key) {
  // While a search runs, "*" is a character to look for. The same holds for "/", "+" and "-" in
  // the actions below.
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
    // The test for vsExpanded is needed because ToggleNode would collapse a node that is already
    // open.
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
  // Text wider than its column is cut to the column, or to the client area if no valid column has
  // the focus, so the menu stays over the cell. With r.Left 40, text 300 wide and a column of 100,
  // x is 40 + 100 / 2 = 90.
  width = std::min(width, columns.IsValidColumn(FFocusedColumn) ? columns[FFocusedColumn].Width() : ClientWidth());
  DoPopupMenu(FFocusedNode, FFocusedColumn, {r.Left + width / 2, (r.Top + r.Bottom) / 2});
}

void TBaseVetraTree::KeyHelp(TKeyPress& /*Key*/) {
  if (!OnGetHelpContext) return;
  int32_t context = 0;
  // Asks for the focused node and then its ancestors until the handler gives a context other than
  // 0. After that the control's own HelpContext is tried, then the parent's. The column is raised
  // to at least 0 because FFocusedColumn can be negative.
  for (PVetraNode run = FFocusedNode; run != nullptr && run != FRoot && context == 0; run = run->Parent)
    OnGetHelpContext(*this, run, std::max<TColumnIndex>(FFocusedColumn, 0), context);
  if (context == 0) context = HelpContext;
  if (context == 0) context = ParentHelpContext();
  if (context != 0) ShowHelpContext(context);
}

// -- Navigation keys

void TBaseVetraTree::KeyParent(TKeyPress& Key) {
  // During a search Back edits the typed text, which HandleIncrementalSearch does when the
  // character arrives. Otherwise the focus goes to the parent, but not to FRoot, which is the
  // parent of the top-level nodes.
  if (Key.Searching) FSearch.KeyMayBeText();
  else if (FFocusedNode != nullptr && FFocusedNode->Parent != FRoot) SetFocusedNode(FFocusedNode->Parent);
}

// Page keys move the focus by a client height; with the command key they scroll instead.
void TBaseVetraTree::KeyPage(TKeyPress& Key) {
  const bool up = Key.Key == VK::Prior;
  // Shift+Ctrl exactly pages sideways. Adding to an offset moves the view towards the start,
  // subtracting moves it towards the end.
  if (Key.Shift == TShiftState{ssShift, ssCtrl}) {
    SetOffsetX(GetOffsetX() + (up ? ClientWidth() : -ClientWidth()));
    return;
  }
  if (Key.Shift.Contains(ssMeta)) {
    SetOffsetY(GetOffsetY() + (up ? ClientHeight() : -ClientHeight()));
    return;
  }
  PVetraNode node = FFocusedNode != nullptr ? FFocusedNode : (up ? GetFirstVisible() : GetLastVisible());
  // Adds up row heights until another row would reach the client height, or the tree ends. With
  // rows of 20 and a client height of 100 the steps are taken at heights 0, 20, 40 and 60; at 80
  // the test 80 + 20 >= 100 stops it, so the focus moves four rows.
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
    // Passes over columns that DoFocusChanging refuses, going inwards from the edge. If none is
    // left, the key does nothing at all, not even move to another row.
    while (column > NoColumn && !DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, column))
      column = home ? columns.GetNextVisibleColumn(column) : columns.GetPreviousVisibleColumn(column);
    if (column <= NoColumn) return;
  }
  if (Key.Shift == TShiftState{ssMeta} && !gridExtensions) {
    if (node != nullptr) ScrollIntoView(node, FOptions.SelectionOptions().Contains(toCenterScrollIntoView), true);
    // The cast gives -2147483647, an offset far beyond the right end. It is one above the smallest
    // int32_t, so it can still be negated without overflow.
    SetOffsetX(home ? 0 : static_cast<int32_t>(0x80000001u));
    return;
  }
  // With grid extensions Home and End move along the row, and the command key is needed to change
  // the row as well. Without them the row changes and the column stays.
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
  // Collapsing needs a key without modifiers; with Shift the focus goes straight to the parent so
  // that the selection can be extended.
  if (FFocusedNode->States.Contains(vsExpanded) && FFocusedNode->ChildCount > 0 && Key.Shift.Empty()) {
    ToggleNode(FFocusedNode);
    return;
  }
  if (FFocusedNode->Parent == FRoot) return;
  PVetraNode parent = FFocusedNode->Parent;
  // From a later child the jump to the parent skips siblings, so the range must be toggled. The
  // first child lies directly below its parent; there it is enough to deselect the child if the
  // parent still comes after the anchor, since the focus is then moving back towards it.
  if (Key.Extending) {
    if (FFocusedNode != parent->FirstChild) Key.ForceSelection = true;
    else if (CompareNodePositions(parent, FRangeAnchor, true) > 0) RemoveFromSelection(FFocusedNode);
  }
  // Deselecting can run a handler that deletes rows, and parent might be one of them.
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
  // Null for a leaf and for a node with no visible children; the focus then stays.
  PVetraNode child = GetFirstVisibleChild(FFocusedNode);
  if (child == nullptr) return;
  // A child before the anchor means the focus is coming down towards it, so the row left behind
  // leaves the selection.
  if (Key.Extending && CompareNodePositions(child, FRangeAnchor, true) < 0) RemoveFromSelection(FFocusedNode);
  if (RowsDeletedSince(Key)) return;
  SetFocusedNode(child);
}

// Up and down move the focus a row; with the command key they scroll a row.
void TBaseVetraTree::KeyUpDown(TKeyPress& Key) {
  const bool up = Key.Key == VK::Up;
  if (Key.Shift.Contains(ssMeta)) {
    // Scrolls by the default row height, whatever the height of the focused row.
    const auto step = static_cast<int32_t>(FDefaultNodeHeight);
    SetOffsetY(GetOffsetY() + (up ? step : -step));
    return;
  }
  PVetraNode node = FFocusedNode != nullptr ? (up ? GetPreviousVisible(FFocusedNode) : GetNextVisible(FFocusedNode))
                                            : (up ? GetLastVisible() : GetFirstVisible());
  // Already at the first or last visible row.
  if (node == nullptr) {
    if (FFocusedNode != nullptr) InvalidateNode(FFocusedNode);
    return;
  }
  // Moving back towards the anchor takes the row left behind out of the selection.
  if (Key.Extending && Key.LastFocused != nullptr && FRangeAnchor != nullptr) {
    // Positive when the old focus lies after the anchor. With the anchor on row 5 and the focus on
    // row 8, Shift+Up deselects row 8 and moves to row 7, which stays selected.
    const int32_t side = CompareNodePositions(Key.LastFocused, FRangeAnchor, true);
    if ((up && side > 0) || (!up && side < 0)) RemoveFromSelection(FFocusedNode);
  }
  if (RowsDeletedSince(Key)) return;
  // Gives the main column the focus if no column had it, before the node changes.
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
    // On the last column of the row this yields NoColumn, so the inner loop is skipped and the
    // search goes on in the next row.
    column = columns.IsValidColumn(FFocusedColumn) ? nextColumn(FFocusedColumn) : firstColumn();
  }
  // Tries cell after cell until DoFocusChanging accepts one. If the rows run out first, the focus
  // stays where it was.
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
  // A character counts as search text only if its key press was marked as such in WMKeyDown, so
  // characters of command keys are dropped.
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
  // Ends what would otherwise go on without the keyboard focus: the hint, delayed expanding and
  // scrolling, and a running search with its typed text.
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
  // Stopped while the search runs and started again at the end, so the time-out counts from the
  // latest key. A CharCode of 0 merely restarts it.
  StopTimer(SearchTimer);
  if (FIncrementalSearch == TVTIncrementalSearch::isNone) return;
  if (CharCode != 0) {
    FSearch.BeginSearch();
    const bool previousSearch = CharCode == VK::Back;
    // Back with nothing typed has nothing to delete; it just keeps the search alive for another
    // time-out.
    if (previousSearch && FSearch.Buffer().empty()) {
      StartTimer(SearchTimer, IncrementalSearchTimeout);
      return;
    }
    std::string newChar;
    if (!previousSearch) AppendUtf8(char32_t(CharCode), newChar);

    PVetraNode startNode = nullptr;
    switch (IncrementalSearchStart) {
      case TVTSearchStart::ssAlwaysStartOver: startNode = nullptr; break;
      case TVTSearchStart::ssFocusedNode: startNode = FFocusedNode; break;
      case TVTSearchStart::ssLastHit: startNode = FSearch.LastNode(); break;
    }
    // A start node that the current mode would not visit is dropped, and the walk begins at the
    // end of the tree given by the direction.
    if (startNode != nullptr) {
      if (FIncrementalSearch == TVTIncrementalSearch::isInitializedOnly && !startNode->States.Contains(vsInitialized))
        startNode = nullptr;
      else if (FIncrementalSearch == TVTIncrementalSearch::isVisibleOnly &&
               (!GetFullyVisible(startNode) || GetEffectivelyFiltered(startNode)))
        startNode = nullptr;
    }
    PVetraNode run = startNode;
    bool forward = IncrementalSearchDirection == TVTSearchDirection::sdForward;
    // Back looks in the opposite direction, towards earlier hits.
    if (previousSearch) forward = !forward;

    // The Back branch needs this to refer to the live buffer: it shortens the buffer and then
    // reads the new text through typed.
    const std::string& typed = FSearch.Buffer();
    // Typing the same single character again steps to the next node that matches it: "s" then "s"
    // looks for another "s", not for "ss". If the start node does match "ss", the next line
    // switches this off and the text grows as usual.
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
    // A new search, a repeated character and Back move on from the start node. Otherwise the start
    // node is tested first, because it may match the longer text too: after "ab", typing "c" tries
    // "abc" on the current hit.
    if (typed.empty() || run == nullptr || doWrap || previousSearch) {
      if (run != nullptr) run = step(run);
      if (run == nullptr) run = restart();
    }
    if (run != nullptr) {
      std::string newText;
      if (doWrap) {
        newText = typed;
      } else if (previousSearch) {
        // The character is removed before the walk, so it is gone even if no node matches the
        // shorter text.
        FSearch.DropLastCharacter();
        newText = typed;
      } else {
        newText = typed + newChar;
      }
      bool found = false;
      // Together with startNode this stops the walk from going round forever when nothing matches.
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
          // Leaving the loop here bypasses the test at its top, so the node is tested now. In a
          // tree A, B, C a new search from B tries C, A and finally B.
          if (run != nullptr && DoIncrementalSearch(run, newText) == 0) found = true;
          break;
        }
      }
      // The longer text is handed to FSearch on a hit. After a miss the buffer keeps the earlier
      // text: "ab" followed by an unmatched "x" beeps and leaves "ab", ready for another
      // character.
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

}  // namespace orv::arbolith
