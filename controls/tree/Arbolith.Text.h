// Cell-text layout shared by the string tree and the header captions: shortening a text with
// an ellipsis and wrapping it into lines, over an abstract measurer so the rules run without
// a window system. Texts are UTF-8; the routines count code points, never bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "controls/tree/Arbolith.Platform.h"

namespace orv::arbolith {

// Text drawing flags (the classic DrawText values the tree's drawing code speaks).
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_EDITCONTROL = 0x2000;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
constexpr uint32_t DT_RTLREADING = 0x20000;
// Text-out flags of a cell.
constexpr uint32_t ETO_CLIPPED = 4;
constexpr uint32_t ETO_RTLREADING = 128;

// What the text routines need of a drawing context.
class TTextMeasurer {
public:
  virtual ~TTextMeasurer() = default;
  // The advance width and line height of S in the current font, in whole pixels (rounded up).
  virtual TSize TextExtent(std::string_view S) = 0;
  // The rectangle DrawText with DT_CALCRECT gives: R's left/top kept, right/bottom set.
  virtual void CalcTextRect(std::string_view S, TRect& R, uint32_t DrawFormat) = 0;
};

// Number of UTF-8 code points of S, and the byte length of its first Count code points.
[[nodiscard]] size_t Utf8Length(std::string_view S);
[[nodiscard]] size_t Utf8PrefixBytes(std::string_view S, size_t Count);

// The longest leading part of S that leaves room for "..." within Width, followed by "...";
// at least one code point is always dropped. '' when Width cannot even hold the ellipsis.
// EllipsisWidth 0 means: measure "..." here.
[[nodiscard]] std::string ShortenString(TTextMeasurer& DC, std::string_view S, int32_t Width,
                                        int32_t EllipsisWidth);

// S broken into lines (joined by line feeds) that fit Bounds' width; words longer than a line
// are broken by code points. Right to left, the words are taken from the end of the text.
[[nodiscard]] std::string WrapString(TTextMeasurer& DC, std::string_view S, const TRect& Bounds, bool RTL,
                                     uint32_t DrawFormat);

// Bounds becomes the rectangle S needs when drawn with DrawFormat (at least 1 x 1 wide).
void GetStringDrawRect(TTextMeasurer& DC, std::string_view S, TRect& Bounds, uint32_t DrawFormat);

}  // namespace orv::arbolith
