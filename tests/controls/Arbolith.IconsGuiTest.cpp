// The tree's compiled-in pictures: every name at every size, the size chosen for a request,
// the cache, the light or dark choice from the palette, and what the renderer draws.
#include "controls/tree/Arbolith.Icons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <functional>
#include <string>
#include <vector>

#include "controls/tree/Arbolith.Rendering.h"
#include "controls/tree/Arbolith.Themes.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith {
namespace {

// The suite shares one QApplication because the theme test reads and replaces the application
// palette, which exists only with an application object. It is set up once before the first test
// and not rebuilt in between, so a test that changes application-wide state has to put it back.
class IconsGuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
};

// A resource name paired with the edge length in pixels its picture must have. One number is
// enough because the pictures are square.
struct TExpectedPicture {
  std::string Name;
  int Size;
};

// Format must take two strings and an int, in that order, since the arguments pass through
// snprintf unchecked. The longest name built here, AL_TRI_COLLAPSED_NORMAL_LIGHT_49, has 32
// characters. One beyond 79 would be cut off silently and then looked up as a different picture.
std::string Name(const char* Format, const char* Word, const char* Theme, int Size) {
  char Buffer[80];
  std::snprintf(Buffer, sizeof Buffer, Format, Word, Theme, Size);
  return Buffer;
}

// Every picture the program must hold, listed from the words, themes and sizes they come in.
std::vector<TExpectedPicture> ExpectedPictures() {
  // These eight words come in the odd sizes 9 to 49, which makes 21 sizes and 168 pictures per
  // theme. With 16 sort and drop pictures and 120 check pictures that gives 304 per theme, 608 in
  // all.
  const char* ButtonWords[] = {"WINPLUS_NORMAL",      "WINPLUS_HOT",        "WINMINUS_NORMAL",
                               "WINMINUS_HOT",        "TRI_COLLAPSED_NORMAL", "TRI_COLLAPSED_HOT",
                               "TRI_EXPANDED_NORMAL", "TRI_EXPANDED_HOT"};
  const char* StandardWords[] = {"SORT_ASC", "SORT_DESC", "DROP_LEFT", "DROP_RIGHT"};
  std::vector<TExpectedPicture> All;
  for (const char* Theme : {"LIGHT", "DARK"}) {
    for (const char* Word : ButtonWords)
      for (int Size = 9; Size <= 49; Size += 2) All.push_back({Name("AL_%s_%s_%d", Word, Theme, Size), Size});
    for (const char* Word : StandardWords)
      for (int Size : {16, 24, 32, 48}) All.push_back({Name("AL_%s_%s_%d", Word, Theme, Size), Size});
    for (int Index = 1; Index <= 24; ++Index) {
      // Room for two digits and the terminator, enough up to index 99. The zero padding is part of
      // the name: AL_CHECK_01 exists, while the next test expects AL_CHECK_1 to be missing.
      char Number[3];
      std::snprintf(Number, sizeof Number, "%02d", Index);
      for (int Size : {16, 24, 32, 40, 48})
        All.push_back({Name("AL_CHECK_%s_%s_%d", Number, Theme, Size), Size});
    }
  }
  return All;
}

TEST_F(IconsGuiTest, EveryPictureExistsAtEveryListedSize) {
  const std::vector<TExpectedPicture> All = ExpectedPictures();
  // Pins the list builder itself, so that a changed name pattern or loop order shows here and not
  // only as a missing picture.
  EXPECT_EQ(All.front().Name, "AL_WINPLUS_NORMAL_LIGHT_9");
  for (const TExpectedPicture& P : All) {
    SCOPED_TRACE(P.Name);
    // Must hold before the load, because LoadTreeResource throws EResNotFound for an unknown name.
    // The assertion ends the test at the first missing picture, with its name in the trace.
    ASSERT_TRUE(HasTreeResource(P.Name));
    const std::unique_ptr<QImage> Image = LoadTreeResource(P.Name);
    ASSERT_FALSE(Image->isNull());
    EXPECT_EQ(Image->size(), QSize(P.Size, P.Size));
    EXPECT_TRUE(Image->hasAlphaChannel());
  }
}

// Each name breaks one rule of the naming scheme: an even button size, sizes just outside 9 to 49,
// a size that belongs to another family, check indexes outside 01 to 24, a missing leading zero,
// an unknown theme, lower case.
TEST_F(IconsGuiTest, NamesOutsideTheListAreMissing) {
  for (const char* Missing : {"AL_WINPLUS_NORMAL_LIGHT_10", "AL_WINPLUS_NORMAL_LIGHT_7", "AL_WINPLUS_NORMAL_LIGHT_51",
                              "AL_SORT_ASC_LIGHT_40", "AL_DROP_LEFT_DARK_9", "AL_CHECK_00_LIGHT_16",
                              "AL_CHECK_25_LIGHT_16", "AL_CHECK_1_LIGHT_16", "AL_CHECK_01_LIGHT_20",
                              "AL_WINPLUS_NORMAL_GREY_9", "al_winplus_normal_light_9"}) {
    SCOPED_TRACE(Missing);
    EXPECT_FALSE(HasTreeResource(Missing));
    EXPECT_THROW((void)LoadTreeResource(Missing), EResNotFound);
  }
}

TEST_F(IconsGuiTest, CheckBoxResourcesByIndex) {
  // Index 0 stands for no picture and gives a null pointer instead of an exception, so callers
  // have to test the result before using it.
  EXPECT_EQ(LoadCheckBoxResource(0, TThemeMode::tmLight, 16), nullptr);
  EXPECT_EQ(LoadCheckBoxResource(0, TThemeMode::tmDark, 17), nullptr);  // no size check either
  const auto Image = LoadCheckBoxResource(13, TThemeMode::tmDark, 40);
  ASSERT_NE(Image, nullptr);
  // Images are compared by content. Differing from the light picture and from number 14 shows that
  // both theme and index take part in the choice.
  EXPECT_EQ(*Image, *LoadTreeResource("AL_CHECK_13_DARK_40"));
  EXPECT_NE(*Image, *LoadTreeResource("AL_CHECK_13_LIGHT_40"));
  EXPECT_NE(*Image, *LoadTreeResource("AL_CHECK_14_DARK_40"));
  // Unlike index 0, an index above 24 or a size the check pictures do not come in is an error and
  // throws.
  EXPECT_THROW((void)LoadCheckBoxResource(25, TThemeMode::tmLight, 16), EResNotFound);
  EXPECT_THROW((void)LoadCheckBoxResource(1, TThemeMode::tmLight, 20), EResNotFound);
}

// Size times Scale is rounded to a whole number, then the nearest of 16, 24, 32 and 48 is taken,
// the smaller one on a tie: 20 gives 16, 28 gives 24 and 40 gives 32. Results beyond either end
// stay at 16 or 48. Rounding halves up would turn 20.5 into 21 and so choose 24.
TEST_F(IconsGuiTest, BestSizeSnapsToTheStoredSizes) {
  struct Case {
    int32_t Size;
    double Scale;
    int32_t Expected;
  };
  const Case Cases[] = {
      {11, 1.0, 16}, {11, 2.0, 24}, {24, 1.0, 24}, {24, 2.0, 48}, {20, 1.0, 16}, {21, 1.0, 24},
      {28, 1.0, 24}, {29, 1.0, 32}, {40, 1.0, 32}, {41, 1.0, 48}, {0, 1.0, 16},  {500, 1.0, 48},
      // Halves round to even: 20.5 -> 20 and 28.5 -> 28.
      {41, 0.5, 16}, {57, 0.5, 24},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Size << " at " << C.Scale);
    EXPECT_EQ(TIconCache::GetBestSize(C.Size, C.Scale), C.Expected);
  }
}

// Button pictures are limited to 9 to 49 and an even size drops by one, so 32 uses 31, 60 uses 49
// and -7 uses 9. Sort and drop pictures snap to the nearest of their four sizes instead, so 29
// uses 32.
TEST_F(IconsGuiTest, RequestsAreNormalisedToAStoredSize) {
  struct Case {
    TIconType Type;
    int32_t Requested;
    int32_t Used;
  };
  const Case Cases[] = {
      {TIconType::itWindowsPlusNormal, 32, 31},  {TIconType::itWindowsPlusNormal, 10, 9},
      {TIconType::itWindowsMinusHot, 60, 49},    {TIconType::itTriangleExpandedHot, 0, 9},
      {TIconType::itTriangleCollapsedNormal, -7, 9}, {TIconType::itWindowsPlusHot, 9, 9},
      {TIconType::itWindowsPlusHot, 49, 49},     {TIconType::itWindowsMinusNormal, 48, 47},
      {TIconType::itTriangleExpandedNormal, 21, 21}, {TIconType::itSortAscending, 11, 16},
      {TIconType::itSortDescending, 24, 24},     {TIconType::itDropMarkLeft, 29, 32},
      {TIconType::itDropMarkRight, 100, 48},     {TIconType::itDropMarkRight, 1, 16},
  };
  // One cache serves all cases, so later requests meet slots that are already filled. Two types or
  // sizes sharing a slot by mistake would return the wrong picture.
  TIconCache Cache;
  for (const Case& C : Cases) {
    // The word table is indexed by the enum's value, so its order has to match the order of
    // TIconType.
    SCOPED_TRACE(testing::Message() << kIconResourceWords[static_cast<int>(C.Type)] << " " << C.Requested);
    const QImage* Icon = Cache.GetIcon(C.Type, TThemeMode::tmLight, C.Requested);
    ASSERT_NE(Icon, nullptr);
    EXPECT_EQ(*Icon, *TIconCache::LoadIcon(C.Type, TThemeMode::tmLight, C.Used));
  }
}

TEST_F(IconsGuiTest, CacheKeepsOnePicturePerSlot) {
  TIconCache Cache;
  const QImage* Light = Cache.GetIcon(TIconType::itSortAscending, TThemeMode::tmLight, 16);
  // A request for 11 is normalised to 16 before the lookup, hence the very same pointer and not
  // just an equal picture.
  EXPECT_EQ(Cache.GetIcon(TIconType::itSortAscending, TThemeMode::tmLight, 11), Light);  // same slot
  const QImage* Dark = Cache.GetIcon(TIconType::itSortAscending, TThemeMode::tmDark, 16);
  EXPECT_NE(Dark, Light);
  EXPECT_NE(*Dark, *Light);
  // Taken before Clear, because the cache's pointers must not be used afterwards. The reloaded
  // picture is compared by content, since its address proves nothing.
  const QImage Copy = *Light;
  Cache.Clear();
  const QImage* Again = Cache.GetIcon(TIconType::itSortAscending, TThemeMode::tmLight, 16);
  ASSERT_NE(Again, nullptr);
  EXPECT_EQ(*Again, Copy);
}

// ---- Theme ------------------------------------------------------------------------------

TEST_F(IconsGuiTest, ThemeFollowsThePalettesWindowColour) {
  // The palette belongs to the whole application. The loop uses only EXPECT checks, which do not
  // leave the test, so the restore at the end is reached even after a mismatch.
  const QPalette Saved = QApplication::palette();
  struct Case {
    QColor Base;
    TThemeMode Expected;
  };
  const Case Cases[] = {
      {QColor(30, 30, 30), TThemeMode::tmDark},
      {QColor(255, 255, 255), TThemeMode::tmLight},
      {QColor(128, 128, 128), TThemeMode::tmLight},  // L = 0.502
      {QColor(127, 127, 127), TThemeMode::tmDark},   // L = 0.498
      // Green weighs most: pure green is light, pure red and blue are dark.
      {QColor(0, 255, 0), TThemeMode::tmLight},
      {QColor(255, 0, 0), TThemeMode::tmDark},
      {QColor(0, 0, 255), TThemeMode::tmDark},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Base.name().toStdString());
    QPalette Palette = Saved;
    // The tested colour goes into the Base role while Window gets the opposite brightness, so a
    // choice made from Window would fail every case.
    Palette.setColor(QPalette::Base, C.Base);
    // The window colour decides, not the other roles.
    Palette.setColor(QPalette::Window, C.Expected == TThemeMode::tmDark ? Qt::white : Qt::black);
    QApplication::setPalette(Palette);
    EXPECT_EQ(GetSystemTheme(), C.Expected);
  }
  QApplication::setPalette(Saved);
}

// ---- Renderer ---------------------------------------------------------------------------

QImage Blank() {
  // A new QImage has undefined pixels, so the fill is needed before two canvases can be compared.
  // The 60-pixel button drawn from y = 5 runs past the bottom edge and is clipped alike in both
  // images.
  QImage Canvas(120, 60, QImage::Format_ARGB32_Premultiplied);
  Canvas.fill(Qt::transparent);
  return Canvas;
}

// What drawing Picture stretched into R gives.
QImage Expected(const std::string& Picture, const TRect& R) {
  QImage Canvas = Blank();
  QPainter P(&Canvas);
  // Has to match the renderer's own scaling mode, as the comparison is exact to the pixel.
  P.setRenderHint(QPainter::SmoothPixmapTransform);
  P.drawImage(QRect(R.Left, R.Top, R.Width(), R.Height()), *LoadTreeResource(Picture));
  return Canvas;
}

TEST_F(IconsGuiTest, NodeButtonPictureFollowsStyleStateScaleAndTheme) {
  struct Case {
    TVTButtonStyle Style;
    bool Expanded, Hot;
    int32_t Width;
    double Scale;
    TThemeMode Theme;
    const char* Picture;
  };
  const Case Cases[] = {
      {TVTButtonStyle::bsRectangle, false, false, 16, 2.0, TThemeMode::tmLight, "AL_WINPLUS_NORMAL_LIGHT_31"},
      {TVTButtonStyle::bsRectangle, false, true, 9, 1.0, TThemeMode::tmLight, "AL_WINPLUS_HOT_LIGHT_9"},
      {TVTButtonStyle::bsRectangle, true, true, 10, 1.0, TThemeMode::tmDark, "AL_WINMINUS_HOT_DARK_9"},
      {TVTButtonStyle::bsRectangle, true, false, 13, 1.0, TThemeMode::tmLight, "AL_WINMINUS_NORMAL_LIGHT_13"},
      {TVTButtonStyle::bsTriangle, false, true, 60, 1.0, TThemeMode::tmLight, "AL_TRI_COLLAPSED_HOT_LIGHT_49"},
      {TVTButtonStyle::bsTriangle, false, false, 9, 1.0, TThemeMode::tmDark, "AL_TRI_COLLAPSED_NORMAL_DARK_9"},
      // 11 x 1.5 = 16.5 rounds to 16, lowered to 15.
      {TVTButtonStyle::bsTriangle, true, false, 11, 1.5, TThemeMode::tmLight, "AL_TRI_EXPANDED_NORMAL_LIGHT_15"},
      {TVTButtonStyle::bsTriangle, true, true, 11, 1.0, TThemeMode::tmDark, "AL_TRI_EXPANDED_HOT_DARK_11"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Picture);
    TTreeRenderer Renderer(TVTButtonStyle::bsRectangle, TSize{9, 9}, 1.0);
    // Set after construction on purpose: the picture must follow the current style, scale and
    // theme, not the constructor's values.
    Renderer.ButtonStyle = C.Style;
    Renderer.SetScaleFactor(C.Scale);
    Renderer.ThemeMode = C.Theme;
    const TRect R = Bounds(20, 5, C.Width, C.Width);
    QImage Canvas = Blank();
    {
      // The inner scope ends the painter before the canvas is compared.
      QPainter P(&Canvas);
      Renderer.DrawNodeButton(P, R, C.Expanded, C.Hot);
    }
    EXPECT_EQ(Canvas, Expected(C.Picture, R));
  }
  // The comparison tells neighbouring pictures apart.
  const TRect R = Bounds(20, 5, 16, 16);
  EXPECT_NE(Expected("AL_WINPLUS_NORMAL_LIGHT_31", R), Expected("AL_WINPLUS_NORMAL_LIGHT_33", R));
  EXPECT_NE(Expected("AL_WINPLUS_NORMAL_LIGHT_31", R), Expected("AL_WINPLUS_HOT_LIGHT_31", R));
}

TEST_F(IconsGuiTest, SortArrowAndColumnDropMarkSquares) {
  TTreeRenderer Renderer(TVTButtonStyle::bsTriangle, TSize{9, 9}, 1.0);
  Renderer.ThemeMode = TThemeMode::tmDark;
  struct Case {
    const char* Name;
    double Scale;
    // Captures the renderer by reference, so the scale set just before the call is the one it
    // draws with.
    std::function<void(QPainter&)> Draw;
    const char* Picture;
    // Where the picture must land. A sort arrow keeps its 11 x 11 square at any scale and only its
    // picture grows: 11 x 2 = 22 uses 24. A drop mark is 24 x 24, centred vertically and two
    // pixels in from its side: 10 + 2 = 12 on the left, 110 - 2 - 24 = 84 on the right.
    TRect Square;
  };
  const Case Cases[] = {
      // The 11 x 11 square centred in (0, 0, 40, 21): (40 - 11) div 2, (21 - 11) div 2.
      {"ascending", 1.0, [&](QPainter& P) { Renderer.DrawSortArrow(P, Rect(0, 0, 40, 21), false); },
       "AL_SORT_ASC_DARK_16", Bounds(14, 5, 11, 11)},
      {"descending at 2x", 2.0, [&](QPainter& P) { Renderer.DrawSortArrow(P, Rect(10, 10, 31, 32), true); },
       "AL_SORT_DESC_DARK_24", Bounds(15, 15, 11, 11)},
      // Drop marks are always light; 24 x 1.5 = 36 uses the 32-pixel picture.
      {"drop left", 1.5, [&](QPainter& P) { Renderer.DrawColumnDropMark(P, Rect(10, 0, 110, 30), true); },
       "AL_DROP_LEFT_LIGHT_32", Bounds(12, 3, 24, 24)},
      {"drop right", 1.0, [&](QPainter& P) { Renderer.DrawColumnDropMark(P, Rect(10, 0, 110, 30), false); },
       "AL_DROP_RIGHT_LIGHT_24", Bounds(84, 3, 24, 24)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Renderer.SetScaleFactor(C.Scale);
    QImage Canvas = Blank();
    {
      QPainter P(&Canvas);
      C.Draw(P);
    }
    EXPECT_EQ(Canvas, Expected(C.Picture, C.Square));
  }
}

TEST_F(IconsGuiTest, NodeDropMarkIsABracketInTheGivenColour) {
  TTreeRenderer Renderer(TVTButtonStyle::bsTriangle, TSize{9, 9}, 1.0);
  const QColor Red(200, 0, 0);
  struct Case {
    bool Above;
    // Sample points that must have the mark's colour: two through the bar's thickness at
    // mid-width, one on the left hook.
    QPoint Filled[3];
    // Points that must stay white: just past the bar, inside the bracket, and in a corner outside
    // it.
    QPoint Empty[3];
  };
  // Rectangle (0, 0, 40, 20): a bar two pixels thick along the edge with hooks at both ends.
  const Case Cases[] = {
      {true, {{20, 0}, {20, 1}, {2, 3}}, {{20, 3}, {5, 5}, {1, 0}}},
      {false, {{20, 18}, {20, 17}, {2, 15}}, {{20, 15}, {5, 13}, {39, 19}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Above ? "above" : "below");
    QImage Canvas(40, 20, QImage::Format_ARGB32);
    Canvas.fill(Qt::white);
    {
      QPainter P(&Canvas);
      // An unusual pen and brush, so that the checks after the call show whether the method puts
      // the caller's painter settings back.
      P.setPen(QPen(Qt::blue, 3));
      P.setBrush(Qt::green);
      Renderer.DrawNodeDropMark(P, Rect(0, 0, 40, 20), C.Above, RGBToColor(200, 0, 0));
      EXPECT_EQ(P.pen(), QPen(Qt::blue, 3));
      EXPECT_EQ(P.brush().color(), QColor(Qt::green));
    }
    for (const QPoint& F : C.Filled) EXPECT_EQ(Canvas.pixelColor(F), Red) << F.x() << "," << F.y();
    for (const QPoint& E : C.Empty) EXPECT_EQ(Canvas.pixelColor(E), QColor(Qt::white)) << E.x() << "," << E.y();
  }
}

}  // namespace
}  // namespace orv::arbolith
