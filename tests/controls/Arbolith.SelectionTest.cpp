// Selection ranges, click selection, constraints, keyboard navigation and incremental search
// on a tree with a window of known size (no toolkit needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using enum TVTSelectionOption;
using enum TVTAutoOption;
using enum TShiftStateItem;

// Four roots with three children each, all expanded: 16 rows of 25 px in a 250 px window
// (ten rows on screen). Rows are numbered in display order: 0 = R0, 1..3 its children, 4 = R1...
class SelectionTree {
public:
  TWindowedTree Tree{200, 250};
  // Taken once, while everything is expanded. Collapsing a node later does not renumber the rows,
  // so a number means the same node for the whole test.
  std::vector<PVetraNode> Rows;

  explicit SelectionTree(bool Multi = true) {
    // Sorting is off so that the nodes keep the order in which they were created, on which the row
    // numbers rely.
    Tree.SetOption(toAutoSort, false);
    Tree.SetOption(toMultiSelect, Multi);
    Tree.SetRootNodeCount(4);
    for (PVetraNode r = Tree.GetFirstChild(nullptr); r != nullptr; r = r->NextSibling) {
      // The children must exist before the toggle, which then expands the root and makes them
      // visible rows.
      Tree.SetChildCount(r, 3);
      Tree.ToggleNode(r);
    }
    for (PVetraNode n = Tree.GetFirstVisible(); n != nullptr; n = Tree.GetNextVisible(n)) Rows.push_back(n);
    Tree.UpdateScrollBars(false);
    Tree.SetOffsetY(0);  // expanding scrolled the last children in; every case starts at the top
  }
  // Gives -1 for null and for unknown nodes, so "no focus" and "no anchor" can be compared like
  // row numbers.
  int Row(PVetraNode Node) const {
    auto it = std::find(Rows.begin(), Rows.end(), Node);
    return it == Rows.end() ? -1 : static_cast<int>(it - Rows.begin());
  }
  // The selected rows as "2,3,4" (checks that the flags and the array agree).
  std::string Selection() {
    std::string out;
    std::vector<int> fromArray;
    for (uint32_t i = 0; i < Tree.SelectionCount(); ++i) fromArray.push_back(Row(Tree.Selection()[i]));
    // The tree's array need not be in display order, while the flags are collected row by row;
    // sorting makes the two lists comparable.
    std::sort(fromArray.begin(), fromArray.end());
    std::vector<int> fromFlags;
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Tree.GetSelected(Rows[i])) fromFlags.push_back(static_cast<int>(i));
    // The message is returned in place of the row list, so the caller's comparison fails and
    // prints it.
    if (fromArray != fromFlags) return "array and flags disagree";
    for (int r : fromFlags) out += (out.empty() ? "" : ",") + std::to_string(r);
    return out;
  }
};

// Letters may come in any order and combination; an empty string means no modifier.
TShiftState ShiftOf(const std::string& Mods) {
  TShiftState s;
  if (Mods.find('S') != std::string::npos) s.Include(ssShift);
  if (Mods.find('M') != std::string::npos) s.Include(ssMeta);
  return s;
}

// A click as the mouse handling does it: the selection rule, then the focus.
void Click(SelectionTree& T, int Row, const std::string& Mods, bool DragPending = false) {
  // The rule needs the node that had the focus before this click, so the focus may only move
  // afterwards.
  T.Tree.HandleClickSelection(T.Tree.GetFocusedNode(), T.Rows[Row], ShiftOf(Mods), DragPending);
  T.Tree.SetFocusedNode(T.Rows[Row]);
}

TEST(ArbolithSelection, ClickShiftClickAndCommandClick) {
  struct Case {
    const char* Name;
    std::vector<std::pair<int, std::string>> Clicks;  // row, modifiers (S shift, M command)
    const char* Selected;
    int Anchor;
  };
  // Plain and command clicks move the anchor, even when the command click deselects; Shift clicks
  // leave it in place. In "shift range shrinks" the second Shift click rebuilds the range from
  // anchor 2, so rows 5 to 7 drop out.
  const Case cases[] = {
      {"plain click", {{2, ""}}, "2", 2},
      {"shift-click below", {{2, ""}, {5, "S"}}, "2,3,4,5", 2},
      {"shift-click above", {{5, ""}, {2, "S"}}, "2,3,4,5", 5},
      {"shift range shrinks", {{2, ""}, {7, "S"}, {4, "S"}}, "2,3,4", 2},
      {"command-click adds", {{2, ""}, {5, "M"}}, "2,5", 5},
      {"command-click toggles off", {{2, ""}, {5, "M"}, {2, "M"}}, "5", 2},
      {"command+shift adds a range", {{2, ""}, {9, "M"}, {11, "MS"}}, "2,9,10,11", 9},
      {"shift without anchor starts at the first row", {{3, "S"}}, "0,1,2,3", 0},
  };
  for (const Case& c : cases) {
    SelectionTree t;
    for (const auto& [row, mods] : c.Clicks) Click(t, row, mods);
    EXPECT_EQ(t.Selection(), c.Selected) << c.Name;
    EXPECT_EQ(t.Row(t.Tree.GetRangeAnchor()), c.Anchor) << c.Name;
    // CheckInvariants returns an empty string when the tree is consistent, otherwise a
    // description.
    EXPECT_EQ(CheckInvariants(t.Tree), "") << c.Name;
  }
}

TEST(ArbolithSelection, CommandClickWhileADragMayStartWaitsForTheRelease) {
  SelectionTree t;
  Click(t, 2, "");
  Click(t, 5, "M");
  // Row 2 is already selected, and the press could be the start of dragging both rows. Deselecting
  // it at once would drop it from the drag, so only a state flag records the pending toggle.
  Click(t, 2, "M", /*DragPending=*/true);
  EXPECT_EQ(t.Selection(), "2,5");
  EXPECT_TRUE(t.Tree.GetTreeStates().Contains(tsToggleFocusedSelection));
}

TEST(ArbolithSelection, RangesToggleAndUnselect) {
  struct Case {
    const char* Name;
    // Rows selected before the operation; the anchor's own row is among them only if listed here.
    std::vector<int> Before;
    int Anchor;
    char Op;  // S select (replace), A select (add), T toggle, U unselect
    int From, To;
    const char* After;
  };
  // A toggle leaves its From row alone and flips the rest: from 3 to 7 with 3 and 5 selected, 3
  // stays, 5 goes off and 4, 6 and 7 come on. Selecting and unselecting include both ends and
  // accept them in either order.
  const Case cases[] = {
      {"select replaces", {0, 12}, 3, 'S', 3, 6, "3,4,5,6"},
      {"select adds", {0, 12}, 3, 'A', 6, 3, "0,3,4,5,6,12"},
      {"select from a hidden start takes the previous row", {}, 3, 'S', -1, 2, "0,1,2"},
      {"toggle after the anchor", {3, 5}, 3, 'T', 3, 7, "3,4,6,7"},
      {"toggle before the anchor", {5, 6}, 6, 'T', 6, 2, "2,3,4,6"},
      {"toggle of equal ends does nothing", {4}, 4, 'T', 4, 4, "4"},
      {"toggle leaves a first end past the anchor", {3, 5}, 3, 'T', 5, 7, "3,5,6,7"},
      {"unselect a range", {1, 2, 3, 4, 5, 9}, 1, 'U', 5, 2, "1,9"},
  };
  for (const Case& c : cases) {
    SelectionTree t;
    // The anchor is where a plain click on an empty selection puts it.
    t.Tree.SetFocusedNode(t.Rows[c.Anchor]);
    t.Tree.SetSelected(t.Rows[c.Anchor], true);
    for (int r : c.Before) t.Tree.AddToSelection(t.Rows[r]);
    // Selecting the row was only needed to set the anchor. The anchor must survive this removal,
    // which the assertion below confirms before the operation runs.
    if (std::find(c.Before.begin(), c.Before.end(), c.Anchor) == c.Before.end())
      t.Tree.RemoveFromSelection(t.Rows[c.Anchor]);
    ASSERT_EQ(t.Row(t.Tree.GetRangeAnchor()), c.Anchor) << c.Name;
    // This case is recognised by the word in its name and leaves through continue, so its From of
    // -1 is never used as an index.
    if (std::string(c.Name).find("hidden") != std::string::npos) {
      // A child of a collapsed R3 is not fully visible; the range then starts at the row above R3.
      t.Tree.ToggleNode(t.Rows[12]);
      // Row 13 is hidden, so the range begins at the nearest visible row before it, the collapsed
      // R3 in row 12, and runs up to row 2.
      t.Tree.SelectNodes(t.Rows[13], t.Rows[2], false);
      EXPECT_EQ(t.Selection(), "2,3,4,5,6,7,8,9,10,11,12") << c.Name;
      continue;
    }
    switch (c.Op) {
      case 'S': t.Tree.SelectNodes(t.Rows[c.From], t.Rows[c.To], false); break;
      case 'A': t.Tree.SelectNodes(t.Rows[c.From], t.Rows[c.To], true); break;
      case 'T': t.Tree.ToggleSelection(t.Rows[c.From], t.Rows[c.To]); break;
      case 'U': t.Tree.UnselectNodes(t.Rows[c.From], t.Rows[c.To]); break;
    }
    EXPECT_EQ(t.Selection(), c.After) << c.Name;
    EXPECT_EQ(CheckInvariants(t.Tree), "") << c.Name;
  }
}

TEST(ArbolithSelection, ConstraintsAndSingleSelection) {
  {  // Without toMultiSelect a new node replaces the old one.
    SelectionTree t(false);
    t.Tree.SetSelected(t.Rows[2], true);
    t.Tree.SetSelected(t.Rows[6], true);
    EXPECT_EQ(t.Selection(), "6");
    t.Tree.SelectAll(false);
    EXPECT_EQ(t.Selection(), "6") << "select-all needs multi-selection";
  }
  {  // Level constraint: other levels are ignored until the anchor is reset.
    // The first selected row, a child, fixes the level: root row 4 is ignored, while row 6 is
    // accepted although it has another parent.
    SelectionTree t;
    t.Tree.SetOption(toLevelSelectConstraint, true);
    t.Tree.SetSelected(t.Rows[1], true);
    t.Tree.SetSelected(t.Rows[4], true);
    t.Tree.SetSelected(t.Rows[6], true);
    EXPECT_EQ(t.Selection(), "1,6");
    // Clearing the selection frees the level, so a root can now set it and row 8, also a root, is
    // accepted.
    t.Tree.ClearSelection();
    t.Tree.SetSelected(t.Rows[4], true);
    t.Tree.SetSelected(t.Rows[8], true);
    EXPECT_EQ(t.Selection(), "4,8");
  }
  {  // Sibling constraint: a Shift range over two parents keeps the anchor's siblings.
    SelectionTree t;
    t.Tree.SetOption(toSiblingSelectConstraint, true);
    Click(t, 2, "");
    // The range covers rows 2 to 7, but only row 3 shares a parent with the anchor. Row 1 is a
    // sibling too, yet lies outside the range.
    Click(t, 7, "S");
    EXPECT_EQ(t.Selection(), "2,3");
  }
  {  // Select all: visible rows only, or every node including collapsed children.
    SelectionTree t;
    // Collapsing R1 hides its three children, which leaves 16 - 3 = 13 visible rows.
    t.Tree.ToggleNode(t.Rows[4]);
    t.Tree.SelectAll(true);
    EXPECT_EQ(t.Tree.GetSelectedCount(), 13u);
    t.Tree.SelectAll(false);
    EXPECT_EQ(t.Tree.GetSelectedCount(), 16u);
  }
}

TEST(ArbolithSelection, FocusedNodeAndColumnTogether) {
  SelectionTree t;
  for (int i = 0; i < 3; ++i) t.Tree.Header().Columns().Add();
  std::vector<std::pair<int, TColumnIndex>> changes;
  // Logs each completed focus change as row and column, so the number of notifications can be
  // checked as well as their content.
  t.Tree.OnFocusChanged = [&](TBaseVetraTree&, PVetraNode n, TColumnIndex c) { changes.emplace_back(t.Row(n), c); };
  bool allow = true;
  // Holds a reference to allow, so the test can switch from permitting to refusing without a new
  // handler.
  t.Tree.OnFocusChanging = [&](TBaseVetraTree&, PVetraNode, PVetraNode, TColumnIndex, TColumnIndex, bool& a) { a = allow; };
  t.Tree.SetFocusedNodeAndColumn(t.Rows[3], 2);
  EXPECT_EQ(t.Tree.GetFocusedColumn(), 2);
  allow = false;
  t.Tree.SetFocusedNodeAndColumn(t.Rows[5], 1);
  EXPECT_EQ(t.Row(t.Tree.GetFocusedNode()), 3);
  EXPECT_EQ(t.Tree.GetFocusedColumn(), 2) << "a refused node change restores the column";
  // Node and column changed together in one notification, and the refused attempt added none.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], std::make_pair(3, TColumnIndex{2}));
}

// ---- Keyboard -------------------------------------------------------------------------------

struct KeyStroke {
  // A virtual key code, or a plain character such as '+'.
  uint16_t Key;
  const char* Mods;
};

// Each stroke is a full press and release with the same modifiers, so no key is left down for the
// next one.
void Press(SelectionTree& T, const std::vector<KeyStroke>& Keys) {
  for (const KeyStroke& k : Keys) {
    T.Tree.WMKeyDown(k.Key, ShiftOf(k.Mods));
    T.Tree.WMKeyUp(k.Key, ShiftOf(k.Mods));
  }
}

TEST(ArbolithKeyboard, NavigationAndShiftExtension) {
  struct Case {
    const char* Name;
    int StartFocus;  // -1: nothing focused
    std::vector<KeyStroke> Keys;
    int Focus;
    const char* Selected;
    // Zero at the top and negative when scrolled down. The 16 rows take 400 px in a window of 250
    // px, so the end of the list is at -150.
    int OffsetY;
  };
  // Page down from row 0 lands on row 9, the tenth and last row on the screen, so nothing scrolls.
  // Command+Down moves the view by one row of 25 px and leaves focus and selection where they are.
  const Case cases[] = {
      {"down without focus takes the first row", -1, {{VK::Down, ""}}, 0, "0", 0},
      {"down moves and selects", 2, {{VK::Down, ""}}, 3, "3", 0},
      {"up moves and selects", 2, {{VK::Up, ""}}, 1, "1", 0},
      {"shift+down extends", 2, {{VK::Down, "S"}, {VK::Down, "S"}}, 4, "2,3,4", 0},
      {"shift+up shrinks again", 2, {{VK::Down, "S"}, {VK::Down, "S"}, {VK::Up, "S"}}, 3, "2,3", 0},
      {"down after a range clears it", 2, {{VK::Down, "S"}, {VK::Down, ""}}, 4, "4", 0},
      {"page down by the client height", 0, {{VK::Next, ""}}, 9, "9", 0},
      {"page up back", 9, {{VK::Prior, ""}}, 0, "0", 0},
      {"end", 0, {{VK::End, ""}}, 15, "15", -150},
      {"home", 15, {{VK::Home, ""}}, 0, "0", 0},
      {"shift+end selects to the last row", 0, {{VK::End, "S"}}, 15, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", -150},
      {"command+A selects every visible row", 3, {{VK::A, "M"}}, 3, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", 0},
      {"command+down scrolls one row, focus stays", 3, {{VK::Down, "M"}}, 3, "3", -25},
      {"left on a child goes to its parent", 6, {{VK::Left, ""}}, 4, "4", 0},
      {"right on an expanded parent enters it", 4, {{VK::Right, ""}}, 5, "5", 0},
      {"backspace goes to the parent", 7, {{VK::Back, ""}}, 4, "4", 0},
  };
  for (const Case& c : cases) {
    SelectionTree t;
    // Focus and selection start on the same row, as after a plain click, which gives the Shift
    // cases their anchor.
    if (c.StartFocus >= 0) {
      t.Tree.SetFocusedNode(t.Rows[c.StartFocus]);
      t.Tree.SetSelected(t.Rows[c.StartFocus], true);
    }
    Press(t, c.Keys);
    EXPECT_EQ(t.Row(t.Tree.GetFocusedNode()), c.Focus) << c.Name;
    EXPECT_EQ(t.Selection(), c.Selected) << c.Name;
    EXPECT_EQ(t.Tree.GetOffsetY(), c.OffsetY) << c.Name;
  }
}

TEST(ArbolithKeyboard, LeftCollapsesAndPlusExpands) {
  SelectionTree t;
  t.Tree.SetFocusedNode(t.Rows[4]);
  // On an expanded node Left collapses it and keeps the focus there; only then do the plus and
  // minus keys act on the same node.
  Press(t, {{VK::Left, ""}});
  EXPECT_FALSE(t.Rows[4]->States.Contains(vsExpanded));
  EXPECT_EQ(t.Tree.GetVisibleCount(), 13u);
  Press(t, {{'+', ""}});
  EXPECT_TRUE(t.Rows[4]->States.Contains(vsExpanded));
  Press(t, {{'-', ""}});
  EXPECT_FALSE(t.Rows[4]->States.Contains(vsExpanded));
}

// ---- Incremental search ----------------------------------------------------------------------

class SearchTree {
public:
  TWindowedTree Tree{200, 250};
  // Time passes only through Advance, so the time-out can be tested to the millisecond without
  // waiting.
  TManualTimerHost Timers{Tree};
  // One name per root node, in node order. "Ölberg" stands before "Öl", so typing "Öl" finds the
  // longer word first.
  std::vector<std::string> Names{"apple", "avocado", "banana", "aardvark", "\xC3\x96lberg", "\xC3\x96l"};
  // Runs parallel to Names: the node at an index shows the name at that index.
  std::vector<PVetraNode> Nodes;
  int Beeps = 0;

  // The timer host goes first (members are destroyed in reverse order); the tree must not
  // call it from its destructor.
  ~SearchTree() { Tree.SetTimerHost(nullptr); }
  // The tree keeps a pointer to Timers and its handler captures this; in a copy both would still
  // refer to the original object.
  SearchTree(const SearchTree&) = delete;
  SearchTree& operator=(const SearchTree&) = delete;
  SearchTree() {
    // Sorting would break the match between node order and Names.
    Tree.SetOption(toAutoSort, false);
    Tree.SetTimerHost(&Timers);
    Tree.SetIncrementalSearch(TVTIncrementalSearch::isAll);
    Tree.SetRootNodeCount(static_cast<uint32_t>(Names.size()));
    for (PVetraNode n = Tree.GetFirst(); n != nullptr; n = Tree.GetNext(n)) Nodes.push_back(n);
    // Zero reports a match and anything else a miss. The comparison is by bytes and
    // case-sensitive, and a name shorter than the typed text does not match.
    Tree.OnIncrementalSearch = [this](TBaseVetraTree&, PVetraNode Node, const std::string& Text, int32_t& Result) {
      const std::string& name = Names[Index(Node)];
      Result = name.compare(0, Text.size(), Text) == 0 ? 0 : 1;
    };
  }
  // An unknown node would give an index one past the end, so only nodes of this tree may be
  // passed.
  size_t Index(PVetraNode Node) const {
    return static_cast<size_t>(std::find(Nodes.begin(), Nodes.end(), Node) - Nodes.begin());
  }
  std::string Focused() const {
    PVetraNode n = Tree.GetFocusedNode();
    return n == nullptr ? "(none)" : Names[Index(n)];
  }
  // Types one character as the widget delivers it: the key, then the character.
  void Type(uint32_t Char, uint16_t Key) {
    Tree.WMKeyDown(Key, {});
    Tree.WMChar(Char);
  }
  // For ASCII text only, since every byte is sent as a character of its own. Other characters go
  // through the overload above as a whole code point.
  void Type(const std::string& Ascii) {
    for (char c : Ascii) Type(static_cast<uint32_t>(c), static_cast<uint16_t>(std::toupper(c)));
  }
};

TEST(ArbolithIncrementalSearch, TypingFindsAndARepeatedLetterCycles) {
  SearchTree s;
  s.Type("b");
  EXPECT_EQ(s.Focused(), "banana");
  // A different letter extends the text, and the focused node still matches "ba", so the focus
  // stays.
  s.Type("a");
  EXPECT_EQ(s.Focused(), "banana");
  EXPECT_EQ(s.Tree.SearchBuffer(), "ba");
  EXPECT_TRUE(s.Tree.GetSelected(s.Tree.GetFocusedNode()));

  SearchTree c;
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    c.Type("a");
    seen.push_back(c.Focused());
  }
  // The doubled letter cycles through the a-words until a node starts with "aa".
  EXPECT_EQ(seen, (std::vector<std::string>{"apple", "avocado", "aardvark", "aardvark"}));
  EXPECT_EQ(c.Tree.SearchBuffer(), "aa");
}

TEST(ArbolithIncrementalSearch, BackspaceRemovesOneCodePointAndMissesKeepTheBuffer) {
  SearchTree s;
  // One code point that takes two bytes in the UTF-8 buffer.
  s.Type(0xD6, 0xD6);  // Ö
  s.Type("l");
  EXPECT_EQ(s.Focused(), "\xC3\x96lberg");
  // A character that leads to no match is dropped again, so the buffer and the focus stay at the
  // last hit.
  s.Type("x");  // no node starts with "Ölx"
  EXPECT_EQ(s.Tree.SearchBuffer(), "\xC3\x96l");
  EXPECT_EQ(s.Focused(), "\xC3\x96lberg");
  s.Type(VK::Back, VK::Back);
  EXPECT_EQ(s.Tree.SearchBuffer(), "\xC3\x96");
  // Both bytes of the "Ö" have to go at once; removing only one would leave invalid UTF-8 in the
  // buffer.
  s.Type(VK::Back, VK::Back);
  EXPECT_EQ(s.Tree.SearchBuffer(), "");
  s.Type(VK::Back, VK::Back);  // nothing left to remove
  EXPECT_EQ(s.Tree.SearchBuffer(), "");
}

TEST(ArbolithIncrementalSearch, TimeoutAndFocusLossEndTheSearch) {
  SearchTree s;
  s.Type("av");
  EXPECT_EQ(s.Focused(), "avocado");
  // One millisecond short of the time-out of 1000 ms, so the search is still running.
  s.Timers.Advance(999);
  EXPECT_TRUE(s.Tree.GetTreeStates().Contains(tsIncrementalSearching));
  s.Type("o");
  s.Timers.Advance(999);  // each character restarts the time-out
  EXPECT_EQ(s.Tree.SearchBuffer(), "avo");
  // Completes the 1000 ms since the "o", which ends the search and stops its timer.
  s.Timers.Advance(1);
  EXPECT_EQ(s.Tree.SearchBuffer(), "");
  EXPECT_FALSE(s.Tree.GetTreeStates().Contains(tsIncrementalSearching));
  EXPECT_FALSE(s.Timers.Running(SearchTimer));
  // Found only because the buffer was emptied; "avob" would match nothing.
  s.Type("b");
  EXPECT_EQ(s.Focused(), "banana");
  s.Tree.WMKillFocus();
  EXPECT_EQ(s.Tree.SearchBuffer(), "");
  EXPECT_FALSE(s.Timers.Running(SearchTimer));

  // Switching the search off ends a running one: no timer, no text, no last match.
  s.Type("av");
  // Asserted first, so that the checks after switching off cannot pass merely because no search
  // was running.
  ASSERT_TRUE(s.Timers.Running(SearchTimer));
  ASSERT_NE(s.Tree.Search().LastNode(), nullptr);
  s.Tree.SetIncrementalSearch(TVTIncrementalSearch::isNone);
  EXPECT_FALSE(s.Timers.Running(SearchTimer));
  EXPECT_EQ(s.Tree.SearchBuffer(), "");
  EXPECT_EQ(s.Tree.Search().LastNode(), nullptr);
  EXPECT_FALSE(s.Tree.GetTreeStates().Contains(tsIncrementalSearching));

  SearchTree off;  // isNone: no search and no timer
  off.Tree.SetIncrementalSearch(TVTIncrementalSearch::isNone);
  off.Type("b");
  EXPECT_EQ(off.Focused(), "(none)");
  EXPECT_FALSE(off.Timers.Running(SearchTimer));
}

}  // namespace
}  // namespace orv::arbolith::test
