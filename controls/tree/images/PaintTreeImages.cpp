// Paints the tree control's pictures (expand buttons, sort arrows, drop marks, check boxes,
// radio buttons and push buttons, light and dark) under their resource names and sizes and
// writes them as one file of records: a 16-bit name length, the name, a 32-bit PNG length and
// the PNG (little-endian). The build runs it and compiles the file into the program.
//
// Usage: arbolith_paint_images <output file>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "controls/tree/Arbolith.Icons.h"

namespace {

using orv::arbolith::TIconType;
using orv::arbolith::TThemeMode;
using Painter = std::function<void(QPainter&, double)>;

// The colours of one theme. The painting functions take their colours from here, so a light and a
// dark picture differ in colour but not in shape.
struct TPalette {
  QColor Glyph;      // plus/minus, triangles, check marks
  QColor Accent;     // hot glyphs and frames
  QColor Frame;      // box frames
  QColor Face;       // box faces
  QColor HotFace;
  QColor PressedFace;
  QColor DisabledFace;
  QColor DisabledInk;
};

const TPalette kLight{QColor(0x50, 0x50, 0x50), QColor(0x00, 0x67, 0xC0), QColor(0x76, 0x76, 0x76),
                      QColor(0xFF, 0xFF, 0xFF), QColor(0xE5, 0xF1, 0xFB), QColor(0xCC, 0xE4, 0xF7),
                      QColor(0xF0, 0xF0, 0xF0), QColor(0xB0, 0xB0, 0xB0)};
const TPalette kDark{QColor(0xD0, 0xD0, 0xD0), QColor(0x60, 0xB0, 0xFF), QColor(0x9A, 0x9A, 0x9A),
                     QColor(0x24, 0x24, 0x24), QColor(0x2A, 0x3B, 0x4D), QColor(0x1F, 0x44, 0x66),
                     QColor(0x2D, 0x2D, 0x2D), QColor(0x60, 0x60, 0x60)};

// The reference is to a constant that lives as long as the program, so the painters may keep it
// instead of a copy.
const TPalette& PaletteOf(TThemeMode Theme) { return Theme == TThemeMode::tmDark ? kDark : kLight; }

// Pen width for an image of side S: a twelfth of it, but at least one pixel. Sides up to 12 give
// 1, a side of 24 gives 2.
double Stroke(double S) { return std::max(1.0, S / 12.0); }

// Points are fractions of the image side, measured from the top left with y growing downwards, so
// one list of points serves every size.
QPolygonF Scaled(double S, std::initializer_list<QPointF> Points) {
  QPolygonF Polygon;
  for (const QPointF& P : Points) Polygon << QPointF(P.x() * S, P.y() * S);
  return Polygon;
}

void FillPolygon(QPainter& P, const QPolygonF& Polygon, const QColor& Color) {
  P.setPen(Qt::NoPen);
  P.setBrush(Color);
  P.drawPolygon(Polygon);
}

// ---- Icons ------------------------------------------------------------------------------

void PlusMinusBox(QPainter& P, double S, const TPalette& C, bool Plus, bool Hot) {
  const double W = Stroke(S);
  // A pen is centred on its outline, so the box is inset by half the pen width. At S = 18 the pen
  // is 1.5 wide and the box runs from 0.75 to 17.25: the stroke just reaches the image's edges and
  // is not cut off.
  const QRectF Box(W / 2, W / 2, S - W, S - W);
  P.setPen(QPen(Hot ? C.Accent : C.Frame, W));
  P.setBrush(Hot ? C.HotFace : C.Face);
  P.drawRoundedRect(Box, S * 0.12, S * 0.12);
  const QColor Ink = Hot ? C.Accent : C.Glyph;
  // Rounded to whole pixels to keep the bars crisp. At S = 18 the bar is 2 pixels thick and lies
  // from 8 to 10, on pixel boundaries.
  const double Bar = std::max(1.0, std::round(S / 9.0));
  const double Length = S * 0.56;
  P.setPen(Qt::NoPen);
  P.setBrush(Ink);
  P.drawRect(QRectF((S - Length) / 2, (S - Bar) / 2, Length, Bar));
  // The plus is the minus with an upright bar of the same measures, so the horizontal stroke stays
  // put when a node changes state.
  if (Plus) P.drawRect(QRectF((S - Bar) / 2, (S - Length) / 2, Bar, Length));
}

// Both shapes are one triangle with x and y swapped: pointing down when expanded, right when
// collapsed.
void Triangle(QPainter& P, double S, const TPalette& C, bool Expanded, bool Hot) {
  const QColor Ink = Hot ? C.Accent : C.Glyph;
  if (Expanded)
    FillPolygon(P, Scaled(S, {{0.18, 0.32}, {0.82, 0.32}, {0.50, 0.74}}), Ink);
  else
    FillPolygon(P, Scaled(S, {{0.32, 0.18}, {0.74, 0.50}, {0.32, 0.82}}), Ink);
}

void SortArrow(QPainter& P, double S, const TPalette& C, bool Descending) {
  if (Descending)
    FillPolygon(P, Scaled(S, {{0.15, 0.30}, {0.85, 0.30}, {0.50, 0.72}}), C.Glyph);
  else
    FillPolygon(P, Scaled(S, {{0.15, 0.70}, {0.85, 0.70}, {0.50, 0.28}}), C.Glyph);
}

void DropArrow(QPainter& P, double S, const TPalette& C, bool Left) {
  // An arrow pointing at the edge where the dragged column will land.
  QPolygonF Arrow = Scaled(S, {{0.08, 0.50}, {0.46, 0.18}, {0.46, 0.38}, {0.92, 0.38}, {0.92, 0.62},
                               {0.46, 0.62}, {0.46, 0.82}});
  // The points above describe the left arrow. The right one mirrors them within the image: at S =
  // 100 the tip moves from x = 8 to x = 92.
  if (!Left)
    for (QPointF& Point : Arrow) Point.setX(S - Point.x());
  FillPolygon(P, Arrow, C.Accent);
}

// ---- Check images -----------------------------------------------------------------------

// Images 1..24 come in groups of four states (normal, hot, pressed, disabled): radio button
// unchecked, radio button checked, check box unchecked, checked, mixed, push button.
void CheckImage(QPainter& P, double S, const TPalette& C, int Index) {
  // Index counts from 1, hence the subtraction. Index 14 gives group 3 and state 1: a checked box,
  // hot.
  const int Group = (Index - 1) / 4;
  const int State = (Index - 1) % 4;
  const bool Disabled = State == 3;
  // Hot and pressed share the accent colour for frame and ink; only the face colour tells them
  // apart.
  const QColor Frame = Disabled ? C.DisabledInk : (State == 0 ? C.Frame : C.Accent);
  const QColor Face = State == 1 ? C.HotFace : State == 2 ? C.PressedFace : Disabled ? C.DisabledFace : C.Face;
  const QColor Ink = Disabled ? C.DisabledInk : (State == 0 ? C.Glyph : C.Accent);
  const double W = Stroke(S);
  const double Margin = std::max(1.0, std::round(S / 8.0));
  // The margin is a whole number of pixels, and half the pen width is added for the stroke. At S =
  // 16 the margin is 2, so the frame's outer edge runs from 2 to 14.
  const QRectF Box(Margin + W / 2, Margin + W / 2, S - 2 * Margin - W, S - 2 * Margin - W);
  P.setPen(QPen(Frame, W));
  P.setBrush(Face);
  switch (Group) {
    case 0:
    case 1:
      P.drawEllipse(Box);
      if (Group == 1) {
        P.setPen(Qt::NoPen);
        P.setBrush(Ink);
        // A radius of a quarter of the box makes the dot half as wide as the circle around it.
        const double R = Box.width() * 0.25;
        P.drawEllipse(Box.center(), R, R);
      }
      break;
    case 2:
    case 3:
    case 4:
      P.drawRoundedRect(Box, S * 0.08, S * 0.08);
      if (Group == 3) {
        QPainterPath Tick;
        Tick.moveTo(Box.left() + Box.width() * 0.20, Box.top() + Box.height() * 0.52);
        Tick.lineTo(Box.left() + Box.width() * 0.42, Box.top() + Box.height() * 0.74);
        Tick.lineTo(Box.left() + Box.width() * 0.80, Box.top() + Box.height() * 0.28);
        // The tick has its own pen, thicker than the frame's and at least 1.5 pixels, so that it
        // stays readable in small images.
        P.setPen(QPen(Ink, std::max(1.5, S / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        P.setBrush(Qt::NoBrush);
        P.drawPath(Tick);
      } else if (Group == 4) {
        P.setPen(Qt::NoPen);
        P.setBrush(Ink);
        const double M = Box.width() * 0.25;
        P.drawRect(Box.adjusted(M, M, -M, -M));
      }
      break;
    // Group 5, images 21 to 24: the push button leaves out the margin and fills the image.
    default: {
      const QRectF Button(W / 2, W / 2, S - W, S - W);
      P.drawRoundedRect(Button, S * 0.15, S * 0.15);
      break;
    }
  }
}

// ---- Output -----------------------------------------------------------------------------

QByteArray Png(int Size, const Painter& Paint) {
  QImage Image(Size, Size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto it.
  Image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved.
    QPainter P(&Image);
    P.setRenderHint(QPainter::Antialiasing);
    Paint(P, Size);
  }
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  // For PNG, quality 0 asks for the strongest compression; no pixel is lost by it.
  Image.save(&Buffer, "PNG", 0);
  return Bytes;
}

// Writes the lowest byte first and drops whatever lies above the given count: 300 in two bytes
// becomes 2C 01.
void AppendLE(QByteArray& Out, uint32_t Value, int Bytes) {
  for (int I = 0; I < Bytes; ++I) Out.append(static_cast<char>((Value >> (8 * I)) & 0xFF));
}

void Append(QByteArray& Out, const std::string& Name, const QByteArray& Data) {
  // Two bytes hold the length, so a name must stay below 65536 bytes. Records follow each other
  // without padding or a count: a 5-byte name with a 100-byte PNG takes 2 + 5 + 4 + 100 = 111
  // bytes.
  AppendLE(Out, static_cast<uint32_t>(Name.size()), 2);
  Out.append(Name.data(), static_cast<qsizetype>(Name.size()));
  AppendLE(Out, static_cast<uint32_t>(Data.size()), 4);
  Out.append(Data);
}

// The returned painter refers to C and does not copy it, so the palette must outlive it. A new
// icon type needs a case here.
Painter IconPainter(TIconType Type, const TPalette& C) {
  switch (Type) {
    case TIconType::itWindowsPlusNormal: return [&C](QPainter& P, double S) { PlusMinusBox(P, S, C, true, false); };
    case TIconType::itWindowsPlusHot: return [&C](QPainter& P, double S) { PlusMinusBox(P, S, C, true, true); };
    case TIconType::itWindowsMinusNormal: return [&C](QPainter& P, double S) { PlusMinusBox(P, S, C, false, false); };
    case TIconType::itWindowsMinusHot: return [&C](QPainter& P, double S) { PlusMinusBox(P, S, C, false, true); };
    case TIconType::itTriangleCollapsedNormal: return [&C](QPainter& P, double S) { Triangle(P, S, C, false, false); };
    case TIconType::itTriangleCollapsedHot: return [&C](QPainter& P, double S) { Triangle(P, S, C, false, true); };
    case TIconType::itTriangleExpandedNormal: return [&C](QPainter& P, double S) { Triangle(P, S, C, true, false); };
    case TIconType::itTriangleExpandedHot: return [&C](QPainter& P, double S) { Triangle(P, S, C, true, true); };
    case TIconType::itSortAscending: return [&C](QPainter& P, double S) { SortArrow(P, S, C, false); };
    case TIconType::itSortDescending: return [&C](QPainter& P, double S) { SortArrow(P, S, C, true); };
    case TIconType::itDropMarkLeft: return [&C](QPainter& P, double S) { DropArrow(P, S, C, true); };
    case TIconType::itDropMarkRight: return [&C](QPainter& P, double S) { DropArrow(P, S, C, false); };
  }
  // Reached only by a value without a case; calling the empty function returned here throws
  // std::bad_function_call.
  return {};
}

}  // namespace

// Collects all records in memory, the light theme's before the dark one's, and opens the output
// file only at the end. Exit code 2 means wrong usage, 1 a file that could not be written.
int main(int argc, char** argv) {
  using namespace orv::arbolith;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  QByteArray Out;
  for (const TThemeMode Theme : {TThemeMode::tmLight, TThemeMode::tmDark}) {
    const TPalette& C = PaletteOf(Theme);
    // The cast relies on the icon types being numbered from 0 without gaps.
    for (int T = 0; T < kIconTypeCount; ++T) {
      const auto Type = static_cast<TIconType>(T);
      const Painter Paint = IconPainter(Type, C);
      if (IsButtonIcon(Type)) {
        // Button icons come in every second size from the smallest on; the other icons only in the
        // listed standard sizes.
        for (int32_t Size = kMinButtonIconSize; Size <= kMaxButtonIconSize; Size += 2)
          Append(Out, IconResourceName(Type, Theme, Size), Png(Size, Paint));
      } else {
        for (const int32_t Size : kStandardIconSizes) Append(Out, IconResourceName(Type, Theme, Size), Png(Size, Paint));
      }
    }
    // Starts at 1 because CheckImage and the resource name are both given the same index, and
    // CheckImage counts from 1.
    for (int Index = 1; Index <= kCheckBoxImageCount; ++Index)
      for (const int32_t Size : kCheckBoxSizes)
        Append(Out, CheckBoxResourceName(Index, Theme, Size),
               Png(Size, [&C, Index](QPainter& P, double S) { CheckImage(P, S, C, Index); }));
  }
  QFile File(QString::fromLocal8Bit(argv[1]));
  if (!File.open(QIODevice::WriteOnly) || File.write(Out) != Out.size()) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
