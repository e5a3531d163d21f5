// Float bookkeeping of one block formatting context: the floats placed so far, how far they
// reach into a line at a given height, where a line of a given width fits next, and the
// clearance a box needs. Floats are kept in the coordinates of the box that owns the context;
// queries take coordinates local to the box being laid out, shifted by the current origin
// (the sum of the content origins of the boxes between the owner and that box).
#pragma once

#include <cstdint>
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
  TTesseloFormattingContext() { Init(); }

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
  // Moves the floats of Parent's descendants (Parent is a TTesseloRenderItem) down by DY.
  void UpdateFloats(float DY, const void* Parent);
  [[nodiscard]] float FindMinLeft(float Y, int32_t Context) const;
  [[nodiscard]] float FindMinRight(float Y, float Right, int32_t Context) const;
  void ApplyRelativeShift(const TTesseloContainingBlockContext&) {}

  [[nodiscard]] const std::vector<TTesseloFloatedBox>& GetFloatsLeft() const { return FloatsLeft; }
  [[nodiscard]] const std::vector<TTesseloFloatedBox>& GetFloatsRight() const { return FloatsRight; }

  float CurrentTop = 0;
  float CurrentLeft = 0;

 private:
  std::vector<TTesseloFloatedBox> FloatsLeft;   // by right edge, largest first
  std::vector<TTesseloFloatedBox> FloatsRight;  // by left edge, smallest first
  TTesseloPixelPixelCache CacheLineLeft;
  TTesseloPixelPixelCache CacheLineRight;  // UserFlag: no right float covered that height
};

}  // namespace orv::tesselo
