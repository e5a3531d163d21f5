// The node store: the node record, the per-tree store its blocks come from, scratch arrays
// of node pointers, and TNodeLinks, the narrow view of the stored tree that the view
// arithmetic (positions, heights, offsets, painting, scrolling) goes through.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <initializer_list>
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
// A node's states in 16 bits, member n as bit n (the general set type would take a machine word
// of every node record for them). Same operations as the general set.
class TVetraNodeStates {
public:
  constexpr TVetraNodeStates() = default;
  constexpr TVetraNodeStates(std::initializer_list<TVetraNodeState> Members) {
    for (TVetraNodeState m : Members) Include(m);
  }
  static constexpr TVetraNodeStates FromBits(uint16_t Bits) {
    TVetraNodeStates s;
    s.FBits = Bits;
    return s;
  }
  [[nodiscard]] constexpr uint16_t ToBits() const { return FBits; }
  constexpr TVetraNodeStates& Include(TVetraNodeState M) {
    FBits = static_cast<uint16_t>(FBits | Bit(M));
    return *this;
  }
  constexpr TVetraNodeStates& Exclude(TVetraNodeState M) {
    FBits = static_cast<uint16_t>(FBits & ~Bit(M));
    return *this;
  }
  [[nodiscard]] constexpr bool Contains(TVetraNodeState M) const { return (FBits & Bit(M)) != 0; }
  [[nodiscard]] constexpr bool Empty() const { return FBits == 0; }
  [[nodiscard]] constexpr std::size_t Count() const { return static_cast<std::size_t>(std::popcount(FBits)); }
  constexpr void Clear() { FBits = 0; }
  friend constexpr bool operator==(TVetraNodeStates A, TVetraNodeStates B) { return A.FBits == B.FBits; }
  friend constexpr TVetraNodeStates operator+(TVetraNodeStates A, TVetraNodeStates B) {
    return FromBits(static_cast<uint16_t>(A.FBits | B.FBits));
  }
  friend constexpr TVetraNodeStates operator-(TVetraNodeStates A, TVetraNodeStates B) {
    return FromBits(static_cast<uint16_t>(A.FBits & ~B.FBits));
  }
  friend constexpr TVetraNodeStates operator*(TVetraNodeStates A, TVetraNodeStates B) {
    return FromBits(static_cast<uint16_t>(A.FBits & B.FBits));
  }
  constexpr TVetraNodeStates& operator+=(TVetraNodeStates B) { return *this = *this + B; }
  constexpr TVetraNodeStates& operator-=(TVetraNodeStates B) { return *this = *this - B; }
  constexpr TVetraNodeStates& operator*=(TVetraNodeStates B) { return *this = *this * B; }

private:
  // Members beyond 16 are no members (as in the general set).
  static constexpr uint16_t Bit(TVetraNodeState M) {
    const auto n = static_cast<unsigned>(M);
    return n < 16 ? static_cast<uint16_t>(1u << n) : uint16_t{0};
  }
  uint16_t FBits = 0;
};

// Allocated and freed only by the tree, as one zero-filled block: this header, the internal
// data areas, then the user data area. The header fills one 64-byte cache line exactly: the
// links first, then the counts and heights, the states and the small fields. A walk reads the
// links, the height and the states of each row from that one line, and a million rows take
// the fewest pages.
struct TVetraNode {
  // For the hidden root Parent holds the tree's address; it is never followed as a node.
  TVetraNode* Parent;
  TVetraNode* PreviousSibling;
  TVetraNode* NextSibling;
  TVetraNode* FirstChild;
  TVetraNode* LastChild;
  uint32_t Index;
  uint32_t ChildCount;
  uint32_t TotalCount;
  uint32_t TotalHeight;
  uint16_t NodeHeight;
  TVetraNodeStates States;
  uint8_t Align;
  TCheckState CheckState;
  TCheckType CheckType;
};
static_assert(sizeof(TVetraNode) == 64, "the node header is one cache line");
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
// creating a million rows costs a few allocations, not a million, and each block is exactly
// its size (no header of its own: a block's slab is found by its address). A freed block
// serves the next node; the slabs go back to the system when no block is in use any more.
// Blocks of another size than the current one are allocated singly.
class TNodeStore {
public:
  TNodeStore() = default;
  ~TNodeStore() { Release(); }
  TNodeStore(const TNodeStore&) = delete;
  TNodeStore& operator=(const TNodeStore&) = delete;
  // A zero-filled block of Size bytes (rounded up to 8), aligned for the node record. Throws
  // std::bad_alloc.
  void* Allocate(uint32_t Size) {
    // The common case inline: the next block of the current slab, zero since it was mapped.
    if (FFreeList == nullptr && FNext != FEnd && RoundedSize(Size) == FBlockSize) {
      void* result = FNext;
      FNext += FBlockSize;
      ++FPooled;
      return result;
    }
    return AllocateSlow(Size);
  }
  // Gives back a block of this store.
  void Free(void* Block);

private:
  static uint32_t RoundedSize(uint32_t Size) { return (Size + 7u) & ~7u; }
  void* AllocateSlow(uint32_t Size);
  void Release();
  [[nodiscard]] bool InSlab(const void* Block) const;
  struct TSlab {
    uint8_t* Memory;
    size_t Bytes;
  };
  std::vector<TSlab> FSlabs;  // by address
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
