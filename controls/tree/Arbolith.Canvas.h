// The drawing surface the tree paints on: a thin canvas over QPainter with the classic
// drawing model the painting code is written against (a font with a colour, a brush, a pen,
// text flags, dotted lines that leave out their end point, edges and frame controls).
// Coordinates are logical pixels; the painter's device may have any device pixel ratio.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRegion>

#include "controls/tree/Arbolith.Text.h"

namespace orv::arbolith {

enum class TPenStyle : uint8_t { psSolid, psDot, psClear };
enum class TBrushStyle : uint8_t { bsSolid, bsClear };

// DrawEdge edges and border flags.
constexpr uint32_t BDR_RAISEDOUTER = 1;
constexpr uint32_t BDR_SUNKENOUTER = 2;
constexpr uint32_t BDR_RAISEDINNER = 4;
constexpr uint32_t BDR_SUNKENINNER = 8;
constexpr uint32_t BF_LEFT = 1;
constexpr uint32_t BF_TOP = 2;
constexpr uint32_t BF_RIGHT = 4;
constexpr uint32_t BF_BOTTOM = 8;
constexpr uint32_t BF_RECT = 15;
constexpr uint32_t BF_MIDDLE = 0x800;
constexpr uint32_t BF_SOFT = 0x1000;
constexpr uint32_t BF_ADJUST = 0x2000;
constexpr uint32_t BF_FLAT = 0x4000;

class TCanvas : public TTextMeasurer {
public:
  explicit TCanvas(QPainter& Painter);

  QPainter& Painter() { return FPainter; }
  void SetFont(const QFont& Value) { FPainter.setFont(Value); }
  [[nodiscard]] QFont Font() const { return FPainter.font(); }
  // The font colour (text and dotted lines); system colours resolve through the palette.
  TColor FontColor = clWindowText;
  TColor BrushColor = clWindow;
  TBrushStyle BrushStyle = TBrushStyle::bsSolid;
  TColor PenColor = clBlack;
  TPenStyle PenStyle = TPenStyle::psSolid;
  // Opaque text fills the text's rectangle with the brush colour first.
  bool OpaqueText = false;

  void FillRect(const TRect& R);
  void FillRect(const TRect& R, TColor Color);
  // A rectangle with corners of the given radius: border in the pen, inside in the brush.
  void RoundRect(const TRect& R, int32_t RX, int32_t RY);
  void Polygon(const TPoint* Points, int Count);
  // A one-pixel line from A to B, B itself left out; dotted lines alternate from the start.
  void Line(TPoint A, TPoint B);
  // A dotted rectangle outline in the pen colour (the focus rectangle).
  void DottedFrame(const TRect& R);

  // DrawText with the flags of Arbolith.Text.h; returns the text height. With DT_CALCRECT
  // only R changes.
  int32_t DrawText(std::string_view S, TRect& R, uint32_t Format);
  // A 3-D edge of the classic button kind inside R.
  void DrawEdge(TRect R, uint32_t Edge, uint32_t Flags);
  // A radio button, check box, three-state box or push-button frame drawn by the style (state
  // flags as named by the classic frame-control API: hot 0x1000, pushed 0x200, inactive 0x100,
  // checked 0x400 (a three-state box shows it as mixed), flat 0x4000).
  enum class TFrameKind : uint8_t { Radio, Check, ThreeState, Button };
  void DrawFrameControl(const TRect& R, TFrameKind Kind, uint32_t State, const QWidget* Widget);
  // Drawing leaves R out from now on (clip exclusion); False for an empty R.
  bool ExcludeClipRect(const TRect& R);
  void SetClipRect(const TRect& R);
  void RemoveClip();
  // Color laid over R with constant alpha (0..255).
  void AlphaFill(const TRect& R, TColor Color, uint8_t Alpha);

  TSize TextExtent(std::string_view S) override;
  void CalcTextRect(std::string_view S, TRect& R, uint32_t DrawFormat) override;
  [[nodiscard]] int32_t TextHeight();

private:
  QPainter& FPainter;
};

QString QStr(std::string_view S);

// The standard button frame a check image index stands for: radio buttons 0..7, check boxes
// 8..15, three-state boxes from 16; Index mod 4 picks normal, hot, pushed or inactive (a
// negative index is inactive); 4..7 and 12..19 carry the check mark.
struct TCheckFrame {
  TCanvas::TFrameKind Kind;
  uint32_t State;
};
[[nodiscard]] TCheckFrame CheckFrameOf(int32_t Index, bool Flat);
void DrawCheckFrame(TCanvas& Canvas, int32_t Index, const TRect& R, bool Flat, const QWidget* Widget);

}  // namespace orv::arbolith
