// The header's painting: the header is drawn into an image at the device pixel ratio, the
// scrolled columns and the fixed ones as two parts, then copied to the target. Each column
// is a button with its caption, image, sort arrow and drop mark; a group row may sit above.
#include <QPaintDevice>
#include <algorithm>
#include <cmath>

#include "controls/tree/Arbolith.Control.h"

namespace orv::arbolith {

using enum TVTHeaderOption;
using enum TVTColumnOption;
using enum THeaderPaintElement;

namespace {

// Rounds to the nearest whole number; in the default rounding mode a tie goes to the even one, so
// 4.5 gives 4 and 7.5 gives 8.
int32_t Nearest(double V) { return static_cast<int32_t>(std::lrint(V)); }

}  // namespace

// The image starts at the header's own origin, so positions inside it are plain header
// coordinates, and just the part under R is copied out at the end.
void TVetraTreeControl::PaintHeader(TCanvas& Canvas, const TRect& R, int32_t HOffset) {
  const double scale = FScaleFactor;
  const int32_t width = std::max(R.Width(), FHeaderRect.Right);
  const int32_t height = FHeaderRect.Bottom;
  if (width <= 0 || height <= 0) return;
  // The image is sized in device pixels: a header 200 wide at a scale of 1.5 needs 300.
  QImage bitmap(Nearest(width * scale), Nearest(height * scale), QImage::Format_ARGB32_Premultiplied);
  // With the ratio set before the painter is opened, the painting code below can work in logical
  // pixels throughout.
  bitmap.setDevicePixelRatio(scale);
  // A new QImage holds uninitialised memory, so it is cleared before anything is drawn.
  bitmap.fill(Qt::transparent);
  {
    // The block ends the painter before the image is read by drawImage below.
    QPainter painter(&bitmap);
    TCanvas canvas(painter);
    const int32_t fixedWidth = FHeader.Columns().GetVisibleFixedWidth();
    const int32_t rtlOffset = BiDiMode() != TBiDiMode::bdLeftToRight ? ComputeRTLOffset(false) : 0;
    auto fixedPart = [&] {
      if (fixedWidth > 0)
        PaintHeaderPart(canvas, Rect(0, 0, std::min(fixedWidth, R.Right), R.Height()), {R.Left, R.Top}, rtlOffset);
    };
    // The order decides which part wins where the two overlap: with an offset the fixed columns
    // are painted last, over the scrolled ones.
    if (rtlOffset == 0) fixedPart();
    // The source strip moves against HOffset while its target stays put right after the fixed
    // columns. With fixedWidth 50 and HOffset -30 the strip starts at 80, so a column at 80 lands
    // at 50.
    PaintHeaderPart(canvas, Rect(fixedWidth - HOffset, 0, R.Right + fixedWidth - HOffset, R.Height()),
                    {R.Left + fixedWidth, R.Top}, rtlOffset);
    if (rtlOffset != 0) fixedPart();
  }
  // drawImage takes its source in the image's own pixels and its target in logical ones, hence the
  // scaling here alone.
  const QRectF source(Nearest(R.Left * scale), Nearest(R.Top * scale), Nearest(R.Width() * scale),
                      Nearest(R.Height() * scale));
  Canvas.Painter().drawImage(QRectF(R.Left, R.Top, R.Width(), R.Height()), bitmap, source);
}

// R is the strip of the unscrolled header to show and Target is where its top left corner lands; a
// header position p is drawn at Target.X + p - R.Left. The band comes first, then the group row,
// then the buttons, each over the one before.
void TVetraTreeControl::PaintHeaderPart(TCanvas& TargetCanvas, TRect R, TPoint Target, int32_t RTLOffset) {
  if (R.IsEmpty()) return;
  const TVTHeaderOptions& options = FHeader.Options();
  // The advanced way needs both of its handlers and takes precedence: with all three handlers set,
  // OnHeaderDraw is not called.
  const bool advancedOwnerDraw = options.Contains(hoOwnerDraw) && OnAdvancedHeaderDraw && OnHeaderDrawQueryElements;
  const bool ownerDraw = options.Contains(hoOwnerDraw) && OnHeaderDraw && !advancedOwnerDraw;
  THeaderPaintInfo info;
  info.TargetCanvas = &TargetCanvas;
  TargetCanvas.SetFont(font());
  TargetCanvas.FontColor = clWindowText;

  uint32_t normalEdge = 0;
  uint32_t normalFlags = 0;
  uint32_t pressedEdge = 0;
  uint32_t pressedFlags = 0;
  // Each style gives one edge for a button at rest and one for a pressed button. They are passed
  // on to PaintHeaderCell; the group row uses the first pair.
  switch (FHeader.Style()) {
    case TVTHeaderStyle::hsThickButtons:
      normalEdge = BDR_RAISEDOUTER | BDR_RAISEDINNER;
      normalFlags = 0x380B;
      pressedEdge = BDR_RAISEDOUTER | BDR_RAISEDINNER;
      pressedFlags = 0x780F;
      break;
    case TVTHeaderStyle::hsFlatButtons:
      normalEdge = BDR_RAISEDINNER;
      normalFlags = 0x280B;
      pressedEdge = BDR_SUNKENOUTER;
      pressedFlags = 0x280F;
      break;
    case TVTHeaderStyle::hsPlates:
      normalEdge = BDR_RAISEDINNER;
      normalFlags = 0x380F;
      pressedEdge = BDR_SUNKENOUTER;
      pressedFlags = 0x280F;
      break;
  }

  // The set stays empty without advanced owner draw, and an empty set means that everything gets
  // the default painting.
  THeaderPaintElements elements;
  if (advancedOwnerDraw) {
    info.PaintRect = R;
    // A null column tells the handler that the question is about the whole band, not about one
    // button.
    info.Column = nullptr;
    OnHeaderDrawQueryElements(FHeader, info, elements);
  }
  const int32_t headerHeight = FHeader.Height();
  // Taken from R before it is cut to the columns below, so the area beyond the last column gets
  // its background too.
  const TRect band = Rect(Target.X, Target.Y, Target.X + R.Width(), Target.Y + headerHeight);
  if (elements.Contains(hpeBackground)) {
    info.PaintRect = band;
    OnAdvancedHeaderDraw(FHeader, info, THeaderPaintElements{hpeBackground});
  } else {
    TargetCanvas.FillRect(band, FHeader.Background());
  }

  TVetraTreeColumns& columns = FHeader.Columns();
  const bool groups = FHeader.HasColumnGroups();
  if (groups) {
    // Neighbouring visible columns with the same group text share one cell: texts A, A, B give two
    // cells, but A, B, A give three, since a run ends at the first different text.
    TColumnIndex c = columns.GetFirstVisibleColumn();
    while (c != InvalidColumn) {
      const std::string text = columns[c].GroupText;
      TColumnIndex next = columns.GetNextVisibleColumn(c);
      // A column without a group text gets no cell, and the band shows in the upper half above it.
      if (text.empty()) {
        c = next;
        continue;
      }
      while (next != InvalidColumn && columns[next].GroupText == text) next = columns.GetNextVisibleColumn(next);
      const int32_t gl = columns[c].RawLeft() + RTLOffset;
      // A run ends where the next visible column starts, or at the total width when none follows.
      const int32_t gr = (next != InvalidColumn ? columns[next].RawLeft() : columns.TotalWidth()) + RTLOffset;
      // A cell that merely touches the strip's edge is skipped.
      if (gr > R.Left && gl < R.Right) {
        const TRect cell = Rect(Target.X + gl - R.Left, Target.Y, Target.X + gr - R.Left, Target.Y + headerHeight / 2);
        TargetCanvas.DrawEdge(cell, normalEdge, normalFlags | BF_RIGHT);
        TRect caption = cell;
        InflateRect(caption, -2, -2);
        QFont bold = TargetCanvas.Font();
        const QFont old = bold;
        bold.setBold(true);
        TargetCanvas.SetFont(bold);
        DrawButtonText(TargetCanvas, text, caption, true, false, 0x825, false);
        // The buttons are painted later on the same canvas, so the bold font must not stay set.
        TargetCanvas.SetFont(old);
      }
      c = next;
    }
  }

  // Right to left the columns start RTLOffset into the header and end that far beyond their
  // total width: the last one is painted whole.
  R = Rect(std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, columns.TotalWidth() + RTLOffset),
           std::min(R.Bottom, headerHeight));
  TColumnIndex column = columns.ColumnFromPosition(TPoint{R.Left + RTLOffset, groups ? headerHeight / 2 : 0}, false);
  // With no column at the strip's left edge there are no buttons to paint; the band and the group
  // row already stand.
  if (column < 0) return;
  const int32_t rowTop = groups ? Target.Y + headerHeight / 2 : Target.Y;
  const int32_t rowBottom = groups ? Target.Y + headerHeight : Target.Y + R.Bottom - R.Top;
  // R is already in unscrolled header coordinates: the columns' own positions apply, not
  // their scrolled ones.
  int32_t x = Target.X + columns[column].RawLeft() + RTLOffset - R.Left;
  // This matters for the last column alone, as PaintHeaderCell gives the others their right border
  // in any case.
  const bool showRightBorder = FHeader.Style() == TVTHeaderStyle::hsThickButtons || !options.Contains(hoAutoResize);
  const int32_t limit = Target.X + (R.Right - R.Left);
  while (x < limit && column >= 0) {
    TVetraTreeColumn& c = columns[column];
    // A column cut by the strip's edge keeps its full width and is clipped instead, so its layout
    // does not change while scrolling. With RawLeft 60, R.Left 80 and Target.X 50, x is 30 and the
    // first 20 pixels are hidden, which keeps them off the fixed columns.
    TargetCanvas.SetClipRect(Rect(std::max(x, Target.X), Target.Y + R.Top, std::min(limit, x + c.Width()), rowBottom));
    // Starting from a fresh record keeps the glyph positions and flags of one column from reaching
    // the next.
    info = THeaderPaintInfo{};
    info.TargetCanvas = &TargetCanvas;
    info.Column = &c;
    info.PaintRect = Rect(x, rowTop, x + c.Width(), rowBottom);
    info.ShowRightBorder = showRightBorder;
    PaintHeaderCell(TargetCanvas, info, c, advancedOwnerDraw, ownerDraw, normalEdge, normalFlags, pressedEdge,
                    pressedFlags);
    TargetCanvas.RemoveClip();
    x += c.Width();
    column = columns.GetNextVisibleColumn(column);
  }
}

// Works out the button's state, then paints from the background up to the drop mark. Elements the
// handler asked for in the query are left out here and given to it at the end, when Info holds the
// finished layout.
void TVetraTreeControl::PaintHeaderCell(TCanvas& Canvas, THeaderPaintInfo& Info, TVetraTreeColumn& Column,
                                        bool AdvancedOwnerDraw, bool OwnerDraw, uint32_t NormalEdge,
                                        uint32_t NormalFlags, uint32_t PressedEdge, uint32_t PressedFlags) {
  TVetraTreeColumns& columns = FHeader.Columns();
  const TVTHeaderOptions& options = FHeader.Options();
  const TColumnIndex index = Column.Index();
  const TVTColumnOptions& co = Column.Options();
  // While a column is dragged no button shows as hovered.
  Info.IsHover = index == columns.HoverIndex && options.Contains(hoHotTrack) && co.Contains(coEnabled) &&
                 columns.DragIndex == NoColumn;
  // A press on the check box does not sink the button.
  Info.IsPressed = index == columns.DownIndex && !columns.CheckBoxHit;
  Info.DropMark = TVTDropMarkMode::dmmNone;
  // The dragged column gets no mark on itself, as dropping it there would not move it.
  if (co.Contains(coShowDropMark) && index == columns.DropTarget && index != columns.DragIndex)
    Info.DropMark = HeaderDropBefore ? TVTDropMarkMode::dmmLeft : TVTDropMarkMode::dmmRight;
  Info.IsEnabled = co.Contains(coEnabled) && isEnabled();
  // A check box needs no header image list. In the other case the list is known to exist, and the
  // glyph painting below relies on that when it uses FHeaderImages without a test.
  Info.ShowGlyph =
      options.Contains(hoShowImages) && ((FHeaderImages != nullptr && Column.ImageIndex >= 0) || Column.CheckBox);
  Info.ShowSortGlyph = index == FHeader.SortColumn() && options.Contains(hoShowSortGlyphs);
  const bool wrapCaption = co.Contains(coWrapCaption);

  // Here the handler paints the whole button, so neither layout nor default painting follows.
  if (Column.Style == TVetraTreeColumnStyle::vsOwnerDraw && OwnerDraw) {
    OnHeaderDraw(FHeader, Canvas, Column, Info.PaintRect, Info.IsHover, Info.IsPressed, Info.DropMark);
    return;
  }
  THeaderPaintElements elements;
  if (AdvancedOwnerDraw) OnHeaderDrawQueryElements(FHeader, Info, elements);
  // The right border is dropped for one column at most, the one with the highest index, and then
  // just when ShowRightBorder is off.
  const uint32_t rightBorder =
      Info.ShowRightBorder || index != columns.Count() - 1 ? static_cast<uint32_t>(BF_RIGHT) : 0;
  // The first match wins: the handler's background, then the pressed edge, then the hover edge of
  // plates, then the edge at rest.
  if (elements.Contains(hpeBackground)) {
    OnAdvancedHeaderDraw(FHeader, Info, THeaderPaintElements{hpeBackground});
  } else if (Info.IsPressed) {
    Canvas.DrawEdge(Info.PaintRect, PressedEdge, PressedFlags);
  } else if (Info.IsHover && FHeader.Style() == TVTHeaderStyle::hsPlates && co.Contains(coAllowClick) &&
             co.Contains(coEnabled)) {
    Canvas.DrawEdge(Info.PaintRect, BDR_RAISEDINNER, 0x280B | rightBorder);
  } else {
    Canvas.DrawEdge(Info.PaintRect, NormalEdge, NormalFlags | rightBorder);
  }

  Info.TextRect = Info.PaintRect;
  // This inset rectangle stands only if ComputeHeaderLayout returns early; otherwise the layout
  // replaces it.
  InflateRect(Info.TextRect, -2, -2);
  // Without a prefix character an ampersand in a caption is shown as it is.
  uint32_t drawFormat = DT_NOPREFIX;
  switch (Column.CaptionAlignment()) {
    case TAlignment::taRightJustify: drawFormat |= DT_RIGHT; break;
    case TAlignment::taCenter: drawFormat |= DT_CENTER; break;
    default: break;
  }
  if (Column.UseRightToLeftReading()) drawFormat |= DT_RTLREADING;
  TSize sortGlyphSize{0, 0};
  ComputeHeaderLayout(Canvas, Column, Info.PaintRect, Info.ShowGlyph, Info.ShowSortGlyph, Info.GlyphPos,
                      Info.SortGlyphPos, sortGlyphSize, Info.TextRect, drawFormat);
  // The shift by one pixel comes after the layout, so caption and glyphs move together and their
  // limits are the same as at rest.
  if (Info.IsPressed) {
    OffsetRect(Info.TextRect, 1, 1);
    Info.GlyphPos = {Info.GlyphPos.X + 1, Info.GlyphPos.Y + 1};
    Info.SortGlyphPos = {Info.SortGlyphPos.X + 1, Info.SortGlyphPos.Y + 1};
  }

  // Cleared first, so that a rectangle from an earlier painting does not remain valid when the
  // glyph is now left out.
  Column.ImageRectValid = false;
  if (!elements.Contains(hpeHeaderGlyph) && Info.ShowGlyph) {
    const TSize size = Column.CheckBox ? TSize{GetRealCheckImagesWidth(), GetRealCheckImagesHeight()}
                                       : FHeaderImages->ResolutionSize(FHeader.ImagesWidth);
    // Beside a sort arrow, left to right, a glyph that would reach the cell's right edge is left
    // out: with the edge at 100 and a width of 16 it is drawn at 83 but not at 84.
    if (!Info.ShowSortGlyph || Column.UseRightToLeftReading() || Info.GlyphPos.X + size.cx < Info.PaintRect.Right) {
      if (Column.CheckBox) {
        // The box sits on the glyph's x, centred in the cell; the click test uses the same place.
        Info.GlyphPos.Y = (Info.PaintRect.Top + Info.PaintRect.Bottom - size.cy) / 2;
        TVTImageInfo check;
        check.Index = GetCheckImage(nullptr, Column.CheckType, Column.CheckState, isEnabled());
        check.XPos = Info.GlyphPos.X;
        check.YPos = Info.GlyphPos.Y;
        check.Images = FCheckImages;
        if (check.Index >= 0) PaintCheckImage(Canvas, check, false);
      } else {
        FHeaderImages->Draw(Canvas.Painter(), Info.GlyphPos.X, Info.GlyphPos.Y, Column.ImageIndex, size,
                           Info.IsEnabled);
      }
      Column.ImageRect = Bounds(Info.GlyphPos.X, Info.GlyphPos.Y, size.cx, size.cy);
      Column.ImageRectValid = true;
    }
  }
  const std::string caption = Column.GetText();
  if (!elements.Contains(hpeText) && !caption.empty())
    DrawButtonText(Canvas, caption, Info.TextRect, Info.IsEnabled, Info.IsHover && options.Contains(hoHotTrack),
                   drawFormat, wrapCaption);
  if (!elements.Contains(hpeSortGlyph) && Info.ShowSortGlyph && FRenderer) {
    // The arrow's box is 11 by 9 and starts 29 pixels from the right edge, the width
    // ComputeHeaderLayout reserves for it. In a cell from 0 to 24 high that ends at 120, it spans
    // 91 to 102 and starts at y 7.
    const int32_t y = (Info.PaintRect.Top + Info.PaintRect.Bottom - 9) / 2;
    FRenderer->DrawSortArrow(Canvas.Painter(), Rect(Info.PaintRect.Right - 29, y, Info.PaintRect.Right - 18, y + 9),
                             FHeader.SortDirection() == TSortDirection::sdDescending);
  }
  if (!elements.Contains(hpeDropMark) && Info.DropMark != TVTDropMarkMode::dmmNone)
    DrawColumnDropMark(Canvas, Info.PaintRect, Info.DropMark);
  // The set is passed whole, so a handler that asked for hpeBackground gets it here a second time.
  // The save and restore keep its painter changes from the next columns.
  if (!elements.Empty()) {
    Canvas.Painter().save();
    OnAdvancedHeaderDraw(FHeader, Info, elements);
    Canvas.Painter().restore();
  }
}

// Places glyph, caption and sort glyph in coordinates local to the cell, from 0 to w and 0 to h:
// first by alignment, then cut to the margins, and at the end moved to Client's origin.
void TVetraTreeControl::ComputeHeaderLayout(TCanvas& DC, TVetraTreeColumn& Column, const TRect& Client,
                                            bool UseHeaderGlyph, bool UseSortGlyph, TPoint& GlyphPos,
                                            TPoint& SortGlyphPos, TSize& SortGlyphSize, TRect& TextBounds,
                                            uint32_t DrawFormat) {
  const std::string text = Column.GetText();
  // With nothing to place, the caller's positions and text rectangle stay as they were passed in.
  if (text.empty() && !UseHeaderGlyph && !UseSortGlyph) return;
  const bool rtl = Column.UseRightToLeftReading();
  TAlignment alignment = Column.CaptionAlignment();
  // Right to left the two sides change places, so the cases below can speak of the real left and
  // right.
  if (rtl && alignment != TAlignment::taCenter)
    alignment = alignment == TAlignment::taLeftJustify ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
  const int32_t w = Client.Width();
  const int32_t h = Client.Height();
  // The size stays zero without a glyph, so the formulas below hold in both cases.
  TSize glyph{0, 0};
  if (UseHeaderGlyph && Column.CheckBox)
    glyph = {GetRealCheckImagesWidth(), GetRealCheckImagesHeight()};
  else if (UseHeaderGlyph && FHeaderImages != nullptr)
    glyph = FHeaderImages->ResolutionSize(FHeader.ImagesWidth);
  const int32_t gw = glyph.cx;
  const int32_t gh = glyph.cy;
  SortGlyphSize = UseSortGlyph ? TSize{29, 9} : TSize{0, 0};
  if (UseSortGlyph) SortGlyphPos.Y = (h - 9) / 2;
  const int32_t sw = SortGlyphSize.cx;
  const bool wrap = Column.Options().Contains(coWrapCaption);
  int32_t tw = 0;
  int32_t th = 0;
  if (!text.empty()) {
    if (wrap) {
      // This first wrapping, at the full cell width, gives the height for the vertical placing;
      // the text is wrapped again once its real width is known.
      const std::string wrapped = WrapString(DC, text, Client, rtl, DrawFormat);
      TextBounds = Rect(0, 0, w, 0);
      DC.CalcTextRect(wrapped, TextBounds, DrawFormat | DT_WORDBREAK);
      tw = w;
      th = TextBounds.Height();
    } else {
      const TSize extent = DC.TextExtent(text);
      tw = extent.cx + 2;
      th = extent.cy;
      TextBounds = Rect(0, 0, tw, th);
    }
  } else {
    TextBounds = Rect(0, 0, 0, 0);
  }
  // Without a caption there is no gap to keep beside it.
  const int32_t ts = !text.empty() ? Column.Spacing() : 0;
  const int32_t m = Column.Margin();
  const int32_t s = Column.Spacing();
  const TVTHeaderColumnLayout layout = Column.Layout;
  const bool vertical = layout == TVTHeaderColumnLayout::blGlyphTop || layout == TVTHeaderColumnLayout::blGlyphBottom;
  int32_t textX = 0;
  int32_t textY = 0;
  if (text.empty() && !UseHeaderGlyph) {
    // The centred place lasts only right to left. With w 100 and margin 4 the glyph is put at 35,
    // but left to right the final limits move it to 67.
    SortGlyphPos = {(w - sw) / 2, (h - 9) / 2};
  } else {
    if (!vertical || !UseHeaderGlyph) {
      GlyphPos.Y = (h - gh) / 2;
      // A caption taller than the cell may rise at most 5 pixels above it: with h 20 and th 40 the
      // result is -5, not -10.
      textY = std::max((h - th) / 2, -5);
    } else if (layout == TVTHeaderColumnLayout::blGlyphTop) {
      // Glyph, gap and caption are centred as one block: for h 40, gh 16, th 14 and ts 4 the glyph
      // starts at 3 and the caption at 23.
      GlyphPos.Y = (h - gh - th - ts) / 2;
      textY = GlyphPos.Y + gh + ts;
    } else {
      textY = (h - gh - th - ts) / 2;
      GlyphPos.Y = textY + th + ts;
    }
    const bool glyphLeft = layout == TVTHeaderColumnLayout::blGlyphLeft;
    const bool glyphRight = layout == TVTHeaderColumnLayout::blGlyphRight;
    int32_t x = 0;
    switch (alignment) {
      case TAlignment::taLeftJustify:
        // x runs from the left margin to the right, and each piece placed moves it on. With margin
        // and spacing 4, a left glyph of 16 sits at 4 and the caption at 24.
        x = m;
        if (rtl && UseSortGlyph) {
          SortGlyphPos.X = x;
          x += s + sw;
        }
        if (vertical) {
          textX = x;
          if (UseHeaderGlyph) {
            GlyphPos.X = std::max((w - gw) / 2, x);
            x = std::max(GlyphPos.X + gw + s, textX + tw + ts);
          } else {
            x = textX + tw + ts;
          }
        } else {
          if (glyphLeft && UseHeaderGlyph) {
            GlyphPos.X = x;
            x += s + gw;
          }
          textX = x;
          x += tw + ts;
          if (glyphRight && UseHeaderGlyph) {
            GlyphPos.X = x;
            x += s + gw;
          }
        }
        if (!rtl && UseSortGlyph) SortGlyphPos.X = x;
        break;
      case TAlignment::taRightJustify:
        // The mirror of the left case: x starts at the right margin and moves left. With w 100,
        // margin and spacing 4, the sort glyph takes 67 and the next piece must end at 63.
        x = w - m;
        if (!rtl && UseSortGlyph) {
          x -= sw;
          SortGlyphPos.X = x;
          x -= s;
        }
        if (vertical) {
          textX = x - tw;
          if (UseHeaderGlyph) {
            GlyphPos.X = (w - gw) / 2;
            // The glyph is centred over or under the caption unless that brings it closer than s
            // to x.
            if (GlyphPos.X + gw > x - s) GlyphPos.X = x - gw - s;
            x = std::min(GlyphPos.X - s, textX - ts);
          } else {
            x = textX - ts;
          }
        } else {
          if (glyphRight && UseHeaderGlyph) {
            GlyphPos.X = x - gw;
            x = GlyphPos.X - s;
          }
          textX = x - tw;
          x = textX - ts;
          if (glyphLeft && UseHeaderGlyph) {
            GlyphPos.X = x - gw;
            x = GlyphPos.X - s;
          }
        }
        if (rtl && UseSortGlyph) SortGlyphPos.X = x - sw;
        break;
      case TAlignment::taCenter: {
        if (vertical && UseHeaderGlyph) {
          GlyphPos.X = (w - gw) / 2;
          textX = (w - tw) / 2;
          // The caption gives way by half the sort glyph's width, so the two together look
          // centred.
          if (UseSortGlyph) textX -= sw / 2;
        } else {
          // Glyph and caption are centred as one group: for w 100, gw 16, ts 4 and tw 40 the group
          // starts at 20 and the caption, after a left glyph, at 40.
          x = (w - gw - ts - tw) / 2;
          if (glyphLeft && UseHeaderGlyph) {
            GlyphPos.X = x;
            x += gw + ts;
          }
          textX = x;
          x += tw + ts;
          if (glyphRight && UseHeaderGlyph) GlyphPos.X = x;
        }
        const int32_t lo = UseHeaderGlyph ? std::min(GlyphPos.X, textX) : textX;
        const int32_t hi = UseHeaderGlyph ? std::max(textX + tw, GlyphPos.X + gw) : textX + tw;
        if (UseSortGlyph) SortGlyphPos.X = rtl ? lo - s - sw : hi + s;
        break;
      }
    }
  }
  // Final limits: nothing leaves the margins; the sort glyph keeps its place at the edge.
  int32_t lo = m;
  int32_t hi = w - m;
  // lo and hi bound the room still free, and each piece takes its share before the caption gets
  // the rest. With w 100, margin and spacing 4, the sort glyph leaves hi at 63 and a left glyph of
  // 16 then leaves lo at 24.
  if (UseSortGlyph) {
    if (!rtl) {
      // Left to right this replaces whatever place the alignment gave the sort glyph; right to
      // left that place is kept, but not left of the margin.
      SortGlyphPos.X = hi - sw;
      hi = SortGlyphPos.X - s;
    }
    SortGlyphPos.X = std::max(SortGlyphPos.X, lo);
    if (rtl) lo = SortGlyphPos.X + sw + s;
  }
  if (UseHeaderGlyph) {
    // The right limit is applied before the left one, so in a cell too narrow for both the glyph
    // keeps to the left limit.
    if (GlyphPos.X + gw > hi) GlyphPos.X = hi - gw;
    if (layout == TVTHeaderColumnLayout::blGlyphRight) hi = GlyphPos.X - s;
    GlyphPos.X = std::max(GlyphPos.X, lo);
    if (layout == TVTHeaderColumnLayout::blGlyphLeft) lo = GlyphPos.X + gw + s;
    // Moved after lo was set, so the caption does not follow and the glyph may stand 2 pixels
    // inside the margin.
    if (Column.Index() != FHeader.MainColumn() || Column.CheckBox) GlyphPos.X -= 2;
  }
  textX = std::max(textX, lo);
  OffsetRect(TextBounds, textX, textY);
  // A caption too wide for the room is cut here, and DrawButtonText then shortens it to this
  // width.
  TextBounds.Right = std::min(TextBounds.Right, hi);
  if (wrap && !text.empty()) {
    const std::string wrapped = WrapString(DC, text, TextBounds, rtl, DrawFormat);
    DC.CalcTextRect(wrapped, TextBounds, DrawFormat | DT_WORDBREAK);
  }
  // This comes last because the comparisons above are with the cell's own 0 to w.
  OffsetRect(TextBounds, Client.Left, Client.Top);
  GlyphPos = {GlyphPos.X + Client.Left, GlyphPos.Y + Client.Top};
  SortGlyphPos = {SortGlyphPos.X + Client.Left, SortGlyphPos.Y + Client.Top};
}

// Draws the captions of the buttons and of the group row. Bounds limits the width, and an
// unwrapped text that exceeds it is shortened first.
void TVetraTreeControl::DrawButtonText(TCanvas& DC, const std::string& Caption, TRect Bounds, bool Enabled, bool Hot,
                                       uint32_t DrawFormat, bool WrapCaption) {
  std::string text = Caption;
  if (!WrapCaption && DC.TextExtent(text).cx > Bounds.Width()) text = ShortenString(DC, text, Bounds.Width(), 0);
  if (WrapCaption) DrawFormat |= DT_WORDBREAK;
  // With a clear brush and no opaque text, the button's face stays visible around the letters.
  DC.BrushStyle = TBrushStyle::bsClear;
  DC.OpaqueText = false;
  if (Enabled) {
    DC.FontColor = Hot ? FColors.GetColor(TVTColors::HeaderHotColor) : clWindowText;
    DC.DrawText(text, Bounds, DrawFormat);
  } else {
    // A disabled caption is drawn twice: the light copy, one pixel right and down, must come first
    // so that the dark one lies over it and the text looks engraved.
    TRect shifted = Bounds;
    OffsetRect(shifted, 1, 1);
    DC.FontColor = clBtnHighlight;
    DC.DrawText(text, shifted, DrawFormat);
    DC.FontColor = clBtnShadow;
    DC.DrawText(text, Bounds, DrawFormat);
  }
  // The brush is left solid whatever it was before, so a caller that needs another style must set
  // it again.
  DC.BrushStyle = TBrushStyle::bsSolid;
}

}  // namespace orv::arbolith
