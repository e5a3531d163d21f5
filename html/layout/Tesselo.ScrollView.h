// The scroll view of an overflow box: its scroll offsets.
#pragma once

namespace orv::tesselo {

class TTesseloScrollView {
 public:
  [[nodiscard]] float GetLeft() const { return FLeft; }

 private:
  float FLeft = 0;
};

}  // namespace orv::tesselo
