// The string tree's texts with a real font (DejaVu Sans, 12 px): shortening and wrapping
// against QFontMetricsF, what a cell draws, the width cache, multi-line rows with measured
// heights, and screenshots of a five-column tree for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <cmath>

#include "controls/tree/Arbolith.StringTree.h"
#include "tests/controls/TreeGuiSupport.h"
#include "tests/controls/TreeTestSupport.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith::test {
namespace {

using enum TVTPaintOption;
using enum TVTMiscOption;
using enum TVTHeaderOption;

// Widths as the canvas reports them: the advance rounded up to whole pixels.
int Width(const QString& S) {
  // The 1e-6 absorbs floating-point noise: an advance of 42.0000001 gives 42 and not 43, while
  // 42.3 still gives 43. Without it the expected widths could come out a pixel too large.
  return static_cast<int>(std::ceil(QFontMetricsF(TestFont()).horizontalAdvance(S) - 1e-6));
}

// Gives each test a canvas over a 4 × 4 image. The image is tiny because the canvas serves only
// for measuring; the tests that paint make their own image in Render. Declaration order matters:
// members are destroyed in reverse, so the canvas goes before the painter it refers to, and the
// painter ends before its image is gone.
class StringTreeGuiTest : public ::testing::Test {
protected:
  // Fonts and widgets need a living QApplication, so it is ensured before the first fixture is
  // built.
  static void SetUpTestSuite() { orv::test::EnsureQApplication(); }
  void SetUp() override {
    // At ratio 1 one logical pixel is one image pixel, which keeps the canvas's measurements
    // comparable with Width().
    FImage.setDevicePixelRatio(1.0);
    FPainter = std::make_unique<QPainter>(&FImage);
    // The same font as in Width(); with another one the expected and the measured widths would
    // differ for reasons unrelated to the code under test.
    FPainter->setFont(TestFont());
    Canvas = std::make_unique<TCanvas>(*FPainter);
  }
  QImage FImage{4, 4, QImage::Format_ARGB32_Premultiplied};
  std::unique_ptr<QPainter> FPainter;
  std::unique_ptr<TCanvas> Canvas;
};

TEST_F(StringTreeGuiTest, ShortenStringKeepsTheLongestPrefixThatFitsWithTheEllipsis) {
  const char* texts[] = {
      "Certificate expires soon",
      "Zertifikat l\xC3\xA4uft \xC3\xBC" "ber\xC3\xBCmorgen ab",  // two-byte code points
      "\xD7\xAA\xD7\xA2\xD7\x95\xD7\x93\xD7\x94 \xD7\xA4\xD7\x92\xD7\x94",  // Hebrew, right to left
      "\xD8\xA7\xD9\x84\xD8\xB4\xD9\x87\xD8\xA7\xD8\xAF\xD8\xA9 \xD9\x85\xD9\x86\xD8\xAA\xD9\x87\xD9\x8A\xD8\xA9",  // Arabic
      "\xE2\x9C\x93 ok \xF0\x9F\x94\x92",  // a three- and a four-byte code point
  };
  // Measured once and used on both sides: as the argument passed to ShortenString and in the
  // reference below.
  const int ellipsis = Width(QStringLiteral("..."));
  for (const char* text : texts) {
    const QString q = QString::fromUtf8(text);
    // UCS-4 makes one array entry per code point. In the QString's UTF-16 a four-byte UTF-8
    // character takes two units, so cutting by QString index could split it.
    const QList<uint> points = q.toUcs4();
    // The first three widths sit on the boundary: 0 and exactly the ellipsis give an empty string,
    // one pixel more gives at least the ellipsis. 1000 has room for the whole text and still drops
    // the last code point.
    for (int width : {0, ellipsis, ellipsis + 1, 30, 55, 80, 1000}) {
      // The reference: walk the code points one by one (at most n - 1 kept).
      qsizetype keep = 0;
      // The loop does not stop at the first prefix that is too wide. Shaping can make a longer
      // prefix narrower than a shorter one, and the longest that fits is wanted.
      for (qsizetype k = 1; k < points.size(); ++k) {
        const QString prefix = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.data()), k);
        if (Width(prefix) + ellipsis <= width) keep = k;
      }
      std::string expected;
      // Strictly greater: at width == ellipsis the result stays empty, although the three dots
      // alone would just fit.
      if (width > ellipsis)
        expected = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.data()), keep).toStdString() + "...";
      EXPECT_EQ(ShortenString(*Canvas, text, width, ellipsis), expected) << text << " in " << width;
      // Passing 0 makes ShortenString measure "..." itself, so the result must equal that of the
      // call with the width supplied.
      EXPECT_EQ(ShortenString(*Canvas, text, width, 0), expected) << "measured ellipsis";
    }
  }
}

// Lines of whole words, filled greedily: the reference wraps with QFontMetricsF directly.
std::vector<QString> ReferenceWrap(const QStringList& Words, int MaxWidth, bool RTL) {
  // With RTL the words are taken from the end and put in front of the line, so the words within a
  // line keep their logical order while the first line holds the last words: "a b c" at two words
  // a line gives "b c", then "a".
  std::vector<QString> lines;
  QStringList pending = Words;
  while (!pending.isEmpty()) {
    // A line takes its first word without a width check. This guarantees progress in the outer
    // loop, but also means that the reference never breaks inside a word, so it suits only widths
    // that hold the longest word.
    QString line = RTL ? pending.takeLast() : pending.takeFirst();
    while (!pending.isEmpty()) {
      const QString candidate = RTL ? pending.last() + " " + line : line + " " + pending.first();
      // The whole candidate is measured, with its joining space, and not the sum of word widths,
      // since rounding each word up separately could add pixels.
      if (Width(candidate) > MaxWidth) break;
      line = candidate;
      RTL ? pending.removeLast() : pending.removeFirst();
    }
    lines.push_back(line);
  }
  return lines;
}

TEST_F(StringTreeGuiTest, WrapStringFillsLinesGreedilyInBothDirections) {
  const QString texts[] = {
      QStringLiteral("The certificate of this host expires in three days"),
      QString::fromUtf8("\xD7\x94\xD7\xAA\xD7\xA2\xD7\x95\xD7\x93\xD7\x94 \xD7\xA9\xD7\x9C \xD7\x94\xD7\xA9\xD7\xA8\xD7\xAA "
                        "\xD7\xA4\xD7\x92\xD7\x94 \xD7\x91\xD7\xA2\xD7\x95\xD7\x93 \xD7\xA9\xD7\x9C\xD7\x95\xD7\xA9\xD7\x94 "
                        "\xD7\x99\xD7\x9E\xD7\x99\xD7\x9D"),
  };
  // Both texts run in both directions: the flag alone decides from which end the lines are filled,
  // whatever the script of the text.
  for (const QString& text : texts) {
    for (int width : {90, 140, 400}) {
      for (bool rtl : {false, true}) {
        const std::vector<QString> expected = ReferenceWrap(text.split(' '), width, rtl);
        const QString got =
            QString::fromStdString(WrapString(*Canvas, text.toStdString(), Rect(0, 0, width, 100), rtl, DT_NOPREFIX));
        // Comparing lists of lines checks the number of lines as well as where each one breaks.
        EXPECT_EQ(got.split('\n'), QStringList(expected.begin(), expected.end()))
            << text.toStdString() << " in " << width << (rtl ? " rtl" : "");
      }
    }
  }
}

TEST_F(StringTreeGuiTest, WrapStringBreaksAWordLongerThanTheLine) {
  const QString word = QStringLiteral("Zertifikatsperrlistenverteilungspunkt");
  // 40 and 80 give pieces of several letters; 3 leaves hardly any room for a letter and so reaches
  // the pieces that may be wider than the line.
  for (int width : {40, 80, 3}) {
    const QString got =
        QString::fromStdString(WrapString(*Canvas, word.toStdString(), Rect(0, 0, width, 100), false, DT_NOPREFIX));
    const QStringList lines = got.split('\n');
    EXPECT_EQ(lines.join(QString()), word) << width;  // nothing lost, nothing doubled
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // A piece fits, unless it is a single character or the last two, which are never split.
      if (lines[i].size() > 2) {
        EXPECT_LE(Width(lines[i]), width) << lines[i].toStdString();
      }
      // Each piece but the last is as long as fits: one more character would not.
      if (i + 1 < lines.size() && lines[i].size() > 1) {
        // Adding the first character of the next piece must overflow, which proves that the break
        // was not made too early.
        EXPECT_GT(Width(lines[i] + lines[i + 1].front()), width) << lines[i].toStdString();
      }
    }
  }
}

// A string tree reduced to its texts: no frame, so the viewport has the widget's full size, and no
// automatic or selection behaviour that could alter widths or painting. Tests switch on what they
// need afterwards.
class TTextTree : public TTreeProbe<TVetraStringTree> {
public:
  TTextTree() {
    setFrameStyle(QFrame::NoFrame);
    setFont(TestFont());
    TreeOptions().SetAutoOptions({});
    TreeOptions().SetPaintOptions({toThemeAware});
    TreeOptions().SetSelectionOptions({});
    resize(400, 300);
    show();
    // Delivers the events that show() and resize() have queued, so that the tests start from a
    // settled viewport size.
    QApplication::processEvents();
  }
};

// Paints the tree synchronously into an image, which also triggers the text, measuring and drawing
// callbacks the tests listen to. Sizes are logical: a 560 × 220 viewport at ratio 2 gives an image
// of 1120 × 440 pixels, while the painter still works in 560 × 220.
QImage Render(TVetraTreeControl& Tree, double Ratio) {
  const QSize size = Tree.viewport()->size();
  QImage image(qRound(size.width() * Ratio), qRound(size.height() * Ratio), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(Ratio);
  // A new QImage has undefined contents; the fill makes areas the tree leaves unpainted come out
  // the same in each run.
  image.fill(Qt::black);
  QPainter painter(&image);
  Tree.PaintWindow(painter, Rect(0, 0, size.width(), size.height()));
  return image;
}

TEST_F(StringTreeGuiTest, CellsDrawTheirTextShortenedToTheCell) {
  const std::string longText = "Certificate expires soon";
  // Measured in the regular font also for the bold case, where the same column width must then
  // prove too small.
  const int full = Width(QString::fromStdString(longText));
  // The widths follow from 4 + 2 × 4 = 12 pixels of margins: a column of full + 12 leaves exactly
  // the text's width, full + 11 leaves one pixel less and forces the ellipsis.
  struct Case {
    const char* Name;
    int ColumnWidth;  // 0: no columns
    bool Bold;
    bool Shortened;
  } cases[] = {
      {"wide column", 200, false, false},
      {"exactly fits: margin 4 + text margins 2 × 4", full + 12, false, false},
      {"one pixel short", full + 11, false, true},
      {"bold text is measured in bold", full + 12, true, true},
      {"no column: never shortened", 0, false, false},
  };
  for (const Case& c : cases) {
    TTextTree tree;
    // Without columns the tree is made only 40 pixels wide, far narrower than the text, so an
    // unshortened result cannot be explained by enough room.
    if (c.ColumnWidth > 0) tree.Header().Columns().Add().SetWidth(c.ColumnWidth);
    else tree.resize(40, 100);
    tree.OnGetText = [&](TVetraStringTree&, PVetraNode, TColumnIndex, TVSTTextType, std::string& Text) {
      Text = longText;
    };
    // The font set here must already count when the cell's text is measured. If the width were
    // taken before this callback, the bold text would pass as fitting and be drawn whole.
    tree.OnPaintText = [&](TVetraStringTree&, TCanvas& Canvas, PVetraNode, TColumnIndex, TVSTTextType) {
      if (!c.Bold) return;
      QFont f = Canvas.Font();
      f.setBold(true);
      Canvas.SetFont(f);
    };
    std::vector<std::string> drawn;
    // The text arrives here after shortening, so the list records what the cell displays and not
    // what OnGetText supplied.
    tree.OnDrawText = [&](TVetraStringTree&, TCanvas&, PVetraNode, TColumnIndex, const std::string& Text,
                          const TRect&, bool&) { drawn.push_back(Text); };
    tree.SetRootNodeCount(1);
    Render(tree, 1.0);
    // One node and at most one column mean exactly one draw. An assertion, because the checks
    // below index drawn[0].
    ASSERT_EQ(drawn.size(), 1u) << c.Name;
    if (c.Shortened) {
      EXPECT_NE(drawn[0], longText) << c.Name;
      EXPECT_EQ(drawn[0].substr(drawn[0].size() - 3), "...") << c.Name;
    } else {
      EXPECT_EQ(drawn[0], longText) << c.Name;
    }
  }
}

TEST_F(StringTreeGuiTest, MainColumnWidthIsCachedUntilTheNodeOrTheFontChanges) {
  TTextTree tree;
  tree.Header().Columns().Add().SetWidth(100);
  tree.Header().Columns().Add().SetWidth(100);
  std::string text = "abc";
  int calls = 0;
  // The text is captured by reference, so the test can change it without the tree being told; only
  // then can a stale cached width be observed.
  tree.OnGetText = [&](TVetraStringTree&, PVetraNode, TColumnIndex, TVSTTextType, std::string& Text) {
    ++calls;
    Text = text;
  };
  tree.SetRootNodeCount(1);
  PVetraNode node = tree.GetFirst();
  const int32_t first = tree.DoGetNodeWidth(node, 0);
  // The 8 is the text margin of 4 on both sides.
  EXPECT_EQ(first, Width("abc") + 8);
  EXPECT_EQ(tree.CachedWidth(node), first);
  text = "abcdefgh";
  EXPECT_EQ(tree.DoGetNodeWidth(node, 0), first);  // cached
  EXPECT_EQ(tree.DoGetNodeWidth(node, 1), Width("abcdefgh") + 8);  // other columns measure anew
  // Invalidating the node drops its cached width, so the next query reads the new text.
  tree.InvalidateNode(node);
  EXPECT_EQ(tree.DoGetNodeWidth(node, 0), Width("abcdefgh") + 8);
  QFont bigger = TestFont();
  bigger.setPixelSize(20);
  tree.setFont(bigger);
  // 0 stands for "not measured": changing the font clears the cache at once, before any new query.
  EXPECT_EQ(tree.CachedWidth(node), 0);
  // Only a lower bound, because Width() measures at 12 pixels and the tree now uses 20.
  EXPECT_GT(tree.DoGetNodeWidth(node, 0), Width("abcdefgh") + 8);
  EXPECT_GT(calls, 0);
}

TEST_F(StringTreeGuiTest, MultiLineRowsGetTheirMeasuredHeightsAndTheTreeStaysConsistent) {
  TTextTree tree;
  const int widths[] = {150, 90, 120};
  for (int w : widths) tree.Header().Columns().Add().SetWidth(w);
  TVTMiscOptions misc = tree.TreeOptions().MiscOptions();
  // Added to the options already set, so the other miscellaneous defaults stay in force.
  misc.Include(toVariableNodeHeight);
  tree.TreeOptions().SetMiscOptions(misc);
  tree.SetDefaultNodeHeight(18);
  const std::string texts[] = {"short", "a text that wraps over a few lines in a narrow column",
                               "Zertifikat l\xC3\xA4uft in drei Tagen ab, bitte erneuern"};
  // Of the eight top-level rows, 1, 3, 5 and 7 become multi-line, and 0, 1 and 2 get two children
  // each, 14 rows in all. Children stay single-line, so both kinds of row are mixed and an error
  // in one height would shift the rows after it.
  tree.OnInitNode = [](TBaseVetraTree& Sender, PVetraNode, PVetraNode Node, TVetraNodeInitStates& States) {
    if (Sender.GetNodeLevel(Node) == 0 && Node->Index % 2 == 1) States.Include(ivsMultiline);
    if (Sender.GetNodeLevel(Node) == 0 && Node->Index < 3) States.Include(ivsHasChildren);
  };
  tree.OnInitChildren = [](TBaseVetraTree&, PVetraNode, uint32_t& Count) { Count = 2; };
  // Index plus column, modulo 3, puts each of the three texts once into each row; row 1 shows
  // texts 1, 2 and 0. The tallest cell is therefore not in the same column for all rows.
  tree.OnGetText = [&](TVetraStringTree&, PVetraNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
    Text = texts[(Node->Index + static_cast<uint32_t>(Column)) % 3];
  };
  // Single-line rows return with Height untouched and keep the default 18. For the others the
  // result is the tallest of the three cells, never less than the height passed in.
  tree.OnMeasureItem = [&](TBaseVetraTree&, PVetraNode Node, int32_t& Height) {
    if (!Node->States.Contains(vsMultiline)) return;
    for (TColumnIndex c = 0; c < 3; ++c)
      Height = std::max(Height, tree.ComputeNodeHeight(tree.MeasureCanvas(), Node, c));
  };
  tree.SetRootNodeCount(8);
  tree.FullExpand();
  Render(tree, 1.0);
  ASSERT_EQ(CheckInvariants(tree), "");

  const QFontMetricsF metrics(TestFont());
  int multiLine = 0;
  for (PVetraNode node = tree.GetFirst(); node != nullptr; node = tree.GetNext(node)) {
    int expected = 18;
    if (node->States.Contains(vsMultiline)) {
      ++multiLine;
      for (int c = 0; c < 3; ++c) {
        // Text area: the column less the text margins and the margin, and the main column's indent.
        int w = widths[c] - 4 - (4 + 4);
        // Nothing is taken off at level 0, and the multi-line rows here are all at that level: the
        // three text areas are 138, 78 and 108 pixels wide.
        if (c == 0) w -= 18 * static_cast<int>(tree.GetNodeLevel(node));
        const QString text = QString::fromStdString(texts[(node->Index + static_cast<uint32_t>(c)) % 3]);
        // The height of 1e6 leaves the wrapped text unbounded downwards; only the width shapes the
        // box.
        const QRectF box = metrics.boundingRect(QRectF(0, 0, w, 1e6), Qt::TextWordWrap, text);
        expected = std::max(expected, static_cast<int>(std::ceil(box.height() - 1e-6)));
      }
      // Ensures that wrapping really made the row taller, as the comparison below would otherwise
      // pass with the default height.
      EXPECT_GT(expected, 18);
    }
    // Rows painted were measured by the paint; the others are measured when asked.
    EXPECT_EQ(tree.GetNodeHeight(node), static_cast<uint32_t>(expected))
        << "row " << node->Index << " level " << tree.GetNodeLevel(node);
  }
  EXPECT_EQ(multiLine, 4);
  EXPECT_EQ(CheckInvariants(tree), "");
  // Changing a multi-line text and invalidating the row measures it again.
  PVetraNode second = tree.GetFirst()->NextSibling;
  const uint16_t before = second->NodeHeight;
  // Row 1 shows the German text in this column; its text area shrinks from 78 to 48 pixels, so it
  // needs more lines.
  tree.Header().Columns()[1].SetWidth(60);
  // Discards the measured height; the following paint measures the row with the new column width.
  tree.InvalidateNode(second);
  Render(tree, 1.0);
  EXPECT_GT(second->NodeHeight, before);
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST_F(StringTreeGuiTest, ScreenshotsOfAFiveColumnTree) {
  const QDir dir(QDir::current().filePath(QStringLiteral("artifacts/screenshots")));
  // QImage::save does not create directories, so the path, relative to the working directory, must
  // exist first.
  QDir().mkpath(dir.path());
  // The palette belongs to the whole application; it is kept here and put back at the end so that
  // later tests are not painted dark.
  const QPalette original = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  dark.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x2D));
  dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
  dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
  dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
  dark.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
  dark.setColor(QPalette::Highlight, QColor(0x26, 0x4F, 0x78));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Light, QColor(0x55, 0x55, 0x55));
  dark.setColor(QPalette::Dark, QColor(0x15, 0x15, 0x15));
  const char* hosts[] = {"mail.example.org", "intranet.example.org", "shop.example.com", "vpn.example.net",
                         "legacy.example.org", "api.example.com"};
  const char* columns[] = {"Host", "Expires", "Grade", "Issuer", "Last check"};
  for (bool darkMode : {false, true}) {
    // Set before the tree is constructed, so that the tree starts out with these colours.
    QApplication::setPalette(darkMode ? dark : original);
    for (double ratio : {1.0, 2.0}) {
      TTextTree tree;
      tree.resize(560, 220);
      tree.TreeOptions().SetPaintOptions({toThemeAware, toShowButtons, toShowRoot, toShowTreeLines,
                                          toShowHorzGridLines, toShowVertGridLines});
      tree.TreeOptions().SetSelectionOptions({TVTSelectionOption::toFullRowSelect});
      tree.Colors().SetColor(TVTColors::OddRowColor, darkMode ? 0x00282828 : 0x00F7F3F0);
      for (const char* caption : columns) {
        TVetraTreeColumn& c = tree.Header().Columns().Add();
        c.SetText(caption);
        c.SetWidth(110);
      }
      // Overrides two of the common widths: 150 + 110 + 60 + 110 + 110 = 540, which fits the 560
      // pixels of the tree.
      tree.Header().Columns()[0].SetWidth(150);
      tree.Header().Columns()[2].SetAlignment(TAlignment::taCenter);
      tree.Header().Columns()[2].SetWidth(60);
      TVTHeaderOptions options = tree.Header().Options();
      options.Include(hoVisible);
      options.Include(hoShowSortGlyphs);
      tree.Header().SetOptions(options);
      tree.Header().SetSortColumn(1);
      tree.OnInitNode = [](TBaseVetraTree& Sender, PVetraNode, PVetraNode Node, TVetraNodeInitStates& States) {
        if (Sender.GetNodeLevel(Node) == 0 && Node->Index == 1) States.Include(ivsHasChildren);
      };
      tree.OnInitChildren = [](TBaseVetraTree&, PVetraNode, uint32_t& Count) { Count = 2; };
      tree.OnGetText = [&](TVetraStringTree& Sender, PVetraNode Node, TColumnIndex Column, TVSTTextType,
                           std::string& Text) {
        // Children start at 4, so the two of them show hosts 4 and 5; the first child has the same
        // texts as the fifth top-level row.
        const uint32_t i = Node->Index + (Sender.GetNodeLevel(Node) == 1 ? 4 : 0);
        switch (Column) {
          case 0: Text = hosts[i % 6]; break;
          case 1: Text = "2027-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10); break;
          case 2: Text = i % 3 == 0 ? "A+" : (i % 3 == 1 ? "B" : "F"); break;
          // The long issuer does not fit into 110 pixels and so shows a shortened cell in the
          // picture.
          case 3: Text = i % 2 == 0 ? "Example Issuing CA G2 (RSA 4096)" : "Let's Encrypt R11"; break;
          default: Text = std::to_string(2 + i) + " minutes ago"; break;
        }
      };
      tree.SetRootNodeCount(5);
      // Opens the only row that has children, giving seven visible rows with buttons and tree
      // lines at two levels.
      tree.ToggleNode(tree.GetFirst()->NextSibling);
      // NextSibling stays on one level, so this is the fifth top-level row and not a child of the
      // opened one.
      tree.SetSelected(tree.GetFirst()->NextSibling->NextSibling->NextSibling->NextSibling, true);
      const QImage image = Render(tree, ratio);
      const QString name = QStringLiteral("string-tree-%1-x%2.png")
                               .arg(darkMode ? QStringLiteral("dark") : QStringLiteral("light"))
                               .arg(static_cast<int>(ratio));
      // A failed save is reported without leaving the test, so the palette is still restored
      // below.
      EXPECT_TRUE(image.save(dir.filePath(name))) << name.toStdString();
    }
  }
  QApplication::setPalette(original);
}

TEST_F(StringTreeGuiTest, StaticTextAddsItsWidthAfterTheText) {
  TTextTree tree;
  // The tree asks for the static text through the same callback with another text type; both
  // answers are needed to tell the two widths apart.
  tree.OnGetText = [](TVetraStringTree&, PVetraNode, TColumnIndex, TVSTTextType Type, std::string& Text) {
    Text = Type == TVSTTextType::ttNormal ? "host" : "(3 days)";
  };
  tree.SetRootNodeCount(1);
  PVetraNode node = tree.GetFirst();
  EXPECT_EQ(tree.DoGetNodeExtraWidth(node, NoColumn), 0);  // off by default
  tree.SetStringOptions({TVTStringOption::toShowStaticText});
  // Only the static text and 4 pixels count here; the width of "host" is not part of the extra
  // width.
  EXPECT_EQ(tree.DoGetNodeExtraWidth(node, NoColumn), Width("(3 days)") + 4);
  tree.SetAlignment(TAlignment::taCenter);  // centred cells show no static text
  EXPECT_EQ(tree.DoGetNodeExtraWidth(node, NoColumn), 0);
}

TEST_F(StringTreeGuiTest, RestoredSelectionSelectsARecreatedNodeByItsText) {
  TTextTree tree;
  TVTSelectionOptions options{TVTSelectionOption::toRestoreSelection, TVTSelectionOption::toMultiSelect};
  tree.TreeOptions().SetSelectionOptions(options);
  std::vector<std::string> texts = {"alpha", "beta", "gamma"};
  tree.OnGetText = [&](TVetraStringTree&, PVetraNode Node, TColumnIndex, TVSTTextType, std::string& Text) {
    // A node past the end of the list gets an empty text, which the case with index 2 below relies
    // on.
    Text = Node->Index < texts.size() ? texts[Node->Index] : "";
  };
  for (int i = 0; i < 3; ++i) tree.AddChild(nullptr);
  tree.SetSelected(tree.GetFirst()->NextSibling, true);  // "beta"
  // The nodes are re-created in another order: the one now showing "beta" is selected again.
  texts = {"Beta", "gamma", "delta"};
  // The successor is read before the deletion, since a deleted node must not be followed. The
  // selected node survives and moves to index 0.
  for (PVetraNode n = tree.GetFirst(); n != nullptr;) {
    PVetraNode next = n->NextSibling;
    if (!n->States.Contains(vsSelected)) tree.DeleteNode(n);
    n = next;
  }
  // The state is read straight after AddChild, with no paint between, so the list must hold the
  // new node's text before the call.
  PVetraNode recreated = tree.AddChild(nullptr);  // index 1 after the kept node: "gamma"
  EXPECT_FALSE(recreated->States.Contains(vsSelected));
  texts = {"beta", "beta"};
  PVetraNode again = tree.AddChild(nullptr);  // index 2 has no text
  EXPECT_FALSE(again->States.Contains(vsSelected));
  // The list needs four entries because the new node is the fourth; its index alone picks the text
  // that is compared.
  texts = {"x", "y", "x", "BETA"};
  PVetraNode match = tree.AddChild(nullptr);  // index 3: "BETA", letter case ignored
  EXPECT_TRUE(match->States.Contains(vsSelected));
  EXPECT_EQ(CheckInvariants(tree), "");
}

}  // namespace
}  // namespace orv::arbolith::test
