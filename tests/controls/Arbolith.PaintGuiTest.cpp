// The tree's painting, probed pixel by pixel on offscreen images at device pixel ratio 1 and
// 2. A logical pixel counts only when every device pixel under it has the expected colour, so
// a fill that stops half a logical pixel short, or spills over, fails as well.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <functional>
#include <optional>
#include <sstream>

#include "controls/tree/Arbolith.StringTree.h"
#include "tests/controls/TreeGuiSupport.h"
#include "tests/controls/TreeTestSupport.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith::test {
namespace {

using enum TVTPaintOption;
using enum TVTSelectionOption;
using enum TVTMiscOption;
using enum TVTHeaderOption;
using enum TVTColumnOption;

// Two columns of 100 pixels fill the width exactly, so a third one can be seen only after
// scrolling.
constexpr int kWidth = 200;
constexpr int kHeight = 120;
// Plain colours (0x00BBGGRR) that the palette never produces.
constexpr TColor kOdd = 0x00B0F0B0;
constexpr TColor kEven = 0x00F0B0B0;
constexpr TColor kSelection = 0x000000C0;
constexpr TColor kSelectionBorder = 0x00000060;
constexpr TColor kUnfocused = 0x00C0C000;
constexpr TColor kUnfocusedBorder = 0x00606000;
constexpr TColor kGrid = 0x0000A000;
constexpr TColor kTreeLine = 0x00A000A0;
constexpr TColor kColumn[3] = {0x00E0E0FF, 0x00E0FFE0, 0x00FFE0E0};
constexpr TColor kImage = 0x002040FF;
constexpr TColor kHeaderBack = 0x00D0D0D0;

// A string tree whose focus the test decides.
class TPaintTree : public TTreeProbe<TVetraStringTree> {
public:
  // Removes whatever would disturb a probe: no frame, so pixel (0, 0) belongs to the tree's
  // content; no options but toThemeAware, so each case switches on what it tests; an empty default
  // text, so no glyphs cover the colours. With 20-pixel rows, row i covers y from 20 × i to 20 × i
  // + 19. The events are processed so that showing and resizing have taken effect before the first
  // render.
  TPaintTree() {
    setFrameStyle(QFrame::NoFrame);
    setFont(TestFont());
    TreeOptions().SetAutoOptions({});
    TreeOptions().SetPaintOptions({toThemeAware});
    TreeOptions().SetSelectionOptions({});
    SetDefaultNodeHeight(20);
    SetDefaultText("");
    resize(kWidth, kHeight);
    show();
    QApplication::processEvents();
  }
  bool HasFocusNow = true;
  // The setter takes the whole set, so the present options are read, changed and written back.
  // Calls in a case's Setup therefore add up instead of replacing each other.
  void Option(TVTPaintOption O, bool On = true) {
    TVTPaintOptions s = TreeOptions().PaintOptions();
    On ? s.Include(O) : s.Exclude(O);
    TreeOptions().SetPaintOptions(s);
  }
  void Option(TVTSelectionOption O) {
    TVTSelectionOptions s = TreeOptions().SelectionOptions();
    s.Include(O);
    TreeOptions().SetSelectionOptions(s);
  }
  void Option(TVTMiscOption O) {
    TVTMiscOptions s = TreeOptions().MiscOptions();
    s.Include(O);
    TreeOptions().SetMiscOptions(s);
  }
  void HeaderOption(TVTHeaderOption O, bool On = true) {
    TVTHeaderOptions s = Header().Options();
    On ? s.Include(O) : s.Exclude(O);
    Header().SetOptions(s);
  }
  PVetraNode Root(uint32_t I) {
    PVetraNode n = GetFirstChild(GetRoot());
    while (I-- > 0) n = n->NextSibling;
    return n;
  }

protected:
  // Replaces the real keyboard focus, which a test run cannot rely on, with the flag. Set the flag
  // before rendering.
  bool Focused() const override { return HasFocusNow; }
};

QImage Render(TVetraTreeControl& Tree, double Ratio) { return RenderTree(Tree, Ratio); }

// The colour of logical pixel (X, Y) when all its device pixels agree.
std::optional<QRgb> At(const QImage& Image, int X, int Y) {
  // Assumes a whole-number ratio: 1.25 would round to 1 and the wrong device pixels would be read.
  // The test with fractional ratios therefore reads the image directly.
  const int ratio = qRound(Image.devicePixelRatio());
  const QRgb first = Image.pixel(X * ratio, Y * ratio);
  for (int dy = 0; dy < ratio; ++dy)
    for (int dx = 0; dx < ratio; ++dx)
      if (Image.pixel(X * ratio + dx, Y * ratio + dy) != first) return std::nullopt;
  // Drops the alpha byte so that the value can be compared with Rgb(), which drops it too.
  return first & 0xFFFFFFu;
}

// Returns an optional to match At(), so that a mixed pixel (no value) is simply unequal to any
// expected colour.
std::optional<QRgb> Rgb(TColor C) { return ColorToQColor(C).rgb() & 0xFFFFFFu; }

// The probes are compared as these strings, so a failure prints "mixed" or the hexadecimal RGB
// value instead of an unreadable optional.
std::string Show(std::optional<QRgb> C) {
  if (!C) return "mixed";
  std::ostringstream out;
  out << std::hex << *C;
  return out.str();
}

// A logical pixel of the rendered image and the colour all of its device pixels must have. The
// same probes serve both ratios.
struct Probe {
  int X, Y;
  TColor Expected;
};

struct PaintCase {
  const char* Name;
  // Runs on a new tree that already has its selection colours, just before the tree is rendered.
  std::function<void(TPaintTree&)> Setup;
  std::vector<Probe> Probes;
};

class PaintGuiTest : public ::testing::Test {
protected:
  // Qt needs the application object before the first widget or pixmap is made, so it is set up
  // ahead of the tests in the suite.
  static void SetUpTestSuite() { orv::test::EnsureQApplication(); }
};

// Makes a list with one image in two resolutions: 16 × 16 for ratio 1 and 32 × 32 for ratio 2. Two
// different colours reveal which of them was drawn; two equal ones make the choice irrelevant.
TCustomImageList SolidImages(QColor Small, QColor Large) {
  TCustomImageList list(16, 16);
  QPixmap small(16, 16);
  small.fill(Small);
  QPixmap large(32, 32);
  large.fill(Large);
  list.Add({small, large});
  return list;
}

TEST_F(PaintGuiTest, RowsCellsAndDecorationsLandOnTheirPixels) {
  TCustomImageList images = SolidImages(ColorToQColor(kImage), ColorToQColor(kImage));
  // Builds the Setup function of the image cases. The list is captured by reference, as it lives
  // until the test ends; the other values are copied, because the parameters are gone by the time
  // Setup runs.
  auto withImages = [&](TVTNodeAlignment Alignment, uint8_t Align, TBiDiMode Bidi) {
    return [&images, Alignment, Align, Bidi](TPaintTree& T) {
      T.SetDefaultNodeHeight(40);
      T.SetRootNodeCount(2);
      T.SetImages(&images);
      T.SetNodeAlignment(Alignment);
      T.SetBiDiMode(Bidi);
      // Only the first row is aligned and probed. For the 16-pixel image in a 40-pixel row, 10
      // from the top puts the middle at 10 and the image at 2..17; 10 from the bottom puts the
      // middle at 30 and the image at 22..37. Right to left, the image starts at 200 - 4 - 16 =
      // 180.
      T.Root(0)->Align = Align;
      T.OnGetImageIndex = [](TVetraTreeControl&, PVetraNode, TVTImageKind, TColumnIndex, bool&, int32_t& Index) {
        Index = 0;
      };
    };
  };
  const TColor bg = clWindow;
  const PaintCase cases[] = {
      {"odd colour on even root indexes, children share their root's",
       [](TPaintTree& T) {
         // The expanded child sits between the roots: root 0 covers y 0..19, its child 20..39,
         // root 1 40..59 and root 2 60..79. The child has root 0's colour, root 1 stays plain, and
         // y = 100 lies below the last row.
         T.Colors().SetColor(TVTColors::OddRowColor, kOdd);
         T.SetRootNodeCount(3);
         T.SetChildCount(T.Root(0), 1);
         T.ToggleNode(T.Root(0));
       },
       {{100, 10, kOdd}, {100, 30, kOdd}, {100, 50, bg}, {100, 70, kOdd}, {0, 79, kOdd}, {199, 60, kOdd},
        {100, 100, bg}}},
      {"an erase handler's colour wins over the alternating colour",
       [](TPaintTree& T) {
         // The handler changes the colour of row 0 alone. Row 2 shows that the alternating colour
         // remains where the handler leaves Color as it was.
         T.Colors().SetColor(TVTColors::OddRowColor, kOdd);
         T.SetRootNodeCount(3);
         T.OnBeforeItemErase = [](TVetraTreeControl&, TCanvas&, PVetraNode Node, const TRect&, TColor& Color,
                                  TItemEraseAction&) {
           if (Node->Index == 0) Color = kEven;
         };
       },
       {{100, 10, kEven}, {100, 30, bg}, {100, 50, kOdd}}},
      {"even colour on odd root indexes",
       [](TPaintTree& T) {
         T.Colors().SetColor(TVTColors::EvenRowColor, kEven);
         T.SetRootNodeCount(3);
       },
       {{100, 10, bg}, {100, 20, kEven}, {100, 39, kEven}, {100, 40, bg}}},
      {"full-row selection, focused: fill and border",
       [](TPaintTree& T) {
         // Row 1 covers y 20..39 over the full width. The border is one pixel wide, at y = 20 and
         // 39 and at x = 0 and 199, so the fill already starts at (1, 21).
         T.Option(toFullRowSelect);
         T.SetRootNodeCount(3);
         T.SetSelected(T.Root(1), true);
       },
       {{100, 30, kSelection}, {100, 20, kSelectionBorder}, {100, 39, kSelectionBorder}, {0, 30, kSelectionBorder},
        {199, 30, kSelectionBorder}, {1, 21, kSelection}, {100, 19, bg}, {100, 40, bg}}},
      {"full-row selection, unfocused",
       [](TPaintTree& T) {
         T.HasFocusNow = false;
         T.Option(toFullRowSelect);
         T.SetRootNodeCount(3);
         T.SetSelected(T.Root(1), true);
       },
       {{100, 30, kUnfocused}, {100, 20, kUnfocusedBorder}, {100, 39, kUnfocusedBorder}, {100, 40, bg}}},
      {"selection without full row covers the content from its start",
       [](TPaintTree& T) {
         T.SetRootNodeCount(3);
         T.SetSelected(T.Root(1), true);
       },
       // Margin 4; an empty text is 2 × text margin (8) wide.
       {{8, 30, kSelection}, {4, 30, kSelectionBorder}, {11, 30, kSelectionBorder}, {12, 30, bg}, {3, 30, bg}}},
      {"focus rectangle: grey dots every second pixel",
       [](TPaintTree& T) {
         // The rectangle runs around the empty text, x 4..11. The dots on its top edge fall on
         // even positions up to 10, and x = 12 is already outside.
         T.SetRootNodeCount(3);
         T.SetFocusedNode(T.Root(1));
       },
       {{4, 20, clGray}, {5, 20, bg}, {6, 20, clGray}, {10, 20, clGray}, {12, 20, bg}, {3, 20, bg}}},
      {"no focus rectangle in an unfocused tree",
       [](TPaintTree& T) {
         T.HasFocusNow = false;
         T.SetRootNodeCount(3);
         T.SetFocusedNode(T.Root(1));
       },
       {{4, 20, bg}, {6, 20, bg}}},
      {"horizontal grid line, dotted, at the cell's bottom - 1",
       [](TPaintTree& T) {
         T.Option(toShowHorzGridLines);
         T.Colors().SetColor(TVTColors::GridLineColor, kGrid);
         T.SetRootNodeCount(3);
       },
       {{0, 19, kGrid}, {1, 19, bg}, {2, 19, kGrid}, {198, 39, kGrid}, {0, 18, bg}, {0, 20, bg}, {0, 0, bg}}},
      {"vertical grid line at the cell's right - 1, also below the rows",
       [](TPaintTree& T) {
         // The first column ends at 100, so its line is at x = 99, with dots on even y. The two
         // rows end at y = 39; the dot at 40 comes from toFullVertGridLines.
         T.Option(toShowVertGridLines);
         T.Option(toFullVertGridLines);
         T.Colors().SetColor(TVTColors::GridLineColor, kGrid);
         for (int i = 0; i < 2; ++i) T.Header().Columns().Add().SetWidth(100);
         T.SetRootNodeCount(2);
       },
       {{99, 0, kGrid}, {99, 1, bg}, {99, 2, kGrid}, {98, 0, bg}, {100, 0, bg}, {99, 40, kGrid}, {99, 41, bg}}},
      {"tree lines: dotted, end points left out",
       [](TPaintTree& T) {
         // All three options are needed here. Without toShowRoot the top level has no line entry,
         // and without toShowRootTreeLines its entry is ltNone, as the line image test further
         // down shows.
         T.Option(toShowRoot);
         T.Option(toShowTreeLines);
         T.Option(toShowRootTreeLines);
         T.Colors().SetColor(TVTColors::TreeLineColor, kTreeLine);
         T.SetRootNodeCount(2);
       },
       // Indent 18, half 9; row middle 10, lines at middle - 1. First root: down and right;
       // last root: from the top to the middle and right.
       {{9, 9, kTreeLine}, {9, 10, bg}, {9, 11, kTreeLine}, {9, 19, kTreeLine}, {9, 8, bg}, {11, 9, kTreeLine},
        {10, 9, bg}, {17, 9, kTreeLine}, {18, 9, bg}, {9, 20, kTreeLine}, {9, 28, kTreeLine}, {9, 30, bg},
        {9, 31, bg}}},
      {"column colours; the fixed column stays while the others scroll",
       [](TPaintTree& T) {
         // Scrolled by 50, column 1 would cover x 50..149, but the fixed column keeps 0..99, so
         // 100..149 remains visible. Column 2 moves from 200 to 150. The probes at y = 100 lie
         // below the rows, where the column colours continue.
         for (int i = 0; i < 3; ++i) {
           TVetraTreeColumn& c = T.Header().Columns().Add();
           c.SetWidth(100);
           c.SetColor(kColumn[i]);
         }
         T.Header().Columns()[0].SetFixed(true);
         T.SetRootNodeCount(3);
         T.SetOffsetX(-50);
       },
       {{10, 10, kColumn[0]}, {99, 10, kColumn[0]}, {100, 10, kColumn[1]}, {149, 10, kColumn[1]},
        {150, 10, kColumn[2]}, {199, 50, kColumn[2]}, {10, 100, kColumn[0]}, {120, 100, kColumn[1]},
        {160, 100, kColumn[2]}}},
      {"columns unscrolled",
       [](TPaintTree& T) {
         // The counterpart without scrolling: column 1 covers x 100..199 and column 2 starts at
         // 200, just outside the window.
         for (int i = 0; i < 3; ++i) {
           TVetraTreeColumn& c = T.Header().Columns().Add();
           c.SetWidth(100);
           c.SetColor(kColumn[i]);
         }
         T.Header().Columns()[0].SetFixed(true);
         T.SetRootNodeCount(3);
       },
       {{99, 10, kColumn[0]}, {100, 10, kColumn[1]}, {199, 10, kColumn[1]}, {199, 100, kColumn[1]}}},
      {"a row partly under the header is cut at the header's edge",
       [](TPaintTree& T) {
         // The rows start at 20 - 10 = 10, so row 0 covers y 10..29 and its upper half lies under
         // the header. Row 1 follows at 30 in the plain background and row 2 at 50 in the odd
         // colour.
         T.Header().SetBackground(kHeaderBack);
         T.HeaderOption(hoVisible);
         T.Header().SetHeight(20);
         T.Colors().SetColor(TVTColors::OddRowColor, kOdd);
         T.SetRootNodeCount(10);
         T.SetOffsetY(-10);
       },
       {{100, 5, kHeaderBack}, {100, 19, kHeaderBack}, {100, 20, kOdd}, {100, 29, kOdd}, {100, 30, bg},
        {100, 50, kOdd}}},
      {"image, proportional: centred on the row",
       withImages(TVTNodeAlignment::naProportional, 50, TBiDiMode::bdLeftToRight),
       // Margin 4; VAlign = (40 - 16) / 2 + 8 = 20, top = 20 - 8.
       {{4, 12, kImage}, {19, 27, kImage}, {3, 12, bg}, {4, 11, bg}, {20, 12, bg}, {4, 28, bg}}},
      {"image, from the top", withImages(TVTNodeAlignment::naFromTop, 10, TBiDiMode::bdLeftToRight),
       {{4, 2, kImage}, {4, 17, kImage}, {4, 1, bg}, {4, 18, bg}}},
      {"image, from the bottom", withImages(TVTNodeAlignment::naFromBottom, 10, TBiDiMode::bdLeftToRight),
       {{4, 22, kImage}, {4, 37, kImage}, {4, 21, bg}, {4, 38, bg}}},
      {"image, right to left: at the right edge less the margin",
       withImages(TVTNodeAlignment::naProportional, 50, TBiDiMode::bdRightToLeft),
       {{180, 12, kImage}, {195, 27, kImage}, {179, 12, bg}, {196, 12, bg}}},
  };
  for (double ratio : {1.0, 2.0}) {
    for (const PaintCase& c : cases) {
      // A new tree for each case and ratio keeps options, colours and scroll positions from
      // leaking into the next case.
      TPaintTree tree;
      tree.Colors().SetColor(TVTColors::FocusedSelectionColor, kSelection);
      tree.Colors().SetColor(TVTColors::FocusedSelectionBorderColor, kSelectionBorder);
      tree.Colors().SetColor(TVTColors::UnfocusedSelectionColor, kUnfocused);
      tree.Colors().SetColor(TVTColors::UnfocusedSelectionBorderColor, kUnfocusedBorder);
      c.Setup(tree);
      const QImage image = Render(tree, ratio);
      for (const Probe& p : c.Probes)
        EXPECT_EQ(Show(At(image, p.X, p.Y)), Show(Rgb(p.Expected)))
            << c.Name << " at (" << p.X << ", " << p.Y << "), ratio " << ratio;
    }
  }
}

// The 16-pixel image takes up 32 device pixels at ratio 2, so the blue 32 × 32 pixmap has to be
// drawn there and the red one at ratio 1. Upscaling the small one would show as red.
TEST_F(PaintGuiTest, ImagesDrawFromTheResolutionNearestTheDevicePixels) {
  TCustomImageList images = SolidImages(Qt::red, Qt::blue);
  for (double ratio : {1.0, 2.0}) {
    TPaintTree tree;
    tree.SetRootNodeCount(1);
    tree.SetImages(&images);
    tree.OnGetImageIndex = [](TVetraTreeControl&, PVetraNode, TVTImageKind, TColumnIndex, bool&, int32_t& Index) {
      Index = 0;
    };
    const QImage image = Render(tree, ratio);
    EXPECT_EQ(At(image, 10, 10), (QColor(ratio == 1.0 ? Qt::red : Qt::blue).rgb() & 0xFFFFFFu)) << ratio;
  }
}

// The bounding box of the pixels where two renders differ, in logical pixels.
QRect Difference(const QImage& A, const QImage& B) {
  // Both images must have the same size and ratio. Every device pixel is compared, and its
  // position is divided down to a logical one. Uniting with a null QRect gives the other
  // rectangle, so the box starts at the first difference and stays empty when the images agree.
  const int ratio = qRound(A.devicePixelRatio());
  QRect box;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      if (A.pixel(x, y) != B.pixel(x, y)) box |= QRect(x / ratio, y / ratio, 1, 1);
  return box;
}

TEST_F(PaintGuiTest, HeaderSortArrowAndDropMarksSitWhereTheyBelong) {
  for (double ratio : {1.0, 2.0}) {
    // The set-up shared by all trees of this test. Because the rest is identical, a difference
    // between two renders comes from the arrow or the drop mark alone.
    auto make = [](TPaintTree& T) {
      T.HeaderOption(hoVisible);
      T.HeaderOption(hoShowSortGlyphs);
      T.Header().SetHeight(24);
      for (int i = 0; i < 2; ++i) T.Header().Columns().Add().SetWidth(100);
      T.Header().Columns()[0].SetText("Name");
      T.Header().Columns()[1].SetText("Expires");
    };
    TPaintTree plain;
    make(plain);
    const QImage before = Render(plain, ratio);

    TPaintTree sorted;
    make(sorted);
    sorted.Header().SetSortColumn(1);
    const QRect arrow = Difference(before, Render(sorted, ratio));
    // The arrow's rectangle is 29 to 18 pixels left of the column's right edge, centred.
    ASSERT_FALSE(arrow.isEmpty()) << ratio;
    // QRect::right() is the last pixel inside the box, not the one after it, hence the extra - 1
    // on the right-hand bounds.
    EXPECT_GE(arrow.left(), 200 - 29) << ratio;
    EXPECT_LE(arrow.right(), 200 - 18 - 1) << ratio;
    // Centres a 9-pixel arrow in the 24-pixel header; the integer division makes this 7. The
    // checks below allow a pixel or so of antialiased rim.
    const int top = (0 + 24 - 9) / 2;
    EXPECT_GE(arrow.top(), top - 1) << ratio;
    EXPECT_LE(arrow.bottom(), top + 9) << ratio;

    for (bool before_ : {true, false}) {
      TPaintTree dropping;
      make(dropping);
      // Sets the state of a header drag directly: column 0 is being dragged over column 1, whose
      // cell covers x 100..199. No mouse events are involved.
      dropping.Header().Columns().DragIndex = 0;
      dropping.Header().Columns().DropTarget = 1;
      dropping.HeaderDropBefore = before_;
      const QRect mark = Difference(before, Render(dropping, ratio));
      ASSERT_FALSE(mark.isEmpty()) << ratio;
      // A 24-pixel square 6 pixels inside the cell's left or right edge (its antialiased rim
      // may touch one pixel more).
      if (before_) {
        // Before the target the mark covers x 106..129, after it 170..193. The bounds leave one
        // pixel of slack on the side that faces the middle of the cell.
        EXPECT_GE(mark.left(), 100 + 6) << ratio;
        EXPECT_LE(mark.right(), 100 + 6 + 24) << ratio;
      } else {
        EXPECT_GE(mark.left(), 200 - 6 - 24 - 1) << ratio;
        EXPECT_LT(mark.right(), 200 - 6) << ratio;
      }
      EXPECT_LT(mark.bottom(), 24) << ratio;
    }
  }
}

TEST_F(PaintGuiTest, EmptyListMessageIsCentredInTheRowsArea) {
  for (bool header : {false, true}) {
    for (double ratio : {1.0, 2.0}) {
      TPaintTree tree;
      if (header) {
        tree.HeaderOption(hoVisible);
        tree.Header().SetHeight(30);
      }
      tree.SetEmptyListMessage("Nothing to watch");
      const QImage image = Render(tree, ratio);
      const QRgb background = *Rgb(clWindow);
      QRect ink;
      // Starts below the header, whose pixels would otherwise count as ink. Mixed pixels have no
      // value and so differ from the background too, which makes the soft edges of the glyphs
      // count at ratio 2.
      for (int y = header ? 30 : 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          if (At(image, x, y) != background) ink |= QRect(x, y, 1, 1);
      ASSERT_FALSE(ink.isEmpty());
      const int top = header ? 30 : 0;
      // Horizontally the ink is centred to a pixel; vertically the line box is centred, so the
      // ink's centre stays within a few pixels of the area's middle.
      EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, kWidth / 2.0, 1.5) << header << " " << ratio;
      // Without a header the middle is 120 / 2 = 60, with one it is (30 + 120) / 2 = 75.
      EXPECT_NEAR((ink.top() + ink.bottom() + 1) / 2.0, (top + kHeight) / 2.0, 3.0) << header << " " << ratio;
      EXPECT_GE(ink.top(), top);
    }
  }
}

TEST_F(PaintGuiTest, AfterCellPaintDrawsInsideItsCellAtScaleTwo) {
  TPaintTree tree;
  // Three columns give the middle cell, x 60..119, a neighbour on either side that an unclipped
  // fill would spill into.
  for (int i = 0; i < 3; ++i) tree.Header().Columns().Add().SetWidth(60);
  tree.SetRootNodeCount(4);
  std::vector<TRect> cells;
  tree.OnAfterCellPaint = [&](TVetraTreeControl&, TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                              const TRect& CellRect) {
    // Looks at one cell with neighbours on all four sides: row 1, column 1.
    if (Node != tree.Root(1) || Column != 1) return;
    cells.push_back(CellRect);
    TRect outside = CellRect;
    InflateRect(outside, 6, 6);  // tries to draw over its neighbours
    Canvas.FillRect(outside, kSelection);
  };
  const QImage image = Render(tree, 2.0);
  // One entry means the handler ran once for this cell during the render. The assertion also
  // guards the indexing below.
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].Left, 60);
  EXPECT_EQ(cells[0].Right, 120);
  EXPECT_EQ(cells[0].Top, 0);  // row-image coordinates
  EXPECT_EQ(cells[0].Bottom, 20);
  // Window coordinates, in contrast to the rectangle the handler got: row 1 starts at y = 20 here
  // and at 0 there. The outside probes touch the cell's edges and corners and lie within the 6
  // inflated pixels, so missing clipping would colour them.
  const struct {
    int X, Y;
    bool Inside;
  } probes[] = {{60, 20, true}, {119, 39, true}, {90, 30, true}, {59, 30, false}, {120, 30, false},
                {90, 19, false}, {90, 40, false}, {59, 19, false}, {120, 40, false}};
  for (const auto& p : probes)
    EXPECT_EQ(At(image, p.X, p.Y) == Rgb(kSelection), p.Inside) << p.X << ", " << p.Y;
}

TEST_F(PaintGuiTest, ColumnGroupsShareOneCaptionCentredOverTheirColumns) {
  for (double ratio : {1.0, 2.0}) {
    TPaintTree tree;
    tree.HeaderOption(hoVisible);
    tree.Header().SetHeight(40);
    for (int i = 0; i < 2; ++i) tree.Header().Columns().Add().SetWidth(100);
    tree.Header().Columns()[0].GroupText = "Validity";
    tree.Header().Columns()[1].GroupText = "Validity";
    const QImage image = Render(tree, ratio);
    const QRgb face = *Rgb(clBtnFace);
    QRect ink;
    // Scans the upper part of the 40-pixel header, where the group caption is, and stays 3 pixels
    // away from the outer edges so that the header's borders do not count as ink.
    for (int y = 3; y < 17; ++y)
      for (int x = 3; x < 197; ++x)
        if (At(image, x, y) != face) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty()) << ratio;
    EXPECT_LT(ink.left(), 100) << ratio;  // one caption across the boundary of the two columns
    EXPECT_GT(ink.right(), 100) << ratio;
    EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, 100.0, 1.5) << ratio;
  }
}

TEST_F(PaintGuiTest, CheckFramesFollowTheImageIndex) {
  using K = TCanvas::TFrameKind;
  const struct {
    int32_t Index;
    bool Flat;
    K Kind;
    uint32_t State;
  } cases[] = {
      {0, false, K::Radio, 0},          {1, false, K::Radio, 0x1000},       {2, false, K::Radio, 0x200},
      {3, false, K::Radio, 0x100},      {4, false, K::Radio, 0x400},        {7, false, K::Radio, 0x500},
      {8, false, K::Check, 0},          {12, true, K::Check, 0x4400},       {13, false, K::Check, 0x1400},
      {16, false, K::ThreeState, 0x400}, {19, false, K::ThreeState, 0x500}, {20, false, K::ThreeState, 0},
      {-1, false, K::Radio, 0x100},
  };
  for (const auto& c : cases) {
    // The frame is worked out from the index and the flat flag alone, so the table can be checked
    // without a painter. Index -1 gives the same frame as index 3.
    const TCheckFrame frame = CheckFrameOf(c.Index, c.Flat);
    EXPECT_EQ(frame.Kind, c.Kind) << c.Index;
    EXPECT_EQ(frame.State, c.State) << c.Index;
  }
  // The style draws them: a checked box differs from an unchecked one inside its square.
  auto draw = [](int32_t Index) {
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    TCanvas canvas(painter);
    // Draws into a 16-pixel square with a margin of 2 pixels inside the 20-pixel image.
    DrawCheckFrame(canvas, Index, Rect(2, 2, 18, 18), false, nullptr);
    return image;
  };
  // Comparing with an empty image proves that the unchecked box is drawn at all.
  QImage blank(20, 20, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::white);
  EXPECT_NE(draw(8), blank);
  EXPECT_NE(draw(8), draw(12));
  EXPECT_NE(draw(12), draw(16));  // checked and mixed
}

TEST_F(PaintGuiTest, FractionalRatiosLeaveNoSeamsBetweenRows) {
  for (double ratio : {1.25, 1.5, 1.75}) {
    TPaintTree tree;
    // Odd and even rows get the same colour, so the whole image should be uniform and any other
    // pixel is a gap between rows.
    tree.Colors().SetColor(TVTColors::OddRowColor, kOdd);
    tree.Colors().SetColor(TVTColors::EvenRowColor, kOdd);
    // At ratio 1.25, for example, the first row ends at 17 × 1.25 = 21.25 device pixels.
    tree.SetDefaultNodeHeight(17);  // row edges fall between device pixels
    // 20 rows of 17 pixels make 340, well over the window's height of 120, so no plain background
    // below the rows can be mistaken for a seam.
    tree.SetRootNodeCount(20);
    const QImage image = Render(tree, ratio);
    // Counts every wrong device pixel but reports only the first, because a single seam would
    // otherwise flood the output. The counter is raised only when the colour differs, as && skips
    // its right side otherwise.
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFFu) != *Rgb(kOdd) && wrong++ == 0)
          ADD_FAILURE() << "first seam at device pixel (" << x << ", " << y << "), ratio " << ratio;
    EXPECT_EQ(wrong, 0) << ratio;
  }
}

TEST_F(PaintGuiTest, LineImagesFollowTheSiblingsAndTheRootOptions) {
  using enum TVTLineType;
  struct Case {
    const char* Name;
    TVTPaintOptions Options;
    // One entry per indentation level, outermost first, the last being the node's own. With root
    // lines, child 0 has ltTopDown for the level of root 0, which has a sibling below, and then
    // ltTopDownRight, as child 1 follows; child 1 is the last and ends with ltTopRight.
    std::vector<TLineImage> Expected;  // for root 0, its child 0, its child 1, root 1
  } cases[] = {
      {"no root shown: top level has no entry", {toShowTreeLines},
       {{}, {ltTopDownRight}, {ltTopRight}, {}}},
      {"root shown without root lines: nothing at the top level", {toShowTreeLines, toShowRoot},
       {{ltNone}, {ltNone, ltTopDownRight}, {ltNone, ltTopRight}, {ltNone}}},
      {"root lines", {toShowTreeLines, toShowRoot, toShowRootTreeLines},
       {{ltBottomRight}, {ltTopDown, ltTopDownRight}, {ltTopDown, ltTopRight}, {ltTopRight}}},
      {"no tree lines at all", {toShowRoot, toShowRootTreeLines},
       {{ltNone}, {ltNone, ltNone}, {ltNone, ltNone}, {ltNone}}},
      {"children above their parent", {toShowTreeLines, toShowRoot, toChildrenAbove},
       {{ltBottomRight}, {ltNone, ltBottomRight}, {ltNone, ltTopDownRight}, {ltTopRight}}},
  };
  for (const Case& c : cases) {
    TPaintTree tree;
    tree.TreeOptions().SetPaintOptions(c.Options);
    tree.SetRootNodeCount(2);
    tree.SetChildCount(tree.Root(0), 2);
    tree.ToggleNode(tree.Root(0));
    // The selected parent is what raises the returned level to 1 for its two children, while both
    // roots stay at 0.
    tree.SetSelected(tree.Root(0), true);
    // The order must match that of Expected. Entries 1 and 2 are the children, which the level
    // check below relies on.
    PVetraNode nodes[] = {tree.Root(0), tree.Root(0)->FirstChild, tree.Root(0)->LastChild, tree.Root(1)};
    for (int i = 0; i < 4; ++i) {
      TLineImage image;
      const int32_t level = tree.DetermineLineImageAndSelectLevel(nodes[i], image);
      EXPECT_EQ(image, c.Expected[static_cast<size_t>(i)]) << c.Name << ", node " << i;
      EXPECT_EQ(level, i == 1 || i == 2 ? 1 : 0) << c.Name << ": a selected parent counts";
    }
  }
}

TEST_F(PaintGuiTest, ExpandButtonSitsInTheIndentationCentredOnTheRow) {
  for (double ratio : {1.0, 2.0}) {
    // Renders the same tree with and without toShowButtons, so the difference between the two
    // images is the button itself.
    auto render = [ratio](bool Buttons) {
      TPaintTree tree;
      tree.TreeOptions().SetPaintOptions(Buttons ? TVTPaintOptions{toShowRoot, toShowButtons}
                                                 : TVTPaintOptions{toShowRoot});
      tree.SetRootNodeCount(2);
      tree.SetChildCount(tree.Root(0), 1);
      return Render(tree, ratio);
    };
    const QRect button = Difference(render(false), render(true));
    // 9 × 9: x = nearest((18 - 9) / 2) + 1 = 5 (halves go to the even neighbour); row middle
    // (20 - 9) × 50% + 4 = 10, top = 10 - 4 - 1 = 5. Only the first root has children.
    ASSERT_FALSE(button.isEmpty()) << ratio;
    // A 9-pixel button that starts at 5 ends at 13, counted inclusively, in both directions.
    EXPECT_GE(button.left(), 5) << ratio;
    EXPECT_LE(button.right(), 13) << ratio;
    EXPECT_GE(button.top(), 5) << ratio;
    EXPECT_LE(button.bottom(), 13) << ratio;
  }
}

TEST_F(PaintGuiTest, DisabledCaptionIsDrawnTwiceInHighlightAndShadow) {
  // Antialiased text has few pixels of its exact colour: compare the darkest and the lightest
  // caption pixels instead.
  for (double ratio : {1.0, 2.0}) {
    // Renders one header caption and returns the darkest and the lightest grey found in its area.
    auto extremes = [ratio](bool Enabled) {
      TPaintTree tree;
      tree.HeaderOption(hoVisible);
      tree.Header().SetHeight(24);
      TVetraTreeColumn& column = tree.Header().Columns().Add();
      column.SetWidth(150);
      column.SetText("Issuer");
      TVTColumnOptions options = column.Options();
      Enabled ? options.Include(coEnabled) : options.Exclude(coEnabled);
      column.SetOptions(options);
      const QImage image = Render(tree, ratio);
      int darkest = 255;
      int lightest = 0;
      // Works on device pixels, so the logical bounds are multiplied by the ratio. They leave out
      // the top and bottom 3 pixels of the 24-pixel header, whose edges would distort the
      // extremes.
      for (int y = 3 * qRound(ratio); y < 21 * qRound(ratio); ++y)
        for (int x = 5 * qRound(ratio); x < 60 * qRound(ratio); ++x) {
          const int gray = qGray(image.pixel(x, y));
          darkest = std::min(darkest, gray);
          lightest = std::max(lightest, gray);
        }
      return std::pair{darkest, lightest};
    };
    const int shadow = qGray(ColorToQColor(clBtnShadow).rgb());
    const int face = qGray(ColorToQColor(clBtnFace).rgb());
    const auto [enabledDark, enabledLight] = extremes(true);
    const auto [disabledDark, disabledLight] = extremes(false);
    // The four limits separate the two ways of drawing. Enabled text goes well below the shadow
    // colour and has nothing lighter than the header face; disabled text stops at the shadow
    // colour, and its highlight copy is lighter than the face.
    EXPECT_LT(enabledDark, shadow - 20) << ratio;     // black text
    EXPECT_GE(disabledDark, shadow - 2) << ratio;     // no darker than the shadow colour
    EXPECT_LE(enabledLight, face) << ratio;
    EXPECT_GT(disabledLight, face) << ratio;          // the highlight copy
  }
}

TEST_F(PaintGuiTest, AnImageIndexHandlerMayNameItsOwnList) {
  TCustomImageList images = SolidImages(Qt::red, Qt::red);
  TCustomImageList own = SolidImages(Qt::green, Qt::green);
  TPaintTree tree;
  tree.SetRootNodeCount(2);
  tree.SetImages(&images);
  // The list comes in by reference and is replaced for row 1 only, so row 0 shows that the tree's
  // own list is used when the handler leaves it alone. Both lists hold an image at index 0, so the
  // colour alone tells which list was drawn from.
  tree.OnGetImageIndexEx = [&](TVetraTreeControl&, PVetraNode Node, TVTImageKind, TColumnIndex, bool&,
                               int32_t& Index, TCustomImageList*& List) {
    Index = 0;
    if (Node->Index == 1) List = &own;
  };
  const QImage image = Render(tree, 1.0);
  EXPECT_EQ(At(image, 10, 10), QColor(Qt::red).rgb() & 0xFFFFFFu);
  EXPECT_EQ(At(image, 10, 30), QColor(Qt::green).rgb() & 0xFFFFFFu);
}

}  // namespace
}  // namespace orv::arbolith::test
