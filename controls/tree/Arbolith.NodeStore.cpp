/*
 * Hands out zero-filled, equal-sized blocks from mapped slabs and maps large pointer arrays. The
 * inline Allocate takes the next fresh block; otherwise AllocateSlow reuses a freed block, maps
 * another slab, or falls back to calloc for a different size. Free tells the two origins apart by
 * address, so FSlabs must stay sorted, and giving back the last pooled block unmaps every slab.
 */
#include "controls/tree/Arbolith.NodeStore.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace orv::arbolith {

namespace {

constexpr size_t kSlabBlocks = 4096;

void Poison(void* Block, size_t Size) {
#if defined(__SANITIZE_ADDRESS__)
  __asan_poison_memory_region(Block, Size);
#else
  (void)Block;
  (void)Size;
#endif
}

void Unpoison(void* Block, size_t Size) {
#if defined(__SANITIZE_ADDRESS__)
  __asan_unpoison_memory_region(Block, Size);
#else
  (void)Block;
  (void)Size;
#endif
}

}  // namespace

// ---- Node store -------------------------------------------------------------------------------

void* TNodeStore::AllocateSlow(uint32_t Size) {
  const uint32_t size = RoundedSize(Size);
  // The block size can change only while no pooled block is in use, because all slabs and the free
  // list share one size.
  if (FPooled == 0 && size != FBlockSize) {
    Release();
    FBlockSize = size;
  }
  if (size != FBlockSize) {
    void* block = std::calloc(1, size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  void* result = nullptr;
  if (FFreeList != nullptr) {
    result = FFreeList;
    // The link to the next free block lies in the block's first bytes, so the block must be
    // unpoisoned before it is read; the memset then wipes the link and the old contents.
    Unpoison(result, FBlockSize);
    FFreeList = *static_cast<void**>(result);
    std::memset(result, 0, FBlockSize);
  } else {
    if (FNext == FEnd) {
      // Slabs grow with the tree (up to a quarter million blocks each). They are fresh pages
      // from the system, zero already; large pages where the system has them.
      const size_t blocks = std::clamp<size_t>(FPooled, kSlabBlocks, kSlabBlocks * 64);
      const size_t bytes = blocks * FBlockSize;
      void* slab = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (slab == MAP_FAILED) throw std::bad_alloc();
      (void)::madvise(slab, bytes, MADV_HUGEPAGE);
      const TSlab entry{static_cast<uint8_t*>(slab), bytes};
      FSlabs.insert(std::upper_bound(FSlabs.begin(), FSlabs.end(), entry,
                                     [](const TSlab& A, const TSlab& B) { return A.Memory < B.Memory; }),
                    entry);
      FNext = entry.Memory;
      FEnd = FNext + bytes;
    }
    result = FNext;
    FNext += FBlockSize;
  }
  ++FPooled;
  return result;
}

bool TNodeStore::InSlab(const void* Block) const {
  const auto* address = static_cast<const uint8_t*>(Block);
  // Finds the first slab starting above the address; only the one before it can hold the block.
  auto after = std::upper_bound(FSlabs.begin(), FSlabs.end(), address,
                                [](const uint8_t* A, const TSlab& S) { return A < S.Memory; });
  if (after == FSlabs.begin()) return false;
  --after;
  return address < after->Memory + after->Bytes;
}

void TNodeStore::Free(void* Block) {
  if (!InSlab(Block)) {
    std::free(Block);
    return;
  }
  *static_cast<void**>(Block) = FFreeList;
  FFreeList = Block;
  // Poisoning comes after the link is written, as that write touches the block.
  Poison(Block, FBlockSize);
  if (--FPooled == 0) Release();
}

void TNodeStore::Release() {
  for (const TSlab& slab : FSlabs) {
    // Poison marks belong to addresses, so they are cleared before a later mapping can reuse the
    // range.
    Unpoison(slab.Memory, slab.Bytes);
    ::munmap(slab.Memory, slab.Bytes);
  }
  FSlabs.clear();
  FNext = FEnd = nullptr;
  FFreeList = nullptr;
}

// ---- Scratch arrays -----------------------------------------------------------------------------

namespace {
// With 8-byte pointers, 131072 entries is the first length that is mapped.
constexpr size_t kMappedScratchBytes = size_t{1} << 20;
}

TNodeScratch::TNodeScratch(size_t Count) : FCount(Count) {
  const size_t bytes = Count * sizeof(PVetraNode);
  if (bytes < kMappedScratchBytes) {
    FData = new PVetraNode[Count];
    return;
  }
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  (void)::madvise(memory, bytes, MADV_HUGEPAGE);
  FData = static_cast<PVetraNode*>(memory);
  FMappedBytes = bytes;
}

// The move constructor also comes through here, with its fields still at their empty defaults, so
// Release has nothing to free.
TNodeScratch& TNodeScratch::operator=(TNodeScratch&& Other) noexcept {
  if (this == &Other) return *this;
  Release();
  FData = std::exchange(Other.FData, nullptr);
  FCount = std::exchange(Other.FCount, 0);
  FMappedBytes = std::exchange(Other.FMappedBytes, 0);
  return *this;
}

void TNodeScratch::Release() noexcept {
  if (FMappedBytes != 0) ::munmap(FData, FMappedBytes);
  else delete[] FData;
  FData = nullptr;
  FCount = 0;
  FMappedBytes = 0;
}

}  // namespace orv::arbolith
