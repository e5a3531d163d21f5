// The layout records of one flex layout pass: a flex item wraps a child box with its flex base
// size, hypothetical main size, limits, factors and alignment and places it once its line has
// resolved its target main size; a flex line holds the items of one line and resolves their
// flexible lengths, its cross size, baselines and the items' positions. The row variant has a
// horizontal main axis, the column variant a vertical one. Nothing survives a pass except the
// container's line list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "html/css/Tesselo.Types.h"
#include "html/layout/Tesselo.LayoutMemo.h"

namespace orv::tesselo {

class TTesseloFormattingContext;
class TTesseloFlexLine;
class TTesseloRenderItem;

// Keyword indexes of align-items and align-self.
enum : uint8_t {
  kAlignAuto = 0,
  kAlignNormal,
  kAlignStretch,
  kAlignBaseline,
  kAlignCenter,
  kAlignStart,
  kAlignEnd,
  kAlignSelfStart,
  kAlignSelfEnd,
  kAlignFlexStart,
  kAlignFlexEnd,
};
// Added to an alignment value for "last baseline".
inline constexpr int32_t kAlignLastBaselineFlag = 512;

class TTesseloFlexItem {
 public:
  explicit TTesseloFlexItem(TTesseloRenderItem* Box);
  virtual ~TTesseloFlexItem() = default;

  TTesseloRenderItem* Box;
  float BaseSize = 0;  // outer: includes the sizing frame
  float MinSize = 0;
  TTesseloDefValue MaxSize;
  float MainSize = 0;  // hypothetical, then target main size
  int32_t Grow = 0;    // flex-grow and flex-shrink x 1000
  int32_t Shrink = 0;
  float ScaledShrink = 0;
  bool Frozen = false;
  uint8_t State = 0;  // 0 none, 1 frozen at the start, 2 clamped by the min, 3 by the max
  int32_t Order = 0;
  int32_t Index = 0;
  TTesseloDefValue MainMarginStart;  // set when that margin is auto
  TTesseloDefValue MainMarginEnd;
  bool CrossMarginStart = false;
  bool CrossMarginEnd = false;
  int32_t AlignSelf = 0;
  // The container's memory of this box's layouts; null lays the box out every time.
  TTesseloLayoutMemo* Memo = nullptr;

  // Lays the box out at (0, 0) for its numbers only (its content need not stay laid out).
  TTesseloLayoutResult MeasureBox(const TTesseloContainingBlockContext& CB, TTesseloFormattingContext* Fmt,
                                  bool WidthsOnly = false);
  // Lays the box out where it stays.
  void LayOutBox(float X, float Y, const TTesseloContainingBlockContext& CB, TTesseloFormattingContext* Fmt);
  // The box's first or last baseline as its last layout left it (from the top of its margin
  // box).
  [[nodiscard]] float BoxBaseline(bool First) const;
  // Whether placement lays the box out again at the line's cross size, so the line's own
  // layout of it is a measurement.
  [[nodiscard]] virtual bool WillStretch() const = 0;

  // Orders by order, then by position among the children.
  [[nodiscard]] int32_t CompareTo(const TTesseloFlexItem& Other) const;
  void Init(const TTesseloContainingBlockContext& Ctx, TTesseloFormattingContext* Fmt, int32_t AlignItems);
  void Place(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx, TTesseloFormattingContext* Fmt,
             float MainPos);

  virtual void ApplyMainAutoMargins() = 0;
  virtual bool ApplyCrossAutoMargins(const TTesseloFlexLine& Line) = 0;
  virtual void SetMainPosition(float P) = 0;
  virtual void SetCrossPosition(float P) = 0;
  [[nodiscard]] virtual float GetElMainSize() const = 0;
  [[nodiscard]] virtual float GetElCrossSize() const = 0;
  virtual void DirectionSpecificInit(const TTesseloContainingBlockContext& Ctx, TTesseloFormattingContext* Fmt) = 0;
  virtual void AlignStretch(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx,
                            TTesseloFormattingContext* Fmt) = 0;
  virtual void AlignBaseline(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx,
                             TTesseloFormattingContext* Fmt) = 0;

  // The sizing frame of each side: the margin alone under border-box, else margin, border
  // and padding.
  [[nodiscard]] float FrameLeft() const;
  [[nodiscard]] float FrameRight() const;
  [[nodiscard]] float FrameTop() const;
  [[nodiscard]] float FrameBottom() const;
};

class TTesseloFlexItemRow : public TTesseloFlexItem {
 public:
  using TTesseloFlexItem::TTesseloFlexItem;
  [[nodiscard]] bool WillStretch() const override;
  void ApplyMainAutoMargins() override;
  bool ApplyCrossAutoMargins(const TTesseloFlexLine& Line) override;
  void SetMainPosition(float P) override;
  void SetCrossPosition(float P) override;
  [[nodiscard]] float GetElMainSize() const override;
  [[nodiscard]] float GetElCrossSize() const override;
  void DirectionSpecificInit(const TTesseloContainingBlockContext& Ctx, TTesseloFormattingContext* Fmt) override;
  void AlignStretch(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx,
                    TTesseloFormattingContext* Fmt) override;
  void AlignBaseline(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx,
                     TTesseloFormattingContext* Fmt) override;
};

class TTesseloFlexItemColumn : public TTesseloFlexItem {
 public:
  using TTesseloFlexItem::TTesseloFlexItem;
  [[nodiscard]] bool WillStretch() const override;
  void ApplyMainAutoMargins() override;
  bool ApplyCrossAutoMargins(const TTesseloFlexLine& Line) override;
  void SetMainPosition(float P) override;
  void SetCrossPosition(float P) override;
  [[nodiscard]] float GetElMainSize() const override;
  [[nodiscard]] float GetElCrossSize() const override;
  void DirectionSpecificInit(const TTesseloContainingBlockContext& Ctx, TTesseloFormattingContext* Fmt) override;
  void AlignStretch(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx,
                    TTesseloFormattingContext* Fmt) override;
  void AlignBaseline(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx,
                     TTesseloFormattingContext* Fmt) override;
};

class TTesseloFlexLine {
 public:
  TTesseloFlexLine(bool Reverse, bool WrapReverse) : Reverse(Reverse), WrapReverse(WrapReverse) {}

  std::vector<std::unique_ptr<TTesseloFlexItem>> Items;  // in placement order
  float CrossStart = 0;
  float MainSize = 0;
  float CrossSize = 0;
  float BaseSum = 0;
  int32_t StartAutoMargins = 0;
  int32_t EndAutoMargins = 0;
  TTesseloBaseline FirstBaseline;
  TTesseloBaseline LastBaseline;
  bool Reverse;
  bool WrapReverse;
  float Gap = 0;

  // Resolves the items' flexible lengths (unless the height is auto), lays them out at their
  // main sizes and takes the line's cross size and baselines from them.
  void Init(bool HeightAuto, bool IsRow, const TTesseloContainingBlockContext& Ctx, TTesseloFormattingContext* Fmt,
            float ContainerMainSize);
  void DistributeFreeSpace(float FreeSpace);
  void DistributeFreeSpaceGrow(float FreeSpace);
  void DistributeFreeSpaceShrink(float FreeSpace);
  bool FixMinMaxViolations();
  bool DistributeMainAutoMargins(float FreeSpace);
  // Places the items on both axes; the lowest margin-box bottom of the line's items.
  float CalculateItemsPosition(int32_t Justify, bool IsRow, const TTesseloContainingBlockContext& Ctx,
                               TTesseloFormattingContext* Fmt, float ContainerMainSize);

 private:
  [[nodiscard]] float Gaps() const;
  // Grows (or shrinks) the unfrozen items towards FreeSpace, freezing those that reach a limit.
  void ResolveFlexibleLengths(float FreeSpace, bool Growing);
};

// Adds Pixels whole pixels, one at a time in turn, to the Count receivers starting with the
// first: what receiver I (0-based) gets. Pixels is the free space rounded up.
[[nodiscard]] float TesseloRoundRobinPixels(double FreeSpace, size_t Count, size_t I);

}  // namespace orv::tesselo
