// Helpers of the tree tests: a tree that exposes its bookkeeping, an invariant checker that
// recomputes every total from the links, a timer host driven by hand and an event recorder.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_set>
#include <sstream>
#include <string>
#include <vector>

#include "controls/tree/Arbolith.Core.h"
#include "controls/tree/Arbolith.Platform.h"

namespace orv::arbolith::test {

using enum TVetraNodeState;
using enum TVetraNodeInitState;
using enum TVetraTreeState;
using enum TChangeReason;

// What the invariant checker reads of any tree class: the fields that may name a node and the
// selection array.
template <class Base>
class TTreeProbe : public Base {
public:
  using Base::Base;
  // Fields that may name a node, with the name used in failure messages.
  std::vector<std::pair<const char*, PVetraNode*>> NodeFields() {
    return {{"LastChangedNode", &this->FLastChangedNode},
            {"LastStructureChangeNode", &this->FLastStructureChangeNode},
            {"NextNodeToSelect", &this->FNextNodeToSelect},
            {"RangeAnchor", &this->FRangeAnchor},
            {"FocusedNode", &this->FFocusedNode},
            {"HotNode", &this->FCurrentHotNode},
            {"DropTargetNode", &this->FDropTargetNode},
            {"LastDropTarget", &this->FLastDropTarget},
            {"HintNode", &this->FHintNode},
            {"CheckNode", &this->FCheckNode},
            {"HeightTrackNode", &this->FHeightTrackNode},
            {"LastClickNode", &this->FLastClickNode}};
  }
  TIncrementalSearchState& Search() { return this->FSearch; }
  const TNodeArray& Selection() const { return this->FSelection; }
  const TNodeArray& SingletonNodeArray() const { return this->FSingletonNodeArray; }
  uint32_t SelectionCount() const { return this->FSelectionCount; }
};

class TTestTree : public TTreeProbe<TBaseVetraTree> {
public:
  using TBaseVetraTree::AdviseChangeEvent;
  using TBaseVetraTree::Change;
  using TBaseVetraTree::HandleClickSelection;
  using TBaseVetraTree::InternalConnectNode;
  using TBaseVetraTree::InternalDisconnectNode;
  using TBaseVetraTree::MakeNewNode;
  using TBaseVetraTree::StructureChange;

  // What the window would be told; recorded when the tree is made to have one.
  bool WithWindow = false;
  std::vector<bool> RedrawCalls;

  void SetOption(TVTAutoOption o, bool on) {
    TVTAutoOptions s = FOptions.AutoOptions();
    on ? s.Include(o) : s.Exclude(o);
    FOptions.SetAutoOptions(s);
  }
  void SetOption(TVTPaintOption o, bool on) {
    TVTPaintOptions s = FOptions.PaintOptions();
    on ? s.Include(o) : s.Exclude(o);
    FOptions.SetPaintOptions(s);
  }
  void SetOption(TVTMiscOption o, bool on) {
    TVTMiscOptions s = FOptions.MiscOptions();
    on ? s.Include(o) : s.Exclude(o);
    FOptions.SetMiscOptions(s);
  }
  void SetOption(TVTSelectionOption o, bool on) {
    TVTSelectionOptions s = FOptions.SelectionOptions();
    on ? s.Include(o) : s.Exclude(o);
    FOptions.SetSelectionOptions(s);
  }

protected:
  bool HandleAllocated() const override { return WithWindow; }
  void SendRedraw(bool Redraw) override { RedrawCalls.push_back(Redraw); }
};

// A tree that claims a window of a given client size (no real one): width limits, header
// heights, offsets and scroll ranges that depend on the client area apply, and what would be
// scrolled, shown or repainted is recorded.
class TWindowedTree : public TTestTree {
public:
  TWindowedTree(int32_t Width, int32_t Height) {
    WithWindow = true;
    SetBounds(Width, Height);
    UpdateHeaderRect();
  }
  std::vector<TColumnIndex> Resized;
  std::vector<TRect> Invalidated;  // an empty rectangle stands for the whole control
  std::vector<std::pair<int32_t, int32_t>> Scrolled;
  void DoColumnResize(TColumnIndex Column) override {
    Resized.push_back(Column);
    TTestTree::DoColumnResize(Column);
  }
  void InvalidateRect(const TRect* R) override { Invalidated.push_back(R != nullptr ? *R : TRect{}); }

protected:
  void ScrollWindowRect(int32_t DX, int32_t DY, const TRect& /*R*/) override { Scrolled.emplace_back(DX, DY); }
};

// A window-timer host with a hand-driven clock.
class TManualTimerHost : public TVTTimerHost {
public:
  explicit TManualTimerHost(TBaseVetraTree& Tree) : FTree(Tree) {}

  uint32_t SetTimer(uint32_t IDEvent, uint32_t Elapse) override {
    FDue[IDEvent] = FNow + Elapse;
    FPeriod[IDEvent] = Elapse;
    return IDEvent;
  }
  bool KillTimer(uint32_t IDEvent) override {
    FPeriod.erase(IDEvent);
    return FDue.erase(IDEvent) > 0;
  }
  // Moves the clock on, delivering every timer that elapses on the way (window timers
  // repeat until stopped).
  void Advance(uint64_t Ms) {
    const uint64_t end = FNow + Ms;
    for (;;) {
      uint32_t id = 0;
      uint64_t due = UINT64_MAX;
      for (const auto& [timer, at] : FDue)
        if (at < due) {
          due = at;
          id = timer;
        }
      if (due > end) break;
      FNow = due;
      FDue[id] = due + (FPeriod[id] == 0 ? 1 : FPeriod[id]);
      FTree.WMTimer(id);
    }
    FNow = end;
  }
  bool Running(uint32_t IDEvent) const { return FDue.count(IDEvent) != 0; }

private:
  TBaseVetraTree& FTree;
  uint64_t FNow = 0;
  std::map<uint32_t, uint64_t> FDue;
  std::map<uint32_t, uint64_t> FPeriod;
};

// Recomputes the links, ChildCount, Index, TotalCount, TotalHeight, VisibleCount and
// vsAllChildrenHidden from scratch and checks that no field names a node that is not in
// the tree. Returns an empty string when everything holds, else what is wrong first.
template <class TTree>
inline std::string CheckInvariants(TTree& Tree, bool CheckIndexes = true) {
  std::ostringstream out;
  PVetraNode root = Tree.GetRoot();
  const bool showFiltered = Tree.TreeOptions().PaintOptions().Contains(TVTPaintOption::toShowFilteredNodes);
  auto effFiltered = [&](PVetraNode n) { return n->States.Contains(vsFiltered) && !showFiltered; };
  auto effVisible = [&](PVetraNode n) { return n->States.Contains(vsVisible) && !effFiltered(n); };

  std::unordered_set<PVetraNode> live;
  uint32_t visibleCount = 0;
  bool ok = true;
  auto fail = [&](PVetraNode n, const std::string& what) {
    if (ok) out << "node " << static_cast<const void*>(n) << ": " << what;
    ok = false;
  };
  // Post-order over explicit stacks: (node, shown path above it, totals).
  struct Frame {
    PVetraNode Node;
    bool PathShown;  // every ancestor below the root is expanded and visible
  };
  std::vector<Frame> order;
  std::vector<Frame> stack{{root, true}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    order.push_back(f);
    live.insert(f.Node);
    PVetraNode n = f.Node;
    const bool childPath =
        n == root || (f.PathShown && n->States.Contains(vsExpanded) && n->States.Contains(vsVisible));
    uint32_t count = 0;
    PVetraNode previous = nullptr;
    for (PVetraNode c = n->FirstChild; c != nullptr; c = c->NextSibling) {
      if (live.count(c) != 0) {
        fail(c, "reached twice");
        return out.str();
      }
      if (c->Parent != n) fail(c, "Parent link");
      if (c->PreviousSibling != previous) fail(c, "PreviousSibling link");
      if (CheckIndexes && c->Index != count) fail(c, "Index " + std::to_string(c->Index) + " != " + std::to_string(count));
      if (c == root) fail(c, "root as child");
      previous = c;
      ++count;
      stack.push_back({c, childPath});
      if (count > 10000000) return "runaway sibling list";
    }
    if (n->LastChild != previous) fail(n, "LastChild link");
    if (n->ChildCount != count) fail(n, "ChildCount " + std::to_string(n->ChildCount) + " != " + std::to_string(count));
    if (n != root && f.PathShown && effVisible(n)) ++visibleCount;
  }
  // Totals bottom-up: children come later in `order`, so walk it backwards.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    PVetraNode n = it->Node;
    uint64_t totalCount = 1;
    uint64_t totalHeight = n == root ? n->NodeHeight : (effFiltered(n) ? 0 : n->NodeHeight);
    bool anyShown = false;
    for (PVetraNode c = n->FirstChild; c != nullptr; c = c->NextSibling) {
      totalCount += c->TotalCount;
      if (n->States.Contains(vsExpanded) && c->States.Contains(vsVisible)) totalHeight += c->TotalHeight;
      if (effVisible(c)) anyShown = true;
    }
    if (n->TotalCount != totalCount)
      fail(n, "TotalCount " + std::to_string(n->TotalCount) + " != " + std::to_string(totalCount));
    if (n->TotalHeight != totalHeight)
      fail(n, "TotalHeight " + std::to_string(n->TotalHeight) + " != " + std::to_string(totalHeight));
    if (n != root && n->ChildCount > 0 && !Tree.GetTreeStates().Contains(tsUpdateHiddenChildrenNeeded) &&
        n->States.Contains(vsAllChildrenHidden) == anyShown)
      fail(n, anyShown ? "vsAllChildrenHidden set with a shown child" : "vsAllChildrenHidden missing");
    if (n != root && n->ChildCount == 0 && n->States.Contains(vsExpanded)) fail(n, "expanded without children");
  }
  if (ok && Tree.GetVisibleCount() != visibleCount)
    fail(root, "VisibleCount " + std::to_string(Tree.GetVisibleCount()) + " != " + std::to_string(visibleCount));

  // Only a structure change may name the root (clearing the tree reports it).
  for (auto& [name, field] : Tree.NodeFields())
    if (*field != nullptr && (live.count(*field) == 0 ||
                              (*field == root && field != Tree.NodeFields()[1].second)))
      fail(*field, std::string(name) + " names a node that is not in the tree");
  for (PVetraNode entry : Tree.SingletonNodeArray())
    if (entry != nullptr && live.count(entry) == 0) fail(entry, "SingletonNodeArray names a freed node");

  // Selection: unmarked entries are live selected nodes in address order; every selected
  // node is in it.
  std::unordered_set<PVetraNode> selected;
  uintptr_t last = 0;
  for (uint32_t i = 0; i < Tree.SelectionCount(); ++i) {
    PVetraNode e = Tree.Selection()[i];
    if ((reinterpret_cast<uintptr_t>(e) & 1u) != 0) continue;
    if (live.count(e) == 0) {
      fail(e, "selection names a node that is not in the tree");
      continue;
    }
    if (!e->States.Contains(vsSelected)) fail(e, "in the selection without vsSelected");
    if (reinterpret_cast<uintptr_t>(e) <= last) fail(e, "selection out of address order");
    last = reinterpret_cast<uintptr_t>(e);
    selected.insert(e);
  }
  for (PVetraNode n : live)
    if (n->States.Contains(vsSelected) && selected.count(n) == 0) fail(n, "vsSelected but not in the selection");
  return out.str();
}

// Records events as short lines, e.g. "Init", "Structure(nil,crAccumulated)".
struct TEventLog {
  std::vector<std::string> Lines;
  std::map<PVetraNode, std::string> Names;

  std::string Name(PVetraNode n) const {
    if (n == nullptr) return "nil";
    auto it = Names.find(n);
    return it == Names.end() ? "?" : it->second;
  }
  size_t Count(const std::string& prefix) const {
    size_t c = 0;
    for (const auto& l : Lines)
      if (l.rfind(prefix, 0) == 0) ++c;
    return c;
  }
  std::string Joined() const {
    std::string s;
    for (const auto& l : Lines) s += (s.empty() ? "" : " ") + l;
    return s;
  }
};

inline const char* ReasonName(TChangeReason r) {
  static const char* const names[] = {"crIgnore", "crAccumulated", "crChildAdded", "crChildDeleted",
                                      "crNodeAdded", "crNodeCopied", "crNodeMoved"};
  return names[static_cast<int>(r)];
}

inline const char* UpdateStateName(TVTUpdateState s) {
  static const char* const names[] = {"usBegin", "usBeginSynch", "usSynch", "usUpdate", "usEnd", "usEndSynch"};
  return names[static_cast<int>(s)];
}

// Hooks every event the core fires into the log.
inline void RecordEvents(TBaseVetraTree& Tree, TEventLog& Log) {
  Tree.OnInitNode = [&Log](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates&) {
    Log.Lines.push_back("Init");
  };
  Tree.OnStructureChange = [&Log](TBaseVetraTree&, PVetraNode n, TChangeReason r) {
    Log.Lines.push_back("Structure(" + Log.Name(n) + "," + ReasonName(r) + ")");
  };
  Tree.OnChange = [&Log](TBaseVetraTree&, PVetraNode n) { Log.Lines.push_back("Change(" + Log.Name(n) + ")"); };
  Tree.OnUpdating = [&Log](TBaseVetraTree&, TVTUpdateState s) {
    Log.Lines.push_back(std::string("Updating(") + UpdateStateName(s) + ")");
  };
  Tree.OnFocusChanged = [&Log](TBaseVetraTree&, PVetraNode n, TColumnIndex) {
    Log.Lines.push_back("FocusChanged(" + Log.Name(n) + ")");
  };
  Tree.OnFreeNode = [&Log](TBaseVetraTree&, PVetraNode n) { Log.Lines.push_back("Free(" + Log.Name(n) + ")"); };
}

}  // namespace orv::arbolith::test
