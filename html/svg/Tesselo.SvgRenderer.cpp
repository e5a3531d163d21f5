/*
 * Turns SVG text into a document tree and paints it through the Do... methods, which a descendant
 * supplies. ParseSvg must succeed first: it expands entities, checks and charges the size, builds
 * the tree, and lets BuildIdMap gather ids, style rules, gradients and filters before the root's
 * state is resolved. RenderDocument then walks the tree. For each element InheritState copies the
 * parent's state and lays the declared values over it, and RenderElement picks the drawing routine
 * by name, which brackets its output in a frame of transform, clip, mask and opacity.
 * PaintElements is the work counter running through all of this; nested paints on the same thread
 * hand it to each other. The free functions at the top parse numbers, colours and transforms, and
 * mostly answer bad input with 0 or false instead of raising.
 */
#include "html/svg/Tesselo.SvgRenderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "base/Base.Strings.h"
#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {

namespace {

// The document being painted on this thread and how many paints are nested in it: an SVG
// image's document is painted from inside the paint of the document that draws it.
thread_local TTesseloSvgRendererBase* tPaintInProgress = nullptr;
thread_local int32_t tPaintNesting = 0;

constexpr float kPi = 3.14159265358979323846f;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsListSeparator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

// Double to Single without undefined behaviour: beyond the float range gives infinity.
float ToSingle(double V) {
  if (std::isnan(V)) return std::numeric_limits<float>::quiet_NaN();
  if (V > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  if (V < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
  return float(V);
}

// The whole of S as a number: spaces, a sign, digits with an optional fraction and
// exponent, or Inf / Nan in any case. False for anything else.
bool ConvertNumber(std::string_view S, float& Value) {
  // Text of 256 characters or more is refused unread, so callers that ignore the result, such as
  // SvgStrToFloat, take it as 0.
  if (S.size() >= 256) return false;
  size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  bool negative = false;
  // The sign is taken off here because std::from_chars accepts no leading plus. It is put back on
  // the finished number: "-1.5" leaves the body "1.5" and negative set.
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  const std::string_view body = S.substr(i);
  if (SameText(body, "inf")) {
    Value = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return true;
  }
  if (SameText(body, "nan")) {
    Value = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  size_t j = 0;
  // Counts digits on both sides of the point, so "5." and ".5" are numbers while "." alone is not.
  size_t digits = 0;
  while (j < body.size() && IsDigit(body[j])) ++j, ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && IsDigit(body[j])) ++j, ++digits;
  }
  if (digits == 0) return false;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    const size_t expStart = j;
    while (j < body.size() && IsDigit(body[j])) ++j;
    // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused as a whole,
    // not read as 1.
    if (j == expStart) return false;
  }
  // Anything left over refuses the text, trailing spaces and units included. That is why
  // ParseSvgFloat trims and strips the unit before it calls this.
  if (j != body.size()) return false;
  double d = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero: find which from the exponent's sign.
    const size_t e = body.find_first_of("eE");
    // On this error from_chars leaves d unset, so it is filled in here: "1e-999" gives 0 and
    // "1e999" infinity. Under 256 characters a number without an exponent cannot leave the range
    // of a double, so looking at the exponent is enough.
    d = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-'
            ? 0.0
            : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc()) {
    return false;
  }
  Value = ToSingle(negative ? -d : d);
  return true;
}

std::string_view TrimWs(std::string_view S) { return Trim(S); }

}  // namespace

// Rounds V to a whole number within Lo and Hi. The range is tested before the cast because
// converting a double that does not fit an int32_t is undefined; infinities therefore end at a
// bound, and NaN, which fails each comparison, needs its own test. Halves go to the even neighbour
// in the default rounding mode: 127.5 gives 128 and 2.5 gives 2.
int32_t SvgRoundClamped(double V, int32_t Lo, int32_t Hi, int32_t Fallback) {
  if (std::isnan(V)) return Fallback;
  if (V <= double(Lo)) return Lo;
  if (V >= double(Hi)) return Hi;
  return int32_t(std::nearbyint(V));
}

// Reads a bare number, with no unit and no trailing space. Unreadable text gives 0, which the
// caller cannot tell from a real 0.
float SvgStrToFloat(std::string_view S) {
  float v = 0;
  return ConvertNumber(S, v) ? v : 0.0f;
}

// Reads a number with an optional unit and gives pixels: "1in" is 96 and "12pt" is 12 * 96 / 72 =
// 16. A percentage comes back as a fraction, "50%" as 0.5, and "2em" as a plain 2, so where these
// are relative to something the caller must multiply. Units are matched in lower case only.
float ParseSvgFloat(std::string_view S) {
  std::string_view T = TrimWs(S);
  if (T.empty()) return 0;
  if (T.size() > 1 && T.back() == '%') {
    float v = 0;
    return ConvertNumber(T.substr(0, T.size() - 1), v) ? v / 100.0f : 0.0f;
  }
  float factor = 1;
  const size_t L = T.size();
  // "rem" is tested before the two-letter units because it also ends in "em"; taking off just two
  // letters would leave "2r", which reads as 0.
  if (L > 2 && T.substr(L - 3) == "rem") {
    T.remove_suffix(3);
  } else if (L > 2) {
    const std::string_view unit = T.substr(L - 2);
    bool known = true;
    if (unit == "px" || unit == "em") {
      factor = 1;
    } else if (unit == "cm") {
      factor = float(96.0 / 2.54);
    } else if (unit == "mm") {
      factor = float(96.0 / 25.4);
    } else if (unit == "in") {
      factor = 96;
    } else if (unit == "pt") {
      factor = float(96.0 / 72.0);
    } else if (unit == "pc") {
      factor = 16;
    } else {
      // The last two characters need not be a unit at all: for "120" they are "20". The text then
      // stays whole and converts as a plain number, while a real unknown unit makes the conversion
      // fail and gives 0.
      known = false;
    }
    if (known) T.remove_suffix(2);
  }
  float v = 0;
  return ConvertNumber(T, v) ? v * factor : 0.0f;
}

// Tells a value that starts like a number from a keyword. "inherit", "auto" and empty text give
// false, on which InheritState keeps the inherited value. Only the first character after spaces is
// checked, so true does not promise that the rest was readable. Value is overwritten with 0 even
// when the result is false.
bool TryParseSvgFloat(std::string_view S, float& Value) {
  Value = 0;
  const std::string_view t = TrimLeft(S);
  if (t.empty()) return false;
  const char c = t[0];
  if (c != '+' && c != '-' && c != '.' && !IsDigit(c)) return false;
  Value = ParseSvgFloat(S);
  return true;
}

bool IsFontRelativeLength(std::string_view S) {
  const std::string_view t = TrimRight(S);
  if (t.empty()) return false;
  return t.back() == '%' || EndsText("em", t);
}

// Resolves em and percentage lengths against FontSize and leaves the others alone: with a FontSize
// of 16, "1.5em" gives 24, "120%" gives 19.2 and "12pt" gives 16.
float ParseSvgLengthEm(std::string_view S, float FontSize) {
  return IsFontRelativeLength(S) ? ParseSvgFloat(S) * FontSize : ParseSvgFloat(S);
}

// Reads up to four numbers into X, Y, Width and Height. All four are cleared first, so numbers
// that are absent stay 0, and callers take a width or height that is not above 0 as no view box.
void ParseViewBox(std::string_view S, float& X, float& Y, float& Width, float& Height) {
  float* out[4] = {&X, &Y, &Width, &Height};
  for (float* f : out) *f = 0;
  size_t i = 0;
  int n = 0;
  const auto isSep = [](char c) { return c == '\t' || c == ' ' || c == ','; };
  while (n < 4) {
    while (i < S.size() && isSep(S[i])) ++i;
    if (i >= S.size()) break;
    const size_t start = i;
    while (i < S.size() && !isSep(S[i])) ++i;
    *out[n++] = ParseSvgFloat(S.substr(start, i - start));
  }
}

// Collects the numbers of a list. A sign starts a new number even without a separator, so "10-5"
// gives 10 and -5.
TTesseloSingleArray ParseSvgFloatList(std::string_view S) {
  TTesseloSingleArray out;
  size_t i = 0;
  while (i < S.size()) {
    if (IsListSeparator(S[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    if (S[i] == '+' || S[i] == '-') ++i;
    while (i < S.size() && (IsDigit(S[i]) || S[i] == '.')) ++i;
    // A character that cannot start a number is stepped over; without this the loop would stand
    // still on it.
    if (i == start) {
      ++i;
      continue;
    }
    out.push_back(SvgStrToFloat(S.substr(start, i - start)));
  }
  return out;
}

// An empty result means a solid line. One negative length voids the whole list, and an odd count
// is doubled so that dashes and gaps pair up: "5 3 2" becomes 5 3 2 5 3 2.
TTesseloSingleArray ParseDashArray(std::string_view S) {
  TTesseloSingleArray v = ParseSvgFloatList(S);
  for (const float f : v) {
    if (f < 0) return {};
  }
  if (v.size() % 2 == 1) {
    // The count is fixed before the loop, as v grows while it is copied; testing v.size() would
    // never end.
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) v.push_back(v[i]);
  }
  return v;
}

// False means that S names no usable colour: it is empty, "none", a var() without a fallback, or
// unreadable. A variable is not looked up; its fallback is taken instead, so "var(--a, var(--b,
// red))" becomes "var(--b, red)" and then "red".
bool ParseSvgColor(std::string_view S, TTesseloWebColor& Color) {
  std::string_view T = TrimWs(S);
  // Nested var() fallbacks; each round consumes at least "var(" so the loop ends.
  while (true) {
    if (T.empty() || T == "none") return false;
    if (!StartsText("var(", T)) break;
    int depth = 1;
    size_t i = 4;
    bool comma = false;
    for (; i < T.size(); ++i) {
      if (T[i] == '(') ++depth;
      if (T[i] == ')' && --depth == 0) break;
      // Just the first comma at the outer level parts the name from the fallback. Later ones
      // belong to the fallback, as in "var(--a, rgb(1, 2, 3))".
      if (T[i] == ',' && depth == 1) {
        comma = true;
        break;
      }
    }
    if (!comma) return false;
    std::string_view fb = TrimWs(T.substr(i + 1));
    // Takes off one closing bracket, the one that belongs to this var(. Those of nested calls have
    // to stay for the next round.
    if (!fb.empty() && fb.back() == ')') fb.remove_suffix(1);
    T = TrimWs(fb);
  }
  if (!StartsText("rgb(", T) && !StartsText("rgba(", T)) return TesseloParseColorString(T, Color);
  float values[4] = {0, 0, 0, 0};
  bool percent[4] = {false, false, false, false};
  int count = 0;
  // The prefix tested above contains the bracket, so find cannot fail here.
  size_t i = T.find('(') + 1;
  while (count < 4) {
    while (i < T.size() && (T[i] == '\t' || T[i] == ' ' || T[i] == ',' || T[i] == '/')) ++i;
    if (i >= T.size() || T[i] == ')') break;
    const size_t start = i;
    while (i < T.size() && (T[i] == '-' || T[i] == '.' || IsDigit(T[i]))) ++i;
    // Stops at text that is no number, which would otherwise hold the loop in place. With fewer
    // than three values read, the colour is refused below before Color is touched.
    if (i == start) break;
    values[count] = SvgStrToFloat(T.substr(start, i - start));
    if (i < T.size() && T[i] == '%') {
      ++i;
      percent[count] = true;
      // A percentage channel is scaled to 0..255: "50%" becomes 127.5, which SvgRoundClamped
      // rounds to 128. Alpha is left as read, because it is scaled separately below.
      if (count < 3) values[count] = values[count] * 255.0f / 100.0f;
    }
    ++count;
  }
  if (count < 3) return false;
  Color.R = uint8_t(SvgRoundClamped(values[0], 0, 255, 0));
  Color.G = uint8_t(SvgRoundClamped(values[1], 0, 255, 0));
  Color.B = uint8_t(SvgRoundClamped(values[2], 0, 255, 0));
  Color.A = 255;
  if (count == 4) {
    // A plain alpha runs from 0 to 1 and a percentage from 0 to 100, so "0.5" and "50%" both
    // arrive at 127.5 and are stored as 128. Without a fourth value the colour is opaque.
    const float a = percent[3] ? values[3] * 255.0f / 100.0f : values[3] * 255.0f;
    Color.A = uint8_t(SvgRoundClamped(a, 0, 255, 0));
  }
  // Color may be a variable the caller has used before, so the keyword mark is cleared along with
  // the channels.
  Color.IsCurrentColor = false;
  return true;
}

// The product applies M to a point first and this matrix second, where a point maps to (A*x + C*y
// + E, B*x + D*y + F). For a translation by 10 multiplied by a scale of 2, A is 2 and E is 10, so
// x = 1 goes to 12. Swapping the operands would give 22.
TTesseloSvgMatrix TTesseloSvgMatrix::Multiply(const TTesseloSvgMatrix& M) const {
  TTesseloSvgMatrix r;
  r.A = M.A * A + M.B * C;
  r.B = M.A * B + M.B * D;
  r.C = M.C * A + M.D * C;
  r.D = M.C * B + M.D * D;
  r.E = M.E * A + M.F * C + E;
  r.F = M.E * B + M.F * D + F;
  return r;
}

TTesseloSvgMatrix TTesseloSvgMatrix::CreateTranslate(float TX, float TY) { return {1, 0, 0, 1, TX, TY}; }
TTesseloSvgMatrix TTesseloSvgMatrix::CreateScale(float SX, float SY) { return {SX, 0, 0, SY, 0, 0}; }
// Angle is in degrees. 90 maps (1, 0) to (0, 1), which is a clockwise turn when y points down.
TTesseloSvgMatrix TTesseloSvgMatrix::CreateRotate(float Angle) {
  const float r = Angle * kPi / 180.0f;
  return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
}
// Read from right to left: the centre is moved to the origin, the turn is made there, and the
// centre is moved back. The point (CX, CY) itself stays where it is.
TTesseloSvgMatrix TTesseloSvgMatrix::CreateRotateAt(float Angle, float CX, float CY) {
  return CreateTranslate(CX, CY).Multiply(CreateRotate(Angle)).Multiply(CreateTranslate(-CX, -CY));
}

// Multiplies the listed functions from left to right, so the last one written acts on a point
// first: "translate(10) scale(2)" doubles and then moves. The arguments of an unknown function are
// still consumed, so the functions after it are read correctly.
TTesseloSvgMatrix ParseTransform(std::string_view S) {
  TTesseloSvgMatrix result;
  size_t i = 0;
  const size_t n = S.size();
  while (i < n) {
    while (i < n && IsListSeparator(S[i])) ++i;
    if (i >= n) break;
    const size_t nameStart = i;
    while (i < n && ((S[i] >= 'a' && S[i] <= 'z') || (S[i] >= 'A' && S[i] <= 'Z'))) ++i;
    // Steps over a character that starts no name, such as a stray bracket, so that each round
    // moves forward.
    if (i == nameStart) {
      ++i;
      continue;
    }
    // Lower case lets "skewX" match the "skewx" tested below.
    const std::string name = LowerCase(S.substr(nameStart, i - nameStart));
    float args[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    while (i < n && S[i] != '(') ++i;
    if (i < n) ++i;
    while (i < n) {
      while (i < n && IsListSeparator(S[i])) ++i;
      if (i >= n || S[i] == ')') break;
      const size_t start = i;
      if (S[i] == '+' || S[i] == '-') ++i;
      while (i < n) {
        const char c = S[i];
        if (IsDigit(c) || c == '.') {
          ++i;
        } else if ((c == 'e' || c == 'E') && i > start) {
          // A sign right after the exponent mark belongs to the same number, so "1e-5" is one
          // argument. A sign elsewhere ends the number and starts the next: "10-5" gives 10 and
          // -5.
          ++i;
          if (i < n && (S[i] == '+' || S[i] == '-')) ++i;
        } else {
          break;
        }
      }
      if (i == start) {
        ++i;
        continue;
      }
      const float v = SvgStrToFloat(S.substr(start, i - start));
      // Arguments past the sixth are read but dropped, which keeps args in bounds and leaves count
      // at 6.
      if (count < 6) args[count] = v;
      if (count < 6) ++count;
    }
    if (i < n && S[i] == ')') ++i;
    TTesseloSvgMatrix m;
    bool apply = true;
    if (name == "translate") {
      // A missing second argument means 0 for a translation, whereas a scale repeats the first
      // one: "scale(2)" scales both axes by 2.
      m = TTesseloSvgMatrix::CreateTranslate(args[0], count > 1 ? args[1] : 0);
    } else if (name == "scale") {
      m = TTesseloSvgMatrix::CreateScale(args[0], count > 1 ? args[1] : args[0]);
    } else if (name == "rotate") {
      // The centre is used only when both of its coordinates are given; with one or two arguments
      // the turn is about the origin.
      m = count < 3 ? TTesseloSvgMatrix::CreateRotate(args[0])
                    : TTesseloSvgMatrix::CreateRotateAt(args[0], args[1], args[2]);
    } else if (name == "skewx") {
      // Just this one entry is set and the rest of m keeps its default. The angle is in degrees:
      // for 45 the tangent is about 1, which moves a point sideways by its own y.
      m.C = std::tan(args[0] * kPi / 180.0f);
    } else if (name == "skewy") {
      m.B = std::tan(args[0] * kPi / 180.0f);
    } else if (name == "matrix" && count == 6) {
      // All six entries are required. A matrix with fewer falls through to the last branch and is
      // ignored, as zeros in the missing places would collapse the drawing.
      m = {args[0], args[1], args[2], args[3], args[4], args[5]};
    } else {
      apply = false;
    }
    if (apply) result = result.Multiply(m);
  }
  return result;
}

// Gives the id from a reference such as "url(#a)", "url('#a')" or "#a", each of which yields "a".
// For the quoted form the cut at the bracket leaves "a'", and the closing quote is then removed.
// Without a '#' the result is empty, which callers take as no reference.
std::string ExtractUrlId(std::string_view S) {
  const size_t hash = S.find('#');
  if (hash == std::string_view::npos) return {};
  std::string_view id = S.substr(hash + 1);
  const size_t close = id.find(')');
  if (close != std::string_view::npos) id = id.substr(0, close);
  id = Trim(id);
  if (!id.empty() && id.front() == '\'') id.remove_prefix(1);
  if (!id.empty() && id.back() == '\'') id.remove_suffix(1);
  return std::string(id);
}

float SRGBToLinear(float X) { return X <= 0.04045f ? X / 12.92f : std::pow((X + 0.055f) / 1.055f, 2.4f); }
// The inverse of SRGBToLinear. Negative input, which a colour matrix can produce, stays on the
// straight branch, so pow is not given a negative base; TransformColor clamps the result
// afterwards.
float LinearToSRGB(float X) { return X <= 0.0031308f ? 12.92f * X : 1.055f * std::pow(X, 1.0f / 2.4f) - 0.055f; }

// Applies a 4 by 5 colour matrix in linear light: the channels are linearised, multiplied and
// turned back. Alpha has no such curve and is used as it is.
TTesseloWebColor TransformColor(const TTesseloWebColor& Color, const TTesseloSvgColorMatrix& Matrix) {
  const float r = SRGBToLinear(Color.R / 255.0f);
  const float g = SRGBToLinear(Color.G / 255.0f);
  const float b = SRGBToLinear(Color.B / 255.0f);
  const float a = Color.A / 255.0f;
  const auto& m = Matrix.M;
  float out[4];
  for (int row = 0; row < 4; ++row) {
    const float* k = &m[size_t(row * 5)];
    // The fifth entry of a row is a constant added on the 0..1 scale, so 1 alone lifts a channel
    // to 255. The row 1 0 0 0 0 in first place leaves red as it was.
    out[row] = r * k[0] + g * k[1] + b * k[2] + a * k[3] + k[4];
  }
  TTesseloWebColor c;
  c.R = uint8_t(SvgRoundClamped(LinearToSRGB(out[0]) * 255.0f, 0, 255, 0));
  c.G = uint8_t(SvgRoundClamped(LinearToSRGB(out[1]) * 255.0f, 0, 255, 0));
  c.B = uint8_t(SvgRoundClamped(LinearToSRGB(out[2]) * 255.0f, 0, 255, 0));
  c.A = uint8_t(SvgRoundClamped(out[3] * 255.0f, 0, 255, 0));
  return c;
}

}  // namespace orv::tesselo

// ---------------------------------------------------------------- styling and state

namespace orv::tesselo {

namespace {

// Joins declarations with ';'. The order of the calls sets the precedence, since the last
// declaration of a property wins when the text is read.
void AppendDecl(std::string& Result, std::string_view Decl) {
  if (Result.empty()) {
    Result = Decl;
  } else {
    Result += ';';
    Result += Decl;
  }
}

// The properties an element's state reads. "font" is read from style text only and "space"
// (xml:space) from attributes only.
// clang-format off
enum class TSvgProp : uint8_t {
  Color, Fill, Stroke, StrokeWidth, StrokeLinecap, StrokeLinejoin, StrokeDasharray, StrokeDashoffset, Opacity,
  FillOpacity, StrokeOpacity, Font, FontFamily, FontSize, FontWeight, FontStyle, LetterSpacing, BaselineShift,
  TextAnchor, TextDecoration, FillRule, PaintOrder, Marker, MarkerStart, MarkerMid, MarkerEnd, MixBlendMode, Filter,
  Space, Count
};

// Indexed by TSvgProp, so the names must stand in the order of the enumerators. The assertion
// below compares only the counts: two swapped names would compile and exchange their properties.
constexpr std::string_view kSvgPropNames[] = {
  "color", "fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "stroke-dasharray",
  "stroke-dashoffset", "opacity", "fill-opacity", "stroke-opacity", "font", "font-family", "font-size", "font-weight",
  "font-style", "letter-spacing", "baseline-shift", "text-anchor", "text-decoration", "fill-rule", "paint-order",
  "marker", "marker-start", "marker-mid", "marker-end", "mix-blend-mode", "filter", "space"};
// clang-format on
static_assert(std::size(kSvgPropNames) == size_t(TSvgProp::Count));

// The property named Name (ASCII case ignored), or Count. Only the names of Name's length are
// compared: every attribute and declaration of every element drawn is looked up.
TSvgProp FindSvgProp(std::string_view Name) {
  // No name in the table may be longer than this. Otherwise t.at throws when the table is built on
  // the first call.
  constexpr size_t kLongest = 18;
  static const std::array<std::vector<uint8_t>, kLongest + 1> byLength = [] {
    std::array<std::vector<uint8_t>, kLongest + 1> t;
    for (size_t i = 0; i < std::size(kSvgPropNames); ++i) t.at(kSvgPropNames[i].size()).push_back(uint8_t(i));
    return t;
  }();
  if (Name.size() > kLongest) return TSvgProp::Count;
  for (const uint8_t i : byLength[Name.size()]) {
    if (SameText(kSvgPropNames[i], Name)) return TSvgProp(i);
  }
  return TSvgProp::Count;
}

// Calls Fn(Name, Value) for each "name: value" declaration of Style, both trimmed, in order.
template <typename F>
void ForEachStyleDeclaration(std::string_view Style, F&& Fn) {
  size_t pos = 0;
  // pos ends up one past the text after the last piece, which stops the loop. Empty text goes
  // round once with an empty piece, has no colon, and calls nothing.
  while (pos <= Style.size()) {
    size_t end = Style.find(';', pos);
    if (end == std::string_view::npos) end = Style.size();
    const std::string_view piece = Trim(Style.substr(pos, end - pos));
    const size_t colon = piece.find(':');
    // The first colon separates name and value, so a value may contain further colons. A piece
    // without one is dropped.
    if (colon != std::string_view::npos) Fn(Trim(piece.substr(0, colon)), Trim(piece.substr(colon + 1)));
    pos = end + 1;
  }
}

// An element's declared values, read in one pass over its attributes and one over its style
// text, so that the cost of resolving its state follows their length. A value from the style
// text wins over the attribute of the same name unless it is empty; within the style text the
// last declaration wins, among attributes the first.
class TSvgDeclaredValues {
 public:
  // Stores views, not copies: both Node's attribute values and the text behind Style must outlive
  // this object. InheritState therefore keeps the resolved style in a local variable declared
  // before it.
  TSvgDeclaredValues(const TDOMElement* Node, std::string_view Style) {
    for (size_t i = 0; i < Node->AttrNames.size(); ++i) {
      const TSvgProp p = FindSvgProp(Node->AttrNames[i]);
      if (p == TSvgProp::Count || p == TSvgProp::Font || FHasAttr[size_t(p)]) continue;
      // Marked even when the value is empty, so that the first attribute of a name wins over a
      // later duplicate in that case too.
      FHasAttr[size_t(p)] = true;
      FAttr[size_t(p)] = Node->AttrValues[i];
      FAny = FAny || !Node->AttrValues[i].empty();
    }
    ForEachStyleDeclaration(Style, [&](std::string_view Name, std::string_view Value) {
      const TSvgProp p = FindSvgProp(Name);
      if (p == TSvgProp::Count || p == TSvgProp::Space) return;
      // A later declaration replaces an earlier one even if it is empty. After "fill:red;fill:"
      // the style value is empty, and the lookup falls back to the fill attribute.
      FStyle[size_t(p)] = Value;
      FAny = FAny || !Value.empty();
    });
  }

  [[nodiscard]] std::string_view operator[](TSvgProp P) const {
    const std::string_view s = FStyle[size_t(P)];
    return s.empty() ? FAttr[size_t(P)] : s;
  }
  // False when the element declares none of the properties (most elements drawn).
  [[nodiscard]] bool Any() const { return FAny; }

 private:
  std::array<std::string_view, size_t(TSvgProp::Count)> FStyle{};
  std::array<std::string_view, size_t(TSvgProp::Count)> FAttr{};
  std::array<bool, size_t(TSvgProp::Count)> FHasAttr{};
  bool FAny = false;
};

// Sets one paint, the fill or the stroke, from V. Url holds the id of a referenced paint and is
// cleared whenever a plain colour or "none" takes over, so that an inherited reference does not
// stay in force. "inherit" and unreadable values leave Color, Has and Url as the parent had them.
// Current must already be the element's own colour, which is why InheritState resolves "color"
// first.
bool ApplyPaint(std::string_view V, const TTesseloSvgRendererBase& R, const TTesseloWebColor& Current,
                TTesseloWebColor& Color, bool& Has, std::string& Url) {
  if (V == "none") {
    Has = false;
    Url.clear();
  } else if (ContainsText(V, "url(")) {
    // Color keeps its previous value beside the reference, and text after the bracket is not read:
    // "url(#a) red" stores just "a".
    Url = ExtractUrlId(V);
    Has = true;
  } else if (SameText(V, "currentColor")) {
    Color = Current;
    Has = true;
    Url.clear();
  } else if (SameText(V, "context-stroke") && R.HasContextStroke) {
    Color = R.ContextStroke;
    Has = true;
    Url.clear();
  } else if (SameText(V, "context-fill") && R.HasContextFill) {
    Color = R.ContextFill;
    Has = true;
    Url.clear();
  } else if (V != "inherit") {
    TTesseloWebColor c;
    if (ParseSvgColor(V, c)) {
      // A colour keeps no keyword: currentColor was resolved above.
      Color = c.IsCurrentColor ? Current : c;
      Has = true;
      Url.clear();
    }
  }
  return true;
}

// The position in this table is the number stored in BlendMode, so entries must not be moved.
// Index 0 stands for no blending.
constexpr std::string_view kBlendModes[] = {"",           "multiply",   "screen",     "overlay",
                                            "darken",     "lighten",    "color-dodge", "color-burn",
                                            "hard-light", "soft-light", "difference", "exclusion",
                                            "hue",        "saturation", "color",      "luminosity"};

}  // namespace

// Default stands in for an absent attribute only. One that is present but empty gives empty text,
// so width="" reads as 0 even where the default is "1".
std::string TTesseloSvgRendererBase::GetAttr(const TDOMElement* Node, std::string_view Name,
                                             std::string_view Default) {
  if (Node == nullptr) return std::string(Default);
  const TDOMNode* item = Node->Attributes->GetNamedItem(Name);
  return item == nullptr ? std::string(Default) : item->NodeValue;
}

std::string TTesseloSvgRendererBase::GetHref(const TDOMElement* Node) { return GetAttr(Node, "href", ""); }

namespace {

// Whether Joined already ends with Body, so joining it again would change nothing.
bool EndsWithDeclarations(std::string_view Joined, std::string_view Body) {
  return Joined.size() >= Body.size() && Joined.substr(Joined.size() - Body.size()) == Body;
}

}  // namespace

// Adds the rules of one sheet to StyleRules without clearing it, so several style elements add up
// in the order they are parsed. Keys are in lower case: ".a" is stored as "a", "g" as "@g" and
// "g.a" as "@g.a", the three forms that ResolveNodeStyle looks up. Other selectors, such as "#x"
// or "*", are skipped.
void TTesseloSvgRendererBase::ParseStyleElement(std::string_view Css) {
  if (!StyleRules) StyleRules = std::make_unique<std::unordered_map<std::string, std::string>>();
  size_t p = 0;
  while (true) {
    while (p < Css.size() && uint8_t(Css[p]) <= 32) ++p;
    if (p >= Css.size()) return;
    if (Css.substr(p, 2) == "/*") {
      const size_t end = Css.find("*/", p + 2);
      p = end == std::string_view::npos ? Css.size() : end + 2;
      continue;
    }
    const size_t open = Css.find('{', p);
    if (open == std::string_view::npos) return;
    const size_t close = Css.find('}', open + 1);
    // A rule without its closing brace ends the reading; the rules before it are kept.
    if (close == std::string_view::npos) return;
    const std::string_view selectors = Trim(Css.substr(p, open - p));
    const std::string_view body = Trim(Css.substr(open + 1, close - open - 1));
    p = close + 1;
    if (body.empty()) continue;
    std::vector<std::string> pieces;
    TesseloSplitString(selectors, pieces, ",", "", "\"");
    for (const std::string& raw : pieces) {
      const std::string_view piece = Trim(raw);
      if (piece.empty()) continue;
      // Only the part after the last space makes the key, so "svg .a" is stored as "a" and applies
      // whatever the ancestors are.
      const size_t space = piece.find_last_of(' ');
      const std::string_view compound = space == std::string_view::npos ? piece : piece.substr(space + 1);
      std::string key;
      if (compound.size() > 1 && compound[0] == '.') {
        key = LowerCase(compound.substr(1));
      } else if (!compound.empty() && (((compound[0] | 0x20) >= 'a' && (compound[0] | 0x20) <= 'z') ||
                                       compound.find('.', 1) != std::string_view::npos)) {
        // The "@" keeps element names apart from class names: a class called "text" must not share
        // a key with the text element.
        key = "@" + LowerCase(compound);
      } else {
        continue;
      }
      // Repeated selectors join their declarations; a rule beyond the limits is ignored, so
      // a sheet of a few kilobytes cannot grow a rule every element looks up without bound.
      if (StyleRules->size() >= size_t(kSvgMaxStyleRules) && StyleRules->count(key) == 0) continue;
      // A new key simply takes the body. A known key gets it appended while the joined text stays
      // below the limit; past that, the declarations already stored remain.
      auto [it, inserted] = StyleRules->try_emplace(key, body);
      if (!inserted && it->second.size() + body.size() < size_t(kSvgMaxStyleRuleBytes) &&
          !EndsWithDeclarations(it->second, body)) {
        it->second += ';';
        it->second += body;
      }
    }
  }
}

// Joins all declarations for Node, from weakest to strongest: the element's rule, then for each
// class its own rule and the one bound to the element name, and last the style attribute. Readers
// let the last declaration win, so this order is the precedence. It changes PaintElements although
// it is const.
std::string TTesseloSvgRendererBase::ResolveNodeStyle(const TDOMElement* Node) const {
  std::string result;
  if (StyleRules) {
    const std::string tag = LowerCase(Node->NodeName);
    const auto add = [&](const std::string& Key) {
      const auto it = StyleRules->find(Key);
      if (it != StyleRules->end()) AppendDecl(result, it->second);
    };
    if (!tag.empty()) add("@" + tag);
    const std::string classText = Node->GetAttribute("class");
    std::string_view classes = classText;
    std::vector<std::string> seen;
    // Stops adding classes once the joined text reaches the limit, so a long class list cannot
    // grow it without bound. The style attribute is still appended afterwards.
    while (!classes.empty() && result.size() < size_t(kSvgMaxStyleRuleBytes)) {
      const size_t space = classes.find(' ');
      const std::string_view c = classes.substr(0, space);
      classes = space == std::string_view::npos ? std::string_view() : TrimLeft(classes.substr(space + 1));
      if (c.empty()) continue;
      // A class named again adds nothing: its rules are already in.
      std::string lc = LowerCase(c);
      if (std::find(seen.begin(), seen.end(), lc) != seen.end()) continue;
      add(lc);
      if (!tag.empty()) add("@" + tag + "." + lc);
      seen.push_back(std::move(lc));
    }
  }
  const std::string style = Node->GetAttribute("style");
  if (!style.empty()) AppendDecl(result, style);
  // Each property read scans this text again: it counts against the paint's budget.
  PaintElements += int64_t(result.size() / kSvgStyleBytesPerWorkUnit);
  return result;
}

// The last declaration of Name wins, and a missing one gives empty text. The view into Style is
// copied only on return.
std::string TTesseloSvgRendererBase::ParseStyleAttribute(std::string_view Style, std::string_view Name) {
  std::string_view result;
  ForEachStyleDeclaration(Style, [&](std::string_view Declared, std::string_view Value) {
    if (SameText(Declared, Name)) result = Value;
  });
  return std::string(result);
}

// Drops the quotes and keeps the first family of a list: "'A B', serif" gives "A B". The quotes go
// first, so a comma inside them would also end the name.
std::string TTesseloSvgRendererBase::NormalizeFontFamily(std::string_view S) {
  std::string r;
  for (const char c : S) {
    if (c != '\'' && c != '"') r += c;
  }
  const size_t comma = r.find(',');
  if (comma != std::string::npos) r = std::string(Trim(std::string_view(r).substr(0, comma)));
  return r;
}

void TTesseloSvgRendererBase::ParseFontShorthand(std::string_view Value, TTesseloSvgState& State) {
  bool sizeRead = false;
  size_t p = 0;
  while (p < Value.size()) {
    if (Value[p] == ' ') {
      ++p;
      continue;
    }
    if (sizeRead) {
      const std::string family = NormalizeFontFamily(Trim(Value.substr(p)));
      if (!family.empty()) State.FontFamily = family;
      return;
    }
    size_t end = Value.find(' ', p);
    if (end == std::string_view::npos) end = Value.size();
    const std::string_view w = Value.substr(p, end - p);
    p = end;
    // A leading digit fits a weight as well as a size. A unit or a slash marks the size: "700" is
    // a weight, while "12px" and "12/1.5" are sizes.
    const bool hasUnit = w.find("px") != std::string_view::npos || w.find("pt") != std::string_view::npos ||
                         w.find("em") != std::string_view::npos;
    if (w == "italic" || w == "oblique") {
      State.FontItalic = true;
    } else if (w == "bold" || w == "bolder") {
      State.FontWeight = 700;
    } else if (w == "lighter") {
      State.FontWeight = 300;
    } else if (w == "normal") {
      State.FontItalic = false;
      State.FontWeight = 400;
    } else if (IsDigit(w[0]) && !hasUnit && w.find('/') == std::string_view::npos) {
      float v = 0;
      if (TryParseSvgFloat(w, v)) State.FontWeight = SvgRoundClamped(v, 0, 100000, State.FontWeight);
    } else if (IsDigit(w[0]) || hasUnit) {
      // The part after the slash, the line height, is dropped. em sizes count against
      // State.FontSize, which still holds the inherited size at this point.
      State.FontSize = ParseSvgLengthEm(w.substr(0, w.find('/')), State.FontSize);
      sizeRead = true;
    }
  }
}

// Copies the parent's state and overwrites what Node declares; unknown keywords mostly leave the
// inherited value. The order of the steps matters: "color" comes before the paints that may refer
// to it, the font and marker shorthands before the single properties that override them, and the
// font size before the baseline shift computed from it.
TTesseloSvgState TTesseloSvgRendererBase::InheritState(const TDOMElement* Node, const TTesseloSvgState& Parent) const {
  TTesseloSvgState s = Parent;
  const std::string style = ResolveNodeStyle(Node);
  // One pass over the attributes and the style text, each attribute counted as work (a
  // thousand attributes on an element used again and again cost as much as its drawing).
  PaintElements += int64_t(Node->AttrNames.size() / kSvgAttributesPerWorkUnit);
  const TSvgDeclaredValues declared(Node, style);
  // Opacity and blending are not inherited.
  s.Opacity = 1;
  s.BlendMode = 0;
  // The resets above must come before this return: an element that declares nothing would
  // otherwise apply its parent's opacity and blend mode a second time.
  if (!declared.Any()) return s;
  float f = 0;
  std::string_view v = declared[TSvgProp::Color];
  if (!v.empty() && v != "inherit") {
    TTesseloWebColor c;
    // For the colour property itself, currentColor means the inherited colour, so s.CurrentColor
    // is left alone.
    if (ParseSvgColor(v, c) && !c.IsCurrentColor) s.CurrentColor = c;
  }
  v = declared[TSvgProp::Fill];
  if (!v.empty()) ApplyPaint(v, *this, s.CurrentColor, s.FillColor, s.HasFill, s.FillUrl);
  v = declared[TSvgProp::Stroke];
  if (!v.empty()) ApplyPaint(v, *this, s.CurrentColor, s.StrokeColor, s.HasStroke, s.StrokeUrl);
  // For "inherit", other keywords and absent values TryParseSvgFloat gives false and the inherited
  // width stays. The other numbers below work the same way.
  if (TryParseSvgFloat(declared[TSvgProp::StrokeWidth], f)) s.StrokeWidth = f;
  v = declared[TSvgProp::StrokeLinecap];
  if (v == "butt") s.LineCap = 0;
  if (v == "round") s.LineCap = 1;
  if (v == "square") s.LineCap = 2;
  v = declared[TSvgProp::StrokeLinejoin];
  if (v == "miter") s.LineJoin = 0;
  if (v == "round") s.LineJoin = 1;
  if (v == "bevel") s.LineJoin = 2;
  v = declared[TSvgProp::StrokeDasharray];
  if (!v.empty()) {
    const std::string_view t = Trim(v);
    // "none" must clear the list explicitly, since the parent may have passed down dashes.
    s.DashArray = t == "none" || t == "inherit" ? TTesseloSingleArray() : ParseDashArray(t);
  }
  if (TryParseSvgFloat(declared[TSvgProp::StrokeDashoffset], f)) s.DashOffset = f;
  if (TryParseSvgFloat(declared[TSvgProp::Opacity], f)) s.Opacity = f;
  if (TryParseSvgFloat(declared[TSvgProp::FillOpacity], f)) s.FillOpacity = f;
  if (TryParseSvgFloat(declared[TSvgProp::StrokeOpacity], f)) s.StrokeOpacity = f;
  v = declared[TSvgProp::Font];
  // Read before the single font properties, so those win over the shorthand wherever they stand in
  // the style text.
  if (!v.empty()) ParseFontShorthand(v, s);
  v = declared[TSvgProp::FontFamily];
  if (!v.empty()) s.FontFamily = NormalizeFontFamily(v);
  v = declared[TSvgProp::FontSize];
  // An em size is relative to the size in s, which is the parent's unless the shorthand has just
  // changed it.
  if (!v.empty()) s.FontSize = ParseSvgLengthEm(v, s.FontSize);
  v = declared[TSvgProp::FontWeight];
  if (v == "bold") {
    s.FontWeight = 700;
  } else if (v == "normal") {
    s.FontWeight = 400;
  } else if (TryParseSvgFloat(v, f)) {
    s.FontWeight = SvgRoundClamped(f, 0, 100000, s.FontWeight);
  }
  v = declared[TSvgProp::FontStyle];
  if (!v.empty()) s.FontItalic = v == "italic" || v == "oblique";
  v = declared[TSvgProp::LetterSpacing];
  if (v == "normal") {
    s.LetterSpacing = 0;
  } else if (TryParseSvgFloat(v, f)) {
    s.LetterSpacing = f;
  }
  // Negative shifts move text up. Keywords and percentages scale with the font size resolved
  // above: at size 16, "super" gives -6.4, "sub" 3.2 and "50%" gives -8. A plain length is only
  // negated.
  const std::string shift = LowerCase(declared[TSvgProp::BaselineShift]);
  if (shift == "super") {
    s.BaselineShift = -0.4f * s.FontSize;
  } else if (shift == "sub") {
    s.BaselineShift = 0.2f * s.FontSize;
  } else if (shift.size() > 1 && shift.back() == '%') {
    s.BaselineShift = -ParseSvgFloat(std::string_view(shift).substr(0, shift.size() - 1)) / 100.0f * s.FontSize;
  } else if (!shift.empty() && shift != "baseline") {
    s.BaselineShift = -ParseSvgFloat(shift);
  }
  v = declared[TSvgProp::TextAnchor];
  if (v == "start") s.TextAnchor = 0;
  if (v == "end") s.TextAnchor = 1;
  if (v == "middle") s.TextAnchor = 2;
  const std::string decoration = LowerCase(declared[TSvgProp::TextDecoration]);
  if (decoration == "none") {
    s.TextDecoration = 0;
  } else if (!decoration.empty()) {
    // Cleared first, so the words listed here replace the inherited decorations; several words
    // then combine as flags.
    s.TextDecoration = 0;
    if (decoration.find("underline") != std::string::npos) s.TextDecoration |= kSvgDecorationUnderline;
    if (decoration.find("overline") != std::string::npos) s.TextDecoration |= kSvgDecorationOverline;
    if (decoration.find("line-through") != std::string::npos) s.TextDecoration |= kSvgDecorationLineThrough;
  }
  v = declared[TSvgProp::FillRule];
  if (v == "evenodd") s.FillEvenOdd = true;
  if (v == "nonzero") s.FillEvenOdd = false;
  const std::string order = LowerCase(Trim(declared[TSvgProp::PaintOrder]));
  if (order == "normal") {
    s.PaintOrderStrokeFirst = false;
  } else if (!order.empty()) {
    const size_t st = order.find("stroke");
    const size_t fi = order.find("fill");
    // The stroke is painted first when it is named before the fill, or when the fill is not named:
    // "stroke" and "stroke fill" give true, "fill stroke" gives false.
    s.PaintOrderStrokeFirst = st != std::string::npos && (fi == std::string::npos || st < fi);
  }
  v = declared[TSvgProp::Marker];
  if (!v.empty()) {
    // The reference is stored as written, such as "url(#m)", and empty text means no marker.
    const std::string m = v == "none" ? std::string() : std::string(v);
    s.MarkerStart = s.MarkerMid = s.MarkerEnd = m;
  }
  for (auto [prop, field] : {std::pair{TSvgProp::MarkerStart, &s.MarkerStart},
                             std::pair{TSvgProp::MarkerMid, &s.MarkerMid}, std::pair{TSvgProp::MarkerEnd, &s.MarkerEnd}}) {
    v = declared[prop];
    if (!v.empty()) *field = v == "none" ? std::string() : std::string(v);
  }
  v = declared[TSvgProp::Space];
  if (v == "preserve") s.PreserveSpace = true;
  if (v == "default") s.PreserveSpace = false;
  v = declared[TSvgProp::MixBlendMode];
  // Starts at 1 because entry 0 is the empty name. "normal" and unknown words match nothing and
  // leave the 0 set above.
  for (size_t i = 1; i < std::size(kBlendModes) && !v.empty(); ++i) {
    if (v == kBlendModes[i]) s.BlendMode = uint8_t(i);
  }
  v = declared[TSvgProp::Filter];
  if (v == "none") {
    s.HasColorMatrix = false;
  } else if (ContainsText(v, "url(") && ColorMatrices) {
    // Only a filter whose id is in ColorMatrices has an effect. Any other reference leaves the
    // inherited matrix in place.
    const auto it = ColorMatrices->find(ExtractUrlId(v));
    if (it != ColorMatrices->end()) {
      s.HasColorMatrix = true;
      s.ColorMatrix = it->second;
    }
  }
  return s;
}

}  // namespace orv::tesselo

// ---------------------------------------------------------------- document and frame

namespace orv::tesselo {

// Element names are compared in lower case throughout, so tests must be written that way, such as
// "lineargradient".
std::string SvgElementName(const TDOMElement* Node) { return LowerCase(Node->NodeName); }

namespace {

std::string ElementName(const TDOMElement* Node) { return SvgElementName(Node); }

template <typename F>
void ForEachChildElement(const TDOMElement* Node, F&& Fn) {
  ForEachSvgChildElement(Node, std::forward<F>(Fn));
}

// Differences up to 0.0001 count as none, which saves a transform call that would change nothing
// visible. A NaN entry fails its comparison and does not count as a difference by itself.
bool BeyondIdentity(const TTesseloSvgMatrix& M) {
  return std::fabs(M.A - 1) > 0.0001f || std::fabs(M.B) > 0.0001f || std::fabs(M.C) > 0.0001f ||
         std::fabs(M.D - 1) > 0.0001f || std::fabs(M.E) > 0.0001f || std::fabs(M.F) > 0.0001f;
}

}  // namespace

TTesseloSvgRendererBase::TTesseloSvgRendererBase() = default;

// A descendant's destructor calls ClearDocument itself: slots of the descendant are no
// longer reachable here.
TTesseloSvgRendererBase::~TTesseloSvgRendererBase() = default;

// Drops all that belongs to the current document. IdMap and Root hold plain pointers into the
// tree, so they go before Document frees it.
void TTesseloSvgRendererBase::ClearDocument() {
  DoClearImages();
  // The exchange zeroes the charge as it is handed back, so calling this again does not release it
  // twice.
  if (FDocumentCharge != 0) DoReleaseDocument(std::exchange(FDocumentCharge, 0));
  ColorMatrices.reset();
  IdMap.reset();
  StyleRules.reset();
  Gradients.reset();
  PatternInfos.reset();
  Root = nullptr;
  Document.reset();
}

// Loads a document and reports its size in pixels. On false both sizes are 0. Null or empty data
// returns before ClearDocument and so keeps the document loaded earlier; the later failures leave
// none. When it is called from within another paint, the work is also added to that paint's
// counter.
bool TTesseloSvgRendererBase::ParseSvg(const void* Data, int32_t Len, float& Width, float& Height) {
  Width = 0;
  Height = 0;
  if (Data == nullptr || Len <= 0) return false;
  ClearDocument();
  TTesseloSvgRendererBase* const painting = tPaintInProgress;
  if (painting != nullptr && painting->PaintBudgetExhausted()) return false;
  // A copy is needed because expanding the entities rewrites the text.
  std::string s(static_cast<const char*>(Data), size_t(Len));
  const size_t p = s.find("<!DOCTYPE");
  // The elements of the text (start tags), counted up to one past the limit, and the text
  // nodes between them.
  int64_t tags = 0;
  int64_t texts = 0;
  const auto countNodes = [&] {
    for (size_t i = s.find('<'); i != std::string::npos; i = s.find('<', i + 1)) {
      const char next = i + 1 < s.size() ? s[i + 1] : 0;
      // A '<' that does not directly follow a '>' ends a run of text. "<g>a</g>" counts one text
      // and one element, as a closing tag, a comment or a declaration is not an element.
      if (i > 0 && s[i - 1] != '>') ++texts;
      if (next != '/' && next != '!' && next != '?' && ++tags > kSvgMaxDocumentElements) return;
    }
  };
  if (p != std::string::npos) {
    size_t e = p + 9;
    while (e < s.size() && s[e] != '>') {
      // The bracketed part of a DOCTYPE holds declarations with their own '>', so it is skipped
      // whole to find the one that ends the DOCTYPE.
      if (s[e] == '[') {
        const size_t close = s.find(']', e + 1);
        e = close == std::string::npos ? s.size() : close;
        if (e >= s.size()) break;
      }
      ++e;
    }
    // Without a closing '>' e has reached the end of the text, so it is brought back to the last
    // valid index.
    ExpandDoctypeEntities(s, p, std::min(e, s.size() - 1));
  }
  // Counted in the text before it is read: entities used many times would otherwise build
  // millions of nodes before any check.
  countNodes();
  if (tags > kSvgMaxDocumentElements) return false;
  // Each attribute has an '=', so this count is not too low; equal signs in text or values only
  // make it higher.
  const int64_t attributes = int64_t(std::count(s.begin(), s.end(), '='));
  const int64_t charge =
      (tags + texts) * kSvgDocumentBytesPerNode + attributes * kSvgDocumentBytesPerAttribute + int64_t(s.size());
  if (!DoChargeDocument(charge)) {
    // A picture refused for what it would hold was read and counted all the same.
    if (painting != nullptr) painting->PaintElements += tags;
    return false;
  }
  // Recorded only once the charge is accepted, so a refused document releases nothing. From here
  // on each failure path must give it back, as the one below does.
  FDocumentCharge = charge;
  std::unique_ptr<TXMLDocument> doc;
  try {
    ReadXMLFile(doc, s);
  } catch (const std::exception&) {
    doc.reset();
  }
  if (!doc || doc->DocumentElement == nullptr) {
    DoReleaseDocument(std::exchange(FDocumentCharge, 0));
    return false;
  }
  TDOMElement* root = doc->DocumentElement;
  ParseViewBox(root->GetAttribute("viewBox"), ViewBoxX, ViewBoxY, ViewBoxWidth, ViewBoxHeight);
  Width = ParseSvgFloat(root->GetAttribute("width"));
  Height = ParseSvgFloat(root->GetAttribute("height"));
  RootOverflowVisible = LowerCase(Trim(root->GetAttribute("overflow"))) != "hidden";
  // A size counts as present when it is above 0. Infinite and NaN sizes count as absent, so
  // the intrinsic size that callers turn into whole pixels is always finite.
  const auto present = [](float v) { return v > 0 && std::isfinite(v); };
  // Derives a missing width from the height and the view box's proportions: a height of 100 with a
  // view box of 200 by 50 gives 100 * 200 / 50 = 400. The next step does the same for the height.
  if (!present(Width) && present(Height) && present(ViewBoxWidth) && present(ViewBoxHeight)) {
    Width = Height * ViewBoxWidth / ViewBoxHeight;
  }
  if (!present(Height) && present(Width) && present(ViewBoxWidth) && present(ViewBoxHeight)) {
    Height = Width * ViewBoxHeight / ViewBoxWidth;
  }
  // What is still missing falls back in turn to the view box, to the other side, and to 300 by
  // 150. A lone width of 100 without a view box gives 100 by 100. The proportions must be tried
  // first, or the raw view box size would win over them.
  if (!present(Width) && present(ViewBoxWidth)) Width = ViewBoxWidth;
  if (!present(Height) && present(ViewBoxHeight)) Height = ViewBoxHeight;
  if (!present(Width) && present(Height)) Width = Height;
  if (!present(Height) && present(Width)) Height = Width;
  if (!present(Width)) Width = 300;
  if (!present(Height)) Height = 150;
  // A missing view box takes the final size, so this must follow all the fallbacks above.
  if (!present(ViewBoxWidth)) ViewBoxWidth = Width;
  if (!present(ViewBoxHeight)) ViewBoxHeight = Height;

  // The state that the root element inherits from: black paint with a fill, full opacity, and 16
  // pixel sans-serif text of weight 400.
  TTesseloSvgState d;
  d.FillColor = d.StrokeColor = d.CurrentColor = TTesseloWebColor::Black();
  d.StrokeWidth = 1;
  d.Opacity = d.FillOpacity = d.StrokeOpacity = 1;
  d.HasFill = true;
  d.FontFamily = "sans-serif";
  d.FontSize = 16;
  d.FontWeight = 400;
  Language = "en";
  Document = std::move(doc);
  // Moving the owner does not move the tree, so root still points into it.
  Root = root;
  // Must run before the root's state is resolved, since InheritState looks into the style rules
  // and colour matrices gathered here.
  const int64_t elements = BuildIdMap(Root);
  RootState = InheritState(Root, d);
  // An SVG image loaded by a paint in progress: many images of large documents, each loaded
  // once, would otherwise cost far more than the elements that paint may draw.
  if (painting != nullptr) painting->PaintElements += elements;
  return true;
}

int64_t TTesseloSvgRendererBase::BuildIdMap(TDOMElement* Start) {
  if (!IdMap) IdMap = std::make_unique<std::unordered_map<std::string, TDOMElement*>>();
  int64_t count = 0;
  // Document order without recursion: a stack of the next sibling to visit per level.
  std::vector<TDOMElement*> pending{Start};
  while (!pending.empty()) {
    TDOMElement* node = pending.back();
    pending.pop_back();
    ++count;
    const std::string id = node->GetAttribute("id");
    // When an id occurs more than once, the last element in document order keeps it.
    if (!id.empty()) (*IdMap)[id] = node;
    std::vector<TDOMElement*> children;
    for (TDOMNode* c = node->FirstChild; c != nullptr; c = c->NextSibling) {
      if (c->NodeType != 1) continue;
      auto* child = static_cast<TDOMElement*>(c);
      const std::string name = ElementName(child);
      if (name == "defs") {
        CollectDefs(child);
      } else if (name == "lineargradient" || name == "radialgradient") {
        ParseGradient(child, name == "radialgradient");
      } else if (name == "filter") {
        ParseFilter(child);
      } else if (name == "style") {
        const std::string css = CollectAllText(child);
        if (!css.empty()) ParseStyleElement(css);
      }
      children.push_back(child);
    }
    // Pushed in reverse so that the first child is popped first, which keeps document order.
    // Duplicate ids and the joining of style rules depend on it.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
  return count;
}

// Reads the gradients and filters directly inside Node. The same elements are also met when
// BuildIdMap walks into the defs and again while painting, so ParseGradient and ParseFilter have
// to tolerate repeated calls for one element.
void TTesseloSvgRendererBase::CollectDefs(const TDOMElement* Node) {
  ForEachChildElement(Node, [&](const TDOMElement* c) {
    const std::string name = ElementName(c);
    if (name == "lineargradient" || name == "radialgradient") ParseGradient(c, name == "radialgradient");
    if (name == "filter") ParseFilter(c);
  });
}

void TTesseloSvgRendererBase::RenderDocument() {
  if (Root == nullptr || tPaintNesting >= kSvgMaxImageNesting) return;
  TTesseloSvgRendererBase* const outer = tPaintInProgress;
  // Called before the count is taken over below, so an outer or shared count replaces whatever
  // this call sets. A nested paint needs no shared pointer, as it gets the count from the paint
  // around it.
  BeginPaintBudget();
  int64_t* const shared = outer == nullptr ? SharedPaintBudget() : nullptr;
  if (outer != nullptr) PaintElements = outer->PaintElements;
  if (shared != nullptr) PaintElements = *shared;
  // Restores the outer paint, which goes on with what this one left of the budget, also
  // when the paint raises.
  struct TNested {
    TTesseloSvgRendererBase* Self;
    TTesseloSvgRendererBase* Outer;
    int64_t* Shared;
    ~TNested() {
      --tPaintNesting;
      tPaintInProgress = Outer;
      if (Outer != nullptr) Outer->PaintElements = Self->PaintElements;
      if (Shared != nullptr) *Shared = Self->PaintElements;
    }
  } nested{this, outer, shared};
  // Raised only after the guard exists, so its destructor undoes exactly this step.
  ++tPaintNesting;
  tPaintInProgress = this;
  RenderGroup(Root, RootState);
}

void TTesseloSvgRendererBase::ApplyNodeTransform(const TDOMElement* Node) {
  const std::string t = Node->GetAttribute("transform");
  if (t.empty()) return;
  const TTesseloSvgMatrix m = ParseTransform(t);
  if (BeyondIdentity(m)) DoSetTransform(m);
}

void TTesseloSvgRendererBase::ApplyOpacity(const TTesseloSvgState& State, bool& Pushed) {
  // A layer costs more than an element: it counts once more.
  Pushed = State.Opacity < 1 && ChargePaintWork(1);
  if (Pushed) DoBeginOpacity(State.Opacity);
}

// Clips by the children of the element that the clip-path attribute names; an unknown id leaves
// Node unclipped. The outlines of all children are emitted first and then made into one clip by a
// single DoClipPath.
void TTesseloSvgRendererBase::ApplyClipPath(const TDOMElement* Node) {
  if (!IdMap) return;
  const std::string v = Node->GetAttribute("clip-path");
  if (v.empty()) return;
  const std::string id = ExtractUrlId(v);
  if (id.empty()) return;
  const auto it = IdMap->find(id);
  if (it == IdMap->end()) return;
  // Every clipped element emits the clip path's children again: each counts as work. Once the
  // budget is spent the clip keeps what was emitted.
  ForEachChildElement(it->second, [&](const TDOMElement* c) {
    if (!ChargePaintWork(kSvgClipChildWork)) return;
    const std::string t = c->GetAttribute("transform");
    // The child's transform is applied to its points instead of through DoSetTransform, which
    // would stay in force for what is drawn after the clip.
    EmitShapeGeometry(c, t.empty() ? TTesseloSvgMatrix::Identity() : ParseTransform(t));
  });
  DoClipPath();
}

// Applies a mask only when it has an image as a direct child; the first one is used, and any other
// mask is ignored. Applied must reach EndMaskedFrame so that the mask is closed again.
void TTesseloSvgRendererBase::ApplyMask(const TDOMElement* Node, bool& Applied) {
  Applied = false;
  if (!IdMap) return;
  std::string v = Node->GetAttribute("mask");
  if (v.empty()) v = ParseStyleAttribute(ResolveNodeStyle(Node), "mask");
  const std::string id = ExtractUrlId(v);
  if (id.empty()) return;
  const auto it = IdMap->find(id);
  if (it == IdMap->end() || ElementName(it->second) != "mask") return;
  const TDOMElement* mask = it->second;
  std::string href;
  for (const TDOMNode* c = mask->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType == 1 && ElementName(static_cast<const TDOMElement*>(c)) == "image") {
      href = GetHref(static_cast<const TDOMElement*>(c));
      break;
    }
  }
  if (href.empty()) return;
  // Missing values give the unit square, 0 0 1 1, and percentages read as fractions of it: "50%"
  // is 0.5.
  DoBeginMask(href, ParseSvgFloat(GetAttr(mask, "x", "0")), ParseSvgFloat(GetAttr(mask, "y", "0")),
              ParseSvgFloat(GetAttr(mask, "width", "1")), ParseSvgFloat(GetAttr(mask, "height", "1")));
  Applied = true;
}

// Opens the frame of an element. The transform comes before the clip, so the clip path is taken in
// the element's own coordinates. The result tells whether an opacity layer was opened and must be
// passed to EndFrame, or the layers no longer pair up.
bool TTesseloSvgRendererBase::BeginFrame(const TDOMElement* Node, const TTesseloSvgState& State) {
  DoSaveState();
  ApplyNodeTransform(Node);
  ApplyClipPath(Node);
  bool pushed = false;
  ApplyOpacity(State, pushed);
  return pushed;
}

void TTesseloSvgRendererBase::EndFrame(bool OpacityPushed) {
  if (OpacityPushed) DoEndOpacity();
  DoRestoreState();
}

bool TTesseloSvgRendererBase::BeginMaskedFrame(const TDOMElement* Node, const TTesseloSvgState& State, bool& Masked) {
  DoSaveState();
  ApplyNodeTransform(Node);
  ApplyClipPath(Node);
  ApplyMask(Node, Masked);
  bool pushed = false;
  ApplyOpacity(State, pushed);
  return pushed;
}

// Closes in the reverse order of BeginMaskedFrame, where the opacity layer was opened inside the
// mask.
void TTesseloSvgRendererBase::EndMaskedFrame(bool OpacityPushed, bool Masked) {
  if (OpacityPushed) DoEndOpacity();
  if (Masked) DoEndMask();
  DoRestoreState();
}

void TTesseloSvgRendererBase::RenderGroup(const TDOMElement* Node, const TTesseloSvgState& State) {
  // Once the budget is spent the remaining children are not styled either.
  ForEachChildElement(Node, [&](const TDOMElement* c) {
    if (!PaintBudgetExhausted()) RenderElement(c, InheritState(c, State));
  });
}

// Draws one element if the work and depth limits allow. The count goes up even for elements that
// are not displayed, since looking at them is work too.
void TTesseloSvgRendererBase::RenderElement(const TDOMElement* Node, const TTesseloSvgState& State) {
  if (PaintElements >= kSvgMaxElementsPerPaint || RenderDepth >= kSvgMaxRenderDepth) return;
  ++PaintElements;
  // A display attribute that is not empty decides alone, otherwise the style attribute does; rules
  // from style sheets are not consulted here. "none" also drops everything below the element.
  const int32_t displayAt = Node->FindAttribute("display");
  if (displayAt >= 0 && !Node->AttrValues[size_t(displayAt)].empty()) {
    if (Node->AttrValues[size_t(displayAt)] == "none") return;
  } else if (const int32_t styleAt = Node->FindAttribute("style"); styleAt >= 0) {
    if (ParseStyleAttribute(Node->AttrValues[size_t(styleAt)], "display") == "none") return;
  }
  // Names not listed below, such as "mask" or "clippath", draw nothing, and their children are not
  // visited from here.
  const std::string name = ElementName(Node);
  // Each branch must run through to the decrement at the end; a return in between would leave the
  // depth raised for the rest of the paint.
  ++RenderDepth;
  if (name == "g" || name == "symbol" || name == "a") {
    bool masked = false;
    const bool pushed = BeginMaskedFrame(Node, State, masked);
    RenderGroup(Node, State);
    EndMaskedFrame(pushed, masked);
  } else if (name == "svg") {
    RenderNestedSvg(Node, State);
  } else if (name == "rect" || name == "circle" || name == "ellipse" || name == "line" || name == "path" ||
             name == "polyline" || name == "polygon") {
    RenderShape(Node, State);
  } else if (name == "text") {
    RenderText(Node, State);
  } else if (name == "image") {
    RenderImage(Node, State);
  } else if (name == "use") {
    RenderUse(Node, State);
  } else if (name == "switch") {
    RenderSwitch(Node, State);
  } else if (name == "defs") {
    CollectDefs(Node);
  } else if (name == "lineargradient" || name == "radialgradient") {
    ParseGradient(Node, name == "radialgradient");
  }
  --RenderDepth;
}

// Maps Node's view box onto an area of W by H. The code relies on DoSetTransform adding to the
// transform in force: with the view box "10 0 20 20" and a size of 40 by 40 it scales by 2 and
// moves by -10, so x = 10 lands on 0 and x = 30 on 40. The axes are scaled independently.
void TTesseloSvgRendererBase::ApplyViewBox(const TDOMElement* Node, float W, float H) {
  float vx = 0, vy = 0, vw = 0, vh = 0;
  ParseViewBox(Node->GetAttribute("viewBox"), vx, vy, vw, vh);
  // Written as a negated conjunction so that a NaN size also counts as missing. Then nothing is
  // transformed, which also avoids dividing by 0.
  if (!(vw > 0.0001f && vh > 0.0001f && W > 0.0001f && H > 0.0001f)) return;
  const float sx = W / vw;
  const float sy = H / vh;
  if (std::fabs(sx - 1) > 0.0001f || std::fabs(sy - 1) > 0.0001f) {
    DoSetTransform(TTesseloSvgMatrix::CreateScale(sx, sy));
  }
  if (std::fabs(vx) > 0.0001f || std::fabs(vy) > 0.0001f) DoSetTransform(TTesseloSvgMatrix::CreateTranslate(-vx, -vy));
}

// Draws the element that Node refers to by "#id"; other references are ignored. UseDepth bounds
// chains of references, including an element that refers to itself.
void TTesseloSvgRendererBase::RenderUse(const TDOMElement* Node, const TTesseloSvgState& State) {
  if (!IdMap || UseDepth >= kSvgMaxUseDepth || PaintBudgetExhausted()) return;
  const std::string href = GetHref(Node);
  if (href.size() < 1 || href[0] != '#') return;
  const auto it = IdMap->find(href.substr(1));
  if (it == IdMap->end()) return;
  const TDOMElement* target = it->second;
  const float x = ParseSvgFloat(GetAttr(Node, "x", "0"));
  const float y = ParseSvgFloat(GetAttr(Node, "y", "0"));
  const bool pushed = BeginFrame(Node, State);
  if (std::fabs(x) > 0.0001f || std::fabs(y) > 0.0001f) DoSetTransform(TTesseloSvgMatrix::CreateTranslate(x, y));
  // The target inherits from the use element and not from its own parent. InheritState resets the
  // opacity, so the one that the frame already applied does not act twice.
  const TTesseloSvgState targetState = InheritState(target, State);
  ++UseDepth;
  // Lowers the depth again even if drawing the target raises.
  struct TRestore {
    int32_t& Depth;
    ~TRestore() { --Depth; }
  } restore{UseDepth};
  if (ElementName(target) != "symbol") {
    RenderElement(target, targetState);
  } else {
    // A symbol is scaled to the size given on the use element. Without a width or height that size
    // is 0, and ApplyViewBox leaves the coordinates alone.
    ApplyViewBox(target, ParseSvgFloat(GetAttr(Node, "width", "0")), ParseSvgFloat(GetAttr(Node, "height", "0")));
    RenderGroup(target, targetState);
  }
  EndFrame(pushed);
}

// True when a listed language equals Language or is its prefix up to a hyphen: if Language is
// "en-us", both "en" and "en-us" match. The reverse does not hold, so "en-us" does not match a
// Language of "en".
bool TTesseloSvgRendererBase::LanguageMatches(std::string_view Value) const {
  std::vector<std::string> pieces;
  TesseloSplitString(Value, pieces, " ,", "", "");
  for (const std::string& p : pieces) {
    const std::string l = LowerCase(p);
    if (l == Language || (Language.size() > l.size() && Language.compare(0, l.size() + 1, l + "-") == 0)) return true;
  }
  return false;
}

// Draws at most one child: the first whose systemLanguage matches, or else the first that states
// no condition. A child with a language that does not match is not taken as the fallback.
void TTesseloSvgRendererBase::RenderSwitch(const TDOMElement* Node, const TTesseloSvgState& State) {
  const bool pushed = BeginFrame(Node, State);
  const TDOMElement* chosen = nullptr;
  const TDOMElement* fallback = nullptr;
  for (const TDOMNode* c = Node->FirstChild; c != nullptr && chosen == nullptr; c = c->NextSibling) {
    if (c->NodeType != 1) continue;
    const auto* el = static_cast<const TDOMElement*>(c);
    const std::string lang = el->GetAttribute("systemLanguage");
    if (!lang.empty()) {
      if (LanguageMatches(lang)) chosen = el;
    } else if (fallback == nullptr && el->GetAttribute("requiredFeatures").empty() &&
               el->GetAttribute("requiredExtensions").empty()) {
      // The search goes on after this, because a later child with a matching language wins over
      // the fallback.
      fallback = el;
    }
  }
  if (chosen == nullptr) chosen = fallback;
  if (chosen != nullptr) RenderElement(chosen, InheritState(chosen, State));
  EndFrame(pushed);
}

// Draws an inner svg element in its own box. Its content is clipped to the box unless overflow is
// "visible"; without a positive width and height there is neither a clip nor a view box scale.
void TTesseloSvgRendererBase::RenderNestedSvg(const TDOMElement* Node, const TTesseloSvgState& State) {
  const float x = ParseSvgFloat(GetAttr(Node, "x", "0"));
  const float y = ParseSvgFloat(GetAttr(Node, "y", "0"));
  const float w = ParseSvgFloat(GetAttr(Node, "width", "0"));
  const float h = ParseSvgFloat(GetAttr(Node, "height", "0"));
  std::string overflow = LowerCase(Trim(Node->GetAttribute("overflow")));
  if (overflow.empty()) overflow = ParseStyleAttribute(ResolveNodeStyle(Node), "overflow");
  const bool clip = overflow != "visible" && w > 0 && h > 0;
  const bool pushed = BeginFrame(Node, State);
  if (std::fabs(x) > 0.0001f || std::fabs(y) > 0.0001f) DoSetTransform(TTesseloSvgMatrix::CreateTranslate(x, y));
  // The rectangle comes after the move to x and y but before ApplyViewBox, because w and h are in
  // the units outside the view box.
  if (clip) {
    DoMoveTo(0, 0);
    DoLineTo(w, 0);
    DoLineTo(w, h);
    DoLineTo(0, h);
    DoClosePath();
    DoClipPath();
  }
  ApplyViewBox(Node, w, h);
  RenderGroup(Node, State);
  EndFrame(pushed);
}

}  // namespace orv::tesselo
