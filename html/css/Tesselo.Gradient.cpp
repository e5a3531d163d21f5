/*
 * Turns the token of one background-image layer into an image object. TesseloParseBgImage tries
 * "none", then an address, then TesseloParseGradient, which splits the function's arguments at
 * commas and offers the first part to the prelude parser of its gradient kind. If that parser
 * refuses the part, it is read as a colour stop like the others. The prelude steps share one
 * TPartReader, whose position moves on only past what has matched, so their order decides which
 * forms are accepted.
 */
#include "html/css/Tesselo.Gradient.h"

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Style.h"
#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {

// ---- Stops

std::unique_ptr<TTesseloGradientColorStop> TTesseloGradientColorStop::Create() {
  return std::make_unique<TTesseloGradientColorStop>();
}

// Leaves HasLength and HasAngle false, which marks a stop written without a position; a position
// of 0 has its flag set.
std::unique_ptr<TTesseloGradientColorStop> TTesseloGradientColorStop::CreateWithColor(const TTesseloWebColor& Color) {
  auto s = Create();
  s->Color = Color;
  return s;
}

std::unique_ptr<TTesseloGradientColorStop> TTesseloGradientColorStop::CreateWithColorLength(
    const TTesseloWebColor& Color, const TTesseloCssLength& Length) {
  auto s = CreateWithColor(Color);
  s->Length = Length;
  s->HasLength = true;
  return s;
}

std::unique_ptr<TTesseloGradientColorStop> TTesseloGradientColorStop::CreateWithColorAngle(
    const TTesseloWebColor& Color, float Angle) {
  auto s = CreateWithColor(Color);
  s->Angle = Angle;
  s->HasAngle = true;
  return s;
}

// A hint carries only a position; its Color keeps the default and has no meaning.
std::unique_ptr<TTesseloGradientColorStop> TTesseloGradientColorStop::CreateHintLength(const TTesseloCssLength& Length) {
  auto s = Create();
  s->IsHint = true;
  s->Length = Length;
  s->HasLength = true;
  return s;
}

std::unique_ptr<TTesseloGradientColorStop> TTesseloGradientColorStop::CreateHintAngle(float Angle) {
  auto s = Create();
  s->IsHint = true;
  s->Angle = Angle;
  s->HasAngle = true;
  return s;
}

// ---- Gradient and image

TTesseloGradient::TTesseloGradient(int32_t Type) : Type(Type) {}

bool TTesseloGradient::IsLinear() const { return Type == tsid_linear_gradient || Type == tsid_repeating_linear_gradient; }
bool TTesseloGradient::IsRadial() const { return Type == tsid_radial_gradient || Type == tsid_repeating_radial_gradient; }
bool TTesseloGradient::IsConic() const { return Type == tsid_conic_gradient || Type == tsid_repeating_conic_gradient; }

// A non-null image can still be empty: "none" has type 0, and a gradient type without a gradient
// object or without stops counts as empty too.
bool TTesseloImage::IsEmpty() const {
  switch (Type) {
    case 0: return true;
    case 1: return Url.empty();
    default: return !Gradient || Gradient->IsEmpty();
  }
}

namespace {

// The order is fixed by TTesseloGradient::ColorSpace, which stores the index plus one: oklab has
// index 7 and is stored as 8, the default.
constexpr std::string_view kColorSpaces =
    "srgb;srgb-linear;display-p3;a98-rgb;prophoto-rgb;rec2020;lab;oklab;xyz;xyz-d50;xyz-d65;hsl;hwb;lch;oklch";
constexpr std::string_view kHueSpaces = "hsl;hwb;lch;oklch";

// Reads one prelude or stop part token by token; a step that does not match leaves the
// position where it was.
class TPartReader {
 public:
  explicit TPartReader(TTesseloCssTokenSpan Part) : FPart(Part) {}

  [[nodiscard]] const TTesseloCssToken* Peek(int32_t Ahead = 0) const { return TesseloTokenAt(FPart, FPos + Ahead); }
  [[nodiscard]] bool AtEnd() const { return size_t(FPos) >= FPart.size(); }
  // A null token gives an empty string, so the readers can compare words without testing for the
  // end first.
  [[nodiscard]] std::string PeekIdent(int32_t Ahead = 0) const {
    const TTesseloCssToken* t = Peek(Ahead);
    return t ? t->Ident() : std::string();
  }
  void Skip(int32_t N = 1) { FPos += N; }

  // ReadPosition uses the span and the position directly, because TesseloParseBgPosition works on
  // a token list and an index.
  TTesseloCssTokenSpan FPart;
  int32_t FPos = 0;
};

// "in" and a colour space, with a hue method for the polar spaces.
bool ReadInterpolation(TPartReader& R, TTesseloGradient& G) {
  if (R.PeekIdent() != "in") return false;
  const int32_t space = TesseloValueIndex(R.PeekIdent(1), kColorSpaces, -1, ';');
  if (space < 0) return false;
  int32_t hue = 0;
  const bool polar = TesseloValueInList(R.PeekIdent(1), kHueSpaces, ';');
  const int32_t method = TesseloValueIndex(R.PeekIdent(2), "shorter;longer;increasing;decreasing", -1, ';');
  // A hue method is valid only after a polar space and must be followed by "hue". Any other third
  // word is left for the next reader, and hue stays 0.
  if (method >= 0) {
    if (!polar || R.PeekIdent(3) != "hue") return false;
    hue = method + 1;
  }
  // The gradient is written only once the whole phrase has matched. "in hsl longer hue" stores
  // space 11 + 1 = 12 and hue method 1 + 1 = 2, and skips four tokens; "in lab" skips two and
  // keeps the default hue method.
  G.ColorSpace = uint8_t(space + 1);
  if (hue) G.HueInterpolation = uint8_t(hue);
  R.Skip(hue ? 4 : 2);
  return true;
}

bool ReadLinearDirection(TPartReader& R, TTesseloGradient& G) {
  float angle = 0;
  if (TesseloParseAngle(R.Peek(), angle, false)) {
    G.Angle = angle;
    R.Skip();
    return true;
  }
  if (R.PeekIdent() != "to") return false;
  const auto side = [](const std::string& s) { return TesseloValueIndex(s, "top;right;bottom;left", -1, ';'); };
  const int32_t a = side(R.PeekIdent(1));
  if (a < 0) return false;
  // A second word that is not a side may begin the interpolation, as in "to right in oklab", so it
  // is not an error here.
  const int32_t b = side(R.PeekIdent(2));
  if (b < 0) {
    // The sides are listed clockwise from top, so the index times 90 is the angle: "to left" has
    // index 3 and gives 270.
    G.Angle = float(a * 90);
    R.Skip(2);
    return true;
  }
  if ((a % 2) == (b % 2)) return false;  // both horizontal or both vertical
  const auto bit = [](int32_t s) {
    return s == 0 ? kGradientTop : s == 1 ? kGradientRight : s == 2 ? kGradientBottom : kGradientLeft;
  };
  // The angle towards a corner depends on the proportions of the box, so the corner is kept as two
  // bits and Angle is not touched: "to left top" gives 1 | 4 = 5.
  G.Flags = bit(a) | bit(b);
  R.Skip(3);
  return true;
}

// "at" and a background position; keywords become the position bits, lengths are stored.
bool ReadPosition(TPartReader& R, TTesseloGradient& G) {
  if (R.PeekIdent() != "at") return false;
  int32_t index = R.FPos + 1;
  TTesseloCssLength x, y;
  if (!TesseloParseBgPosition(R.FPart, index, x, y, false)) return false;
  uint32_t flags = 0;
  // Both tables are indexed by the predefined value: 0 left, 1 right, 2 top, 3 bottom, 4 center.
  // The zeros stand where a keyword belongs to the other axis.
  constexpr uint32_t kXBits[] = {kGradientLeft, kGradientRight, 0, 0, kGradientCenterX};
  constexpr uint32_t kYBits[] = {0, 0, kGradientTop, kGradientBottom, kGradientCenterY};
  if (x.IsPredefined()) {
    flags |= kXBits[x.Predef()];
  } else {
    flags |= kGradientPositionX;
    G.PositionX = x;
  }
  if (y.IsPredefined()) {
    flags |= kYBits[y.Predef()];
  } else {
    flags |= kGradientPositionY;
    G.PositionY = y;
  }
  // Assigned, not combined, because NewGradient has already set both centre bits. A left keyword
  // with a length for y gives 1 | 128 = 129.
  G.Flags = flags;
  R.FPos = index;
  return true;
}

// Shape and size in either order, each optional.
bool ReadShapeAndSize(TPartReader& R, TTesseloGradient& G, bool& HasShape, int32_t& Radii) {
  bool any = false;
  bool hasSize = false;
  // Two rounds are enough for one shape and one size, so both "circle 20px" and "20px circle" are
  // read.
  for (int n = 0; n < 2; ++n) {
    const std::string word = R.PeekIdent();
    if (!HasShape && (word == "circle" || word == "ellipse")) {
      G.Shape = word == "circle" ? 1 : 2;
      HasShape = true;
      R.Skip();
      any = true;
      continue;
    }
    if (hasSize) break;
    const int32_t extent = TesseloValueIndex(word, "closest-corner;closest-side;farthest-corner;farthest-side", -1, ';');
    if (extent >= 0) {
      // Index plus one, since 0 is kept for explicit radii; farthest-corner has index 2 and gives
      // 3, the default.
      G.Size = uint8_t(extent + 1);
      R.Skip();
      hasSize = any = true;
      continue;
    }
    TTesseloCssLength a, b;
    constexpr uint32_t two = cloLength | cloPercent | cloNonNegative;
    // The pair is tried before the single radius, which would otherwise take the first length and
    // leave the second unread.
    if (TesseloParseCssLength(R.Peek(), a, two, "") && TesseloParseCssLength(R.Peek(1), b, two, "")) {
      G.RadiusX = a;
      G.RadiusY = b;
      G.Size = 0;
      Radii = 2;
      R.Skip(2);
      hasSize = any = true;
      continue;
    }
    // A single radius must be a length; percentages are accepted only in a pair. RadiusY is not
    // set here, and Radii tells the caller how many were given.
    if (TesseloParseCssLength(R.Peek(), a, cloLength | cloNonNegative, "")) {
      G.RadiusX = a;
      G.Size = 0;
      Radii = 1;
      R.Skip();
      hasSize = any = true;
      continue;
    }
    break;
  }
  return any;
}

bool ParseLinearPrelude(TPartReader& R, TTesseloGradient& G) {
  bool direction = false, interpolation = false;
  // Direction and interpolation may come in either order, each once. Each round either consumes
  // tokens or returns, so the loop ends.
  while (!R.AtEnd()) {
    if (!direction && ReadLinearDirection(R, G)) direction = true;
    else if (!interpolation && ReadInterpolation(R, G)) interpolation = true;
    else return false;
  }
  return direction || interpolation;
}

bool ParseRadialPrelude(TPartReader& R, TTesseloGradient& G) {
  const bool leadingInterpolation = ReadInterpolation(R, G);
  bool hasShape = false;
  int32_t radii = 0;
  // Each reader runs as its own statement, because joining them with || would stop at the first
  // match and leave the rest of the part unread.
  const bool shape = ReadShapeAndSize(R, G, hasShape, radii);
  const bool position = ReadPosition(R, G);
  const bool trailingInterpolation = !leadingInterpolation && ReadInterpolation(R, G);
  if (!R.AtEnd() || !(leadingInterpolation || shape || position || trailingInterpolation)) return false;
  if (hasShape) {
    if (G.Shape == 2 && radii == 1) return false;  // an ellipse needs two radii
    if (G.Shape == 1 && radii == 2) return false;  // a circle has one
  } else {
    // Without a shape word the size decides: one radius makes a circle; two radii, an extent
    // keyword or no size make an ellipse.
    G.Shape = radii == 1 ? 1 : 2;
  }
  return true;
}

bool ParseConicPrelude(TPartReader& R, TTesseloGradient& G) {
  const bool leadingInterpolation = ReadInterpolation(R, G);
  bool from = false;
  float angle = 0;
  if (R.PeekIdent() == "from") {
    // Once "from" is seen an angle has to follow, otherwise the whole prelude is refused.
    if (!TesseloParseAngle(R.Peek(1), angle, false)) return false;
    G.FromAngle = angle;
    R.Skip(2);
    from = true;
  }
  const bool position = ReadPosition(R, G);
  const bool trailingInterpolation = !leadingInterpolation && ReadInterpolation(R, G);
  return R.AtEnd() && (leadingInterpolation || from || position || trailingInterpolation);
}

// A stop or hint position: a length or percentage, or an angle (percentages allowed) for
// conic gradients.
bool ReadStopPosition(const TTesseloCssToken* Token, bool Conic, TTesseloCssLength& Length, float& Angle) {
  if (Conic) return TesseloParseAngle(Token, Angle, true);
  return TesseloParseCssLength(Token, Length, cloLength | cloPercent, "");
}

bool ParseStops(const std::vector<TTesseloCssTokenSpan>& Parts, size_t First, TTesseloGradient& G) {
  // The subtraction is unsigned, so First must not exceed the number of parts; the caller passes 0
  // or 1.
  if (Parts.size() - First < 2) return false;
  const bool conic = G.IsConic();
  bool lastWasStop = false;
  for (size_t i = First; i < Parts.size(); ++i) {
    const TTesseloCssTokenSpan part = Parts[i];
    TTesseloWebColor color;
    TTesseloCssLength length;
    float angle = 0;
    if (!part.empty() && TesseloParseCssColor(part[0].get(), color)) {
      // At most a colour and two positions.
      if (part.size() > 3) return false;
      if (part.size() == 1) G.ColorStops.push_back(TTesseloGradientColorStop::CreateWithColor(color));
      // Two positions make two stops of the same colour: "red 10% 30%" adds red at 10% and red at
      // 30%.
      for (size_t p = 1; p < part.size(); ++p) {
        if (!ReadStopPosition(part[p].get(), conic, length, angle)) return false;
        G.ColorStops.push_back(conic ? TTesseloGradientColorStop::CreateWithColorAngle(color, angle)
                                     : TTesseloGradientColorStop::CreateWithColorLength(color, length));
      }
      lastWasStop = true;
      continue;
    }
    // A hint stands between two colour stops.
    if (!lastWasStop || part.size() != 1 || !ReadStopPosition(part[0].get(), conic, length, angle)) return false;
    G.ColorStops.push_back(conic ? TTesseloGradientColorStop::CreateHintAngle(angle)
                                 : TTesseloGradientColorStop::CreateHintLength(length));
    // Clearing this refuses a second hint in a row, and a hint as the last entry through the
    // return value below.
    lastWasStop = false;
  }
  return lastWasStop;
}

std::unique_ptr<TTesseloGradient> NewGradient(int32_t Type) {
  auto g = std::make_unique<TTesseloGradient>(Type);
  // Radial and conic gradients are centred unless ReadPosition replaces these bits. Linear ones
  // start with no bits, which leaves the direction to Angle.
  if (!g->IsLinear()) g->Flags = kGradientCenterX | kGradientCenterY;
  return g;
}

}  // namespace

bool TesseloParseGradient(const TTesseloCssToken* Token, std::unique_ptr<TTesseloGradient>& Gradient) {
  // Cleared before any test, so every failing return leaves the caller with null.
  Gradient.reset();
  if (!Token || Token->TokenType != kCssFunctionValue) return false;
  // The six names in the order of their identifiers; looked up without interning the name.
  const int32_t index = TesseloValueIndex(TesseloLowerCase(Token->Text),
                                          "linear-gradient;repeating-linear-gradient;radial-gradient;"
                                          "repeating-radial-gradient;conic-gradient;repeating-conic-gradient",
                                          -1, ';');
  if (index < 0) return false;
  // Relies on the six identifiers being consecutive in the order of the names above:
  // radial-gradient has index 2 and becomes tsid_linear_gradient + 2.
  const int32_t type = tsid_linear_gradient + index;
  if (Token->Children.empty()) return false;
  // The spans in parts only view the tokens held by args, so args has to live until the stops are
  // parsed. Whitespace is taken out of this list, as the token itself is const, and the readers
  // can then count on adjacent tokens.
  TTesseloCssTokenList args;
  TesseloCssTokenListCopy(Token->Children, args);
  TesseloCssRemoveWhitespace(args, nullptr);
  const std::vector<TTesseloCssTokenSpan> parts = TesseloCssParseCommaSeparatedList(args);
  // Past the bound the gradient is not read at all (one part may be its prelude).
  if (parts.size() > size_t(kTesseloMaxGradientStops) + 1) return false;

  auto g = NewGradient(type);
  TPartReader prelude(parts[0]);
  const bool hasPrelude = !parts[0].empty() && (g->IsLinear()   ? ParseLinearPrelude(prelude, *g)
                                                : g->IsRadial() ? ParseRadialPrelude(prelude, *g)
                                                                : ParseConicPrelude(prelude, *g));
  // A prelude parser may have set some fields before it failed, so the stops go into a fresh
  // gradient.
  if (!hasPrelude) g = NewGradient(type);  // the first part is read as a colour stop
  if (!ParseStops(parts, hasPrelude ? 1 : 0, *g)) return false;
  Gradient = std::move(g);
  return true;
}

std::unique_ptr<TTesseloImage> TesseloParseBgImage(const TTesseloCssToken* Token) {
  if (!Token) return nullptr;
  auto image = std::make_unique<TTesseloImage>();
  // "none" returns an image of type 0, which differs from the null returned for an invalid value.
  if (Token->TokenType == kCssIdent && TesseloStrEqualNoCase(Token->Text, "none")) return image;
  if (TesseloParseUrl(Token, image->Url)) {
    image->Type = 1;
    return image;
  }
  if (TesseloParseGradient(Token, image->Gradient)) {
    image->Type = 2;
    return image;
  }
  return nullptr;
}

}  // namespace orv::tesselo
