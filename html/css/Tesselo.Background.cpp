/*
 * Turns the computed background of a box into layers that a host can paint: the images and
 * gradients by index, then the colour as the last one. GetLayer works out the boxes and the tile
 * of one layer, and DrawLayer takes that result for the same index and hands it to the matching
 * call of the host. A gradient first gets its geometry (end points, or centre and radii), because
 * the length of its line decides where stops given as lengths fall; then TesseloBuildColorPoints
 * makes the sorted points between 0 and 1. Those points are kept in the gradient itself, so
 * painting again with the same length and current colour does not rebuild them.
 */
#include "html/css/Tesselo.Background.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.StringId.h"

namespace orv::tesselo {

namespace {

constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

// A period of the repeated stops shorter than this part of the line, or shorter than a pixel,
// cannot be drawn as stripes; it paints the average colour instead.
constexpr float kSmallestPeriod = 1.0f / 4096.0f;

bool IsRepeating(const TTesseloGradient& G) {
  return G.Type == tsid_repeating_linear_gradient || G.Type == tsid_repeating_radial_gradient ||
         G.Type == tsid_repeating_conic_gradient;
}

// A position in units of the line, finite and within kTesseloMaxGradientOffset lines of it
// (a stop beyond that paints as one there would); NaN counts as the start.
float ClampOffset(double V) {
  // NaN has to go first: its comparisons are all false, so std::clamp would hand it through. The
  // clamp is done in double, before the narrowing, so a huge quotient never reaches float.
  if (std::isnan(V)) return 0;
  return float(std::clamp(V, -double(kTesseloMaxGradientOffset), double(kTesseloMaxGradientOffset)));
}

// A stop's position as a fraction of the line: 50 on a line of 200 gives 0.25, and a calc() of 10
// plus 20% on a line of 100 gives 0.1 + 0.2 = 0.3. On a line of length 0 a plain length keeps its
// number as the offset, while the length part of a calc() counts as 0.
float StopOffset(const TTesseloCssLength& L, float Len) {
  const double len = Len;
  switch (L.Units()) {
    case TTesseloCssUnits::cssUnitsPercentage: return ClampOffset(double(L.Val()) / 100.0);
    case TTesseloCssUnits::cssUnitsCalc:
      return ClampOffset((len == 0 ? 0.0 : L.Val() / len) + double(L.CalcPercentCoeff()) / 100.0);
    default: return ClampOffset(len == 0 ? L.Val() : L.Val() / len);
  }
}

uint8_t Mix(uint8_t A, uint8_t B, float T) {
  return static_cast<uint8_t>(std::lround(std::clamp(float(A) + (float(B) - float(A)) * T, 0.0f, 255.0f)));
}

// Alpha is mixed like the other channels and the colours are not premultiplied by it.
TTesseloWebColor MixColor(const TTesseloWebColor& A, const TTesseloWebColor& B, float T) {
  return TTesseloWebColor::Create(Mix(A.R, B.R, T), Mix(A.G, B.G, T), Mix(A.B, B.B, T), Mix(A.A, B.A, T));
}

// The colour at T approached from the right (FromRight) or from the left, the points sorted.
TTesseloWebColor ColorAt(const std::vector<TTesseloColorPoint>& P, float T, bool FromRight) {
  // The side matters where two points share an offset. With red and blue both at 0.5, T = 0.5
  // gives blue from the right and red from the left. P must not be empty; outside the points the
  // nearest end colour is returned.
  const size_t n = P.size();
  if (FromRight) {
    size_t i = n;
    for (size_t k = 0; k < n && P[k].Offset <= T; ++k) i = k;
    if (i == n) return P.front().Color;
    if (i + 1 == n) return P.back().Color;
    // The divisor is above 0, since the loop stopped with P[i].Offset <= T < P[i + 1].Offset.
    return MixColor(P[i].Color, P[i + 1].Color, (T - P[i].Offset) / (P[i + 1].Offset - P[i].Offset));
  }
  size_t i = 0;
  while (i < n && P[i].Offset < T) ++i;
  if (i == n) return P.back().Color;
  if (i == 0) return P.front().Color;
  // Here P[i - 1].Offset < T <= P[i].Offset, so this division is by more than 0 as well.
  return MixColor(P[i - 1].Color, P[i].Color, (T - P[i - 1].Offset) / (P[i].Offset - P[i - 1].Offset));
}

// Cuts sorted points to 0..1: the colours at both ends become points there; the painting is
// the same, since a gradient keeps its end colours beyond its ends.
void CutToUnitRange(std::vector<TTesseloColorPoint>& P) {
  // A list already inside the range is left as it is, hints included. Both callers see to it that
  // the points reach from 0 to 1 or beyond.
  if (P.front().Offset >= 0 && P.back().Offset <= 1) return;
  std::vector<TTesseloColorPoint> cut;
  // The end at 0 takes the colour from its right and the end at 1 the colour from its left, which
  // are the sides that show. Points exactly at 0 or 1 are replaced by these two, hence the strict
  // comparisons in the loop between.
  cut.push_back(TTesseloColorPoint::Create(0, ColorAt(P, 0, true)));
  for (const TTesseloColorPoint& pt : P)
    if (pt.Offset > 0 && pt.Offset < 1) cut.push_back(pt);
  cut.push_back(TTesseloColorPoint::Create(1, ColorAt(P, 1, false)));
  // A hint that now lies before its own point or past the end of the line no longer divides a
  // stretch that is drawn.
  for (TTesseloColorPoint& pt : cut)
    if (pt.HasHint && (pt.Hint < pt.Offset || pt.Hint > 1)) pt.HasHint = false;
  P = std::move(cut);
}

// The mean colour of one period (the colour is linear between points); the plain mean of the
// points when the period is empty.
TTesseloWebColor AverageColor(const std::vector<TTesseloColorPoint>& P) {
  const float period = P.back().Offset - P.front().Offset;
  float sum[4] = {0, 0, 0, 0};
  const auto add = [&](const TTesseloWebColor& C, float W) {
    sum[0] += float(C.R) * W;
    sum[1] += float(C.G) * W;
    sum[2] += float(C.B) * W;
    sum[3] += float(C.A) * W;
  };
  if (period <= 0) {
    for (const TTesseloColorPoint& pt : P) add(pt.Color, 1.0f / float(P.size()));
  } else {
    // The mean of a linear stretch is half the sum of its ends, so each end gets half of the
    // stretch's share. Offsets 0, 0.25 and 1 give the weights 0.125, 0.5 and 0.375, which add up
    // to 1.
    for (size_t i = 0; i + 1 < P.size(); ++i) {
      const float w = (P[i + 1].Offset - P[i].Offset) / period / 2;
      add(P[i].Color, w);
      add(P[i + 1].Color, w);
    }
  }
  const auto ch = [](float V) { return static_cast<uint8_t>(std::lround(std::clamp(V, 0.0f, 255.0f))); };
  return TTesseloWebColor::Create(ch(sum[0]), ch(sum[1]), ch(sum[2]), ch(sum[3]));
}

// Copies of one period cover 0..1, then the list is cut there. Length is the line in pixels
// (0 when unknown).
void Repeat(std::vector<TTesseloColorPoint>& P, float Length) {
  // Expects sorted points. The period is the distance from the first to the last, so the end of
  // one copy and the start of the next share an offset and form a hard edge.
  const float a0 = P.front().Offset;
  const float an = P.back().Offset;
  const float period = an - a0;
  // Offsets are clamped where they are computed, so the copy range below is finite; copies
  // beyond kTesseloMaxGradientColorPoints would be finer than the ramp that draws them.
  const double first = std::ceil(-double(an) / period);
  // For points from 0 to 0.25, first is -1 and last is 4: six copies, of which the outer two just
  // touch the ends of the line. An empty period makes these values infinite or NaN.
  const double last = std::floor((1 - double(a0)) / period);
  const double points = (last - first + 1) * double(P.size());
  // This test must stay ahead of the casts to int64_t below, which are undefined for infinite or
  // NaN values. The negated comparison also catches a NaN count, and a Length of 0 skips the pixel
  // test.
  if (period < kSmallestPeriod || (Length > 0 && period * Length < 1) || !(points <= kTesseloMaxGradientColorPoints)) {
    const TTesseloWebColor avg = AverageColor(P);
    P = {TTesseloColorPoint::Create(0, avg), TTesseloColorPoint::Create(1, avg)};
    return;
  }
  std::vector<TTesseloColorPoint> all;
  all.reserve(size_t(std::max(points, 0.0)));
  for (auto j = static_cast<int64_t>(first); j <= static_cast<int64_t>(last); ++j)
    for (const TTesseloColorPoint& pt : P) {
      TTesseloColorPoint copy = pt;
      copy.Offset = pt.Offset + float(j) * period;
      // Hint is not shifted along with Offset, so it is right for the unshifted copy alone.
      if (j != 0) copy.HasHint = false;
      all.push_back(copy);
    }
  if (all.empty()) all = P;
  // Rounding in the shifts must not put a copy's first point before the previous copy's last.
  for (size_t i = 1; i < all.size(); ++i) all[i].Offset = std::max(all[i].Offset, all[i - 1].Offset);
  P = std::move(all);
  CutToUnitRange(P);
}

// The centre starts in the middle of the box, and each axis is then set on its own; a side keyword
// wins over a given position. Percentages refer to the whole width or height here, unlike the
// position of a tile in GetLayer, which refers to the space left over.
TTesseloPointF GradientCenter(const TTesseloGradient& G, const TTesseloPosition& Box) {
  TTesseloPointF c = TTesseloPointF::Create(Box.X + Box.Width / 2, Box.Y + Box.Height / 2);
  if (G.Flags & kGradientLeft) c.X = Box.X;
  else if (G.Flags & kGradientRight) c.X = Box.X + Box.Width;
  else if (G.Flags & kGradientCenterX) c.X = Box.X + Box.Width / 2;
  else if (G.Flags & kGradientPositionX) c.X = Box.X + G.PositionX.CalcPercent(Box.Width);
  if (G.Flags & kGradientTop) c.Y = Box.Y;
  else if (G.Flags & kGradientBottom) c.Y = Box.Y + Box.Height;
  else if (G.Flags & kGradientCenterY) c.Y = Box.Y + Box.Height / 2;
  else if (G.Flags & kGradientPositionY) c.Y = Box.Y + G.PositionY.CalcPercent(Box.Height);
  return c;
}

void CornerDistances(const TTesseloPointF& C, const TTesseloPosition& Box, float& Nearest, float& Farthest) {
  const TTesseloPointF corners[4] = {{Box.X, Box.Y}, {Box.Right(), Box.Y}, {Box.Right(), Box.Bottom()},
                                     {Box.X, Box.Bottom()}};
  Nearest = TesseloBgDistance(C, corners[0]);
  Farthest = Nearest;
  for (const TTesseloPointF& k : corners) {
    Nearest = std::min(Nearest, TesseloBgDistance(C, k));
    Farthest = std::max(Farthest, TesseloBgDistance(C, k));
  }
}

// The builder without the cache, declared early because TesseloBuildColorPoints calls it ahead of
// its definition.
bool BuildColorPoints(const TTesseloGradient& Gradient, float Length, TTesseloWebColor CurrentColor,
                      TTesseloGradientBase& Layer);

}  // namespace

// Gives the ends of the gradient line for a box whose top left corner is at 0,0; the caller shifts
// them. Angle is in degrees, 0 pointing up and growing clockwise.
void EndPointsFromAngle(float Angle, const TTesseloSize& Size, TTesseloPointF& Start, TTesseloPointF& End) {
  const float w = Size.Width;
  const float h = Size.Height;
  // fmod keeps the sign, so -90 stays -90 and the next line makes it 270.
  Angle = std::fmod(Angle, 360.0f);
  if (Angle < 0) Angle += 360;
  // The four axis directions are handled apart because the slope below is unbounded at 0 and 180,
  // and its reciprocal is at 90 and 270.
  if (Angle == 0) {
    Start = {0, h};
    End = {0, 0};
  } else if (Angle == 90) {
    Start = {0, 0};
    End = {w, 0};
  } else if (Angle == 180) {
    Start = {0, 0};
    End = {0, h};
  } else if (Angle == 270) {
    Start = {w, 0};
    End = {0, 0};
  } else {
    // The corner the line heads for, seen from the centre with y pointing up: top right below 90
    // degrees, then bottom right, bottom left and top left.
    float cx = w / 2;
    float cy = h / 2;
    if (Angle >= 90 && Angle < 180) cy = -cy;
    else if (Angle >= 180 && Angle < 270) cx = -cx, cy = -cy;
    else if (Angle >= 270) cx = -cx;
    const float s = std::tan((90 - Angle) * kDegToRad);
    // The line through the centre with slope s meets its perpendicular through that corner here,
    // so the corner gets exactly the end colour. For 45 degrees in a 200 by 100 box, s = 1 and x =
    // y = (50 + 100) / 2 = 75.
    const float x = (cy + cx / s) / (s + 1 / s);
    const float y = s * x;
    // y is subtracted because the box counts downwards. The example gives an end of (175, -25) and
    // a start of (25, 125): both may lie outside the box.
    End = {w / 2 + x, h / 2 - y};
    Start = {w / 2 - x, h / 2 + y};
  }
}

float TesseloBgDistance(const TTesseloPointF& A, const TTesseloPointF& B) {
  return std::hypot(A.X - B.X, A.Y - B.Y);
}

// Radii of the ellipse around the centre that passes through Offset and has RadiusX / RadiusY =
// Ratio. Offset (6, 4) with ratio 2 gives sqrt(4 * 16 + 36) = 10 and 5. A centre on a side of the
// box can make the ratio 0, infinite or NaN; both radii are then 0.
TTesseloPointF TesseloBgCalcEllipseRadius(const TTesseloPointF& Offset, float Ratio) {
  if (std::isnan(Ratio) || std::isinf(Ratio) || Ratio == 0) return {0, 0};
  const float rx = std::sqrt(Ratio * Ratio * Offset.Y * Offset.Y + Offset.X * Offset.X);
  return {rx, rx / Ratio};
}

// Returns the way from Center to the corner, not the corner's own position, so the parts can be
// negative. On a tie the earlier corner stays, counted clockwise from the top left.
TTesseloPointF TesseloBgFindCorner(const TTesseloPointF& Center, const TTesseloPosition& Box, bool Farthest) {
  const TTesseloPointF corners[4] = {{Box.X, Box.Y}, {Box.Right(), Box.Y}, {Box.Right(), Box.Bottom()},
                                     {Box.X, Box.Bottom()}};
  size_t chosen = 0;
  float best = TesseloBgDistance(Center, corners[0]);
  for (size_t i = 1; i < 4; ++i) {
    const float d = TesseloBgDistance(Center, corners[i]);
    if (Farthest ? d > best : d < best) {
      best = d;
      chosen = i;
    }
  }
  return {corners[chosen].X - Center.X, corners[chosen].Y - Center.Y};
}

bool TesseloBuildColorPoints(const TTesseloGradient& Gradient, float Length, TTesseloWebColor CurrentColor,
                             TTesseloGradientBase& Layer) {
  TTesseloGradient::TBuiltPoints& built = Gradient.Built;
  // The length is compared by its bits, so a NaN length matches itself instead of missing the
  // cache each time. The stops are not part of the key: a change to them shows only once
  // Built.Valid is cleared.
  if (built.Valid && std::bit_cast<uint32_t>(built.Length) == std::bit_cast<uint32_t>(Length) &&
      built.CurrentColor == CurrentColor && built.CurrentColor.IsCurrentColor == CurrentColor.IsCurrentColor) {
    // An empty list in a valid entry records that the gradient has no colour stops, so that result
    // is remembered too.
    if (built.Points.empty()) return false;
    Layer.ColorPoints = built.Points;
    Layer.ColorSpace = Gradient.ColorSpace;
    Layer.HueInterpolation = Gradient.HueInterpolation;
    return true;
  }
  // Cleared before the work starts, so an exception halfway, such as a failed allocation, cannot
  // leave an entry that looks usable.
  built.Valid = false;
  const bool made = BuildColorPoints(Gradient, Length, CurrentColor, Layer);
  built.Points = made ? Layer.ColorPoints : std::vector<TTesseloColorPoint>();
  built.Length = Length;
  built.CurrentColor = CurrentColor;
  built.Valid = true;
  return made;
}

namespace {

bool BuildColorPoints(const TTesseloGradient& Gradient, float Length, TTesseloWebColor CurrentColor,
                      TTesseloGradientBase& Layer) {
  std::vector<TTesseloColorPoint>& points = Layer.ColorPoints;
  // Runs parallel to points: whatever is inserted or appended there needs its entry here, or the
  // spacing step below would move the wrong points.
  std::vector<bool> unpositioned;
  points.clear();
  bool needFix = false;
  const bool conic = Gradient.IsConic();
  for (const auto& stop : Gradient.ColorStops) {
    const bool positioned = conic ? stop->HasAngle : stop->HasLength;
    const float offset = !positioned ? 0.0f
                         : conic     ? ClampOffset(double(stop->Angle) / 360.0)
                                     : StopOffset(stop->Length, Length);
    // A hint is no point of its own but belongs to the colour stop before it; one that comes
    // before the first colour is dropped.
    if (stop->IsHint) {
      if (!points.empty()) {
        points.back().Hint = offset;
        points.back().HasHint = true;
      }
      continue;
    }
    const TTesseloWebColor color = stop->Color.IsCurrentColor ? CurrentColor : stop->Color;
    if (color.A == 0) needFix = true;
    points.push_back(TTesseloColorPoint::Create(offset, color));
    // A first stop without a position is simply at 0, so it counts as positioned and gives the
    // spacing step a left neighbour.
    unpositioned.push_back(!positioned && points.size() > 1);
  }
  if (points.empty()) return false;
  const bool repeating = IsRepeating(Gradient);
  if (!repeating) {
    // Only a first stop inside the line needs its colour repeated at the start (one before
    // the start is cut there below); likewise at the end.
    if (points.front().Offset > 0) {
      points.insert(points.begin(), TTesseloColorPoint::Create(0, points.front().Color));
      unpositioned.insert(unpositioned.begin(), false);
    }
    if (points.back().Offset < 1) {
      // In "red, blue" the blue moves to 1. In "red, blue 40%" the blue stays at 0.4 and a second
      // blue is added at 1. A single colour at 0 also gets its partner at 1 this way.
      if (unpositioned.back()) {
        points.back().Offset = 1;
        unpositioned.back() = false;
      } else {
        points.push_back(TTesseloColorPoint::Create(1, points.back().Color));
        unpositioned.push_back(false);
      }
    }
  } else if (points.back().Offset == 0) {
    // A last stop at 0, whether given or left open, makes the period reach to the end of the line.
    points.back().Offset = 1;
    unpositioned.back() = false;
  }
  // Runs of unpositioned points are spaced evenly between their positioned neighbours.
  for (size_t j = 1; j < points.size(); ++j) {
    if (!unpositioned[j]) continue;
    size_t k = j;
    while (k < points.size() && unpositioned[k]) ++k;
    if (k == points.size()) break;
    // With offsets 0, open, open, 0.9 the run has j = 1 and k = 3, so the step is 0.9 / 3 = 0.3
    // and the open points land at 0.3 and 0.6.
    const float step = (points[k].Offset - points[j - 1].Offset) / float(k - j + 1);
    for (size_t i = j; i < k; ++i) points[i].Offset = points[i - 1].Offset + step;
    j = k;
  }
  // A position below an earlier one is raised to it.
  for (size_t i = 1; i < points.size(); ++i) points[i].Offset = std::max(points[i].Offset, points[i - 1].Offset);
  // Runs before the repeating and cutting, so copies and the mixed end colours are made from the
  // adjusted points.
  if (needFix) Layer.ColorPointsTransparentFix();
  if (repeating)
    Repeat(points, Length);
  else
    CutToUnitRange(points);
  Layer.ColorSpace = Gradient.ColorSpace;
  Layer.HueInterpolation = Gradient.HueInterpolation;
  return true;
}

}  // namespace

bool TTesseloBackground::IsEmpty() const {
  if (Color.A != 0) return false;
  return std::all_of(Images.begin(), Images.end(), [](const auto& I) { return I->IsEmpty(); });
}

// The images take the indexes from 0 and the colour comes right after them, if there is one to
// paint. GetLayerType and GetLayer rely on this order.
int32_t TTesseloBackground::GetLayersNumber() const {
  return static_cast<int32_t>(Images.size()) + (Color == TTesseloWebColor::Transparent() ? 0 : 1);
}

TTesseloBackgroundLayerType TTesseloBackground::GetLayerType(int32_t Index) const {
  const auto n = static_cast<int32_t>(Images.size());
  if (Index < 0 || Index >= n)
    return Index == n && GetLayersNumber() > n ? TTesseloBackgroundLayerType::bgltColor
                                               : TTesseloBackgroundLayerType::bgltNone;
  const TTesseloImage& image = *Images[static_cast<size_t>(Index)];
  // Type 1 is an image with a URL and type 2 a gradient; an entry that is neither still takes up
  // its index, and DrawLayer paints nothing for it.
  if (image.Type == 1) return TTesseloBackgroundLayerType::bgltImage;
  if (image.Type == 2 && image.Gradient) {
    if (image.Gradient->IsLinear()) return TTesseloBackgroundLayerType::bgltLinear;
    if (image.Gradient->IsRadial()) return TTesseloBackgroundLayerType::bgltRadial;
    if (image.Gradient->IsConic()) return TTesseloBackgroundLayerType::bgltConic;
  }
  return TTesseloBackgroundLayerType::bgltNone;
}

std::unique_ptr<TTesseloBackgroundImage> TTesseloBackground::GetImageLayer(int32_t Index) const {
  if (GetLayerType(Index) != TTesseloBackgroundLayerType::bgltImage) return nullptr;
  auto image = std::make_unique<TTesseloBackgroundImage>();
  image->Url = Images[static_cast<size_t>(Index)]->Url;
  image->BaseUrl = BaseUrl;
  return image;
}

// Checks the index alone, so a transparent colour also yields a layer; DrawLayer avoids that by
// asking GetLayerType first.
std::unique_ptr<TTesseloBackgroundColor> TTesseloBackground::GetColorLayer(int32_t Index) const {
  if (Index != static_cast<int32_t>(Images.size())) return nullptr;
  auto color = std::make_unique<TTesseloBackgroundColor>();
  color->Color = Color;
  return color;
}

namespace {
template <typename T>
const T* Entry(const std::vector<T>& List, size_t Index) {
  // A list shorter than the images starts over: with two entries, image 3 uses entry 3 % 2 = 1. An
  // empty list gives null, and the caller then uses its default.
  return List.empty() ? nullptr : &List[Index % List.size()];
}

TTesseloPosition BoxOf(int32_t Keyword, const TTesseloPosition& Border, const TTesseloPosition& Padding,
                       const TTesseloPosition& Content) {
  return Keyword == 1 ? Padding : Keyword == 2 ? Content : Border;
}
}  // namespace

bool TTesseloBackground::GetLayer(int32_t Index, const TTesseloBackgroundBox& Box,
                                  TTesseloBackgroundLayer& Layer) const {
  // Layer is left untouched when the index is out of range.
  if (Index < 0 || Index >= GetLayersNumber()) return false;
  const size_t n = Images.size();
  const auto index = static_cast<size_t>(Index);
  Layer.Init();
  const TTesseloPosition& ContentBox = Box.ContentBox;
  // The boxes are built from the inside out: content plus padding, then plus borders.
  TTesseloPosition padding = ContentBox;
  padding.AddMargins(Box.Padding);
  TTesseloPosition border = padding;
  border.AddMargins(Box.Borders);
  Layer.BorderBox = border;
  Layer.Radii = Box.Radius.CalcPercents(border.Width, border.Height);
  Layer.IsRoot = Box.IsRoot;
  // The colour has no clip entry of its own and shares that of the last image; without images it
  // takes the first entry.
  const int32_t* clip = Entry(Clip, index < n ? index : (n == 0 ? 0 : n - 1));
  Layer.ClipBox = BoxOf(clip ? *clip : 0, border, padding, ContentBox);
  // A colour has no tile, so everything from here on concerns images and gradients.
  if (index >= n) return true;
  const int32_t* attachment = Entry(Attachment, index);
  const int32_t* repeat = Entry(Repeat, index);
  const int32_t* origin = Entry(Origin, index);
  const TTesseloCssSize* size = Entry(Size, index);
  const TTesseloCssLength* posX = Entry(PositionX, index);
  const TTesseloCssLength* posY = Entry(PositionY, index);
  Layer.Attachment = static_cast<uint8_t>(attachment ? *attachment : 0);
  Layer.Repeat = static_cast<uint8_t>(repeat ? *repeat : 0);
  const TTesseloPosition box = BoxOf(origin ? *origin : 1, border, padding, ContentBox);
  float w = box.Width;
  float h = box.Height;
  // Sizes are either a length or percentage, or a keyword; a missing entry counts as neither given
  // nor cover or contain.
  const auto given = [](const TTesseloCssLength* L) { return L && !L->IsPredefined(); };
  const auto predef = [](const TTesseloCssLength* L) { return L && L->IsPredefined() ? L->Predef() : 0; };
  const TTesseloCssLength* sw = size ? &size->Width : nullptr;
  const TTesseloCssLength* sh = size ? &size->Height : nullptr;
  const TTesseloImage& image = *Images[index];
  if (image.Type == 1) {
    TTesseloSize intrinsic;
    if (Box.Host) Box.Host->GetImageSize(image.Url, BaseUrl, intrinsic);
    const float iw = intrinsic.Width;
    const float ih = intrinsic.Height;
    // Without a usable intrinsic size the tile stays as large as the origin box, even if a size
    // was given.
    if (iw != 0 && ih != 0) {
      w = iw;
      h = ih;
      if (predef(sw) == 1) {  // cover
        // Compares the box with the height the image would have at full width. A 100 by 50 image
        // in a 200 by 200 box would be 100 high, too little to cover, so it becomes 400 by 200;
        // contain makes it 200 by 100.
        if (box.Height > ih / iw * box.Width) {
          h = box.Height;
          w = iw / ih * h;
        } else {
          w = box.Width;
          h = ih / iw * w;
        }
      } else if (predef(sw) == 2) {  // contain
        if (box.Height >= ih / iw * box.Width) {
          w = box.Width;
          h = ih / iw * w;
        } else {
          h = box.Height;
          w = iw / ih * h;
        }
      } else if (given(sw)) {
        w = sw->CalcPercent(box.Width);
        // A height left open follows the proportions of the image, as the width does in the branch
        // below.
        h = given(sh) ? sh->CalcPercent(box.Height) : ih / iw * w;
      } else if (given(sh)) {
        h = sh->CalcPercent(box.Height);
        w = h * iw / ih;
      }
    }
  } else {
    // A gradient has no size of its own: what is not given, cover and contain included, fills the
    // origin box.
    if (given(sw)) w = sw->CalcPercent(box.Width);
    if (given(sh)) h = sh->CalcPercent(box.Height);
  }
  // Percentages refer to the space the tile leaves: 50% of a 100 wide tile in a 300 wide box is
  // 100. For a tile larger than the box that space is negative, so 50% centres it there too.
  const float x = box.X + (posX ? posX->CalcPercent(box.Width - w) : 0);
  const float y = box.Y + (posY ? posY->CalcPercent(box.Height - h) : 0);
  Layer.OriginBox = TTesseloPosition::Create(x, y, w, h);
  return true;
}

void TTesseloBackground::DrawLayer(uint64_t Hdc, int32_t Index, const TTesseloBackgroundLayer& Layer,
                                   TTesseloBackgroundHost& Container, TTesseloWebColor CurrentColor) const {
  // An empty tile could never fill the area by repeating, so images and gradients are skipped; the
  // colour does not use the tile and is filled regardless.
  const bool hasTile = Layer.OriginBox.Width != 0 && Layer.OriginBox.Height != 0;
  switch (GetLayerType(Index)) {
    case TTesseloBackgroundLayerType::bgltColor:
      if (const auto color = GetColorLayer(Index)) Container.DrawSolidFill(Hdc, Layer, color->Color);
      break;
    case TTesseloBackgroundLayerType::bgltImage:
      if (hasTile)
        if (const auto image = GetImageLayer(Index)) Container.DrawImage(Hdc, Layer, image->Url, image->BaseUrl);
      break;
    case TTesseloBackgroundLayerType::bgltLinear:
      if (hasTile)
        if (const auto g = GetLinearGradientLayer(Index, Layer, CurrentColor)) Container.DrawLinearGradient(Hdc, Layer, *g);
      break;
    case TTesseloBackgroundLayerType::bgltRadial:
      if (hasTile)
        if (const auto g = GetRadialGradientLayer(Index, Layer, CurrentColor)) Container.DrawRadialGradient(Hdc, Layer, *g);
      break;
    case TTesseloBackgroundLayerType::bgltConic:
      if (hasTile)
        if (const auto g = GetConicGradientLayer(Index, Layer, CurrentColor)) Container.DrawConicGradient(Hdc, Layer, *g);
      break;
    default: break;
  }
}

const TTesseloGradient* TTesseloBackground::GradientOf(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= Images.size()) return nullptr;
  const TTesseloImage& image = *Images[static_cast<size_t>(Index)];
  return image.Type == 2 ? image.Gradient.get() : nullptr;
}

std::unique_ptr<TTesseloLinearGradientLayer> TTesseloBackground::GetLinearGradientLayer(
    int32_t Index, const TTesseloBackgroundLayer& Layer, TTesseloWebColor CurrentColor) const {
  const TTesseloGradient* g = GradientOf(Index);
  if (!g || !g->IsLinear()) return nullptr;
  const TTesseloPosition& box = Layer.OriginBox;
  float angle = g->Angle;
  if ((g->Flags & (kGradientLeft | kGradientRight)) && (g->Flags & (kGradientTop | kGradientBottom))) {
    const float w = (g->Flags & kGradientLeft) ? -box.Width : box.Width;
    const float h = (g->Flags & kGradientBottom) ? -box.Height : box.Height;
    angle = 90 - std::atan2(w, h) / kDegToRad;
  }
  auto layer = std::make_unique<TTesseloLinearGradientLayer>();
  EndPointsFromAngle(angle, TTesseloSize{box.Width, box.Height}, layer->Start, layer->End);
  // The end points were computed for a box at 0,0, so they are moved to where the tile is.
  layer->Start.X += box.X;
  layer->Start.Y += box.Y;
  layer->End.X += box.X;
  layer->End.Y += box.Y;
  // The distance between the ends is the line that stops given as lengths are measured on. A
  // gradient without colour stops gives null, and DrawLayer then paints nothing.
  if (!TesseloBuildColorPoints(*g, TesseloBgDistance(layer->Start, layer->End), CurrentColor, *layer)) return nullptr;
  return layer;
}

std::unique_ptr<TTesseloRadialGradientLayer> TTesseloBackground::GetRadialGradientLayer(
    int32_t Index, const TTesseloBackgroundLayer& Layer, TTesseloWebColor CurrentColor) const {
  const TTesseloGradient* g = GradientOf(Index);
  if (!g || !g->IsRadial()) return nullptr;
  const TTesseloPosition& box = Layer.OriginBox;
  auto layer = std::make_unique<TTesseloRadialGradientLayer>();
  const TTesseloPointF c = GradientCenter(*g, box);
  layer->Center = c;
  const bool circle = g->Shape == 1;
  // Near and far are taken per axis, so the closest side across and the closest side down can be
  // on any pairing of edges.
  const float dxNear = std::min(std::fabs(c.X - box.X), std::fabs(c.X - box.Right()));
  const float dxFar = std::max(std::fabs(c.X - box.X), std::fabs(c.X - box.Right()));
  const float dyNear = std::min(std::fabs(c.Y - box.Y), std::fabs(c.Y - box.Bottom()));
  const float dyFar = std::max(std::fabs(c.Y - box.Y), std::fabs(c.Y - box.Bottom()));
  float nearestCorner = 0;
  float farthestCorner = 0;
  CornerDistances(c, box, nearestCorner, farthestCorner);
  switch (g->Size) {
    case 2:  // closest-side
      layer->RadiusX = circle ? std::min({dxNear, dyNear}) : dxNear;
      layer->RadiusY = circle ? layer->RadiusX : dyNear;
      break;
    case 4:  // farthest-side
      layer->RadiusX = circle ? std::max({dxFar, dyFar}) : dxFar;
      layer->RadiusY = circle ? layer->RadiusX : dyFar;
      break;
    case 1:    // closest-corner
    case 3: {  // farthest-corner
      const bool far = g->Size == 3;
      if (circle) {
        layer->RadiusX = layer->RadiusY = far ? farthestCorner : nearestCorner;
      } else {
        // The ellipse through the corner keeps the proportions of the matching side keyword.
        // Centred in a 200 by 100 box, the ratio is 100 / 50 = 2 and the radii are about 141.4 and
        // 70.7.
        const float ratio = far ? dxFar / dyFar : dxNear / dyNear;
        const TTesseloPointF r = TesseloBgCalcEllipseRadius(TesseloBgFindCorner(c, box, far), ratio);
        layer->RadiusX = r.X;
        layer->RadiusY = r.Y;
      }
      break;
    }
    default: break;
  }
  // Radii given as lengths replace what the keyword gave, each axis by itself.
  if (!g->RadiusX.IsPredefined()) layer->RadiusX = g->RadiusX.CalcPercent(box.Width);
  if (!g->RadiusY.IsPredefined()) layer->RadiusY = g->RadiusY.CalcPercent(box.Height);
  // Has to follow the two lines above: a circle with a given radius uses it for both axes,
  // whatever RadiusY held before.
  if (circle && !g->RadiusX.IsPredefined()) layer->RadiusY = layer->RadiusX;
  // Stops given as lengths are measured along the horizontal radius, also for an ellipse.
  if (!TesseloBuildColorPoints(*g, layer->RadiusX, CurrentColor, *layer)) return nullptr;
  return layer;
}

std::unique_ptr<TTesseloConicGradientLayer> TTesseloBackground::GetConicGradientLayer(
    int32_t Index, const TTesseloBackgroundLayer& Layer, TTesseloWebColor CurrentColor) const {
  const TTesseloGradient* g = GradientOf(Index);
  if (!g || !g->IsConic()) return nullptr;
  auto layer = std::make_unique<TTesseloConicGradientLayer>();
  layer->Center = GradientCenter(*g, Layer.OriginBox);
  layer->Angle = g->FromAngle;
  float nearest = 0;
  // The radius reaches the farthest corner, so the sweep covers the whole tile; the nearest
  // distance is not needed.
  CornerDistances(layer->Center, Layer.OriginBox, nearest, layer->Radius);
  // Stops of a conic gradient are angles, turned into parts of 360 degrees, so there is no line
  // length to pass. The 0 also turns off the one pixel test in Repeat.
  if (!TesseloBuildColorPoints(*g, 0, CurrentColor, *layer)) return nullptr;
  return layer;
}

}  // namespace orv::tesselo
