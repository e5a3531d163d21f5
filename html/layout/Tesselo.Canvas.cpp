/*
 * Answers text widths from a cache kept per font, counts the bytes of decoded pictures, and builds
 * tiling, WebP loading and gradient path fills out of the virtual calls a back end supplies. A
 * WebP file passes from LoadWebPFile through LoadWebPFromData to the back end's
 * LoadImageFromPixels. A gradient path fill becomes a clip and an ordinary gradient fill between
 * SaveState and RestoreState.
 */
#include "html/layout/Tesselo.Canvas.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "base/Base.Exception.h"
#include "html/layout/Tesselo.WebP.h"

namespace orv::tesselo {

TTesseloCanvas::TTesseloCanvas() = default;

TTesseloCanvas::~TTesseloCanvas() { ClearTextWidthCache(); }

float TTesseloCanvas::MeasureText(std::string_view Text, uint64_t Font) {
  // The reference survives insertions for other fonts but not the erasing of this entry, so
  // DoMeasureText must neither delete this font nor clear the cache.
  TWidthMap& widths = TextWidthCache[Font];
  // The transparent hash lets find take the view itself, so a hit builds no std::string.
  if (auto it = widths.find(Text); it != widths.end()) return it->second;
  const float width = DoMeasureText(Text, Font);
  widths.emplace(std::string(Text), width);
  return width;
}

void TTesseloCanvas::DeleteFont(uint64_t Font) {
  // Were these widths kept, a later font given the same handle would be answered with them.
  TextWidthCache.erase(Font);
  DoDeleteFont(Font);
}

void TTesseloCanvas::ClearTextWidthCache() { TextWidthCache.clear(); }

bool TTesseloCanvas::ChargeDecodedBytes(int64_t Bytes) {
  // Comparing with what is left, instead of adding first, cannot overflow. A refusal leaves the
  // charged total as it was.
  if (Bytes < 0 || Bytes > DecodedBytesLeft()) {
    ++FDecodedRefusals;
    return false;
  }
  FDecodedBytes += Bytes;
  return true;
}

void TTesseloCanvas::ReleaseDecodedBytes(int64_t Bytes) {
  // The clamp ignores a negative amount and keeps the total from falling below 0.
  FDecodedBytes -= std::clamp<int64_t>(Bytes, 0, FDecodedBytes);
}

void TTesseloCanvas::SetPathStrokeStyle(TTesseloLineCap Cap, TTesseloLineJoin Join) {
  LineCap = Cap;
  LineJoin = Join;
}

void TTesseloCanvas::SetPathDashStyle(std::span<const float> Dashes, float Offset) {
  DashPattern.assign(Dashes.begin(), Dashes.end());
  DashOffset = Offset;
}

void TTesseloCanvas::ClearPathDashStyle() {
  DashPattern.clear();
  DashOffset = 0;
}

void TTesseloCanvas::DrawTextAtBaseline(std::string_view Text, uint64_t Font, const TTesseloFontMetrics& Metrics,
                                        const TTesseloWebColor& Color, float X, float Y) {
  // A box wide enough that no back end clips the run.
  DrawText(Text, Font, Color, X, Y - Metrics.Ascent, 1000000.0f, Metrics.Height);
}

void TTesseloCanvas::FillTiledImage(uint64_t Image, float X, float Y, float TW, float TH, float AX, float AY,
                                    float AW, float AH) {
  // Written as !(x > 0) so that a NaN size is refused too.
  if (Image == 0 || !(TW > 0) || !(TH > 0)) return;
  // The grid is computed in double precision: a float loses whole tiles far from the anchor.
  const double i0 = std::floor((double(AX) - X) / TW);
  // Last tile reaching into the area: with X = 0, TW = 10, AX = 25 and AW = 20, i0 is 2 and i1 is
  // ceil(4.5) - 1 = 4. An area ending exactly at 40 gives 3, without an extra tile.
  const double i1 = std::ceil((double(AX) + AW - X) / TW) - 1;
  const double j0 = std::floor((double(AY) - Y) / TH);
  const double j1 = std::ceil((double(AY) + AH - Y) / TH) - 1;
  if (!std::isfinite(i0) || !std::isfinite(i1) || !std::isfinite(j0) || !std::isfinite(j1)) return;
  if (i1 < i0 || j1 < j0) return;
  const double count = (i1 - i0 + 1) * (j1 - j0 + 1);
  if (count > double(kTesseloMaxTiles)) return;
  for (double j = j0; j <= j1; ++j)
    for (double i = i0; i <= i1; ++i)
      DrawImage(Image, static_cast<float>(X + i * TW), static_cast<float>(Y + j * TH), TW, TH);
}

uint64_t TTesseloCanvas::LoadWebPFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) {
    // Copied at once, because building the message may change errno.
    const int code = errno;
    throw EOSError("Unable to open file \"" + FileName + "\": " + std::strerror(code), code);
  }
  std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (data.empty() || data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  return LoadWebPFromData({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
}

uint64_t TTesseloCanvas::LoadWebPFromData(std::span<const uint8_t> Data) {
  // The decoder takes the length as int32_t, so a longer buffer is refused before the cast could
  // cut it.
  if (Data.empty() || Data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* pixels = nullptr;
  // The decoded pixels are copied once more by LoadImageFromPixels: both must fit.
  if (!TesseloWebPDecode(Data.data(), static_cast<int32_t>(Data.size()), width, height, pixels, DecodedBytesLeft() / 2))
    return 0;
  // Frees the decoder's pixels on every way out from here, also when LoadImageFromPixels throws.
  struct Release {
    uint8_t* P;
    ~Release() { TesseloWebPFreePixels(P); }
  } release{pixels};
  // The stride passed below is width * 4 and must fit in int32_t.
  if (width > std::numeric_limits<int32_t>::max() / 4) return 0;
  return LoadImageFromPixels(width, height, pixels, width * 4);
}

void TTesseloCanvas::DiscardPath() { BeginPath(); }

// Fill points to a virtual member, so the call through it reaches the back end's override.
// SaveState has to come before ClipPath and ConcatMatrix, as RestoreState is what undoes both.
template <typename TLayer, typename TFill>
void TTesseloCanvas::FillPathWithGradient(const TLayer& Layer, TTesseloFillRule Rule, TFill Fill) {
  const TTesseloBorderRadiuses none;
  SaveState();
  ClipPath(Rule);
  if (Layer.BoxUnits) {
    const TTesseloGradientBoxMatrix& m = Layer.BoxMatrix;
    ConcatMatrix(m.A, m.B, m.C, m.D, m.E, m.F);
    (this->*Fill)(none, Layer, -1, -1, 3, 3);
  } else {
    // Large enough to cover any clip.
    (this->*Fill)(none, Layer, -1000000, -1000000, 2000000, 2000000);
  }
  RestoreState();
}

void TTesseloCanvas::FillPathLinearGradient(const TTesseloLinearGradientLayer& Layer, TTesseloFillRule Rule) {
  FillPathWithGradient(Layer, Rule, &TTesseloCanvas::FillLinearGradient);
}

void TTesseloCanvas::FillPathRadialGradient(const TTesseloRadialGradientLayer& Layer, TTesseloFillRule Rule) {
  FillPathWithGradient(Layer, Rule, &TTesseloCanvas::FillRadialGradient);
}

void TTesseloCanvas::StrokePathLinearGradient(const TTesseloLinearGradientLayer& /*Layer*/, float /*Width*/) {
  DiscardPath();
}

void TTesseloCanvas::StrokePathRadialGradient(const TTesseloRadialGradientLayer& /*Layer*/, float /*Width*/) {
  DiscardPath();
}

void TTesseloCanvas::SetScale(float NewScale) { Scale = NewScale; }

}  // namespace orv::tesselo
