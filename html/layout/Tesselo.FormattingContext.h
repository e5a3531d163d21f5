// Float bookkeeping of one block formatting context: the floats placed so far, how far they
// reach into a line at a given height, where a line of a given width fits next, and the
// clearance a box needs. Floats are kept in the coordinates of the box that owns the context;
// queries take coordinates local to the box being laid out, shifted by the current origin
// (the sum of the content origins of the boxes between the owner and that box).
//
// A page may place tens of thousands of floats in one context, so no query scans them: the
// floats of each side and containing-block context are indexed by height (what covers a
// height, the widths covering it), the float edges are kept sorted for the search of the next
// line that fits, and the reach of the floats downwards is kept per group.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

// One placed float.
struct TTesseloFloatedBox {
  TTesseloPosition Pos;  // the margin box, in the owner's coordinates once added
  TTesseloElementFloat FloatSide = TTesseloElementFloat::efNone;
  TTesseloElementClear ClearSide = TTesseloElementClear::ecNone;  // the float's own clear value
  void* El = nullptr;       // its render item (TTesseloRenderItem), not owned
  int32_t Context = 0;      // depth of the containing-block context it was placed in
  float MinWidth = 0;       // the width its layout returned
};

class TTesseloFormattingContext {
 public:
  TTesseloFormattingContext();
  ~TTesseloFormattingContext();
  TTesseloFormattingContext(const TTesseloFormattingContext&) = delete;
  TTesseloFormattingContext& operator=(const TTesseloFormattingContext&) = delete;

  void Init();
  void PushPosition(float X, float Y) {
    CurrentLeft += X;
    CurrentTop += Y;
  }
  void PopPosition(float X, float Y) {
    CurrentLeft -= X;
    CurrentTop -= Y;
  }

  // Stores a float given in local coordinates; a box that does not float is ignored.
  void AddFloat(const TTesseloFloatedBox& Box);
  // Removes every float placed in a context at least that deep (-1 removes all).
  void ClearFloats(int32_t Context);

  [[nodiscard]] float GetFloatsHeight(TTesseloElementFloat FloatSide) const;
  [[nodiscard]] float GetLeftFloatsHeight() const;
  [[nodiscard]] float GetRightFloatsHeight() const;
  [[nodiscard]] float GetLineLeft(float Y);
  [[nodiscard]] float GetLineRight(float Y, float DefRight);
  void GetLineLeftRight(float Y, float DefRight, float& LineLeft, float& LineRight);
  // The first height at or below Top where a line at least Width wide fits between floats.
  [[nodiscard]] float FindNextLineTop(float Top, float Width, float DefRight);
  [[nodiscard]] float GetClearedTop(TTesseloElementClear Clear, TTesseloElementFloat FloatSide, float Y) const;
  // Y, or the top of the float that starts lowest when that is lower (local coordinates): a
  // float never starts above an earlier one.
  [[nodiscard]] float BelowFloatTops(float Y) const;
  // Moves the floats of Parent's descendants (Parent is a TTesseloRenderItem) down by DY.
  void UpdateFloats(float DY, const void* Parent);
  [[nodiscard]] float FindMinLeft(float Y, int32_t Context) const;
  [[nodiscard]] float FindMinRight(float Y, float Right, int32_t Context) const;
  void ApplyRelativeShift(const TTesseloContainingBlockContext&) {}

  // The floats of each side in the order of their inner edge (left floats by right edge,
  // largest first; right floats by left edge, smallest first), equal edges in the order they
  // were added. Made on demand.
  [[nodiscard]] const std::vector<TTesseloFloatedBox>& GetFloatsLeft() const;
  [[nodiscard]] const std::vector<TTesseloFloatedBox>& GetFloatsRight() const;

  float CurrentTop = 0;
  float CurrentLeft = 0;

 private:
  struct TGroup;  // the floats of one side placed in one containing-block context
  using TGroups = std::map<int32_t, std::unique_ptr<TGroup>>;

  void AddToIndex(TGroup& Group, const TTesseloFloatedBox& Box, uint64_t Order);
  // Drops every group at least Context deep; true when one held a float.
  bool DropGroups(TGroups& Groups, int32_t Context);
  void Reindex(TGroup& Group);
  void AddEdges(const TTesseloFloatedBox& F);
  void RemoveEdges(const TTesseloFloatedBox& F);
  // The widest reach of the left floats covering absolute y, or of the right floats (their
  // smallest left edge); false when none covers it.
  bool LeftEdgeAt(float Y, float& Edge) const;
  bool RightEdgeAt(float Y, float& Edge) const;
  // Puts the floats of Groups in their list order into the sorted list of that side.
  void Sort(const TGroups& Groups, bool Left) const;

  TGroups FLeft;
  TGroups FRight;
  uint64_t FNextOrder = 0;      // the order of the next float added
  std::multiset<float> FEdges;  // every float's top and bottom, absolute
  TTesseloPixelPixelCache CacheLineLeft;
  TTesseloPixelPixelCache CacheLineRight;  // UserFlag: no right float covered that height
  mutable std::vector<TTesseloFloatedBox> FSortedLeft, FSortedRight;
  mutable bool FSortedValid = false;
};

}  // namespace orv::tesselo
