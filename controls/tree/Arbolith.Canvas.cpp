/*
 * Draws rectangles, lines, text, edges and check boxes by turning the canvas's public pen, brush
 * and font colour fields into QPainter calls at the moment of drawing, so callers set the fields
 * first. Right and Bottom of a rectangle lie one past its last pixel. Measuring and drawing text
 * share one flag translation, which keeps both in step. Methods that need a temporary pen, brush
 * or text clip save and restore the painter, whereas the clip methods leave their change in force
 * for later drawing. Check images go from an index to state bits and then to the widget style.
 */
#include "controls/tree/Arbolith.Canvas.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <cmath>

namespace orv::arbolith {

// The length is passed along, so S needs no terminating zero. The bytes are read as UTF-8.
QString QStr(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

namespace {

QRectF RectF(const TRect& R) { return QRectF(R.Left, R.Top, R.Width(), R.Height()); }

// Rounds up, but forgives tiny floating-point excess: 12.0000001 stays 12, while 12.2 becomes 13.
int Ceil(qreal V) { return static_cast<int>(std::ceil(V - 1e-6)); }

// Left and top have no test of their own; they apply when no other alignment bit is set.
int QtFlags(uint32_t Format) {
  int flags = 0;
  if ((Format & DT_RIGHT) != 0)
    flags |= Qt::AlignRight;
  else if ((Format & DT_CENTER) != 0)
    flags |= Qt::AlignHCenter;
  else
    flags |= Qt::AlignLeft;
  // DT_VCENTER and DT_BOTTOM count only together with DT_SINGLELINE; other text starts at the top
  // whatever they say.
  if ((Format & DT_SINGLELINE) != 0) {
    flags |= Qt::TextSingleLine;
    if ((Format & DT_VCENTER) != 0)
      flags |= Qt::AlignVCenter;
    else if ((Format & DT_BOTTOM) != 0)
      flags |= Qt::AlignBottom;
    else
      flags |= Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  if ((Format & DT_WORDBREAK) != 0) flags |= Qt::TextWordWrap;
  // The sense is reversed here: without DT_NOPREFIX an ampersand marks a shortcut letter and is
  // not shown itself, so text that may hold a real ampersand needs the flag.
  if ((Format & DT_NOPREFIX) == 0) flags |= Qt::TextShowMnemonic;
  return flags;
}

}  // namespace

// Only a reference is kept, so the painter must outlive the canvas.
TCanvas::TCanvas(QPainter& Painter) : FPainter(Painter) {}

void TCanvas::FillRect(const TRect& R) {
  if (BrushStyle == TBrushStyle::bsClear || R.IsEmpty()) return;
  FPainter.fillRect(ToQRect(R), ColorToQColor(BrushColor));
}

void TCanvas::FillRect(const TRect& R, TColor Color) {
  if (R.IsEmpty()) return;
  FPainter.fillRect(ToQRect(R), ColorToQColor(Color));
}

// RX and RY are the full width and height of the corner ellipse, and half of each goes to Qt: RX =
// 6 gives a radius of 3. Square corners are taken only when both are zero or less.
void TCanvas::RoundRect(const TRect& R, int32_t RX, int32_t RY) {
  if (R.IsEmpty()) return;
  if (RX <= 0 && RY <= 0) {
    // Square corners: the border is the outermost pixel ring of R, exactly, at any scale.
    if (PenStyle != TPenStyle::psClear) {
      FillRect(R, PenColor);
      TRect inside = R;
      InflateRect(inside, -1, -1);
      if (BrushStyle != TBrushStyle::bsClear) FillRect(inside, BrushColor);
    } else if (BrushStyle != TBrushStyle::bsClear) {
      FillRect(R, BrushColor);
    }
    return;
  }
  FPainter.save();
  // The border runs along the inside of R, so nothing spills into the next row or cell.
  const QRectF inner = RectF(R).adjusted(0.5, 0.5, -0.5, -0.5);
  FPainter.setRenderHint(QPainter::Antialiasing, RX > 0 || RY > 0);
  FPainter.setPen(PenStyle == TPenStyle::psClear ? QPen(Qt::NoPen) : QPen(ColorToQColor(PenColor), 1));
  FPainter.setBrush(BrushStyle == TBrushStyle::bsClear ? QBrush(Qt::NoBrush) : QBrush(ColorToQColor(BrushColor)));
  if (RX > 0 || RY > 0)
    FPainter.drawRoundedRect(inner, RX / 2.0, RY / 2.0);
  else
    FPainter.drawRect(inner);
  FPainter.restore();
}

void TCanvas::Polygon(const TPoint* Points, int Count) {
  QPolygonF polygon;
  // The half pixel moves each corner to the middle of the pixel it names, so the pen runs through
  // the pixels and not between them.
  for (int i = 0; i < Count; ++i) polygon << QPointF(Points[i].X + 0.5, Points[i].Y + 0.5);
  FPainter.save();
  FPainter.setPen(PenStyle == TPenStyle::psClear ? QPen(Qt::NoPen) : QPen(ColorToQColor(PenColor), 1));
  FPainter.setBrush(BrushStyle == TBrushStyle::bsClear ? QBrush(Qt::NoBrush) : QBrush(ColorToQColor(BrushColor)));
  FPainter.drawPolygon(polygon);
  FPainter.restore();
}

void TCanvas::Line(TPoint A, TPoint B) {
  if (PenStyle == TPenStyle::psClear) return;
  // Pixel by pixel: a dotted line sets every second pixel starting with the first, and the
  // end point is never set. Only horizontal and vertical lines are drawn this way.
  const QColor color = ColorToQColor(PenStyle == TPenStyle::psDot ? FontColor : PenColor);
  const int step = PenStyle == TPenStyle::psDot ? 2 : 1;
  if (A.Y == B.Y) {
    const int dir = B.X >= A.X ? 1 : -1;
    if (step == 1) {
      // Going backwards, both bounds shift by one so that A is set and B is not: from 10 to 5 the
      // fill covers 6 to 10. Equal points give an empty span and draw nothing.
      const int lo = dir > 0 ? A.X : B.X + 1;
      const int hi = dir > 0 ? B.X : A.X + 1;
      if (hi > lo) FPainter.fillRect(QRect(lo, A.Y, hi - lo, 1), color);
      return;
    }
    // Steps of two can jump over B, so the sign of the remaining distance ends the loop as well:
    // from 0 to 5 it sets 0, 2 and 4, and stops at 6.
    for (int x = A.X; x != B.X && (x - B.X) * dir < 0; x += dir * step) FPainter.fillRect(QRect(x, A.Y, 1, 1), color);
  } else if (A.X == B.X) {
    const int dir = B.Y >= A.Y ? 1 : -1;
    if (step == 1) {
      const int lo = dir > 0 ? A.Y : B.Y + 1;
      const int hi = dir > 0 ? B.Y : A.Y + 1;
      if (hi > lo) FPainter.fillRect(QRect(A.X, lo, 1, hi - lo), color);
      return;
    }
    for (int y = A.Y; y != B.Y && (y - B.Y) * dir < 0; y += dir * step) FPainter.fillRect(QRect(A.X, y, 1, 1), color);
  } else {
    FPainter.save();
    QPen pen(color, 1);
    if (step == 2) pen.setStyle(Qt::DotLine);
    FPainter.setPen(pen);
    FPainter.drawLine(QPointF(A.X + 0.5, A.Y + 0.5), QPointF(B.X + 0.5, B.Y + 0.5));
    FPainter.restore();
  }
}

void TCanvas::DottedFrame(const TRect& R) {
  if (R.IsEmpty()) return;
  const QColor color = ColorToQColor(PenColor);
  // One dot every second pixel around the outline, continuing the pattern around corners.
  int phase = 0;
  // The phase counts skipped pixels too. Each side leaves its last corner to the next side, so in
  // a frame at least two pixels wide and high no corner is counted twice. A frame of 4 by 3 has 3
  // + 2 + 3 + 2 = 10 outline pixels and gets 5 dots; the total is even, so the pattern also closes
  // at the start.
  auto dot = [&](int x, int y) {
    if ((phase++ & 1) == 0) FPainter.fillRect(QRect(x, y, 1, 1), color);
  };
  for (int x = R.Left; x < R.Right - 1; ++x) dot(x, R.Top);
  for (int y = R.Top; y < R.Bottom - 1; ++y) dot(R.Right - 1, y);
  for (int x = R.Right - 1; x > R.Left; --x) dot(x, R.Bottom - 1);
  for (int y = R.Bottom - 1; y > R.Top; --y) dot(R.Left, y);
}

// An empty string has no width but still a full line height, which TextHeight relies on.
TSize TCanvas::TextExtent(std::string_view S) {
  const QFontMetricsF metrics(FPainter.font(), FPainter.device());
  return {Ceil(metrics.horizontalAdvance(QStr(S))), Ceil(metrics.height())};
}

int32_t TCanvas::TextHeight() { return TextExtent("").cy; }

// Left and Top stay put and only Right and Bottom move.
void TCanvas::CalcTextRect(std::string_view S, TRect& R, uint32_t DrawFormat) {
  const QFontMetricsF metrics(FPainter.font(), FPainter.device());
  const QString text = QStr(S);
  if ((DrawFormat & DT_SINGLELINE) != 0 || (DrawFormat & DT_WORDBREAK) == 0) {
    QString oneLine = text;
    if ((DrawFormat & DT_SINGLELINE) != 0) oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Without wrapping, the width of R plays no part. The box is made huge so that nothing limits
    // the text, and since only its width and height are read, the alignment does no harm.
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), QtFlags(DrawFormat & ~DT_WORDBREAK), oneLine);
    R.Right = R.Left + Ceil(box.width());
    // Empty text still takes up one line.
    R.Bottom = R.Top + Ceil(std::max<qreal>(box.height(), metrics.height()));
    return;
  }
  // Here the width of R is an input, the wrapping limit, and is then replaced by the width used.
  // An empty or inverted R wraps at one pixel.
  const qreal width = std::max(1, R.Width());
  const QRectF box = metrics.boundingRect(QRectF(0, 0, width, 1e9), QtFlags(DrawFormat), text);
  R.Right = R.Left + Ceil(box.width());
  R.Bottom = R.Top + Ceil(box.height());
}

int32_t TCanvas::DrawText(std::string_view S, TRect& R, uint32_t Format) {
  if ((Format & DT_CALCRECT) != 0) {
    CalcTextRect(S, R, Format);
    return R.Height();
  }
  QString text = QStr(S);
  const QFontMetricsF metrics(FPainter.font(), FPainter.device());
  // Eliding treats the text as one line, so wrapped text is never shortened.
  if ((Format & DT_END_ELLIPSIS) != 0 && (Format & DT_WORDBREAK) == 0)
    text = metrics.elidedText(text, Qt::ElideRight, R.Width());
  if (OpaqueText && BrushStyle != TBrushStyle::bsClear) FillRect(R);
  FPainter.save();
  // Intersecting narrows the clip already set. Replacing it would let text paint over areas taken
  // out by ExcludeClipRect.
  if ((Format & DT_NOCLIP) == 0) FPainter.setClipRect(ToQRect(R), Qt::IntersectClip);
  FPainter.setLayoutDirection((Format & DT_RTLREADING) != 0 ? Qt::RightToLeft : Qt::LeftToRight);
  FPainter.setPen(ColorToQColor(FontColor));
  QRectF bounds;
  FPainter.drawText(RectF(R), QtFlags(Format), text, &bounds);
  FPainter.restore();
  return Ceil(bounds.height());
}

// R is a copy because each ring shrinks it: with both rings and all four sides, an R from 0 to 10
// gets its outer ring at 0 and 9 and its inner ring at 1 and 8.
void TCanvas::DrawEdge(TRect R, uint32_t Edge, uint32_t Flags) {
  const QColor light = ColorToQColor(clBtnHighlight);
  const QColor shadow = ColorToQColor(clBtnShadow);
  const QColor face = ColorToQColor(clBtnFace);
  const bool raisedOuter = (Edge & BDR_RAISEDOUTER) != 0;
  const bool sunkenOuter = (Edge & BDR_SUNKENOUTER) != 0;
  const bool raisedInner = (Edge & BDR_RAISEDINNER) != 0;
  const bool sunkenInner = (Edge & BDR_SUNKENINNER) != 0;
  if ((Flags & BF_MIDDLE) != 0) FPainter.fillRect(ToQRect(R), face);
  auto ring = [&](bool Raised) {
    const QColor topLeft = Raised ? light : shadow;
    const QColor bottomRight = Raised ? shadow : light;
    if ((Flags & BF_FLAT) != 0) {
      if ((Flags & BF_LEFT) != 0) FPainter.fillRect(QRect(R.Left, R.Top, 1, R.Height()), shadow);
      if ((Flags & BF_TOP) != 0) FPainter.fillRect(QRect(R.Left, R.Top, R.Width(), 1), shadow);
      if ((Flags & BF_RIGHT) != 0) FPainter.fillRect(QRect(R.Right - 1, R.Top, 1, R.Height()), shadow);
      if ((Flags & BF_BOTTOM) != 0) FPainter.fillRect(QRect(R.Left, R.Bottom - 1, R.Width(), 1), shadow);
    } else {
      if ((Flags & BF_LEFT) != 0) FPainter.fillRect(QRect(R.Left, R.Top, 1, R.Height()), topLeft);
      if ((Flags & BF_TOP) != 0) FPainter.fillRect(QRect(R.Left, R.Top, R.Width(), 1), topLeft);
      if ((Flags & BF_RIGHT) != 0) FPainter.fillRect(QRect(R.Right - 1, R.Top, 1, R.Height()), bottomRight);
      if ((Flags & BF_BOTTOM) != 0) FPainter.fillRect(QRect(R.Left, R.Bottom - 1, R.Width(), 1), bottomRight);
    }
    // Only a side that was drawn moves inwards, so the inner ring stays flush with R where the
    // outer one has no line.
    if ((Flags & BF_LEFT) != 0) ++R.Left;
    if ((Flags & BF_TOP) != 0) ++R.Top;
    if ((Flags & BF_RIGHT) != 0) --R.Right;
    if ((Flags & BF_BOTTOM) != 0) --R.Bottom;
  };
  // The outer ring has to come first, as the inner one starts from the shrunken R. If both raised
  // and sunken are given, raised wins.
  if (raisedOuter || sunkenOuter) ring(raisedOuter);
  if (raisedInner || sunkenInner) ring(raisedInner);
}

void TCanvas::DrawFrameControl(const TRect& R, TFrameKind Kind, uint32_t State, const QWidget* Widget) {
  // Widget may be null; the application's style then draws the frame.
  QStyle* style = Widget != nullptr ? Widget->style() : QApplication::style();
  QStyleOptionButton option;
  option.rect = ToQRect(R);
  option.state = QStyle::State_None;
  // Enabled is the default and 0x100 takes it away; the other bits add a state.
  if ((State & 0x100) == 0) option.state |= QStyle::State_Enabled;
  if ((State & 0x1000) != 0) option.state |= QStyle::State_MouseOver;
  if ((State & 0x200) != 0) option.state |= QStyle::State_Sunken;
  if ((State & 0x400) == 0)
    option.state |= QStyle::State_Off;
  else
    option.state |= Kind == TFrameKind::ThreeState ? QStyle::State_NoChange : QStyle::State_On;
  if ((State & 0x4000) != 0) option.features |= QStyleOptionButton::Flat;
  const QStyle::PrimitiveElement element = Kind == TFrameKind::Radio    ? QStyle::PE_IndicatorRadioButton
                                           : Kind == TFrameKind::Button ? QStyle::PE_PanelButtonCommand
                                                                        : QStyle::PE_IndicatorCheckBox;
  style->drawPrimitive(element, &option, &FPainter, Widget);
}

bool TCanvas::ExcludeClipRect(const TRect& R) {
  if (R.Left >= R.Right || R.Top >= R.Bottom) return false;
  // A painter without clipping has no region to subtract from, so a very large one stands in. From
  // then on, drawing beyond 100000 pixels from the origin is cut off as well.
  QRegion current = FPainter.hasClipping() ? FPainter.clipRegion()
                                           : QRegion(QRect(-100000, -100000, 200000, 200000));
  FPainter.setClipRegion(current.subtracted(QRegion(ToQRect(R))));
  return true;
}

// This replaces the whole clip, so earlier exclusions are lost; RemoveClip drops them too.
void TCanvas::SetClipRect(const TRect& R) { FPainter.setClipRect(ToQRect(R)); }

void TCanvas::RemoveClip() { FPainter.setClipping(false); }

void TCanvas::AlphaFill(const TRect& R, TColor Color, uint8_t Alpha) {
  if (R.IsEmpty()) return;
  QColor color = ColorToQColor(Color);
  // Alpha replaces any opacity the colour has: 0 leaves the surface as it is, and 255 covers it
  // fully.
  color.setAlpha(Alpha);
  FPainter.save();
  FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  FPainter.fillRect(ToQRect(R), color);
  FPainter.restore();
}

TCheckFrame CheckFrameOf(int32_t Index, bool Flat) {
  TCheckFrame frame{Index >= 16   ? TCanvas::TFrameKind::ThreeState
                    : Index >= 8 ? TCanvas::TFrameKind::Check
                                 : TCanvas::TFrameKind::Radio,
                    0};
  // Negative indexes must be caught before the remainder below, which would be negative too and
  // read in front of the table.
  if (Index < 0) {
    frame.Kind = TCanvas::TFrameKind::Radio;
    frame.State = 0x100;
  } else {
    static constexpr uint32_t kStates[4] = {0, 0x1000, 0x200, 0x100};
    // Index 13 is a check box; 13 mod 4 = 1 gives hot, 0x1000, and the range 12 to 19 adds 0x400,
    // so the state is 0x1400, hot and checked.
    frame.State = kStates[Index % 4];
    if ((Index >= 4 && Index <= 7) || (Index >= 12 && Index <= 19)) frame.State |= 0x400;
  }
  if (Flat) frame.State |= 0x4000;
  return frame;
}

void DrawCheckFrame(TCanvas& Canvas, int32_t Index, const TRect& R, bool Flat, const QWidget* Widget) {
  const TCheckFrame frame = CheckFrameOf(Index, Flat);
  Canvas.DrawFrameControl(R, frame.Kind, frame.State, Widget);
}

}  // namespace orv::arbolith
