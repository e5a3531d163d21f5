#include "html/view/Tesselo.Canvas.Qt.h"

#include <QBrush>
#include <QBuffer>
#include <QConicalGradient>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QRadialGradient>
#include <QString>
#include <QTextLayout>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/Base.Strings.h"
#include "html/layout/Tesselo.WebP.h"
#include "html/svg/Tesselo.SvgRenderer.Canvas.h"
#include "html/view/Tesselo.NativeContainer.h"

namespace orv::tesselo {

// --- fontconfig

namespace {

constexpr std::array<std::string_view, 6> kGenericNames = {"sans-serif", "serif",   "monospace",
                                                           "cursive",    "fantasy", "system-ui"};

bool IsGenericName(const std::string& Family) {
  return std::any_of(kGenericNames.begin(), kGenericNames.end(),
                     [&](std::string_view g) { return SameText(Family, g); });
}

struct FcPatternDeleter {
  void operator()(FcPattern* P) const { FcPatternDestroy(P); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

// The family of the font fontconfig picks for Family; empty when it picks none.
std::string MatchFamily(const std::string& Family) {
  FcPatternPtr pattern(FcPatternCreate());
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str()));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return {};
  FcChar8* name = nullptr;
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &name) != FcResultMatch || !name) return {};
  return reinterpret_cast<const char*>(name);
}

}  // namespace

namespace {

// The installed family names, read from fontconfig once (and again when fonts are added),
// so that a page naming thousands of unknown families asks fontconfig nothing for each: a
// listing of the fonts of one family costs about a quarter of a millisecond, and 20,000
// family names took 5 s. Fontconfig compares family names ignoring spaces and letter case
// (Unicode case folding); names of ASCII letters are looked up in a set made that way, the
// others compared with fontconfig's own case-insensitive comparison.
class TInstalledFamilies {
 public:
  bool Has(const std::string& Family) {
    std::lock_guard<std::mutex> lock(FMutex);
    Refresh();
    if (IsAscii(Family)) {
      if (FAscii.count(AsciiKey(Family))) return true;
      return Any(FOthers, Family);
    }
    return Any(FOthers, Family) || Any(FAsciiNames, Family);
  }
  // What MatchFamily gives for Family, asked once per name.
  std::string Matched(const std::string& Family) {
    std::lock_guard<std::mutex> lock(FMutex);
    Refresh();
    const auto it = FMatched.find(Family);
    if (it != FMatched.end()) return it->second;
    std::string matched = MatchFamily(Family);
    // Names asked for are the page's: only so many are kept.
    if (FMatched.size() >= 4096) FMatched.clear();
    FMatched.emplace(Family, matched);
    return matched;
  }

 private:
  static bool IsAscii(std::string_view S) {
    return std::all_of(S.begin(), S.end(), [](char C) { return uint8_t(C) < 0x80; });
  }
  static std::string WithoutSpaces(std::string_view S) {
    std::string out;
    for (const char c : S)
      if (c != ' ') out.push_back(c);
    return out;
  }
  static std::string AsciiKey(std::string_view S) { return LowerCase(WithoutSpaces(S)); }
  static bool Any(const std::vector<std::string>& Names, const std::string& Family) {
    const std::string key = WithoutSpaces(Family);
    return std::any_of(Names.begin(), Names.end(), [&](const std::string& N) {
      return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(N.c_str()),
                                reinterpret_cast<const FcChar8*>(key.c_str())) == 0;
    });
  }
  // Reads the names again when fontconfig's sets of fonts changed (an application font added).
  void Refresh() {
    const auto count = [](FcSetName Set) {
      const FcFontSet* fonts = FcConfigGetFonts(nullptr, Set);
      return fonts ? fonts->nfont : 0;
    };
    const std::pair<int, int> counts{count(FcSetSystem), count(FcSetApplication)};
    if (FRead && counts == FCounts) return;
    FRead = true;
    FCounts = counts;
    FAscii.clear();
    FAsciiNames.clear();
    FOthers.clear();
    FMatched.clear();
    FcPatternPtr pattern(FcPatternCreate());
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern.get(), objects) : nullptr;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcChar8* name = nullptr;
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch && name; ++n) {
        const std::string family = WithoutSpaces(reinterpret_cast<const char*>(name));
        if (!IsAscii(family)) {
          FOthers.push_back(family);
        } else if (FAscii.insert(LowerCase(family)).second) {
          FAsciiNames.push_back(family);
        }
      }
    }
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
  }

  std::mutex FMutex;
  bool FRead = false;
  std::pair<int, int> FCounts{0, 0};
  std::unordered_set<std::string> FAscii;         // ASCII names, spaces removed, lower case
  std::vector<std::string> FAsciiNames, FOthers;  // spaces removed
  std::unordered_map<std::string, std::string> FMatched;
};

TInstalledFamilies& InstalledFamilies() {
  // Never freed: fonts may be asked for until the process ends.
  static auto* families = new TInstalledFamilies();
  return *families;
}

}  // namespace

bool TesseloQtFontFamilyAvailable(const std::string& Family) {
  if (Family.empty()) return false;
  if (IsGenericName(Family)) return !InstalledFamilies().Matched(Family).empty();
  return InstalledFamilies().Has(Family);
}

std::string TesseloQtMatchFontFamily(const std::string& Family) {
  std::string matched = InstalledFamilies().Matched(Family);
  return matched.empty() ? Family : matched;
}

// --- helpers

namespace {

constexpr int kDotsPerMeter96Dpi = 3780;  // 96 dots per inch

QColor ToQColor(const TTesseloWebColor& C) { return QColor(C.R, C.G, C.B, C.A); }

void Set96Dpi(QImage& Image) {
  Image.setDotsPerMeterX(kDotsPerMeter96Dpi);
  Image.setDotsPerMeterY(kDotsPerMeter96Dpi);
}

QPainterPath RoundedRectPath(const TTesseloBorderRadiuses& R, float X, float Y, float W, float H) {
  QPainterPath path;
  path.moveTo(X, Y + R.TopLeftY);
  // A corner is an elliptical arc when both its radii are positive, else a sharp corner.
  auto corner = [&](float rx, float ry, float cx, float cy, float startDeg, float px, float py) {
    if (rx > 0 && ry > 0)
      path.arcTo(QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry), startDeg, -90);
    else
      path.lineTo(px, py);
  };
  corner(R.TopLeftX, R.TopLeftY, X + R.TopLeftX, Y + R.TopLeftY, 180, X, Y);
  path.lineTo(X + W - R.TopRightX, Y);
  corner(R.TopRightX, R.TopRightY, X + W - R.TopRightX, Y + R.TopRightY, 90, X + W, Y);
  path.lineTo(X + W, Y + H - R.BottomRightY);
  corner(R.BottomRightX, R.BottomRightY, X + W - R.BottomRightX, Y + H - R.BottomRightY, 0, X + W, Y + H);
  path.lineTo(X + R.BottomLeftX, Y + H);
  corner(R.BottomLeftX, R.BottomLeftY, X + R.BottomLeftX, Y + H - R.BottomLeftY, 270, X, Y + H);
  path.closeSubpath();
  return path;
}

QPainterPath BoxPath(const TTesseloBorderRadiuses& R, float X, float Y, float W, float H) {
  if (R.HasRadius()) return RoundedRectPath(R, X, Y, W, H);
  QPainterPath path;
  path.addRect(QRectF(X, Y, W, H));
  return path;
}

QColor Mix(const TTesseloWebColor& A, const TTesseloWebColor& B, double F) {
  auto ch = [F](int a, int b) { return int(std::nearbyint(a + (b - a) * F)); };
  return QColor(ch(A.R, B.R), ch(A.G, B.G), ch(A.B, B.B), ch(A.A, B.A));
}

// The stops of a gradient within 0..1: points outside are replaced by the colour the
// gradient has at 0 and 1. Empty for fewer than two points.
QGradientStops GradientStops(const std::vector<TTesseloColorPoint>& Points) {
  QGradientStops stops;
  if (Points.size() < 2) return stops;
  double last = 0;
  for (size_t i = 0; i < Points.size(); ++i) {
    const TTesseloColorPoint& p = Points[i];
    const TTesseloColorPoint* prev = i > 0 ? &Points[i - 1] : nullptr;
    if (p.Offset < 0) continue;
    if (prev && prev->Offset < 0 && p.Offset > 0)
      stops.append({0.0, Mix(prev->Color, p.Color, -prev->Offset / (p.Offset - prev->Offset))});
    if (p.Offset > 1) {
      if (prev && prev->Offset <= 1 && prev->Offset >= 0 && p.Offset > prev->Offset)
        stops.append({1.0, Mix(prev->Color, p.Color, (1 - prev->Offset) / (p.Offset - prev->Offset))});
      else if (stops.isEmpty())
        stops.append({0.0, ToQColor(p.Color)});
      break;
    }
    last = std::max<double>(last, p.Offset);
    stops.append({last, ToQColor(p.Color)});
  }
  if (stops.isEmpty()) stops.append({0.0, ToQColor(Points.back().Color)});
  if (stops.size() == 1) stops.append({1.0, stops.front().second});
  // Qt keeps one stop per position; two stops at one offset (a hard switch) are moved a
  // hair apart instead.
  constexpr double kApart = 1e-5;
  for (qsizetype i = 1; i < stops.size(); ++i) {
    if (stops[i].first > stops[i - 1].first) continue;
    if (stops[i - 1].first + kApart <= 1)
      stops[i].first = stops[i - 1].first + kApart;
    else
      stops[i - 1].first = stops[i].first - kApart;
  }
  return stops;
}

// Outlines of more elements than this are filled band by band.
constexpr int kBandedFillElements = 32768;
// Rows of device pixels in a band.
constexpr int kBandRows = 128;

// Path (device coordinates) cut into Bands bands of kBandRows rows from Top: band k holds
// what fills the rows [Top + k * kBandRows, Top + (k + 1) * kBandRows) exactly as Path does,
// without the segments that lie wholly above or below them (a row more on each side). The
// pieces of a subpath left out lie on one side of the band, and so does the straight line
// put in their place, whose ends are drawn to the band's edge: it crosses none of its rows.
std::vector<QPainterPath> CutIntoBands(const QPainterPath& Path, int Top, int Bands) {
  std::vector<QPainterPath> out(static_cast<size_t>(Bands));
  std::vector<int> subpathOf(static_cast<size_t>(Bands), -1);
  std::vector<QPointF> last(static_cast<size_t>(Bands));  // where band k's subpath is now
  const auto toBand = [&](int K, QPointF P) {
    return QPointF(P.x(), std::clamp<qreal>(P.y(), Top + K * kBandRows - 1, Top + (K + 1) * kBandRows + 1));
  };
  int subpath = -1;
  QPointF start, at;
  const auto segment = [&](const QPointF* Points, int Count) {
    qreal top = at.y(), bottom = at.y();
    for (int i = 0; i < Count; ++i) {
      top = std::min(top, Points[i].y());
      bottom = std::max(bottom, Points[i].y());
    }
    const int first = std::max(0, int(std::floor((top - 1 - Top) / kBandRows)));
    const int lastBand = std::min(Bands - 1, int(std::floor((bottom + 1 - Top) / kBandRows)));
    for (int k = first; k <= lastBand; ++k) {
      QPainterPath& band = out[size_t(k)];
      if (subpathOf[size_t(k)] != subpath) {
        subpathOf[size_t(k)] = subpath;
        last[size_t(k)] = toBand(k, start);
        band.moveTo(last[size_t(k)]);
      }
      if (last[size_t(k)] != at) band.lineTo(at);
      if (Count == 3)
        band.cubicTo(Points[0], Points[1], Points[2]);
      else
        band.lineTo(Points[0]);
      last[size_t(k)] = Points[Count - 1];
    }
    at = Points[Count - 1];
  };
  // The fill closes each subpath with a line to its start, which is cut like the others.
  const auto endSubpath = [&] {
    if (at != start) segment(&start, 1);
    for (int k = 0; k < Bands; ++k)
      if (subpathOf[size_t(k)] == subpath && last[size_t(k)] != toBand(k, start))
        out[size_t(k)].lineTo(toBand(k, start));
  };
  const int n = Path.elementCount();
  QPointF points[3];
  for (int i = 0; i < n;) {
    const QPainterPath::Element e = Path.elementAt(i);
    if (e.isMoveTo()) {
      if (subpath >= 0) endSubpath();
      ++subpath;
      start = at = e;
      ++i;
      continue;
    }
    const int count = e.isCurveTo() && i + 2 < n ? 3 : 1;
    for (int k = 0; k < count; ++k) points[k] = Path.elementAt(i + k);
    segment(points, count);
    i += count;
  }
  if (subpath >= 0) endSubpath();
  for (QPainterPath& band : out) band.setFillRule(Path.fillRule());
  return out;
}

// Strokes through an outline made with a fine curve tolerance: the painter's own stroker
// flattens curves coarsely, which shifts the edges of wide curved strokes by a visible
// fraction of a pixel. Visible is what the painter shows, in device pixels. The rasteriser
// goes over the whole outline again for every few rows its cells fill, which grows with the
// square of a large outline (a path of 32,000 small arcs stroked 20 wide down a tall picture
// took 15 s to fill); a large outline is filled in bands of rows, each holding only its own
// segments, as many pixels as it would fill whole.
void StrokeFinely(QPainter& Painter, const QPainterPath& Path, const QPen& Pen, const QRectF& Visible) {
  QPainterPathStroker stroker(Pen);
  stroker.setCurveThreshold(0.01);
  const QPainterPath outline = stroker.createStroke(Path);
  const int top = int(std::floor(Visible.top()));
  const int bands = Visible.isEmpty() ? 0 : int(std::ceil((Visible.bottom() - top) / kBandRows));
  if (outline.elementCount() <= kBandedFillElements || bands <= 1) {
    Painter.fillPath(outline, Pen.brush());
    return;
  }
  const std::vector<QPainterPath> parts = CutIntoBands(Painter.transform().map(outline), top, bands);
  Painter.save();
  Painter.resetTransform();
  for (int k = 0; k < bands; ++k) {
    if (parts[size_t(k)].isEmpty()) continue;
    Painter.save();
    Painter.setClipRect(QRect(int(std::floor(Visible.left())), top + k * kBandRows,
                              int(std::ceil(Visible.right()) - std::floor(Visible.left())), kBandRows),
                        Painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    Painter.fillPath(parts[size_t(k)], Pen.brush());
    Painter.restore();
  }
  Painter.restore();
}

QPen StrokePen(const QColor& Color, float Width, Qt::PenCapStyle Cap, Qt::PenJoinStyle Join,
               const std::vector<float>& Dashes, float DashOffset) {
  QPen pen(Color);
  pen.setWidthF(Width);
  pen.setCapStyle(Cap);
  pen.setJoinStyle(Join);
  // A miter of at most ten line widths from tip to inner corner; Qt measures from the join
  // point, half of that.
  pen.setMiterLimit(5);
  if (!Dashes.empty()) {
    // Qt counts dash lengths in line widths; an odd list repeats to an even one.
    const double unit = Width > 0 ? Width : 1;
    QList<qreal> pattern;
    for (int round = 0; round < (Dashes.size() % 2 ? 2 : 1); ++round)
      for (float d : Dashes) pattern.append(std::max<double>(d, 0) / unit);
    bool any = false;
    for (qreal d : pattern) any = any || d > 0;
    // Qt draws nothing for a dash of length 0, where a round or square cap should still
    // make a dot: such dashes get a hair of length.
    if (Cap != Qt::FlatCap)
      for (qsizetype i = 0; i < pattern.size(); i += 2) pattern[i] = std::max<qreal>(pattern[i], 1e-3);
    if (any) {
      pen.setDashPattern(pattern);
      pen.setDashOffset(DashOffset / unit);
    }
  }
  return pen;
}

Qt::PenCapStyle ToQtCap(TTesseloLineCap Cap) {
  switch (Cap) {
    case TTesseloLineCap::lcButt: return Qt::FlatCap;
    case TTesseloLineCap::lcRound: return Qt::RoundCap;
    case TTesseloLineCap::lcSquare: return Qt::SquareCap;
  }
  return Qt::FlatCap;
}

Qt::PenJoinStyle ToQtJoin(TTesseloLineJoin Join) {
  switch (Join) {
    case TTesseloLineJoin::ljMiter: return Qt::MiterJoin;
    case TTesseloLineJoin::ljRound: return Qt::RoundJoin;
    case TTesseloLineJoin::ljBevel: return Qt::BevelJoin;
  }
  return Qt::MiterJoin;
}

Qt::FillRule ToQtFillRule(TTesseloFillRule Rule) {
  return Rule == TTesseloFillRule::frEvenOdd ? Qt::OddEvenFill : Qt::WindingFill;
}

bool IsNonSeparable(TTesseloBlendMode Mode) { return Mode >= TTesseloBlendMode::bmHue; }

QPainter::CompositionMode ToQtComposition(TTesseloBlendMode Mode) {
  switch (Mode) {
    case TTesseloBlendMode::bmNormal: return QPainter::CompositionMode_SourceOver;
    case TTesseloBlendMode::bmMultiply: return QPainter::CompositionMode_Multiply;
    case TTesseloBlendMode::bmScreen: return QPainter::CompositionMode_Screen;
    case TTesseloBlendMode::bmOverlay: return QPainter::CompositionMode_Overlay;
    case TTesseloBlendMode::bmDarken: return QPainter::CompositionMode_Darken;
    case TTesseloBlendMode::bmLighten: return QPainter::CompositionMode_Lighten;
    case TTesseloBlendMode::bmColorDodge: return QPainter::CompositionMode_ColorDodge;
    case TTesseloBlendMode::bmColorBurn: return QPainter::CompositionMode_ColorBurn;
    case TTesseloBlendMode::bmHardLight: return QPainter::CompositionMode_HardLight;
    case TTesseloBlendMode::bmSoftLight: return QPainter::CompositionMode_SoftLight;
    case TTesseloBlendMode::bmDifference: return QPainter::CompositionMode_Difference;
    case TTesseloBlendMode::bmExclusion: return QPainter::CompositionMode_Exclusion;
    case TTesseloBlendMode::bmHue:
    case TTesseloBlendMode::bmSaturation:
    case TTesseloBlendMode::bmColor:
    case TTesseloBlendMode::bmLuminosity: break;
  }
  return QPainter::CompositionMode_SourceOver;
}

// --- the non-separable blend modes on unpremultiplied colours in 0..1

struct Rgb {
  double R, G, B;
};

double Lum(const Rgb& C) { return 0.3 * C.R + 0.59 * C.G + 0.11 * C.B; }

Rgb ClipColor(Rgb C) {
  const double l = Lum(C);
  const double n = std::min({C.R, C.G, C.B});
  const double x = std::max({C.R, C.G, C.B});
  auto fix = [&](double& c) {
    if (n < 0) c = l + (c - l) * l / (l - n);
    if (x > 1) c = l + (c - l) * (1 - l) / (x - l);
  };
  fix(C.R);
  fix(C.G);
  fix(C.B);
  return C;
}

Rgb SetLum(const Rgb& C, double L) {
  const double d = L - Lum(C);
  return ClipColor({C.R + d, C.G + d, C.B + d});
}

double Sat(const Rgb& C) { return std::max({C.R, C.G, C.B}) - std::min({C.R, C.G, C.B}); }

Rgb SetSat(Rgb C, double S) {
  double* c[3] = {&C.R, &C.G, &C.B};
  std::sort(c, c + 3, [](double* a, double* b) { return *a < *b; });
  double& cmin = *c[0];
  double& cmid = *c[1];
  double& cmax = *c[2];
  if (cmax > cmin) {
    cmid = (cmid - cmin) * S / (cmax - cmin);
    cmax = S;
  } else {
    cmid = 0;
    cmax = 0;
  }
  cmin = 0;
  return C;
}

Rgb Blend(TTesseloBlendMode Mode, const Rgb& Cb, const Rgb& Cs) {
  switch (Mode) {
    case TTesseloBlendMode::bmHue: return SetLum(SetSat(Cs, Sat(Cb)), Lum(Cb));
    case TTesseloBlendMode::bmSaturation: return SetLum(SetSat(Cb, Sat(Cs)), Lum(Cb));
    case TTesseloBlendMode::bmColor: return SetLum(Cs, Lum(Cb));
    case TTesseloBlendMode::bmLuminosity: return SetLum(Cb, Lum(Cs));
    default: return Cs;
  }
}

// Composites Source over Backdrop in place with a non-separable blend: both premultiplied
// ARGB32 images of one size.
void CompositeBlend(TTesseloBlendMode Mode, const QImage& Source, QImage& Backdrop) {
  for (int y = 0; y < Source.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(Source.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(Backdrop.scanLine(y));
    for (int x = 0; x < Source.width(); ++x) {
      const QRgb s = src[x];
      const int sa = qAlpha(s);
      if (sa == 0) continue;
      const QRgb b = dst[x];
      const double as = sa / 255.0;
      const double ab = qAlpha(b) / 255.0;
      const Rgb cs{qRed(s) / 255.0 / as, qGreen(s) / 255.0 / as, qBlue(s) / 255.0 / as};
      const Rgb cb = ab > 0 ? Rgb{qRed(b) / 255.0 / ab, qGreen(b) / 255.0 / ab, qBlue(b) / 255.0 / ab}
                            : Rgb{0, 0, 0};
      const Rgb mixed = Blend(Mode, cb, cs);
      auto channel = [&](double csP, double cbP, double m) {
        const double v = csP * (1 - ab) + cbP * (1 - as) + as * ab * m;
        return int(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255));
      };
      const double ao = as + ab - as * ab;
      dst[x] = qRgba(channel(qRed(s) / 255.0, qRed(b) / 255.0, mixed.R),
                     channel(qGreen(s) / 255.0, qGreen(b) / 255.0, mixed.G),
                     channel(qBlue(s) / 255.0, qBlue(b) / 255.0, mixed.B), int(std::nearbyint(ao * 255)));
    }
  }
}

TTesseloQtFont* FontOf(uint64_t Handle) { return reinterpret_cast<TTesseloQtFont*>(static_cast<uintptr_t>(Handle)); }
TTesseloQtImage* ImageOf(uint64_t Handle) {
  return reinterpret_cast<TTesseloQtImage*>(static_cast<uintptr_t>(Handle));
}

// The runs a font draws a text in: one run in the font, or for small caps the letters that
// upper-casing changes, upper-cased in the smaller font, between runs of the rest. Decided per
// code point, so a letter whose capital is longer ("ß" to "SS") keeps the runs aligned.
struct TextRun {
  QString Text;
  bool Small = false;
  bool Fallback = false;  // characters the face lacks: Qt picks another font for them
};

// The runs a font draws a text in. For small caps, the letters that upper-casing changes are
// upper-cased in the smaller font, decided per code point, so a letter whose capital is
// longer ("ß" to "SS") keeps the runs aligned. Characters the face lacks form runs of their
// own that Qt draws with a fallback font.
std::vector<TextRun> Runs(const TTesseloQtFont& Font, const QString& Text) {
  const bool smallCaps = Font.SmallCaps && Font.SmallCapsFont;
  if (!smallCaps) {
    // The common case: one run when the face has every character (glyph 0 is "missing").
    const QList<quint32> glyphs = Font.Design.glyphIndexesForString(Text);
    if (std::find(glyphs.begin(), glyphs.end(), 0u) == glyphs.end()) return {{Text, false, false}};
  }
  std::vector<TextRun> runs;
  for (qsizetype i = 0; i < Text.size();) {
    const bool pair = Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate();
    const qsizetype n = pair ? 2 : 1;
    const char32_t code = pair ? QChar::surrogateToUcs4(Text[i], Text[i + 1]) : Text[i].unicode();
    const QString cp = Text.mid(i, n);
    const QString upper = smallCaps ? cp.toUpper() : cp;
    const bool small = upper != cp;
    const bool fallback = !Font.Raw.supportsCharacter(uint(code));
    if (runs.empty() || runs.back().Small != small || runs.back().Fallback != fallback)
      runs.push_back({QString(), small, fallback});
    runs.back().Text += upper;
    i += n;
  }
  return runs;
}

// The 96-dpi device that fallback runs are shaped on, as they are drawn.
QPaintDevice* MeasureDevice() {
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    Set96Dpi(image);
    return image;
  }();
  return &device;
}

// Text in a fallback face, shaped by Qt: its glyphs, the baseline at 0, and its width.
void ShapeFallback(const QFont& Font, const QString& Text, TTesseloQtShapedText::TRun& Run) {
  QTextLayout layout(Text, Font, MeasureDevice());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return;
  Run.Width = line.horizontalAdvance();
  // The runs' positions put the line's baseline at its ascent.
  const QPointF up(0, line.y() + line.ascent());
  for (QGlyphRun glyphs : layout.glyphRuns()) {
    QList<QPointF> positions = glyphs.positions();
    for (QPointF& position : positions) position -= up;
    glyphs.setPositions(positions);
    Run.Glyphs.append(glyphs);
  }
}

// The code points of Text when each is a pictograph that stands alone: emoji and symbols of
// the pictographic blocks, which no neighbour shapes differently (no joiners, variation
// selectors, skin-tone modifiers or flag letters); empty otherwise.
std::vector<char32_t> StandalonePictographs(const QString& Text) {
  std::vector<char32_t> codes;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (!Text[i].isHighSurrogate() || i + 1 >= Text.size() || !Text[i + 1].isLowSurrogate()) return {};
    const char32_t c = QChar::surrogateToUcs4(Text[i], Text[i + 1]);
    ++i;
    const bool pictograph = (c >= 0x1F300 && c <= 0x1F3FA) || (c >= 0x1F400 && c <= 0x1F64F) ||
                            (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F900 && c <= 0x1F9FF) ||
                            (c >= 0x1FA70 && c <= 0x1FAFF);
    if (!pictograph) return {};
    codes.push_back(c);
  }
  return codes;
}

// Appends Run's glyphs moved right by X to Glyphs, joined to the last run when in one face.
void AppendGlyphs(QList<QGlyphRun>& Glyphs, const QList<QGlyphRun>& Run, double X) {
  for (const QGlyphRun& glyphs : Run) {
    QList<QPointF> positions = glyphs.positions();
    for (QPointF& position : positions) position.rx() += X;
    if (!Glyphs.isEmpty() && Glyphs.last().rawFont() == glyphs.rawFont()) {
      QGlyphRun& last = Glyphs.last();
      last.setGlyphIndexes(last.glyphIndexes() + glyphs.glyphIndexes());
      last.setPositions(last.positions() + positions);
    } else {
      QGlyphRun moved = glyphs;
      moved.setPositions(positions);
      Glyphs.append(moved);
    }
  }
}

// The pixel size a run is drawn at: the text's size, smaller for small capitals.
double RunPixelSize(const TTesseloQtFont& Font, const TextRun& Run) {
  return Run.Small ? 0.8 * double(Font.Size) : double(Font.Size);
}

}  // namespace

// --- the canvas

TTesseloQtCanvas::TTesseloQtCanvas() = default;

TTesseloQtCanvas::~TTesseloQtCanvas() {
  if (!Layers.empty()) EndPaint();
}

QPainter* TTesseloQtCanvas::P() const { return Layers.empty() ? nullptr : Layers.back().Painter; }

void TTesseloQtCanvas::BeginPaint(uint64_t DeviceContext) {
  if (!Layers.empty()) EndPaint();
  Levels.clear();
  Target = reinterpret_cast<QImage*>(static_cast<uintptr_t>(DeviceContext));
  if (!Target || Target->isNull()) {
    Target = nullptr;
    return;
  }
  Set96Dpi(*Target);
  LayerPixels = 0;
  FFillPixels = 0;
  BeginPaintBudgets();
  TLayer base;
  base.Image = Target;
  base.OwnPainter = std::make_unique<QPainter>(Target);
  base.Painter = base.OwnPainter.get();
  base.Painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                               QPainter::TextAntialiasing);
  base.Painter->scale(Scale, Scale);
  Layers.push_back(std::move(base));
}

void TTesseloQtCanvas::EndPaint() {
  while (Layers.size() > 1) PopLayer();
  if (!Layers.empty()) {
    for (int i = 0; i < Layers.back().LooseClips; ++i) Layers.back().Painter->restore();
    Layers.back().Painter->end();
  }
  Layers.clear();
  Levels.clear();
  Path = QPainterPath();
  Target = nullptr;
  EndPaintBudgets();
}

void TTesseloQtCanvas::SaveState() {
  QPainter* p = P();
  if (!p) return;
  p->save();
  Levels.push_back({p, 0});
}

void TTesseloQtCanvas::RestoreState() {
  if (!P() || Levels.empty()) return;
  // A blend group begun at this level ends with it.
  while (Layers.back().Kind == TLayerKind::Blend && Layers.back().Depth >= Levels.size()) EndBlendLayer();
  const TSavedLevel level = Levels.back();
  Levels.pop_back();
  const bool alive = std::any_of(Layers.begin(), Layers.end(),
                                 [&](const TLayer& l) { return l.Painter == level.Painter; });
  if (!alive) return;
  for (int i = 0; i <= level.Clips; ++i) level.Painter->restore();
}

void TTesseloQtCanvas::SetClipRect(const TTesseloPosition& Box, const TTesseloBorderRadiuses& Radii) {
  QPainter* p = P();
  if (!p) return;
  p->save();
  if (Radii.HasRadius())
    p->setClipPath(RoundedRectPath(Radii, Box.X, Box.Y, Box.Width, Box.Height), Qt::IntersectClip);
  else
    p->setClipRect(QRectF(Box.X, Box.Y, Box.Width, Box.Height), Qt::IntersectClip);
  // A clip made inside a group that began after the level was saved ends with the group.
  if (!Levels.empty() && Levels.back().Painter == p)
    ++Levels.back().Clips;
  else
    ++Layers.back().LooseClips;
}

QRect TTesseloQtCanvas::ClippedExtent() const {
  const TLayer& up = Layers.back();
  QRect extent(up.Origin, up.Image->size());
  const QPainter* p = up.Painter;
  if (p->hasClipping()) {
    // The clip's box in the layer's pixels, then on the target; a pixel more on each side
    // for antialiased edges.
    const QRectF box = p->transform().mapRect(p->clipBoundingRect()).translated(QPointF(up.Origin));
    const QRectF limit(extent);
    if (!box.isValid() || !box.intersects(limit)) return {};
    extent &= box.intersected(limit).toAlignedRect().adjusted(-1, -1, 1, 1);
  }
  return extent;
}

bool TTesseloQtCanvas::PushLayer(TLayer Layer, const QRect& Extent) {
  QPainter* parent = P();
  const TLayer& up = Layers.back();
  const int64_t pixels = int64_t(Extent.width()) * Extent.height();
  if (!Extent.isEmpty() && LayerPixels + pixels <= kTesseloMaxLayerPixelsPerPaint &&
      pixels * 4 <= kTesseloMaxImageBytes) {
    Layer.OwnImage = std::make_unique<QImage>(Extent.size(), QImage::Format_ARGB32_Premultiplied);
  }
  if (!Layer.OwnImage || Layer.OwnImage->isNull()) {
    Layer.OwnImage.reset();
    Layer.Flat = true;
    Layer.Image = up.Image;
    Layer.Origin = up.Origin;
    Layer.Painter = parent;
    Layer.SavedOpacity = parent->opacity();
    if (Layer.Kind == TLayerKind::Opacity) parent->setOpacity(Layer.SavedOpacity * Layer.Opacity);
    Layers.push_back(std::move(Layer));
    return false;
  }
  LayerPixels += pixels;
  Layer.OwnImage->fill(Qt::transparent);
  Set96Dpi(*Layer.OwnImage);
  Layer.Image = Layer.OwnImage.get();
  Layer.Origin = Extent.topLeft();
  Layer.OwnPainter = std::make_unique<QPainter>(Layer.Image);
  Layer.Painter = Layer.OwnPainter.get();
  Layer.Painter->setRenderHints(parent->renderHints());
  const QPoint shift = up.Origin - Layer.Origin;
  Layer.Painter->setTransform(parent->transform() * QTransform::fromTranslate(shift.x(), shift.y()));
  // An opacity or mask layer is composited onto its parent through the parent's clip, which
  // leaves out what the group drew beyond it; the layer itself needs none. Qt builds the clip
  // it would take from its parent as a region of every clip in force, row by row over the
  // whole target (a tall picture's groups under a large curved clip took seconds). A blend
  // layer is composited pixel by pixel and takes the parent's clip.
  if (Layer.Kind == TLayerKind::Blend && parent->hasClipping()) Layer.Painter->setClipPath(parent->clipPath());
  Layers.push_back(std::move(Layer));
  return true;
}

void TTesseloQtCanvas::PopLayer() {
  TLayer layer = std::move(Layers.back());
  Layers.pop_back();
  for (int i = 0; i < layer.LooseClips; ++i) layer.Painter->restore();
  if (layer.Flat) {
    layer.Painter->setOpacity(layer.SavedOpacity);
    return;
  }
  layer.Painter->end();
  QPainter* parent = P();
  const TLayer& up = Layers.back();
  if (layer.Kind == TLayerKind::Blend) {
    // A blend layer covers its parent exactly.
    CompositeBlend(layer.Mode, *layer.Image, *up.Image);
    return;
  }
  if (layer.Kind == TLayerKind::Mask) {
    for (int y = 0; y < layer.Image->height(); ++y) {
      auto* px = reinterpret_cast<QRgb*>(layer.Image->scanLine(y));
      const uchar* g = layer.Grey.constScanLine(y);
      for (int x = 0; x < layer.Image->width(); ++x) {
        const unsigned m = g[x];
        const QRgb c = px[x];
        auto mul = [m](int v) { return int((v * m + 127) / 255); };
        px[x] = qRgba(mul(qRed(c)), mul(qGreen(c)), mul(qBlue(c)), mul(qAlpha(c)));
      }
    }
  }
  // Compositing the layer costs its pixels as a fill of them would.
  if (!ChargeDeviceFill(QRectF(layer.Origin - up.Origin, layer.Image->size()), 1)) return;
  parent->save();
  // A flat group around this one keeps its opacity on the parent's painter.
  const qreal outer = parent->opacity();
  parent->resetTransform();
  parent->setOpacity(outer * layer.Opacity);
  parent->drawImage(QPointF(layer.Origin - up.Origin), *layer.Image);
  parent->restore();
}

void TTesseloQtCanvas::EndBlendLayer() {
  if (Layers.size() > 1 && Layers.back().Kind == TLayerKind::Blend) PopLayer();
}

void TTesseloQtCanvas::PushOpacity(float Opacity) {
  if (!P()) return;
  TLayer layer;
  layer.Kind = TLayerKind::Opacity;
  layer.Opacity = std::isnan(Opacity) ? 1.0f : std::clamp(Opacity, 0.0f, 1.0f);
  PushLayer(std::move(layer), ClippedExtent());
}

void TTesseloQtCanvas::PopOpacity() {
  EndBlendLayer();
  if (Layers.size() > 1 && Layers.back().Kind == TLayerKind::Opacity) PopLayer();
}

void TTesseloQtCanvas::PushMask(uint64_t MaskImage, float X, float Y, float W, float H) {
  QPainter* p = P();
  if (!p) return;
  TLayer layer;
  const TTesseloQtImage* mask = ImageOf(MaskImage);
  // Without a mask image the group leaves its drawing as it is, so PopMask stays paired. An
  // SVG image has no bitmap to take a red channel from, and so masks nothing either.
  layer.Kind = mask && !mask->Image.isNull() && mask->Width > 0 && mask->Height > 0 ? TLayerKind::Mask
                                                                                     : TLayerKind::Opacity;
  layer.Opacity = 1;
  const QTransform user = p->transform() * QTransform::fromTranslate(Layers.back().Origin.x(), Layers.back().Origin.y());
  if (!PushLayer(std::move(layer), ClippedExtent()) || Layers.back().Kind != TLayerKind::Mask) return;
  TLayer& top = Layers.back();
  // The mask image stretched to its rectangle, in the layer's pixels; its red channel
  // (premultiplied by its alpha) scales what the group draws. Each level keeps its own.
  QImage placed(top.Image->size(), QImage::Format_ARGB32_Premultiplied);
  placed.fill(Qt::transparent);
  {
    QPainter mp(&placed);
    mp.setRenderHint(QPainter::SmoothPixmapTransform);
    mp.setTransform(user * QTransform::fromTranslate(-top.Origin.x(), -top.Origin.y()));
    mp.drawImage(QRectF(X, Y, W, H), mask->Image);
  }
  top.Grey = QImage(placed.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < placed.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(placed.constScanLine(y));
    uchar* g = top.Grey.scanLine(y);
    for (int x = 0; x < placed.width(); ++x) g[x] = uchar(qRed(src[x]));
  }
}

void TTesseloQtCanvas::PopMask() {
  EndBlendLayer();
  if (Layers.size() > 1 && (Layers.back().Kind == TLayerKind::Mask || Layers.back().Kind == TLayerKind::Opacity))
    PopLayer();
}

bool TTesseloQtCanvas::SetBlendMode(TTesseloBlendMode Mode) {
  QPainter* p = P();
  if (!p) return false;
  EndBlendLayer();
  p = P();
  if (IsNonSeparable(Mode)) {
    TLayer layer;
    layer.Kind = TLayerKind::Blend;
    layer.Mode = Mode;
    layer.Depth = Levels.size();
    // Composited pixel by pixel onto its parent, so it covers the parent exactly; without
    // room for it the caller draws without the mode.
    const QRect whole(Layers.back().Origin, Layers.back().Image->size());
    if (!PushLayer(std::move(layer), whole)) {
      PopLayer();
      return false;
    }
  } else {
    p->setCompositionMode(ToQtComposition(Mode));
  }
  return true;
}

void TTesseloQtCanvas::ResetBlendMode() {
  if (!P()) return;
  EndBlendLayer();
  P()->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// --- solid shapes

bool TTesseloQtCanvas::ChargeDeviceFill(const QRectF& DeviceBox, int64_t Weight) {
  const QRectF covered = DeviceBox.normalized().intersected(VisibleDeviceRect());
  const double pixels = covered.isValid() ? covered.width() * covered.height() * double(Weight) : 0;
  if (!(pixels <= double(kTesseloMaxFillPixelsPerPaint - FFillPixels))) {
    FFillPixels = kTesseloMaxFillPixelsPerPaint;
    return false;
  }
  FFillPixels += int64_t(pixels);
  return true;
}

bool TTesseloQtCanvas::ChargeFill(const QRectF& Box, int64_t Weight) {
  return ChargeDeviceFill(P()->transform().mapRect(Box), Weight);
}

void TTesseloQtCanvas::FillRect(float X, float Y, float W, float H, const TTesseloWebColor& Color) {
  if (!P() || Color.A == 0 || !ChargeFill(QRectF(X, Y, W, H), 1)) return;
  P()->fillRect(QRectF(X, Y, W, H), ToQColor(Color));
}

void TTesseloQtCanvas::FillRoundedRect(const TTesseloBorderRadiuses& Radii, const TTesseloWebColor& Color, float X,
                                       float Y, float W, float H) {
  if (!P() || Color.A == 0 || !ChargeFill(QRectF(X, Y, W, H), 1)) return;
  P()->fillPath(BoxPath(Radii, X, Y, W, H), ToQColor(Color));
}

void TTesseloQtCanvas::FillEllipse(float X, float Y, float W, float H, const TTesseloWebColor& Color) {
  if (!P() || Color.A == 0 || !ChargeFill(QRectF(X, Y, W, H), 1)) return;
  QPainterPath path;
  path.addEllipse(QRectF(X, Y, W, H));
  P()->fillPath(path, ToQColor(Color));
}

void TTesseloQtCanvas::DrawEllipse(float X, float Y, float W, float H, const TTesseloWebColor& Color,
                                   float LineWidth) {
  if (!P() || Color.A == 0) return;
  QPainterPath path;
  path.addEllipse(QRectF(X, Y, W, H));
  P()->strokePath(path, StrokePen(ToQColor(Color), LineWidth, Qt::FlatCap, Qt::MiterJoin, {}, 0));
}

void TTesseloQtCanvas::DrawRect(float X, float Y, float W, float H, const TTesseloWebColor& Color, float LineWidth) {
  if (!P() || Color.A == 0) return;
  QPainterPath path;
  path.addRect(QRectF(X, Y, W, H));
  P()->strokePath(path, StrokePen(ToQColor(Color), LineWidth, Qt::FlatCap, Qt::MiterJoin, {}, 0));
}

void TTesseloQtCanvas::DrawLine(const TTesseloWebColor& Color, uint8_t Style, float X1, float Y1, float X2, float Y2,
                                float Width) {
  if (!P() || Color.A == 0) return;
  std::vector<float> dashes;
  if (Style == kTesseloLineDotted) dashes = {Width, 2 * Width};
  if (Style == kTesseloLineDashed) dashes = {3 * Width, 2 * Width};
  QPainterPath path;
  path.moveTo(X1, Y1);
  path.lineTo(X2, Y2);
  P()->strokePath(path, StrokePen(ToQColor(Color), Width, Qt::FlatCap, Qt::MiterJoin, dashes, 0));
}

void TTesseloQtCanvas::StrokePolyline(std::span<const float> Points, const TTesseloWebColor& Color, float Width) {
  const size_t count = Points.size() / 2;
  if (!P() || Color.A == 0 || count < 2) return;
  QPainterPath path;
  path.moveTo(Points[0], Points[1]);
  for (size_t i = 1; i < count; ++i) path.lineTo(Points[2 * i], Points[2 * i + 1]);
  P()->strokePath(path, StrokePen(ToQColor(Color), Width, Qt::RoundCap, Qt::RoundJoin, {}, 0));
}

// --- gradients

void TTesseloQtCanvas::FillLinearGradient(const TTesseloBorderRadiuses& Radii, const TTesseloLinearGradientLayer& Layer,
                                          float X, float Y, float W, float H) {
  const QGradientStops stops = GradientStops(Layer.ColorPoints);
  if (!P() || stops.isEmpty() || !ChargeFill(QRectF(X, Y, W, H), kTesseloCostlyFillWeight)) return;
  QLinearGradient g(QPointF(Layer.Start.X, Layer.Start.Y), QPointF(Layer.End.X, Layer.End.Y));
  g.setSpread(QGradient::PadSpread);
  g.setStops(stops);
  P()->fillPath(BoxPath(Radii, X, Y, W, H), QBrush(g));
}

void TTesseloQtCanvas::FillRadialGradient(const TTesseloBorderRadiuses& Radii, const TTesseloRadialGradientLayer& Layer,
                                          float X, float Y, float W, float H) {
  const QGradientStops stops = GradientStops(Layer.ColorPoints);
  const float rx = Layer.RadiusX;
  const float ry = Layer.RadiusY;
  if (!P() || stops.isEmpty() || !(rx >= 0.001f) || !(ry >= 0.001f) ||
      !ChargeFill(QRectF(X, Y, W, H), kTesseloCostlyFillWeight))
    return;
  // A circle of radius rx, squeezed vertically into the ellipse; every y is given divided by
  // the factor.
  const double k = double(ry) / rx;
  QRadialGradient g(QPointF(Layer.Center.X, Layer.Center.Y / k), rx);
  g.setSpread(QGradient::PadSpread);
  g.setStops(stops);
  P()->save();
  P()->scale(1, k);
  P()->fillPath(BoxPath(Radii, X, float(Y / k), W, float(H / k)), QBrush(g));
  P()->restore();
}

void TTesseloQtCanvas::FillConicGradient(const TTesseloBorderRadiuses& Radii, const TTesseloConicGradientLayer& Layer,
                                         float X, float Y, float W, float H) {
  const QGradientStops stops = GradientStops(Layer.ColorPoints);
  if (!P() || stops.isEmpty() || !ChargeFill(QRectF(X, Y, W, H), kTesseloCostlyFillWeight)) return;
  // Qt's conical gradient starts at 3 o'clock and turns counter-clockwise; mirrored about the
  // vertical axis and started 90 degrees further, it starts at the layer's angle from 12
  // o'clock and turns clockwise.
  QConicalGradient g(QPointF(0, 0), 90 + Layer.Angle);
  g.setStops(stops);
  QBrush brush(g);
  QTransform t;
  t.translate(Layer.Center.X, Layer.Center.Y);
  t.scale(-1, 1);
  brush.setTransform(t);
  P()->save();
  P()->fillPath(BoxPath(Radii, X, Y, W, H), brush);
  P()->restore();
}

// --- borders

void TTesseloQtCanvas::DrawBorderSide(const TTesseloBorder& Border, float X1, float Y1, float X2, float Y2) {
  const float width = Border.Width;
  if (!(width > 0) || Border.Style <= 1 || Border.Color.A == 0) return;
  const QColor color = ToQColor(Border.Color);
  if (Border.Style == 5) {  // double: two lines a third as wide, at the outer and inner edges
    const float lw = std::max(width / 3, 1.0f);
    const double dx = X2 - X1;
    const double dy = Y2 - Y1;
    const double len = std::hypot(dx, dy);
    if (len < 0.001) return;
    const double nx = -dy / len;
    const double ny = dx / len;
    const double o = width / 2 - lw / 2;
    for (double sign : {-1.0, 1.0}) {
      QPainterPath path;
      path.moveTo(X1 + sign * o * nx, Y1 + sign * o * ny);
      path.lineTo(X2 + sign * o * nx, Y2 + sign * o * ny);
      P()->strokePath(path, StrokePen(color, lw, Qt::FlatCap, Qt::MiterJoin, {}, 0));
    }
    return;
  }
  QPainterPath path;
  path.moveTo(X1, Y1);
  path.lineTo(X2, Y2);
  if (Border.Style == 2)  // dotted: round dots one width across, two widths apart
    P()->strokePath(path, StrokePen(color, width, Qt::RoundCap, Qt::MiterJoin, {0, 2 * width}, 0));
  else if (Border.Style == 3)
    P()->strokePath(path, StrokePen(color, width, Qt::FlatCap, Qt::MiterJoin, {3 * width, 3 * width}, 0));
  else
    P()->strokePath(path, StrokePen(color, width, Qt::FlatCap, Qt::MiterJoin, {}, 0));
}

void TTesseloQtCanvas::DrawBorders(const TTesseloBorders& Borders, const TTesseloPosition& Box, bool /*Root*/) {
  if (!P() || !Borders.IsVisible()) return;
  const TTesseloBorder& top = Borders.Top;
  if (Borders.Radius.HasRadius() && top.Width > 0 && top.Style != 0) {
    if (top.Color.A == 0) return;
    P()->strokePath(RoundedRectPath(Borders.Radius, Box.X, Box.Y, Box.Width, Box.Height),
                    StrokePen(ToQColor(top.Color), top.Width, Qt::FlatCap, Qt::MiterJoin, {}, 0));
    return;
  }
  const float x = Box.X, y = Box.Y, w = Box.Width, h = Box.Height;
  const float t = Borders.Top.Width, r = Borders.Right.Width, b = Borders.Bottom.Width, l = Borders.Left.Width;
  DrawBorderSide(Borders.Top, x, y + t / 2, x + w, y + t / 2);
  DrawBorderSide(Borders.Right, x + w - r / 2, y, x + w - r / 2, y + h);
  DrawBorderSide(Borders.Bottom, x, y + h - b / 2, x + w, y + h - b / 2);
  DrawBorderSide(Borders.Left, x + l / 2, y, x + l / 2, y + h);
}

// --- paths

void TTesseloQtCanvas::BeginPath() { Path = QPainterPath(); }

void TTesseloQtCanvas::MoveTo(float X, float Y) {
  if (P()) Path.moveTo(P()->transform().map(QPointF(X, Y)));
}

void TTesseloQtCanvas::LineTo(float X, float Y) {
  if (P()) Path.lineTo(P()->transform().map(QPointF(X, Y)));
}

void TTesseloQtCanvas::CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  if (!P()) return;
  const QTransform& t = P()->transform();
  Path.cubicTo(t.map(QPointF(X1, Y1)), t.map(QPointF(X2, Y2)), t.map(QPointF(X3, Y3)));
}

void TTesseloQtCanvas::ClosePath() { Path.closeSubpath(); }

void TTesseloQtCanvas::DiscardPath() { BeginPath(); }

namespace {

// Path (device coordinates) without the segments that cannot reach Visible: a segment whose
// control points all lie outside it on one side is dropped, and each subpath becomes the runs
// of segments left, an open subpath each. A closed subpath cut elsewhere keeps the join at its
// start, where its last run goes on into its first. Path itself when nothing is dropped.
QPainterPath PartWithin(const QPainterPath& Path, const QRectF& Visible) {
  // Inclusive on every side, so that a box of no width or height (a straight line) counts.
  const auto meets = [&](const QRectF& Box) {
    return Box.left() <= Visible.right() && Box.right() >= Visible.left() && Box.top() <= Visible.bottom() &&
           Box.bottom() >= Visible.top();
  };
  const QRectF whole = Path.controlPointRect();
  if (whole.left() >= Visible.left() && whole.right() <= Visible.right() && whole.top() >= Visible.top() &&
      whole.bottom() <= Visible.bottom())
    return Path;
  struct TSegment {
    QPointF From;
    int At = 0;  // its first element: a line's end, or a curve's three points
    bool Curve = false;
    bool Keep = false;
  };
  const int n = Path.elementCount();
  QPainterPath out;
  bool cut = false;
  std::vector<TSegment> segments;
  const auto append = [&](const TSegment& S) {
    if (S.Curve)
      out.cubicTo(Path.elementAt(S.At), Path.elementAt(S.At + 1), Path.elementAt(S.At + 2));
    else
      out.lineTo(Path.elementAt(S.At));
  };
  for (int i = 0; i < n;) {
    const QPointF start = Path.elementAt(i++);
    QPointF at = start;
    segments.clear();
    while (i < n && !Path.elementAt(i).isMoveTo()) {
      TSegment s{at, i, Path.elementAt(i).isCurveTo() && i + 2 < n, false};
      // The box of the control points, built by hand: Qt's union ignores rectangles of no size.
      double left = at.x(), right = at.x(), top = at.y(), bottom = at.y();
      for (int k = 0; k < (s.Curve ? 3 : 1); ++k) {
        const QPointF q = Path.elementAt(i + k);
        left = std::min(left, q.x());
        right = std::max(right, q.x());
        top = std::min(top, q.y());
        bottom = std::max(bottom, q.y());
        at = q;
      }
      s.Keep = meets(QRectF(QPointF(left, top), QPointF(right, bottom)));
      segments.push_back(s);
      i += s.Curve ? 3 : 1;
    }
    const size_t kept =
        size_t(std::count_if(segments.begin(), segments.end(), [](const TSegment& S) { return S.Keep; }));
    if (kept == segments.size() && (kept > 0 || meets(QRectF(start, start)))) {
      out.moveTo(start);
      for (const TSegment& s : segments) append(s);
      continue;
    }
    cut = true;
    if (kept == 0) continue;
    // Runs of kept segments, taken from just after a dropped one: around the start of a closed
    // subpath a run goes on through it.
    const bool closed = at == start;
    const size_t count = segments.size();
    size_t first = 0;
    if (closed)
      while (segments[first].Keep) ++first;
    bool open = false;
    for (size_t k = 0; k < count; ++k) {
      const size_t j = closed ? (first + 1 + k) % count : k;
      if (!segments[j].Keep) {
        open = false;
        continue;
      }
      if (!open) out.moveTo(segments[j].From);
      open = true;
      append(segments[j]);
    }
  }
  return cut ? out : Path;
}

}  // namespace

QRectF TTesseloQtCanvas::VisibleDeviceRect() const {
  const TLayer& up = Layers.back();
  const QPainter* p = up.Painter;
  QRectF visible(QPointF(0, 0), QSizeF(up.Image->size()));
  if (p->hasClipping()) visible = visible.intersected(p->transform().mapRect(p->clipBoundingRect()));
  return visible;
}

QPainterPath TTesseloQtCanvas::UserPath(const QPainterPath& Device) const {
  bool invertible = false;
  const QTransform inverse = P() ? P()->transform().inverted(&invertible) : QTransform();
  return invertible ? inverse.map(Device) : QPainterPath();
}

QPainterPath TTesseloQtCanvas::TakeUserPath() {
  const QPainterPath device = std::move(Path);
  Path = QPainterPath();
  return UserPath(device);
}

QPainterPath TTesseloQtCanvas::StrokedDevicePath(const QPainterPath& Device, float Width) const {
  // A dash pattern follows the whole length of the path.
  if (!P() || !DashPattern.empty()) return Device;
  const QTransform& t = P()->transform();
  const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
  // Miters reach at most five widths from their join (StrokePen's limit); caps and round
  // joins less.
  const double reach = (5 * std::fabs(double(Width)) + 1) * scale + 2;
  if (!std::isfinite(reach)) return Device;
  return PartWithin(Device, VisibleDeviceRect().adjusted(-reach, -reach, reach, reach));
}

void TTesseloQtCanvas::FillPath(const TTesseloWebColor& Color, TTesseloFillRule Rule) {
  const bool fits = P() && Color.A != 0 && ChargeDeviceFill(Path.controlPointRect(), 1);
  QPainterPath path = TakeUserPath();
  if (!fits) return;
  path.setFillRule(ToQtFillRule(Rule));
  P()->fillPath(path, ToQColor(Color));
}

void TTesseloQtCanvas::StrokePath(const TTesseloWebColor& Color, float Width) {
  const QPainterPath device = std::move(Path);
  Path = QPainterPath();
  if (!P() || Color.A == 0) return;
  StrokeFinely(*P(), UserPath(StrokedDevicePath(device, Width)),
               StrokePen(ToQColor(Color), Width, ToQtCap(LineCap), ToQtJoin(LineJoin), DashPattern, DashOffset),
               VisibleDeviceRect());
}

void TTesseloQtCanvas::FillAndStrokePath(const TTesseloWebColor& FillColor, const TTesseloWebColor& StrokeColor,
                                         TTesseloFillRule Rule, float Width) {
  const QPainterPath device = std::move(Path);
  Path = QPainterPath();
  if (!P()) return;
  QPainterPath path = UserPath(device);
  path.setFillRule(ToQtFillRule(Rule));
  if (FillColor.A != 0 && ChargeDeviceFill(device.controlPointRect(), 1)) P()->fillPath(path, ToQColor(FillColor));
  if (StrokeColor.A != 0) {
    StrokeFinely(
        *P(), UserPath(StrokedDevicePath(device, Width)),
        StrokePen(ToQColor(StrokeColor), Width, ToQtCap(LineCap), ToQtJoin(LineJoin), DashPattern, DashOffset),
        VisibleDeviceRect());
  }
}

void TTesseloQtCanvas::ClipPath(TTesseloFillRule Rule) {
  QPainterPath path = TakeUserPath();
  if (!P()) return;
  path.setFillRule(ToQtFillRule(Rule));
  P()->setClipPath(path, Qt::IntersectClip);
}

void TTesseloQtCanvas::StrokePathLinearGradient(const TTesseloLinearGradientLayer& Layer, float Width) {
  const QPainterPath device = std::move(Path);
  Path = QPainterPath();
  const QPainterPath path = UserPath(StrokedDevicePath(device, Width));
  const QGradientStops stops = GradientStops(Layer.ColorPoints);
  if (!P() || stops.isEmpty()) return;
  QPainterPathStroker stroker(StrokePen(Qt::black, Width, Qt::FlatCap, Qt::MiterJoin, DashPattern, DashOffset));
  QLinearGradient g(QPointF(Layer.Start.X, Layer.Start.Y), QPointF(Layer.End.X, Layer.End.Y));
  g.setStops(stops);
  P()->fillPath(stroker.createStroke(path), QBrush(g));
}

void TTesseloQtCanvas::StrokePathRadialGradient(const TTesseloRadialGradientLayer& Layer, float Width) {
  const QPainterPath device = std::move(Path);
  Path = QPainterPath();
  const QPainterPath path = UserPath(StrokedDevicePath(device, Width));
  const QGradientStops stops = GradientStops(Layer.ColorPoints);
  if (!P() || stops.isEmpty()) return;
  QPainterPathStroker stroker(StrokePen(Qt::black, Width, Qt::FlatCap, Qt::MiterJoin, DashPattern, DashOffset));
  QRadialGradient g(QPointF(Layer.Center.X, Layer.Center.Y), Layer.RadiusX);
  g.setStops(stops);
  P()->fillPath(stroker.createStroke(path), QBrush(g));
}

void TTesseloQtCanvas::ConcatMatrix(float A, float B, float C, float D, float E, float F) {
  if (P()) P()->setTransform(QTransform(A, B, C, D, E, F), true);
}

void TTesseloQtCanvas::SetViewSize(int32_t Width, int32_t Height, float NewScale) {
  ViewWidth = Width;
  ViewHeight = Height;
  ViewScale = NewScale;
}

// --- fonts and text

const std::string& TTesseloQtCanvas::OpenedFamily(const std::string& FamilyList) {
  auto it = FFamilies.find(FamilyList);
  if (it == FFamilies.end())
    it = FFamilies
             .emplace(FamilyList, TesseloQtMatchFontFamily(
                                      TesseloResolveFontFamily(FamilyList, TesseloQtFontFamilyAvailable)))
             .first;
  return it->second;
}

uint64_t TTesseloQtCanvas::CreateFont(const TTesseloFontDescription& Description, TTesseloFontMetrics& Metrics) {
  const std::string& family = OpenedFamily(Description.Family);
  // Beyond kTesseloMaxFontPixelSize a line of text is taller than any screen: larger sizes
  // (up to the largest float a style sheet can give) draw at that size.
  const float size = Description.Size > 0 ? std::min(Description.Size, kTesseloMaxFontPixelSize) : 12.0f;
  const bool bold = Description.Weight >= 700;
  const bool italic = Description.Style == 1;
  const bool smallCaps = Description.Variant == 1;
  // What a font is made of: the family opened, its size and the three styles.
  std::string key = family;
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.push_back(char((bold ? 1 : 0) | (italic ? 2 : 0) | (smallCaps ? 4 : 0)));
  if (const auto found = FFonts.find(key); found != FFonts.end()) {
    TTesseloQtFont* font = found->second.get();
    if (font->FUses++ == 0) std::erase(FIdleFonts, font);
    Metrics = font->Metrics;
    return reinterpret_cast<uintptr_t>(font);
  }
  auto font = std::make_unique<TTesseloQtFont>();
  // The face is opened at most kTesseloMaxFontFacePixelSize high (FreeType's metrics break
  // down far above it); larger text scales that face's metrics and outlines.
  const float faceSize = std::min(size, kTesseloMaxFontFacePixelSize);
  font->Size = size;
  font->FaceScale = double(size) / double(faceSize);
  font->Font.setFamily(QString::fromStdString(family));
  // Point sizes on a 96-dpi device: fractional pixel sizes, which QFont's pixel size is not.
  font->Font.setPointSizeF(faceSize * 72.0 / 96.0);
  font->Font.setHintingPreference(QFont::PreferNoHinting);
  font->Font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font->Font.setItalic(italic);
  font->SmallCaps = smallCaps;
  font->Raw = QRawFont::fromFont(font->Font);
  font->Raw.setPixelSize(faceSize);
  font->Design = font->Raw;
  font->Design.setPixelSize(font->Raw.unitsPerEm());
  if (font->SmallCaps) {
    QFont small = font->Font;
    small.setPointSizeF(0.8 * faceSize * 72.0 / 96.0);
    font->SmallCapsFont = small;
    font->SmallCapsRaw = font->Raw;
    font->SmallCapsRaw.setPixelSize(0.8 * faceSize);
  }
  // Without a font (no font installed at all) text is measured by the fallback metrics and
  // its character-width estimate, and not drawn.
  const double k = font->FaceScale;
  TTesseloFontMetrics m = TTesseloFontMetrics::Fallback(size);
  if (font->Raw.isValid()) {
    m.Ascent = float(font->Raw.ascent() * k);
    m.Descent = float(font->Raw.descent() * k);
    m.Height = float((font->Raw.ascent() + font->Raw.descent() + font->Raw.leading()) * k);
    m.XHeight = float(font->Raw.xHeight() * k);
    m.CalcShifts();
  }
  font->Metrics = m;
  font->FKey = key;
  font->FUses = 1;
  Metrics = m;
  TTesseloQtFont* made = font.get();
  FFonts.emplace(std::move(key), std::move(font));
  return reinterpret_cast<uintptr_t>(made);
}

void TTesseloQtCanvas::DoDeleteFont(uint64_t Font) {
  TTesseloQtFont* font = FontOf(Font);
  if (!font || font->FUses <= 0 || --font->FUses > 0) return;
  FIdleFonts.push_back(font);
  if (FIdleFonts.size() <= kTesseloMaxIdleFonts) return;
  TTesseloQtFont* oldest = FIdleFonts.front();
  FIdleFonts.pop_front();
  FShapedTexts -= std::min(FShapedTexts, oldest->FShaped.size() + oldest->FPictographs.size());
  for (const auto& [text, shaped] : oldest->FShaped) FShapedBytes -= std::min(FShapedBytes, text.size());
  FFonts.erase(oldest->FKey);
}

const TTesseloQtShapedText& TTesseloQtCanvas::Shaped(TTesseloQtFont& Font, std::string_view Text) {
  if (const auto it = Font.FShaped.find(Text); it != Font.FShaped.end()) return it->second;
  if (FShapedTexts >= kTesseloMaxShapedTexts || FShapedBytes + Text.size() > kTesseloMaxShapedTextBytes) {
    for (auto& [key, font] : FFonts) {
      font->FShaped.clear();
      font->FPictographs.clear();
    }
    FShapedTexts = 0;
    FShapedBytes = 0;
  }
  TTesseloQtShapedText shaped;
  for (const TextRun& run : Runs(Font, QString::fromUtf8(Text.data(), qsizetype(Text.size())))) {
    TTesseloQtShapedText::TRun out;
    out.Small = run.Small;
    out.Fallback = run.Fallback;
    out.Text = run.Text;
    if (run.Fallback) {
      // Shaped by Qt once here rather than by every paint: its fallback faces may keep no glyph
      // metrics (colour emoji decode a picture per glyph each time they are shaped). A run of
      // pictographs is put together from each one shaped once: texts of many different emoji
      // would otherwise decode their pictures again for every text.
      const QFont& face = run.Small ? *Font.SmallCapsFont : Font.Font;
      const std::vector<char32_t> pictographs =
          !run.Small && Font.FaceScale == 1 ? StandalonePictographs(run.Text) : std::vector<char32_t>{};
      if (pictographs.size() < 2) {
        ShapeFallback(face, run.Text, out);
        out.Width *= Font.FaceScale;
      } else {
        for (const char32_t c : pictographs) {
          auto it = Font.FPictographs.find(c);
          if (it == Font.FPictographs.end()) {
            TTesseloQtShapedText::TRun one;
            ShapeFallback(face, QString::fromUcs4(&c, 1), one);
            it = Font.FPictographs.emplace(c, std::move(one)).first;
            ++FShapedTexts;
          }
          AppendGlyphs(out.Glyphs, it->second.Glyphs, out.Width);
          out.Width += it->second.Width;
        }
      }
    } else {
      // The glyphs' advances from the face's design metrics (fractional, as the font defines
      // them, not rounded to the rasteriser's fixed point), scaled to the run's size.
      const QList<quint32> glyphs = Font.Design.glyphIndexesForString(run.Text);
      const QList<QPointF> advances =
          Font.Design.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics | QRawFont::KernedAdvances);
      const double scale = RunPixelSize(Font, run) / Font.Design.unitsPerEm();
      QList<QPointF> positions;
      positions.reserve(advances.size());
      QPointF pen(0, 0);
      for (const QPointF& a : advances) {
        positions.append(pen);
        pen += a * scale;
        out.Width += (a * scale).x();
      }
      QGlyphRun glyphRun;
      glyphRun.setRawFont(run.Small ? Font.SmallCapsRaw : Font.Raw);
      glyphRun.setGlyphIndexes(glyphs);
      glyphRun.setPositions(positions);
      out.Glyphs.append(glyphRun);
    }
    shaped.Width += out.Width;
    shaped.Runs.push_back(std::move(out));
  }
  ++FShapedTexts;
  FShapedBytes += Text.size();
  return Font.FShaped.emplace(std::string(Text), std::move(shaped)).first->second;
}

float TTesseloQtCanvas::DoMeasureText(std::string_view Text, uint64_t Font) {
  TTesseloQtFont* font = FontOf(Font);
  if (!font || Text.empty() || !IsValidUtf8(Text)) return 0;
  if (!font->Raw.isValid()) return float(Text.size()) * font->Metrics.ChWidth;
  return float(Shaped(*font, Text).Width);
}

namespace {

// Texts longer than this (in bytes) and texts drawn as outlines are cut to the glyphs that
// can reach what the clip shows; shorter ones are drawn whole.
constexpr size_t kCullTextBytes = 64;
// How far a glyph's ink may reach from its pen position, in ems of the text's size: a glyph
// whose pen lies farther outside the visible area leaves no pixel in it.
constexpr double kGlyphReachEms = 8;

// The glyphs of Glyphs whose pen lies within [From, To] along the run.
QGlyphRun GlyphsWithin(const QGlyphRun& Glyphs, double From, double To) {
  const QList<quint32> indexes = Glyphs.glyphIndexes();
  const QList<QPointF> positions = Glyphs.positions();
  QList<quint32> keptIndexes;
  QList<QPointF> keptPositions;
  for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
    if (positions[i].x() < From || positions[i].x() > To) continue;
    keptIndexes.append(indexes[i]);
    keptPositions.append(positions[i]);
  }
  QGlyphRun kept = Glyphs;
  kept.setGlyphIndexes(keptIndexes);
  kept.setPositions(keptPositions);
  return kept;
}

// The outlines of Glyphs moved by Offset, positions divided by Scale: the outlines are in the
// face's pixels, the positions in pixels Scale times as large.
void AddGlyphOutlines(QPainterPath& Path, const QGlyphRun& Glyphs, QPointF Offset, double Scale) {
  const QRawFont raw = Glyphs.rawFont();
  const QList<quint32> indexes = Glyphs.glyphIndexes();
  const QList<QPointF> positions = Glyphs.positions();
  for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
    Path.addPath(raw.pathForGlyph(indexes[i]).translated(Offset + positions[i] / Scale));
}

}  // namespace

QRectF TTesseloQtCanvas::VisibleUserRect() const {
  bool invertible = false;
  const QTransform inverse = P()->transform().inverted(&invertible);
  return invertible ? inverse.mapRect(VisibleDeviceRect()) : QRectF();
}

bool TTesseloQtCanvas::TextReach(std::string_view Text, const TTesseloQtFont& Font, double Baseline, double Extra,
                                 bool Outlines, double& Left, double& Right) const {
  Left = -std::numeric_limits<double>::infinity();
  Right = std::numeric_limits<double>::infinity();
  if (!Outlines && Text.size() <= kCullTextBytes) return true;
  const QRectF visible = VisibleUserRect();
  const double reach = kGlyphReachEms * Font.Size + Extra;
  if (visible.isEmpty() || Baseline + reach < visible.top() || Baseline - reach > visible.bottom()) return false;
  Left = visible.left() - reach;
  Right = visible.right() + reach;
  return true;
}

void TTesseloQtCanvas::DrawText(std::string_view Text, uint64_t Font, const TTesseloWebColor& Color, float X, float Y,
                                float /*W*/, float /*H*/) {
  TTesseloQtFont* font = FontOf(Font);
  QPainter* p = P();
  if (!p || !font || Text.empty() || Color.A == 0 || !IsValidUtf8(Text)) return;
  // Only text uses the painter's pen; every other operation hands its own pen or brush.
  p->setPen(ToQColor(Color));
  double x = X;
  const double baseline = double(Y) + font->Metrics.Ascent;
  // Glyphs taller on the device than kTesseloMaxGlyphPixelSize are filled as outlines: Qt
  // would rasterise and cache each of them whole. Outlines of a face opened smaller than the
  // text are scaled up to it.
  const double deviceScale = std::sqrt(std::fabs(p->transform().determinant()));
  const bool outlines = !(double(font->Size) * deviceScale <= double(kTesseloMaxGlyphPixelSize));
  // A long text, or one drawn as outlines, is cut to the glyphs that can reach what the clip
  // shows: a word of thousands of glyphs on a line far wider than the view was drawn or
  // outlined whole on every paint.
  double left = 0, right = 0;
  if (!TextReach(Text, *font, baseline, 0, outlines, left, right)) return;
  const QTransform faceToText = QTransform::fromScale(font->FaceScale, font->FaceScale);
  const auto fillOutlines = [&](const QPainterPath& FacePath, double X) {
    p->fillPath(faceToText.map(FacePath).translated(X, baseline), ToQColor(Color));
  };
  for (const TTesseloQtShapedText::TRun& run : Shaped(*font, Text).Runs) {
    // The glyphs' positions are in text pixels for the face's own runs, in face pixels for
    // fallback runs (Qt shaped them in the face); outlines are in face pixels.
    const double unit = run.Fallback ? font->FaceScale : 1;
    const double from = (left - x) / unit;
    const double to = (right - x) / unit;
    const double extent = run.Width / unit;
    const bool whole = from <= 0 && to >= extent;
    if (to < 0 || from > extent) {
      x += run.Width;
      continue;
    }
    if (outlines) {
      QPainterPath path;
      if (run.Fallback && whole) {
        path.addText(QPointF(0, 0), run.Small ? *font->SmallCapsFont : font->Font, run.Text);
      } else {
        for (const QGlyphRun& glyphs : run.Glyphs)
          AddGlyphOutlines(path, whole ? glyphs : GlyphsWithin(glyphs, from, to), QPointF(0, 0),
                           run.Fallback ? 1 : font->FaceScale);
      }
      fillOutlines(path, x);
    } else {
      for (const QGlyphRun& glyphs : run.Glyphs)
        p->drawGlyphRun(QPointF(x, baseline), whole ? glyphs : GlyphsWithin(glyphs, from, to));
    }
    x += run.Width;
  }
}

void TTesseloQtCanvas::StrokeTextAtBaseline(std::string_view Text, uint64_t Font, const TTesseloFontMetrics& /*Metrics*/,
                                            const TTesseloWebColor& Color, float StrokeWidth, float X, float Y) {
  TTesseloQtFont* font = FontOf(Font);
  if (!P() || !font || !(StrokeWidth > 0) || Text.empty() || Color.A == 0 || !IsValidUtf8(Text)) return;
  double left = 0, right = 0;
  if (!TextReach(Text, *font, Y, StrokeWidth, true, left, right)) return;
  QPainterPath face;
  const TTesseloQtShapedText& shaped = Shaped(*font, Text);
  if (left <= X && right >= X + shaped.Width) {
    face.addText(QPointF(0, 0), font->Font, QString::fromUtf8(Text.data(), qsizetype(Text.size())));
  } else {
    // Only the glyphs that can reach what the clip shows, outlined in the face.
    double x = X;
    for (const TTesseloQtShapedText::TRun& run : shaped.Runs) {
      const double unit = run.Fallback ? font->FaceScale : 1;
      for (const QGlyphRun& glyphs : run.Glyphs)
        AddGlyphOutlines(face, GlyphsWithin(glyphs, (left - x) / unit, (right - x) / unit),
                         QPointF((x - X) / font->FaceScale, 0), run.Fallback ? 1 : font->FaceScale);
      x += run.Width;
    }
  }
  const QPainterPath path =
      QTransform::fromScale(font->FaceScale, font->FaceScale).map(face).translated(double(X), double(Y));
  P()->strokePath(path, StrokePen(ToQColor(Color), StrokeWidth, Qt::FlatCap, Qt::MiterJoin, {}, 0));
}

float TTesseloQtCanvas::PtToPx(float Points) { return float(std::trunc(double(Points) * 96.0 / 72.0)); }

// --- images

namespace {

// What the markers of JPEG data say before it is decoded (ITU T.81 annex B): its scans, and
// whether its decoder keeps the coefficients of the whole picture (a progressive frame, or
// more than one scan) and of which components.
struct TJpegLayout {
  int64_t Scans = 0;
  bool Progressive = false;
  // Sampling factors (horizontal, vertical) of the frame's components.
  std::vector<std::pair<int, int>> Sampling;
};

// Reads the markers of the JPEG data on Device from its start, to its end or past StopAfter
// scans, and puts the device back at its start. Segments are skipped by their lengths; after
// a scan header its entropy-coded data runs to the first marker, a 0xFF followed by neither
// 0x00 (a stuffed byte), 0xFF (fill) nor a restart marker.
TJpegLayout ReadJpegLayout(QIODevice& Device, int64_t StopAfter) {
  enum class TState : uint8_t { Prefix, Code, LengthHigh, LengthLow, Segment, Entropy, EntropyFF };
  TJpegLayout layout;
  TState state = TState::Prefix;
  uint8_t marker = 0;
  int length = 0;              // of the segment's body still to read
  std::vector<uint8_t> frame;  // a frame header's body
  const auto isFrame = [](uint8_t M) { return M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC; };
  const auto takeMarker = [&](uint8_t M) {
    // Markers without a length: start and restart markers, TEM; the end of the image ends it.
    if (M == 0xD9) return false;
    if (M == 0xD8 || M == 0x01 || (M >= 0xD0 && M <= 0xD7)) {
      state = TState::Prefix;
      return true;
    }
    marker = M;
    state = TState::LengthHigh;
    return true;
  };
  const auto endSegment = [&] {
    if (isFrame(marker)) {
      layout.Progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      layout.Sampling.clear();
      // precision, height, width, components, then three bytes a component.
      const size_t components = frame.size() >= 6 ? frame[5] : 0;
      for (size_t i = 0; i < components && 6 + 3 * i + 1 < frame.size(); ++i) {
        const uint8_t factors = frame[6 + 3 * i + 1];
        layout.Sampling.emplace_back(std::max(1, factors >> 4), std::max(1, factors & 15));
      }
    }
    state = marker == 0xDA ? TState::Entropy : TState::Prefix;
  };
  char buffer[65536];
  bool more = Device.seek(0);
  while (more) {
    const qint64 n = Device.read(buffer, sizeof buffer);
    if (n <= 0) break;
    for (qint64 i = 0; i < n && more; ++i) {
      const uint8_t b = uint8_t(buffer[i]);
      switch (state) {
        case TState::Prefix:
          if (b == 0xFF) state = TState::Code;
          break;
        case TState::Code:
          if (b == 0x00)
            state = TState::Prefix;
          else if (b != 0xFF)
            more = takeMarker(b);
          break;
        case TState::LengthHigh:
          length = b << 8;
          state = TState::LengthLow;
          break;
        case TState::LengthLow:
          length = (length | b) - 2;
          if (length < 0) {
            more = false;
            break;
          }
          frame.clear();
          if (marker == 0xDA && ++layout.Scans > StopAfter) more = false;
          state = TState::Segment;
          if (length == 0) endSegment();
          break;
        case TState::Segment:
          if (isFrame(marker)) frame.push_back(b);
          if (--length == 0) endSegment();
          break;
        case TState::Entropy:
          if (b == 0xFF) state = TState::EntropyFF;
          break;
        case TState::EntropyFF:
          if (b == 0x00 || (b >= 0xD0 && b <= 0xD7))
            state = TState::Entropy;
          else if (b != 0xFF)
            more = takeMarker(b);
          break;
      }
    }
  }
  Device.seek(0);
  return layout;
}

// What the decoder of a JPEG picture of Width x Height keeps beside the picture while it
// reads it: the coefficients of every block of every component (64 of two bytes) when the
// picture comes in more than one scan, nothing when it is decoded as it is read.
int64_t JpegCoefficientBytes(const TJpegLayout& Layout, int64_t Width, int64_t Height) {
  if (!Layout.Progressive && Layout.Scans <= 1) return 0;
  int hMax = 1, vMax = 1;
  for (const auto& [h, v] : Layout.Sampling) {
    hMax = std::max(hMax, h);
    vMax = std::max(vMax, v);
  }
  int64_t bytes = 0;
  for (const auto& [h, v] : Layout.Sampling) {
    const int64_t columns = (Width * h + hMax - 1) / hMax;
    const int64_t rows = (Height * v + vMax - 1) / vMax;
    bytes += (columns + 7) / 8 * ((rows + 7) / 8) * 128;
  }
  return bytes;
}

// The handle of Image (premultiplied 32-bit), which holds Charged bytes of the canvas's budget
// of decoded pictures until it is freed.
uint64_t MakeImage(QImage Image, int64_t Charged) {
  auto result = std::make_unique<TTesseloQtImage>();
  result->Image = std::move(Image);
  result->Width = result->Image.width();
  result->Height = result->Image.height();
  result->Charged = Charged;
  return reinterpret_cast<uintptr_t>(result.release());
}

}  // namespace

uint64_t TTesseloQtCanvas::ReadBitmap(QIODevice& Device) {
  // A JPEG's scans are counted before its decoder sees it: each scan passes over every block
  // of the picture.
  TJpegLayout jpeg;
  const QByteArray start = Device.peek(3);
  const bool isJpeg =
      start.size() == 3 && uint8_t(start[0]) == 0xFF && uint8_t(start[1]) == 0xD8 && uint8_t(start[2]) == 0xFF;
  if (isJpeg) {
    jpeg = ReadJpegLayout(Device, kTesseloMaxJpegScans);
    if (jpeg.Scans > kTesseloMaxJpegScans) return 0;
  }
  QImage image;
  QSize size;
  int64_t bytes = 0;
  int64_t decoding = 0;
  bool read = false;
  {
    QImageReader reader(&Device);
    reader.setAllocationLimit(int(kTesseloMaxImageBytes / (1024 * 1024)));
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg" && format != "gif" && format != "bmp") return 0;
    // The picture is charged from its header, before any pixel is decoded: its pixels, and
    // while it decodes what the decoder holds beside them (a picture in another format until
    // it is converted, a progressive JPEG's coefficients).
    size = reader.size();
    if (size.isEmpty()) return 0;
    bytes = int64_t(size.width()) * size.height() * 4;
    if (bytes > kTesseloMaxImageBytes) return 0;
    const QImage::Format decoded = reader.imageFormat();
    const int depth = decoded == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(decoded).bitsPerPixel();
    decoding = (depth == 32 ? 0 : int64_t(size.width()) * size.height() * depth / 8) +
               (format == "jpeg" || format == "jpg" ? JpegCoefficientBytes(jpeg, size.width(), size.height()) : 0);
    if (!ChargeDecodedBytes(bytes + decoding)) return 0;
    read = reader.read(&image);
    // The reader goes first: a decoder that keeps the last picture it read (GIF's) would
    // make the conversion below copy it.
  }
  // Converted in place where the formats are of one depth (32-bit pictures, the usual case):
  // a copy of the largest picture would take as much again.
  if (read && !image.isNull()) image.convertTo(QImage::Format_ARGB32_Premultiplied);
  ReleaseDecodedBytes(decoding);
  if (!read || image.isNull() || image.size() != size || image.format() != QImage::Format_ARGB32_Premultiplied) {
    ReleaseDecodedBytes(bytes);
    return 0;
  }
  return MakeImage(std::move(image), bytes);
}

TTesseloQtImage::TTesseloQtImage() = default;
TTesseloQtImage::~TTesseloQtImage() = default;

uint64_t TTesseloQtCanvas::LoadImage(const std::string& FileName) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(FileName, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) return 0;
  std::string ext = path.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".svg") return LoadSvgFile(path.string());
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  if (const uint64_t image = ReadBitmap(file)) return image;
  if (ext == ".webp") return LoadWebPFile(path.string());
  return 0;
}

namespace {

// An SVG image on Canvas; Folder is where its document may read image files from ("" for
// none).
uint64_t LoadSvgImage(TTesseloCanvas* Canvas, const void* Data, int32_t Length, const std::string& Folder) {
  if (Data == nullptr || Length <= 0) return 0;
  auto renderer = std::make_unique<TTesseloSvgCanvasRenderer>(Canvas);
  renderer->ImageBaseDirectory = Folder;
  float w = 0, h = 0;
  if (!renderer->ParseSvg(Data, Length, w, h)) return 0;
  auto result = std::make_unique<TTesseloQtImage>();
  const int32_t maxSide = std::numeric_limits<int32_t>::max();
  result->Width = SvgRoundClamped(double(w), 0, maxSide, 0);
  result->Height = SvgRoundClamped(double(h), 0, maxSide, 0);
  result->SvgRenderer = std::move(renderer);
  return reinterpret_cast<uintptr_t>(result.release());
}

}  // namespace

uint64_t TTesseloQtCanvas::LoadSvgFromData(const void* Data, int32_t Length) {
  return LoadSvgImage(this, Data, Length, {});
}

uint64_t TTesseloQtCanvas::LoadSvgFile(const std::string& FileName) {
  try {
    std::string bytes;
    if (!TesseloReadLocalFile(FileName, bytes) || bytes.empty()) return 0;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(FileName, ec).parent_path();
    if (ec) return 0;
    return LoadSvgImage(this, bytes.data(), int32_t(bytes.size()), folder.string());
  } catch (const std::exception&) {
    return 0;
  }
}

uint64_t TTesseloQtCanvas::LoadImageFromStream(std::span<const uint8_t> Data) {
  if (Data.empty() || Data.size() > size_t(std::numeric_limits<int>::max())) return 0;
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
  if (TesseloSniffImage(Data) == TTesseloImageKind::ikWebP) return LoadWebPFromData(Data);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return ReadBitmap(buffer);
}

uint64_t TTesseloQtCanvas::LoadWebPFromData(std::span<const uint8_t> Data) {
  if (Data.empty() || Data.size() > size_t(std::numeric_limits<int32_t>::max())) return 0;
  int32_t w = 0, h = 0;
  uint8_t* pixels = nullptr;
  if (!TesseloWebPDecode(Data.data(), int32_t(Data.size()), w, h, pixels, DecodedBytesLeft())) return 0;
  const int64_t bytes = int64_t(w) * h * 4;
  if (!ChargeDecodedBytes(bytes)) {
    TesseloWebPFreePixels(pixels);
    return 0;
  }
  // The decoder's premultiplied pixels become the picture as they are, freed with it.
  return MakeImage(QImage(
                       pixels, w, h, w * 4, QImage::Format_ARGB32_Premultiplied,
                       [](void* P) { TesseloWebPFreePixels(static_cast<uint8_t*>(P)); }, pixels),
                   bytes);
}

uint64_t TTesseloQtCanvas::LoadImageFromPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride) {
  if (Width <= 0 || Height <= 0 || !Pixels) return 0;
  // Sizes in 64 bits against a bound: a large image cannot overflow into a short buffer.
  const int64_t rowBytes = int64_t(Width) * 4;
  if (Stride < rowBytes || int64_t(Stride) * Height > kTesseloMaxImageBytes) return 0;
  const int64_t bytes = rowBytes * Height;
  if (!ChargeDecodedBytes(bytes)) return 0;
  QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) {
    ReleaseDecodedBytes(bytes);
    return 0;
  }
  const auto* src = static_cast<const uint8_t*>(Pixels);
  // Premultiplied ARGB32 is the bytes B, G, R, A in memory on the little-endian machines we
  // run on.
  for (int32_t y = 0; y < Height; ++y) std::memcpy(image.scanLine(y), src + int64_t(y) * Stride, size_t(rowBytes));
  return MakeImage(std::move(image), bytes);
}

void TTesseloQtCanvas::FreeImage(uint64_t Image) {
  TTesseloQtImage* image = ImageOf(Image);
  if (!image) return;
  ReleaseDecodedBytes(image->Charged);
  delete image;
}

void TTesseloQtCanvas::GetImageSize(uint64_t Image, float& Width, float& Height) {
  const TTesseloQtImage* image = ImageOf(Image);
  Width = image ? float(image->Width) : 0;
  Height = image ? float(image->Height) : 0;
}

void TTesseloQtCanvas::DrawImage(uint64_t Image, float X, float Y, float W, float H) {
  const TTesseloQtImage* image = ImageOf(Image);
  if (!P() || !image || image->Width <= 0 || image->Height <= 0) return;
  if (image->SvgRenderer) {
    image->SvgRenderer->RenderToRect(X, Y, W, H);
    return;
  }
  if (!ChargeFill(QRectF(X, Y, W, H), kTesseloCostlyFillWeight)) return;
  P()->drawImage(QRectF(X, Y, W, H), image->Image);
}

void TTesseloQtCanvas::FillTiledImage(uint64_t Image, float X, float Y, float TW, float TH, float AX, float AY,
                                      float AW, float AH) {
  const TTesseloQtImage* image = ImageOf(Image);
  if (!P() || !image || image->Width <= 0 || image->Height <= 0) return;
  // An SVG document has no pixels to repeat: it is drawn once per tile.
  if (image->SvgRenderer) {
    TTesseloCanvas::FillTiledImage(Image, X, Y, TW, TH, AX, AY, AW, AH);
    return;
  }
  if (!(TW > 0) || !(TH > 0) || !ChargeFill(QRectF(AX, AY, AW, AH), kTesseloCostlyFillWeight)) return;
  QBrush brush(image->Image);
  QTransform t;
  t.translate(X, Y);
  t.scale(double(TW) / image->Width, double(TH) / image->Height);
  brush.setTransform(t);
  P()->fillRect(QRectF(AX, AY, AW, AH), brush);
}

}  // namespace orv::tesselo
