// The node store: the node record, the per-tree store its blocks come from, scratch arrays
// of node pointers, and TNodeLinks, the narrow view of the stored tree that the view
// arithmetic (positions, heights, offsets, painting, scrolling) goes through.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Base.Sets.h"
#include "controls/tree/Arbolith.Header.h"

namespace orv::arbolith {

// ---- Node record ------------------------------------------------------------------------

enum class TVetraNodeState : uint8_t {
  vsInitialized,
  vsChecking,
  vsDisabled,
  vsDeleting,
  vsExpanded,
  vsHasChildren,
  vsVisible,
  vsSelected,
  vsOnFreeNodeCallRequired,
  vsAllChildrenHidden,
  vsClearing,
  vsMultiline,
  vsHeightMeasured,
  vsToggling,
  vsFiltered,
};
using TVetraNodeStates = TSet<TVetraNodeState, 16>;

// Allocated and freed only by the tree, as one zero-filled block: this header, the internal
// data areas, then the user data area. States comes last, next to the data areas: a
// comparison reads both (the data, and States through GetNodeData), and side by side they
// mostly share one cache line.
struct TVetraNode {
  uint32_t Index;
  uint32_t ChildCount;
  uint16_t NodeHeight;
  uint8_t Align;
  TCheckState CheckState;
  TCheckType CheckType;
  uint32_t TotalCount;
  uint32_t TotalHeight;
  // For the hidden root Parent holds the tree's address; it is never followed as a node.
  TVetraNode* Parent;
  TVetraNode* PreviousSibling;
  TVetraNode* NextSibling;
  TVetraNode* FirstChild;
  TVetraNode* LastChild;
  TVetraNodeStates States;
};
using PVetraNode = TVetraNode*;
using TNodeArray = std::vector<PVetraNode>;

// A row is at most 16 bits high; larger and negative heights are clamped.
constexpr uint32_t kMaxNodeHeight = 65535;
[[nodiscard]] inline uint16_t ClampHeight(int64_t Value) {
  return static_cast<uint16_t>(std::clamp<int64_t>(Value, 0, kMaxNodeHeight));
}

// Entries of a node array marked for removal carry the lowest address bit (nodes are aligned),
// so that a batch can drop them in one pass.
[[nodiscard]] inline bool IsMarked(PVetraNode Entry) { return (reinterpret_cast<uintptr_t>(Entry) & 1u) != 0; }
[[nodiscard]] inline PVetraNode Marked(PVetraNode Entry) {
  return reinterpret_cast<PVetraNode>(reinterpret_cast<uintptr_t>(Entry) | 1u);
}

// Node blocks of one tree, carved from large zero-filled slabs (pages mapped from the system):
// creating a million rows costs a few allocations, not a million. A freed block serves the
// next node; the slabs go back to the system when no block is in use any more. Blocks of another size than the current one are
// allocated singly.
class TNodeStore {
public:
  TNodeStore() = default;
  ~TNodeStore() { Release(); }
  TNodeStore(const TNodeStore&) = delete;
  TNodeStore& operator=(const TNodeStore&) = delete;
  // A zero-filled block of Size bytes, aligned for the node record. Throws std::bad_alloc.
  void* Allocate(uint32_t Size);
  // Gives back a block of this store.
  void Free(void* Block);

private:
  void Release();
  struct TSlab {
    void* Memory;
    size_t Bytes;
  };
  std::vector<TSlab> FSlabs;
  uint8_t* FNext = nullptr;
  uint8_t* FEnd = nullptr;
  void* FFreeList = nullptr;
  uint32_t FBlockSize = 0;
  size_t FPooled = 0;  // blocks in use that came from the slabs
};

// A fixed-length array of node pointers for a sort's scratch work; the entries start undefined.
// Long arrays are mapped from the system in large pages: a million rows need 12 MB of scratch,
// and taking that page by page costs more than the comparisons on a busy machine.
class TNodeScratch {
public:
  TNodeScratch() = default;
  explicit TNodeScratch(size_t Count);
  ~TNodeScratch() { Release(); }
  TNodeScratch(TNodeScratch&& Other) noexcept { *this = std::move(Other); }
  TNodeScratch& operator=(TNodeScratch&& Other) noexcept;
  TNodeScratch(const TNodeScratch&) = delete;
  TNodeScratch& operator=(const TNodeScratch&) = delete;
  [[nodiscard]] PVetraNode* Data() const { return FData; }
  [[nodiscard]] size_t Size() const { return FCount; }
  PVetraNode& operator[](size_t Index) const { return FData[Index]; }

private:
  void Release() noexcept;
  PVetraNode* FData = nullptr;
  size_t FCount = 0;
  size_t FMappedBytes = 0;  // 0: from the heap
};

// ---- What the view reads of the store ---------------------------------------------------

// The shape of the stored tree below its hidden root, and the heights kept with the nodes, as
// the view code asks for them. The view reaches the links, counts and heights of the node
// records only through these; the store's own code (creating, linking, counting, sorting,
// walking) works on the records directly. A value over the tree's current root, made afresh
// wherever it is needed (the root may be reallocated when the data size changes).
class TNodeLinks {
public:
  explicit TNodeLinks(PVetraNode Root) : FRoot(Root) {}
  // The hidden root: the parent of the top-level rows, never shown.
  [[nodiscard]] PVetraNode Root() const { return FRoot; }
  [[nodiscard]] bool IsTopLevel(PVetraNode Node) const { return Node->Parent == FRoot; }
  // The hidden root for a top-level row.
  [[nodiscard]] PVetraNode Parent(PVetraNode Node) const { return Node->Parent; }
  // The top-level row that Node is or lies below.
  [[nodiscard]] PVetraNode TopLevelAncestor(PVetraNode Node) const {
    while (Node->Parent != FRoot) Node = Node->Parent;
    return Node;
  }
  // Position among its siblings, from 0.
  [[nodiscard]] uint32_t SiblingIndex(PVetraNode Node) const { return Node->Index; }
  [[nodiscard]] PVetraNode FirstTopLevel() const { return FRoot->FirstChild; }
  [[nodiscard]] PVetraNode NextSibling(PVetraNode Node) const { return Node->NextSibling; }
  // The row's own height, and the height of the row with every row shown below it (for the
  // root: the whole tree plus the root's own, unshown row).
  [[nodiscard]] uint32_t RowHeight(PVetraNode Node) const { return Node->NodeHeight; }
  [[nodiscard]] uint32_t TotalHeight(PVetraNode Node) const { return Node->TotalHeight; }

private:
  PVetraNode FRoot;
};

}  // namespace orv::arbolith
