// Painting and hit testing against Chromium: every page of tests/html/oracle/paint-pages is
// laid out and painted as tess-render does, in the golden's viewport, and compared with the
// browser's screenshot (scripts/oracle/paint.mjs): at most 1% of the pixels may differ by more
// than 24 in a channel. Borders that the canvas draws by its own rules are left out of the
// comparison, recognised from the element's computed style; the canvas tests check them
// against those rules' numbers:
// - dotted, dashed and double sides have their own dash and line geometry, and groove, ridge,
//   inset and outset are drawn solid;
// - the four sides are drawn full length, so a translucent colour is doubled in the corners;
// - a rounded border is one stroke centred on the border box's edge.
// Pages listed in paint-outcomes.txt differ for a reason outside painting and stacking
// (named there): they must still differ, so the list is kept honest when the reason goes.
// The middle of a span that holds one word picks that word's text run. On the golden's grid
// of points, ignoring points within 1 px of an
// element's edge, the nearest element with an id at or above the element the engine finds
// under the point is the one elementFromPoint gave on at least 99% of the points.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "tests/support/Golden.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tools/tess/TessBoxes.h"
#include "tools/tess/TessPage.h"
#include "tests/support/BuildPaths.h"

namespace orv::tesselo {
namespace {

class PaintParityGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    test::EnsureQApplicationWithTestFonts();
  }
};

std::vector<std::string> Split(const std::string& S, char Sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(S);
  while (std::getline(in, part, Sep)) parts.push_back(part);
  if (!S.empty() && S.back() == Sep) parts.emplace_back();
  return parts;
}

// Marks the rings of the borders drawn by the canvas's own rules (see above).
void ExcludePrescribedBorders(const TTesseloDocument& Doc, int W, int H, std::vector<bool>& Excluded) {
  const auto boxes = TessElementBoxes(Doc);
  for (const auto& el : Doc.Registry()) {
    const auto box = boxes.find(el->GetAttr("id", ""));
    if (box == boxes.end()) continue;
    const TTesseloCssBorders& b = el->Css().Borders;
    const TTesseloCssBorder* sides[] = {&b.Left, &b.Top, &b.Right, &b.Bottom};
    float widest = 0;
    bool ruled = false;
    for (const TTesseloCssBorder* side : sides) {
      const float w = side->Width.Val();
      if (w <= 0 || side->Style == 0 || side->Style == 1) continue;
      widest = std::max(widest, w);
      ruled = ruled || side->Style != 4 || side->Color.A < 255;
    }
    const TTesseloBorderRadiuses r = el->Css().BorderRadius.CalcPercents(box->second.Width, box->second.Height);
    ruled = ruled || (r.HasRadius() && b.Top.Width.Val() > 0);
    if (!ruled || widest == 0) continue;
    const TTesseloPosition& o = box->second;
    const float grow = widest / 2 + 1;
    for (int y = std::max(0, int(o.Y - grow)); y < std::min(H, int(std::ceil(o.Bottom() + grow))); ++y)
      for (int x = std::max(0, int(o.X - grow)); x < std::min(W, int(std::ceil(o.Right() + grow))); ++x) {
        const bool inside = x >= o.X + b.Left.Width.Val() + 1 && x < o.Right() - b.Right.Width.Val() - 1 &&
                            y >= o.Y + b.Top.Width.Val() + 1 && y < o.Bottom() - b.Bottom.Width.Val() - 1;
        if (!inside) Excluded[size_t(y) * size_t(W) + size_t(x)] = true;
      }
  }
}

std::string IdAt(const TTesseloDocument& Doc, float X, float Y) {
  for (const TTesseloElement* el = Doc.RootRender()->GetElementByPoint(nullptr, X, Y, X, Y); el; el = el->Parent()) {
    const std::string id = el->GetAttr("id", "");
    if (!id.empty()) return id;
  }
  return "";
}

// Whether (X, Y) lies within 1 px of an edge of one of the boxes.
bool NearAnEdge(const test::TJson::TArray& Boxes, float X, float Y) {
  for (const test::TJson& b : Boxes) {
    const auto l = float(b.Arr()[1].Num()), t = float(b.Arr()[2].Num());
    const auto r = l + float(b.Arr()[3].Num()), bt = t + float(b.Arr()[4].Num());
    const bool inY = Y >= t - 1 && Y <= bt + 1;
    const bool inX = X >= l - 1 && X <= r + 1;
    if (inY && (std::fabs(X - l) <= 1 || std::fabs(X - r) <= 1)) return true;
    if (inX && (std::fabs(Y - t) <= 1 || std::fabs(Y - bt) <= 1)) return true;
  }
  return false;
}

TEST_F(PaintParityGuiTest, PagesPaintAndHitAsInChromium) {
  const test::TJson golden = test::LoadGolden("tests/html/oracle/paint.golden.json");
  const auto width = int(golden["viewport"]["width"].Num());
  const auto height = int(golden["viewport"]["height"].Num());
  const auto step = float(golden["step"].Num());
  const std::filesystem::path dir = test::SourceDir() / "tests/html/oracle";
  // page -> the reason it is known to differ
  std::map<std::string, std::string> outcomes;
  {
    std::istringstream in(test::ReadFile(dir / "paint-outcomes.txt"));
    std::string line;
    while (std::getline(in, line))
      if (!line.empty() && line[0] != '#') outcomes[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
  }
  TTesseloQtCanvas canvas;
  size_t points = 0, agreed = 0, words = 0;
  for (const test::TJson& row : golden["results"].Arr()) {
    const std::string& name = row["page"].Str();
    SCOPED_TRACE(name);
    const TTessPage page = TessLayOutPage(canvas, (dir / "paint-pages" / name).string(), float(width), float(height));
    QImage ours(width, height, QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::white);
    canvas.BeginPaint(TesseloQtDeviceContext(ours));
    const TTesseloPosition viewport{0, 0, float(width), float(height)};
    page.Doc->Draw(TesseloQtDeviceContext(ours), 0, 0, &viewport);
    canvas.EndPaint();
    const QImage theirs =
        QImage(QString::fromStdString((dir / row["image"].Str()).string())).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(theirs.size(), ours.size());
    const QImage mine = ours.convertToFormat(QImage::Format_ARGB32);
    std::vector<bool> excluded(size_t(width) * size_t(height));
    ExcludePrescribedBorders(*page.Doc, width, height, excluded);
    int64_t differing = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (excluded[size_t(y) * size_t(width) + size_t(x)]) continue;
        const QRgb a = mine.pixel(x, y), b = theirs.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
            std::abs(qBlue(a) - qBlue(b)) > 24)
          ++differing;
      }
    const double share = double(differing) / double(int64_t(width) * height);
    const auto departure = outcomes.find(name);
    if (departure == outcomes.end())
      EXPECT_LE(share, 0.01) << differing << " pixels differ";
    else
      EXPECT_GT(share, 0.01) << "listed as differing (" << departure->second << ") but paints as in Chromium";

    // Text picking: the middle of a span that holds one word picks that word.
    for (const auto& [id, box] : TessElementBoxes(*page.Doc)) {
      const TTesseloElement* span = nullptr;
      for (const auto& el : page.Doc->Registry())
        if (el->GetAttr("id", "") == id && el->GetTagName() == "span" && el->Children().size() == 1 &&
            el->Children()[0]->IsText() && !el->Children()[0]->IsWhiteSpace())
          span = el.get();
      if (!span) continue;
      const TTesseloElement* picked =
          page.Doc->RootRender()->GetTextByPoint(box.X + box.Width / 2, box.Y + box.Height / 2);
      EXPECT_TRUE(picked && picked->Parent() == span) << "#" << id;
      ++words;
    }

    const test::TJson::TArray& hits = row["hits"].Arr();
    size_t pagePoints = 0, pageAgreed = 0;
    for (size_t j = 0; j < hits.size(); ++j) {
      const std::vector<std::string> ids = Split(hits[j].Str(), ',');
      for (size_t i = 0; i < ids.size(); ++i) {
        const float x = float(i) * step, y = float(j) * step;
        if (NearAnEdge(row["boxes"].Arr(), x, y)) continue;
        ++pagePoints;
        const std::string got = IdAt(*page.Doc, x, y);
        if (got == ids[i])
          ++pageAgreed;
        else if (pagePoints - pageAgreed <= 3)
          std::printf("%s at %g,%g: ours #%s, Chromium #%s\n", name.c_str(), double(x), double(y), got.c_str(),
                      ids[i].c_str());
      }
    }
    points += pagePoints;
    agreed += pageAgreed;
  }
  ASSERT_GT(points, 0u);
  EXPECT_GT(words, 0u);
  EXPECT_GE(double(agreed), 0.99 * double(points)) << agreed << " of " << points << " points agree";
}

}  // namespace
}  // namespace orv::tesselo
