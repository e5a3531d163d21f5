// TTesseloNativeContainer: the host side of the engine on a TTesseloCanvas.
//
// Stand-ins: the application's raw-data resources are Qt resources (":/" + name); the image
// readers are the Qt canvas's QImageReader on the bytes; Unicode case mapping is QString's.
#include "html/view/Tesselo.NativeContainer.h"

#include <QByteArray>
#include <QFile>
#include <QScreen>
#include <QString>

#include <filesystem>
#include <fstream>

#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.UTF8.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.Canvas.h"
#include "html/layout/Tesselo.DataUri.h"
#include "html/layout/Tesselo.Url.h"
#include "html/layout/Tesselo.WebP.h"
#include "html/view/Tesselo.Canvas.Qt.h"

namespace orv::tesselo {

namespace {

// list-style-type ordinals drawn as shapes.
enum : uint8_t { kMarkerNone = 0, kMarkerCircle = 1, kMarkerDisc = 2, kMarkerSquare = 3 };

// A string shorter than the prefix never matches, because substr stops at the end of S and the
// lengths then differ.
bool StartsWith(std::string_view S, std::string_view Prefix) { return S.substr(0, Prefix.size()) == Prefix; }

// The -1 for a character that is no hexadecimal digit is how PercentDecode learns to leave a "%"
// alone, so it must stay outside 0..15.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; any other "%" stays as it is.
std::string PercentDecode(std::string_view S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    // Both digits must lie inside the string, so a "%" or "%4" at the very end is copied
    // unchanged. In "a%20b" the "%" is at 1 and 1 + 2 < 5 holds, so the digits 2 and 0 give byte
    // 32, a space.
    if (S[i] == '%' && i + 2 < S.size()) {
      const int hi = HexValue(S[i + 1]);
      const int lo = HexValue(S[i + 2]);
      if (hi >= 0 && lo >= 0) {
        r.push_back(char(hi * 16 + lo));
        // Steps over the two digits; the loop's own increment then passes the "%". Decoded bytes
        // are not scanned again, so "%2541" gives "%41" and not "A".
        i += 2;
        continue;
      }
    }
    r.push_back(S[i]);
  }
  return r;
}

// Whether S begins with an RFC 3986 scheme followed by "://".
bool HasSchemeAndAuthority(std::string_view S) {
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (S.empty() || !isAlpha(S[0])) return false;
  size_t i = 1;
  while (i < S.size() && (isAlpha(S[i]) || (S[i] >= '0' && S[i] <= '9') || S[i] == '+' || S[i] == '-' || S[i] == '.'))
    ++i;
  // A drive path such as "C:\a.png" fails here, since its colon is not followed by two slashes.
  // When the scheme characters run to the end of S, substr gives an empty view, which does not
  // match either.
  return S.substr(i, 3) == "://";
}

// Text read as lines: each line (split at CR LF, CR or LF) ends with one line feed.
std::string JoinLines(std::string_view Data) {
  std::string r;
  r.reserve(Data.size() + 1);
  size_t i = 0;
  while (i < Data.size()) {
    const size_t end = Data.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      // The last line gets its line feed even when the data has none, so "a\r\nb" becomes
      // "a\nb\n". Empty data has no lines and stays empty.
      r.append(Data.substr(i)).push_back('\n');
      break;
    }
    r.append(Data.substr(i, end - i)).push_back('\n');
    i = end + 1;
    // Takes the line feed of a CR LF pair along with the carriage return; without this every such
    // pair would add an empty line.
    if (Data[end] == '\r' && i < Data.size() && Data[i] == '\n') ++i;
  }
  return r;
}

std::string ToUtf8(const QString& S) {
  const QByteArray b = S.toUtf8();
  return {b.constData(), size_t(b.size())};
}

// The capitalised form of one character, or the character itself.
std::string UpperChar(uint32_t Code) {
  // The result can be longer than one character, as with the German sharp s, whose capital form is
  // "SS". Callers therefore append a string and not a code point.
  const char32_t c = Code;
  return ToUtf8(QString::fromUcs4(&c, 1).toUpper());
}

bool IsTextWhiteSpace(uint32_t C) { return C == ' ' || C == '\t' || C == '\n' || C == '\f' || C == '\r'; }

}  // namespace

// The checks run on the path before it is opened, so a pipe or device is turned away without a
// blocking open. The filesystem calls take an error code and report through it instead of
// throwing. Data is left untouched when a check or the open fails.
bool TesseloReadLocalFile(const std::string& Path, std::string& Data) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(Path, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return false;
  const auto size = std::filesystem::file_size(Path, ec);
  if (ec || size > uint64_t(kTesseloMaxLocalFileBytes)) return false;
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  Data.assign(size_t(size), '\0');
  in.read(Data.data(), std::streamsize(size));
  // The file may have shrunk since its size was taken, so Data is cut to the bytes that were
  // really read. Bytes added after the size was taken are not read.
  Data.resize(size_t(in.gcount()));
  return true;
}

TTesseloImageKind TesseloSniffImage(std::span<const uint8_t> Data) {
  using enum TTesseloImageKind;
  const size_t n = std::min<size_t>(Data.size(), 12);
  if (n < 4) return ikNone;
  // Compares raw bytes at a fixed position and fails when the text would reach past the bytes at
  // hand, so each signature can be tested without a length check of its own.
  const auto at = [&](size_t Pos, std::string_view Text) {
    if (Pos + Text.size() > n) return false;
    for (size_t i = 0; i < Text.size(); ++i)
      if (Data[Pos + i] != uint8_t(Text[i])) return false;
    return true;
  };
  if (at(0, "\x89PNG")) return ikPng;
  if (at(0, "\xFF\xD8\xFF")) return ikJpeg;
  if (at(0, "BM")) return ikBmp;
  if (at(0, "GIF8")) return ikGif;
  // Any XML declaration, or a UTF-8 byte order mark followed by "<", counts as SVG; the root
  // element is not looked at.
  if (at(0, "<svg") || at(0, "<?xm") || at(0, "\xEF\xBB\xBF<")) return ikSvg;
  // RIFF is a container shared by other formats, so the form type at bytes 8 to 11 has to say WEBP
  // as well.
  if (n >= 12 && at(0, "RIFF") && at(8, "WEBP")) return ikWebP;
  return ikNone;
}

TTesseloNativeContainer::TTesseloNativeContainer(TTesseloCanvas* ACanvas) : Canvas(ACanvas) {}

// The cache is the owner of its handles. The ones passed here include the 0 kept for a file that
// failed to load.
TTesseloNativeContainer::~TTesseloNativeContainer() {
  if (Canvas)
    for (const auto& [source, image] : ImageCache) Canvas->FreeImage(image.Handle);
}

// The depth is divided among three components and held within 1..8: 32 / 3 gives 10 and becomes 8,
// 16 / 3 gives 5, and a 1-bit screen gives 0 and becomes 1.
void TTesseloNativeContainer::SetScreen(const QScreen* Screen) {
  if (!Screen) return;
  // Bits per colour component: a 24- or 32-bit screen has 8.
  ColorBits = std::max(1, std::min(8, Screen->depth() / 3));
  DevicePixelRatio = float(Screen->devicePixelRatio());
}

uint64_t TTesseloNativeContainer::CreateFont(const TTesseloFontDescription& Descr, TTesseloDocument*,
                                             TTesseloFontMetrics& Metrics) {
  return Canvas->CreateFont(Descr, Metrics);
}

void TTesseloNativeContainer::DeleteFont(uint64_t Font) { Canvas->DeleteFont(Font); }

float TTesseloNativeContainer::TextWidth(const std::string& Text, uint64_t Font) {
  return Canvas->MeasureText(Text, Font);
}

void TTesseloNativeContainer::DrawText(uint64_t, const std::string& Text, uint64_t Font, TTesseloWebColor Color,
                                       const TTesseloPosition& Pos) {
  Canvas->DrawText(Text, Font, Color, Pos.X, Pos.Y, Pos.Width, Pos.Height);
}

float TTesseloNativeContainer::PtToPx(float Pt) { return Canvas->PtToPx(Pt); }

void TTesseloNativeContainer::DrawListMarker(uint64_t, const TTesseloListMarker& Marker) {
  const TTesseloPosition& p = Marker.Pos;
  // The shorter side is used for both dimensions, so circles stay round and squares square in a
  // box that is not. The shape sits in the box's top left corner.
  const float size = std::min(p.Width, p.Height);
  switch (Marker.MarkerType) {
    case kMarkerNone:
      return;
    case kMarkerCircle:
      Canvas->DrawEllipse(p.X, p.Y, size, size, Marker.Color, 1.0f);
      return;
    case kMarkerDisc:
      Canvas->FillEllipse(p.X, p.Y, size, size, Marker.Color);
      return;
    case kMarkerSquare:
      Canvas->FillRect(p.X, p.Y, size, size, Marker.Color);
      return;
    // Every other marker type is written as its decimal index and a full stop, such as "3.", and
    // needs a font; with font 0 nothing is drawn.
    default:
      if (Marker.Font != 0)
        Canvas->DrawText(std::to_string(Marker.Index) + ".", Marker.Font, Marker.Color, p.X, p.Y, p.Width, p.Height);
  }
}

// The handle is dropped because the cache entry is what counts: GetImageSize and DrawImage look up
// the same source and base later and find the picture there.
void TTesseloNativeContainer::LoadImage(const std::string& Src, const std::string& ABaseUrl, bool) {
  (void)GetCachedImage(Src, ABaseUrl);
}

void TTesseloNativeContainer::GetImageSize(const std::string& Src, const std::string& ABaseUrl, TTesseloSize& Size) {
  // Cleared first, so a source without an image measures 0 × 0 instead of keeping the caller's old
  // values.
  Size = {};
  const uint64_t handle = GetCachedImage(Src, ABaseUrl);
  if (handle != 0) Canvas->GetImageSize(handle, Size.Width, Size.Height);
}

void TTesseloNativeContainer::DrawImage(uint64_t, const TTesseloBackgroundLayer& Layer, const std::string& Url,
                                        const std::string& ABaseUrl) {
  const uint64_t handle = GetCachedImage(Url, ABaseUrl);
  if (handle == 0) return;
  // The origin box is the place and size of one tile, while the clip box bounds what gets painted.
  // A tile without area is refused before any canvas state is saved.
  const TTesseloPosition& o = Layer.OriginBox;
  const float w = o.Width;
  const float h = o.Height;
  if (w <= 0 || h <= 0) return;
  // Repeat 0 tiles along both axes, 1 only horizontally, 2 only vertically, and any other value
  // draws a single picture.
  const bool repeatX = Layer.Repeat == 0 || Layer.Repeat == 1;
  const bool repeatY = Layer.Repeat == 0 || Layer.Repeat == 2;
  // Must be matched by the RestoreState at the end. All early returns come before this line, so
  // the canvas's saved states stay balanced.
  Canvas->SaveState();
  Canvas->SetClipRect(Layer.ClipBox, Layer.Radii);
  const TTesseloBorderRadiuses& r = Layer.Radii;
  if (r.HasRadius()) {
    // The rounded clip box again as a path of elliptical corners (cubic Béziers).
    constexpr float k = 0.5522848f;
    const float x = Layer.ClipBox.X, y = Layer.ClipBox.Y, cw = Layer.ClipBox.Width, ch = Layer.ClipBox.Height;
    Canvas->BeginPath();
    // The path starts behind the top left corner and runs clockwise: an edge, then the corner at
    // its end, four times over. Each corner has its own horizontal and vertical radius.
    Canvas->MoveTo(x + r.TopLeftX, y);
    Canvas->LineTo(x + cw - r.TopRightX, y);
    // Both control points lie on the box's edges, at radius × (1 - k) from the corner. A radius of
    // 10 puts them about 4.48 from it.
    Canvas->CurveTo(x + cw - r.TopRightX * (1 - k), y, x + cw, y + r.TopRightY * (1 - k), x + cw, y + r.TopRightY);
    Canvas->LineTo(x + cw, y + ch - r.BottomRightY);
    Canvas->CurveTo(x + cw, y + ch - r.BottomRightY * (1 - k), x + cw - r.BottomRightX * (1 - k), y + ch,
                    x + cw - r.BottomRightX, y + ch);
    Canvas->LineTo(x + r.BottomLeftX, y + ch);
    Canvas->CurveTo(x + r.BottomLeftX * (1 - k), y + ch, x, y + ch - r.BottomLeftY * (1 - k), x,
                    y + ch - r.BottomLeftY);
    Canvas->LineTo(x, y + r.TopLeftY);
    Canvas->CurveTo(x, y + r.TopLeftY * (1 - k), x + r.TopLeftX * (1 - k), y, x + r.TopLeftX, y);
    Canvas->ClosePath();
    Canvas->ClipPath(TTesseloFillRule::frNonZero);
  }
  if (!repeatX && !repeatY) {
    Canvas->DrawImage(handle, o.X, o.Y, w, h);
  } else {
    // Tiles may cover the whole clip box, but an axis that does not repeat is narrowed to the one
    // tile. With Repeat 1 and an origin box at Y 20 of height 50, the area keeps the clip box's X
    // and width and takes Y 20 and height 50.
    TTesseloPosition area = Layer.ClipBox;
    if (!repeatX) {
      area.X = o.X;
      area.Width = w;
    }
    if (!repeatY) {
      area.Y = o.Y;
      area.Height = h;
    }
    // The tile grid is anchored at the origin box and not at the painted area, so one tile always
    // coincides with the origin box.
    Canvas->FillTiledImage(handle, o.X, o.Y, w, h, area.X, area.Y, area.Width, area.Height);
  }
  Canvas->RestoreState();
}

void TTesseloNativeContainer::DrawSolidFill(uint64_t, const TTesseloBackgroundLayer& Layer, TTesseloWebColor Color) {
  if (Color.A == 0) return;
  const TTesseloPosition& b = Layer.BorderBox;
  // The colour is laid over the border box, not the origin box that FillClipped offers, so the
  // radii fit the outer edge; the clip box then cuts it to the part to be painted.
  FillClipped(Layer, [&](const TTesseloPosition&) {
    Canvas->FillRoundedRect(Layer.Radii, Color, b.X, b.Y, b.Width, b.Height);
  });
}

// Fill runs before this returns, so the callers' lambdas may capture their arguments by reference.
// Fill has to leave the canvas's saved states as it found them, or the restore here would undo the
// wrong one.
void TTesseloNativeContainer::FillClipped(const TTesseloBackgroundLayer& Layer,
                                          const std::function<void(const TTesseloPosition& Box)>& Fill) {
  Canvas->SaveState();
  Canvas->SetClipRect(Layer.ClipBox, Layer.Radii);
  Fill(Layer.OriginBox);
  Canvas->RestoreState();
}

void TTesseloNativeContainer::DrawLinearGradient(uint64_t, const TTesseloBackgroundLayer& Layer,
                                                 const TTesseloLinearGradientLayer& Gradient) {
  // The gradient's geometry comes from the origin box, so a clip box of another size changes how
  // much of it shows and not how it is stretched. The radial and conic gradients work the same
  // way.
  FillClipped(Layer, [&](const TTesseloPosition& o) {
    Canvas->FillLinearGradient(Layer.Radii, Gradient, o.X, o.Y, o.Width, o.Height);
  });
}

void TTesseloNativeContainer::DrawRadialGradient(uint64_t, const TTesseloBackgroundLayer& Layer,
                                                 const TTesseloRadialGradientLayer& Gradient) {
  FillClipped(Layer, [&](const TTesseloPosition& o) {
    Canvas->FillRadialGradient(Layer.Radii, Gradient, o.X, o.Y, o.Width, o.Height);
  });
}

void TTesseloNativeContainer::DrawConicGradient(uint64_t, const TTesseloBackgroundLayer& Layer,
                                                const TTesseloConicGradientLayer& Gradient) {
  FillClipped(Layer, [&](const TTesseloPosition& o) {
    Canvas->FillConicGradient(Layer.Radii, Gradient, o.X, o.Y, o.Width, o.Height);
  });
}

void TTesseloNativeContainer::DrawBorders(uint64_t, const TTesseloBorders& Borders, const TTesseloPosition& Pos,
                                          bool Root) {
  Canvas->DrawBorders(Borders, Pos, Root);
}

void TTesseloNativeContainer::SetCaption(const std::string& ACaption) {
  // Stored before the handler runs, so the handler can read the new text from the sender's
  // Caption.
  Caption = ACaption;
  if (CaptionChangeHandler) CaptionChangeHandler(this);
}

void TTesseloNativeContainer::OnAnchorClick(const std::string& Url, TTesseloElement*) {
  if (AnchorClickHandler) AnchorClickHandler(this, Url);
}

bool TTesseloNativeContainer::OnElementClick(TTesseloElement* El) {
  // Without a handler the answer is false, the same as from a handler that declines the click.
  return ElementClickHandler ? ElementClickHandler(this, El) : false;
}

void TTesseloNativeContainer::TransformText(std::string& Text, TTesseloTextTransform Transform) {
  switch (Transform) {
    case TTesseloTextTransform::ttCapitalize: {
      std::string r;
      r.reserve(Text.size());
      bool wordStart = true;
      // Positions are 1-based here: ReadUtf8Char moves pos past the character it reads, and the
      // copy below subtracts 1 to get back to a string offset.
      int32_t pos = 1;
      while (pos <= int32_t(Text.size())) {
        const int32_t from = pos;
        const uint32_t c = ReadUtf8Char(Text, pos);
        // Only the first character after white space is changed, so "big-time 3d" becomes
        // "Big-time 3d". The others are copied as their original bytes without being encoded
        // again.
        if (c > 32 && wordStart)
          r += UpperChar(c);
        else
          r.append(Text, size_t(from - 1), size_t(pos - from));
        // A control character that is not white space ends a word without starting one.
        wordStart = IsTextWhiteSpace(c);
      }
      Text = std::move(r);
      return;
    }
    case TTesseloTextTransform::ttUppercase:
      // The whole text is mapped at once through UTF-16, so its byte length may change. Malformed
      // UTF-8 comes back as replacement characters.
      Text = ToUtf8(QString::fromUtf8(Text.data(), qsizetype(Text.size())).toUpper());
      return;
    case TTesseloTextTransform::ttLowercase:
      Text = ToUtf8(QString::fromUtf8(Text.data(), qsizetype(Text.size())).toLower());
      return;
    case TTesseloTextTransform::ttNone:
      return;
  }
}

void TTesseloNativeContainer::PushOpacity(float Opacity) { Canvas->PushOpacity(Opacity); }
void TTesseloNativeContainer::PopOpacity() { Canvas->PopOpacity(); }

// Each call saves a canvas state that one DelClip takes back, so the two must be paired and
// properly nested with other saves.
void TTesseloNativeContainer::SetClip(const TTesseloPosition& Pos, const TTesseloBorderRadiuses& Radii) {
  Canvas->SaveState();
  Canvas->SetClipRect(Pos, Radii);
}

void TTesseloNativeContainer::DelClip() { Canvas->RestoreState(); }

void TTesseloNativeContainer::GetViewport(TTesseloPosition& Viewport) {
  // The viewport starts at 0, 0; no scroll offset is included.
  Viewport = {0, 0, ViewportWidth, ViewportHeight};
}

void TTesseloNativeContainer::GetMediaFeatures(TTesseloMediaFeatures& Media) {
  Media.Init();
  Media.MediaType = MediaType;
  // The device size is reported as the viewport size, so media queries on either see the same
  // numbers.
  Media.Width = Media.DeviceWidth = ViewportWidth;
  Media.Height = Media.DeviceHeight = ViewportHeight;
  Media.Color = ColorBits;
  Media.ColorIndex = 0;
  Media.Monochrome = 0;
  // Dots per inch, counted from 96 at ratio 1; a ratio of 1.5 gives 144.
  Media.Resolution = 96.0f * DevicePixelRatio;
}

void TTesseloNativeContainer::GetLanguage(std::string& Language, std::string& Culture) {
  Language = "en";
  Culture.clear();
}

void TTesseloNativeContainer::DrawHighlight(uint64_t, TTesseloWebColor Color, const TTesseloPosition& Pos) {
  Canvas->FillRect(Pos.X, Pos.Y, Pos.Width, Pos.Height, Color);
}

void TTesseloNativeContainer::DrawLine(uint64_t, TTesseloWebColor Color, uint8_t Style, float X1, float Y1, float X2,
                                       float Y2, float Width) {
  Canvas->DrawLine(Color, Style, X1, Y1, X2, Y2, Width);
}

// ---- images, URLs and style sheets

bool TTesseloNativeContainer::IsHttpUrl(std::string_view S) {
  return S.size() > 7 && (StartsWith(S, "http://") || StartsWith(S, "https://"));
}

bool TTesseloNativeContainer::Fetch(const std::string& Url, std::vector<uint8_t>& Data) {
  // Old contents are dropped and success starts as false, so a handler that does nothing counts as
  // a failed fetch.
  Data.clear();
  if (!OnFetchUrl) return false;
  bool success = false;
  OnFetchUrl(this, Url, Data, success);
  return success && !Data.empty();
}

const TTesseloNativeContainer::TCachedImage* TTesseloNativeContainer::Cached(const std::string& Key) {
  const auto it = ImageCache.find(Key);
  if (it == ImageCache.end()) return nullptr;
  // The stamp is what protects an entry from FreeEarlierPagesImages, so each lookup has to go
  // through here and not through the map itself.
  it->second.Page = FPage;
  return &it->second;
}

void TTesseloNativeContainer::FreeEarlierPagesImages() {
  std::erase_if(ImageCache, [&](const auto& Entry) {
    // Handles of the dropped entries are invalid afterwards. Code that keeps a handle across a
    // page change has to ask GetCachedImage again.
    if (Entry.second.Page == FPage) return false;
    if (Canvas) Canvas->FreeImage(Entry.second.Handle);
    return true;
  });
}

// Load may run twice, so it must be repeatable. For fetched and data URI images it only decodes
// bytes already at hand, so a second try costs no second fetch.
uint64_t TTesseloNativeContainer::LoadMakingRoom(const std::function<uint64_t()>& Load) {
  const int64_t refusals = Canvas ? Canvas->DecodedRefusals() : 0;
  const uint64_t handle = Load();
  // A changed refusal count tells a picture turned away for lack of budget from one that cannot be
  // decoded. Only the first kind is worth a retry.
  if (handle != 0 || !Canvas || Canvas->DecodedRefusals() == refusals) return handle;
  const size_t before = ImageCache.size();
  FreeEarlierPagesImages();
  return ImageCache.size() < before ? Load() : 0;
}

uint64_t TTesseloNativeContainer::GetCachedImage(const std::string& Src, const std::string& ABaseUrl) {
  // A reference such as "#shape" points into a document and names no picture, so it is answered
  // before it could be resolved to an address.
  if (Src.size() >= 2 && Src[0] == '#') return 0;
  if (Src.size() >= 2 && Src[0] == '@') {
    // The key keeps its "@", while the resource is looked up without it.
    if (const TCachedImage* cached = Cached(Src)) return cached->Handle;
    const uint64_t handle = LoadMakingRoom([&] { return LoadFromResource(Src.substr(1)); });
    if (handle != 0) Cache(Src, handle);
    return handle;
  }
  if (Src.size() > 5 && StartsWith(Src, "data:")) {
    if (const TCachedImage* cached = Cached(Src)) return cached->Handle;
    std::vector<uint8_t> data;
    if (!DecodeDataUri(Src, data)) return 0;
    const uint64_t handle = LoadMakingRoom([&] { return DecodeStreamToHandle(data); });
    if (handle != 0) Cache(Src, handle);
    return handle;
  }
  const std::string url = ResolveUrl(Src, ABaseUrl);
  // Files and http images are keyed by the resolved address, so different spellings that resolve
  // alike share one picture. A found entry may hold handle 0, which answers for a file that failed
  // before.
  if (const TCachedImage* cached = Cached(url)) return cached->Handle;
  if (!IsHttpUrl(url)) {
    // Cached even when it fails, so a missing file is not looked for again.
    const uint64_t handle = Canvas ? LoadMakingRoom([&] { return Canvas->LoadImage(url); }) : 0;
    Cache(url, handle);
    return handle;
  }
  std::vector<uint8_t> data;
  // Unlike a failed file, a failed fetch leaves no entry, so the next request for this URL asks
  // OnFetchUrl again.
  if (!Fetch(url, data)) return 0;
  const uint64_t handle = LoadMakingRoom([&] { return DecodeStreamToHandle(data); });
  if (handle != 0) Cache(url, handle);
  return handle;
}

uint64_t TTesseloNativeContainer::DecodeStreamToHandle(std::span<const uint8_t> Data) {
  if (!Canvas || Data.empty()) return 0;
  const TTesseloImageKind kind = TesseloSniffImage(Data);
  // SVG takes its own route and its result is final; the raster decoders below are not tried on
  // it.
  if (kind == TTesseloImageKind::ikSvg) return Canvas->LoadSvgFromData(Data.data(), int32_t(Data.size()));
  // The Qt canvas decodes encoded bytes with QImageReader (the image readers); WebP comes
  // from libwebp when the canvas could not read it.
  uint64_t handle = Canvas->LoadImageFromStream(Data);
  if (handle == 0 && kind == TTesseloImageKind::ikWebP && TesseloWebPAvailable() &&
      Data.size() <= size_t(kTesseloMaxImageBytes)) {
    int32_t w = 0, h = 0;
    uint8_t* pixels = nullptr;
    // Refused before it is decoded when the canvas could not hold its copy of the pixels.
    if (TesseloWebPDecode(Data.data(), int32_t(Data.size()), w, h, pixels, Canvas->DecodedBytesLeft())) {
      handle = Canvas->LoadImageFromPixels(w, h, pixels, w * 4);
      // The decoded buffer is owned here and is released whether or not the canvas made an image
      // from it.
      TesseloWebPFreePixels(pixels);
    }
  }
  return handle;
}

uint64_t TTesseloNativeContainer::LoadFromResource(const std::string& Name) {
  QFile file(QStringLiteral(":/") + QString::fromStdString(Name));
  if (Name.empty() || !file.open(QIODevice::ReadOnly)) return 0;
  // The span passed on only points into this array, so the array has to live until decoding is
  // done.
  const QByteArray bytes = file.readAll();
  return DecodeStreamToHandle(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
}

std::string TTesseloNativeContainer::ResolveUrl(const std::string& Src, const std::string& ABaseUrl) const {
  // Only a leading scheme makes a source absolute: "img.png?from=http://x" is relative.
  if (HasSchemeAndAuthority(Src)) return Src;
  // An empty ABaseUrl means the container's own BaseUrl.
  const std::string& base = ABaseUrl.empty() ? BaseUrl : ABaseUrl;
  // Against an http base the result is still a URL, so its percent escapes stay; the file paths
  // below are decoded because the file system knows no escapes. This test comes first, so that
  // "/a.png" on a web page is resolved by URL rules and not taken for a local root.
  if (IsHttpUrl(base)) return TesseloResolveUrl(TTesseloUrl::Create(base), TTesseloUrl::Create(Src)).Text;
  if (StartsWith(Src, "/") || StartsWith(Src, "\\") || (Src.size() >= 2 && Src[1] == ':')) return PercentDecode(Src);
  if (base.empty()) return PercentDecode(Src);
  // Joined as plain text with one slash between: "/docs" and "img/a%20b.png" give "/docs/img/a
  // b.png". The base is used as it stands, and ".." parts are not collapsed.
  return base + (base.back() == '/' ? "" : "/") + PercentDecode(Src);
}

// ABaseUrl goes both ways: on entry it is the base for Url, and after a successful load it is the
// base for addresses inside the sheet. When loading fails, Text is empty and ABaseUrl keeps its
// value.
void TTesseloNativeContainer::ImportCss(std::string& Text, const std::string& Url, std::string& ABaseUrl) {
  const std::string resolved = ResolveUrl(Url, ABaseUrl);
  if (const auto it = CssCache.find(resolved); it != CssCache.end()) {
    Text = it->second.Text;
    ABaseUrl = it->second.BaseUrl;
    return;
  }
  if (IsHttpUrl(resolved) && OnFetchUrl) {
    std::vector<uint8_t> data;
    Text.clear();
    if (Fetch(resolved, data)) {
      Text = JoinLines(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      const TTesseloUrl u = TTesseloUrl::Create(resolved);
      // The sheet's own folder: its relative URLs resolve against it.
      ABaseUrl = TTesseloUrl::Create(u.Scheme, u.Authority, TesseloUrlPathDirectoryName(u.Path), "", "").Text;
      if (!Text.empty()) CssCache[resolved] = {Text, ABaseUrl};
    }
    return;
  }
  std::string data;
  if (TesseloReadLocalFile(resolved, data)) {
    Text = JoinLines(data);
    const size_t slash = resolved.rfind('/');
    // The slash is kept, so "/docs/css/a.css" gives "/docs/css/". A bare file name gives an empty
    // base, which ResolveUrl replaces by BaseUrl.
    ABaseUrl = slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
    CssCache[resolved] = {Text, ABaseUrl};
    return;
  }
  // A failed import is not cached, so a sheet that appears later is found on the next try.
  Text.clear();
}

std::unique_ptr<TTesseloElement> TTesseloNativeContainer::CreateElement(const std::string&, const TTesseloAttributes*,
                                                                        TTesseloDocument*) {
  return nullptr;
}

}  // namespace orv::tesselo
