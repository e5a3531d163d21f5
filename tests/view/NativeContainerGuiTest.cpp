// The native container on the Qt canvas: image sources and their cache (resources, data
// URIs, files, fetched URLs), content sniffing, URL resolution, linked style sheets, text
// transforms, media features, and the drawing operations it hands to the canvas.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QResource>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "html/css/Tesselo.Background.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

// The Qt canvas, logging the calls the container makes of it.
class TLogCanvas : public TTesseloQtCanvas {
 public:
  std::vector<std::string> Log;
  int32_t LoadImageCalls = 0;
  int32_t SvgCalls = 0;

  static std::string N(float V) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(V));
    return buf;
  }
  uint64_t LoadImage(const std::string& FileName) override {
    ++LoadImageCalls;
    return TTesseloQtCanvas::LoadImage(FileName);
  }
  uint64_t LoadSvgFromData(const void*, int32_t) override {
    ++SvgCalls;
    return 0;
  }
  void DrawImage(uint64_t Image, float X, float Y, float W, float H) override {
    Log.push_back("image " + N(X) + "," + N(Y) + " " + N(W) + "x" + N(H));
    TTesseloQtCanvas::DrawImage(Image, X, Y, W, H);
  }
  void FillTiledImage(uint64_t Image, float X, float Y, float TW, float TH, float AX, float AY, float AW,
                      float AH) override {
    Log.push_back("tiles " + N(X) + "," + N(Y) + " " + N(TW) + "x" + N(TH) + " over " + N(AX) + "," + N(AY) + " " +
                  N(AW) + "x" + N(AH));
    TTesseloQtCanvas::FillTiledImage(Image, X, Y, TW, TH, AX, AY, AW, AH);
  }
  void ClipPath(TTesseloFillRule Rule) override {
    Log.push_back("clip path");
    TTesseloQtCanvas::ClipPath(Rule);
  }
  void FillRect(float X, float Y, float W, float H, const TTesseloWebColor& Color) override {
    Log.push_back("rect " + N(X) + "," + N(Y) + " " + N(W) + "x" + N(H));
    TTesseloQtCanvas::FillRect(X, Y, W, H, Color);
  }
  void FillEllipse(float X, float Y, float W, float H, const TTesseloWebColor& Color) override {
    Log.push_back("disc " + N(X) + "," + N(Y) + " " + N(W) + "x" + N(H));
    TTesseloQtCanvas::FillEllipse(X, Y, W, H, Color);
  }
  void DrawEllipse(float X, float Y, float W, float H, const TTesseloWebColor& Color, float LineWidth) override {
    Log.push_back("circle " + N(X) + "," + N(Y) + " " + N(W) + "x" + N(H) + " " + N(LineWidth));
    TTesseloQtCanvas::DrawEllipse(X, Y, W, H, Color, LineWidth);
  }
  void DrawText(std::string_view Text, uint64_t Font, const TTesseloWebColor& Color, float X, float Y, float W,
                float H) override {
    Log.push_back("text " + std::string(Text) + " " + N(X) + "," + N(Y));
    TTesseloQtCanvas::DrawText(Text, Font, Color, X, Y, W, H);
  }
};

class NativeContainer : public ::testing::Test {
 public:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
};

std::vector<uint8_t> Bytes(const QByteArray& B) { return {B.begin(), B.end()}; }

QByteArray EncodePng(int W, int H, QColor Color) {
  QImage image(W, H, QImage::Format_ARGB32);
  image.fill(Color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes;
}

TTesseloSize SizeOf(TTesseloCanvas& Canvas, uint64_t Handle) {
  TTesseloSize s;
  Canvas.GetImageSize(Handle, s.Width, s.Height);
  return s;
}

TEST_F(NativeContainer, SniffsImageKinds) {
  using enum TTesseloImageKind;
  using namespace std::string_view_literals;
  struct TCase {
    std::string_view Bytes;
    TTesseloImageKind Kind;
  } cases[] = {
      {"\x89PNG\r\n"sv, ikPng},           {"\xFF\xD8\xFF\xE0"sv, ikJpeg},
      {"BM\x10\x00"sv, ikBmp},            {"GIF89a"sv, ikGif},
      {"<svg xmlns"sv, ikSvg},            {"<?xml ver"sv, ikSvg},
      {"\xEF\xBB\xBF<svg"sv, ikSvg},      {"RIFF\x10\x00\x00\x00WEBPVP8 "sv, ikWebP},
      {"RIFF\x10\x00\x00\x00WEB"sv, ikNone},  // 11 bytes: too short for WebP
      {"BM"sv, ikNone},                   // fewer than 4 bytes
      {"\x89PN"sv, ikNone},
      {"RIFF\x10\x00\x00\x00WAVE"sv, ikNone},
      {"hello"sv, ikNone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    const std::vector<uint8_t> data(c.Bytes.begin(), c.Bytes.end());
    EXPECT_EQ(TesseloSniffImage(data), c.Kind);
  }
}

TEST_F(NativeContainer, ResolvesUrlsAndFilePaths) {
  TLogCanvas canvas;
  TTesseloNativeContainer c(&canvas);
  c.BaseUrl = "/pages";
  struct TCase {
    const char* Src;
    const char* Base;
    const char* Expected;
  } cases[] = {
      {"a%20b.png", "/srv/site", "/srv/site/a b.png"},  // one delimiter added
      {"a%20b.png", "/srv/site/", "/srv/site/a b.png"},
      {"img.png", "", "/pages/img.png"},                  // the container's base when none is given
      {"/abs/x%41.png", "/srv", "/abs/xA.png"},
      {"C:/x.png", "/srv", "C:/x.png"},                   // second character ":": the base is ignored
      {"100%.png", "/srv", "/srv/100%.png"},              // "%" without two hex digits stays
      {"a%2", "/srv", "/srv/a%2"},
      {"a%zz", "/srv", "/srv/a%zz"},
      {"https://h/x.png", "/srv", "https://h/x.png"},
      {"img.png?from=http://x", "/srv", "/srv/img.png?from=http://x"},  // "://" inside: still relative
      {"1http://x", "/srv", "/srv/1http://x"},
      {"img/b.png", "http://host/dir/page.html", "http://host/dir/img/b.png"},
      {"/root.png", "https://host/dir/", "https://host/root.png"},
      {"../up.png", "http://host/dir/sub/", "http://host/dir/sub/../up.png"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Src);
    EXPECT_EQ(c.ResolveUrl(t.Src, t.Base), t.Expected);
  }
  c.BaseUrl.clear();
  EXPECT_EQ(c.ResolveUrl("rel%2Fx", ""), "rel/x");
  EXPECT_TRUE(TTesseloNativeContainer::IsHttpUrl("http://a"));
  EXPECT_FALSE(TTesseloNativeContainer::IsHttpUrl("http://"));
  EXPECT_FALSE(TTesseloNativeContainer::IsHttpUrl("HTTP://a.b"));
}

TEST_F(NativeContainer, ImageSourcesAndTheirCache) {
  TLogCanvas canvas;
  TTesseloNativeContainer c(&canvas);
  test::TTempDir dir;
  const QByteArray png = EncodePng(3, 2, QColor(10, 20, 30));
  test::WriteBytes(dir.Path() / "local.png", Bytes(png));
  c.BaseUrl = dir.Path().string();

  // "#" names no image and resolves nothing.
  EXPECT_EQ(c.GetCachedImage("#frag", ""), 0u);
  EXPECT_EQ(canvas.LoadImageCalls, 0);

  // Files: found relative to the base; a missing one is asked of the canvas once.
  const uint64_t local = c.GetCachedImage("local.png", "");
  EXPECT_EQ(SizeOf(canvas, local).Width, 3);
  EXPECT_EQ(c.GetCachedImage("local.png", ""), local);
  EXPECT_EQ(c.GetCachedImage("missing.png", ""), 0u);
  EXPECT_EQ(c.GetCachedImage("missing.png", ""), 0u);
  EXPECT_EQ(canvas.LoadImageCalls, 2);

  // Data URIs: PNG through the image readers, GIF likewise, SVG through the canvas's SVG
  // loader, no ";base64," gives nothing.
  const std::string pngUri = "data:image/png;base64," + png.toBase64().toStdString();
  const uint64_t fromData = c.GetCachedImage(pngUri, "");
  EXPECT_EQ(SizeOf(canvas, fromData).Height, 2);
  EXPECT_EQ(c.GetCachedImage(pngUri, ""), fromData);
  (void)test::RunCommand("convert -size 5x4 xc:'#0a141e' '" + (dir.Path() / "g.gif").string() + "'");
  const std::vector<uint8_t> gif = test::ReadBytes(dir.Path() / "g.gif");
  const std::string gifUri =
      "data:image/gif;base64," +
      QByteArray(reinterpret_cast<const char*>(gif.data()), qsizetype(gif.size())).toBase64().toStdString();
  EXPECT_EQ(SizeOf(canvas, c.GetCachedImage(gifUri, "")).Width, 5);
  EXPECT_EQ(c.GetCachedImage("data:image/svg+xml;base64," + QByteArray("<svg/>").toBase64().toStdString(), ""), 0u);
  EXPECT_EQ(canvas.SvgCalls, 1);
  EXPECT_EQ(c.GetCachedImage("data:image/png," + png.toStdString(), ""), 0u);

  // http(s): absent without the fetch hook; a failed fetch is asked again, a good one once.
  EXPECT_EQ(c.GetCachedImage("http://127.0.0.1/x.png", ""), 0u);
  int fetches = 0;
  bool succeed = false;
  c.OnFetchUrl = [&](TTesseloNativeContainer* Sender, const std::string& Url, std::vector<uint8_t>& Stream,
                     bool& Success) {
    EXPECT_EQ(Sender, &c);
    EXPECT_EQ(Url, "http://127.0.0.1/x.png");
    ++fetches;
    if (succeed) Stream = Bytes(png);
    Success = succeed;
  };
  EXPECT_EQ(c.GetCachedImage("x.png", "http://127.0.0.1/"), 0u);
  succeed = true;
  const uint64_t fetched = c.GetCachedImage("x.png", "http://127.0.0.1/");
  EXPECT_NE(fetched, 0u);
  EXPECT_EQ(c.GetCachedImage("http://127.0.0.1/x.png", ""), fetched);
  EXPECT_EQ(fetches, 2);

  // The container's size query goes through the same cache.
  TTesseloSize size;
  c.GetImageSize("local.png", "", size);
  EXPECT_EQ(size.Width, 3);
  EXPECT_EQ(size.Height, 2);
  c.GetImageSize("missing.png", "", size);
  EXPECT_EQ(size.Width, 0);
}

TEST_F(NativeContainer, BuiltInResources) {
  test::TTempDir dir;
  test::WriteBytes(dir.Path() / "dot.png", Bytes(EncodePng(7, 7, QColor(0, 200, 0))));
  std::ofstream(dir.Path() / "res.qrc") << "<RCC><qresource prefix=\"/\"><file alias=\"TEST_DOT\">dot.png</file>"
                                           "</qresource></RCC>";
  const std::string rcc = (dir.Path() / "res.rcc").string();
  (void)test::RunCommand("/usr/lib/qt6/libexec/rcc --binary -o '" + rcc + "' '" + (dir.Path() / "res.qrc").string() +
                         "'");
  ASSERT_TRUE(QResource::registerResource(QString::fromStdString(rcc)));
  TLogCanvas canvas;
  TTesseloNativeContainer c(&canvas);
  const uint64_t dot = c.GetCachedImage("@TEST_DOT", "");
  EXPECT_EQ(SizeOf(canvas, dot).Width, 7);
  // The second request is answered from the cache, without the resource.
  ASSERT_TRUE(QResource::unregisterResource(QString::fromStdString(rcc)));
  EXPECT_EQ(c.GetCachedImage("@TEST_DOT", ""), dot);
  EXPECT_EQ(c.GetCachedImage("@NO_SUCH_RESOURCE", ""), 0u);
  EXPECT_EQ(c.LoadFromResource(""), 0u);
}

TEST_F(NativeContainer, LinkedStyleSheets) {
  TLogCanvas canvas;
  TTesseloNativeContainer c(&canvas);
  test::TTempDir dir;
  std::ofstream(dir.Path() / "a.css", std::ios::binary) << "p{}\r\nb{}\rq{}";
  std::ofstream(dir.Path() / "empty.css");
  const std::string fifo = (dir.Path() / "pipe.css").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  std::string text, base = dir.Path().string();
  c.ImportCss(text, "a.css", base);
  EXPECT_EQ(text, "p{}\nb{}\nq{}\n");
  EXPECT_EQ(base, dir.Path().string() + "/");
  // Cached by resolved path: a changed file is not read again until the cache is cleared.
  std::ofstream(dir.Path() / "a.css", std::ios::binary) << "changed";
  base = dir.Path().string();
  c.ImportCss(text, "a.css", base);
  EXPECT_EQ(text, "p{}\nb{}\nq{}\n");
  c.ClearCssCache();
  base = dir.Path().string();
  c.ImportCss(text, "a.css", base);
  EXPECT_EQ(text, "changed\n");
  // An empty local sheet is cached as empty.
  base = dir.Path().string();
  c.ImportCss(text, "empty.css", base);
  EXPECT_EQ(text, "");
  EXPECT_EQ(c.CssCache.count(dir.Path().string() + "/empty.css"), 1u);
  // A named pipe or a folder is not read (reading a pipe would never end); the base stays.
  for (const char* name : {"pipe.css", "", "missing.css"}) {
    SCOPED_TRACE(name);
    base = dir.Path().string();
    text = "x";
    c.ImportCss(text, name, base);
    EXPECT_EQ(text, "");
    EXPECT_EQ(base, dir.Path().string());
  }

  // Fetched sheets: the base becomes the sheet's folder; an empty answer is not cached.
  std::string answer = "a{}\r\n";
  int fetches = 0;
  c.OnFetchUrl = [&](TTesseloNativeContainer*, const std::string&, std::vector<uint8_t>& Stream, bool& Success) {
    ++fetches;
    Stream.assign(answer.begin(), answer.end());
    Success = true;
  };
  base = "http://127.0.0.1:8080/site/page.html";
  c.ImportCss(text, "css/main.css?v=2#x", base);
  EXPECT_EQ(text, "a{}\n");
  EXPECT_EQ(base, "http://127.0.0.1:8080/site/css/");
  answer.clear();
  base = "http://127.0.0.1:8080/";
  c.ImportCss(text, "other.css", base);
  EXPECT_EQ(text, "");
  EXPECT_EQ(c.CssCache.count("http://127.0.0.1:8080/other.css"), 0u);
  base = "http://127.0.0.1:8080/site/";
  c.ImportCss(text, "css/main.css?v=2#x", base);  // from the cache
  EXPECT_EQ(text, "a{}\n");
  EXPECT_EQ(fetches, 2);
}

TEST_F(NativeContainer, TextTransforms) {
  TLogCanvas canvas;
  TTesseloNativeContainer c(&canvas);
  struct TCase {
    std::string Text;
    TTesseloTextTransform T;
    std::string Expected;
  } cases[] = {
      {"hello world", TTesseloTextTransform::ttCapitalize, "Hello World"},
      {"one\ttwo\nthree", TTesseloTextTransform::ttCapitalize, "One\tTwo\nThree"},
      {"a\x01" "b c", TTesseloTextTransform::ttCapitalize, "A\x01" "b C"},  // a control character ends the word
      {"été über", TTesseloTextTransform::ttCapitalize, "Été Über"},
      {"straße ÿ", TTesseloTextTransform::ttUppercase, "STRASSE Ÿ"},
      {"ÀÉÎ Ωmega", TTesseloTextTransform::ttLowercase, "àéî ωmega"},
      {"MiXeD", TTesseloTextTransform::ttNone, "MiXeD"},
  };
  for (TCase& t : cases) {
    SCOPED_TRACE(t.Text);
    c.TransformText(t.Text, t.T);
    EXPECT_EQ(t.Text, t.Expected);
  }
}

TEST_F(NativeContainer, ViewportMediaFeaturesAndHooks) {
  TLogCanvas canvas;
  TTesseloNativeContainer c(&canvas);
  TTesseloMediaFeatures m;
  c.GetMediaFeatures(m);
  EXPECT_EQ(m.MediaType, 3);
  EXPECT_EQ(m.Width, 1024);
  EXPECT_EQ(m.DeviceWidth, 1024);
  EXPECT_EQ(m.Height, 768);
  EXPECT_EQ(m.DeviceHeight, 768);
  EXPECT_EQ(m.Color, 8);
  EXPECT_EQ(m.Resolution, 96);
  // The screen's colour depth and pixel ratio: the offscreen screen is 32-bit at ratio 1.
  c.SetScreen(nullptr);
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  c.DevicePixelRatio = 2;
  c.SetScreen(QGuiApplication::primaryScreen());
  c.GetMediaFeatures(m);
  EXPECT_EQ(m.Color, 8);
  EXPECT_EQ(m.Resolution, float(96 * QGuiApplication::primaryScreen()->devicePixelRatio()));
  TTesseloPosition viewport;
  c.ViewportWidth = 300;
  c.GetViewport(viewport);
  EXPECT_EQ(viewport.Width, 300);
  EXPECT_EQ(viewport.Height, 768);
  std::string language = "x", culture = "y";
  c.GetLanguage(language, culture);
  EXPECT_EQ(language, "en");
  EXPECT_EQ(culture, "");

  // Unset hooks do nothing and answer False; set ones are called with the container.
  EXPECT_FALSE(c.OnElementClick(nullptr));
  c.OnAnchorClick("x", nullptr);
  std::vector<std::string> calls;
  c.AnchorClickHandler = [&](TTesseloNativeContainer* S, const std::string& Url) {
    calls.push_back((S == &c ? "anchor " : "?") + Url);
  };
  c.ElementClickHandler = [&](TTesseloNativeContainer*, TTesseloElement*) { return true; };
  c.CaptionChangeHandler = [&](TTesseloNativeContainer* S) { calls.push_back("caption " + S->Caption); };
  c.OnAnchorClick("#top", nullptr);
  EXPECT_TRUE(c.OnElementClick(nullptr));
  c.SetCaption("Title");
  c.SetCursor("pointer");
  EXPECT_EQ(c.Cursor, "pointer");
  EXPECT_EQ(calls, (std::vector<std::string>{"anchor #top", "caption Title"}));
}

TEST_F(NativeContainer, BackgroundImagesTileByRepeat) {
  TLogCanvas canvas;
  TTesseloNativeContainer c(&canvas);
  const std::string uri = "data:image/png;base64," + EncodePng(100, 20, Qt::red).toBase64().toStdString();
  QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  canvas.BeginPaint(TesseloQtDeviceContext(target));
  TTesseloBackgroundLayer layer;
  layer.ClipBox = {0, 0, 300, 200};
  layer.OriginBox = {10, 30, 100, 20};
  struct TCase {
    uint8_t Repeat;
    const char* Expected;
  } cases[] = {
      {0, "tiles 10,30 100x20 over 0,0 300x200"},
      {1, "tiles 10,30 100x20 over 0,30 300x20"},   // one horizontal strip at the origin's y
      {2, "tiles 10,30 100x20 over 10,0 100x200"},  // one vertical strip at the origin's x
      {3, "image 10,30 100x20"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Repeat);
    canvas.Log.clear();
    layer.Repeat = t.Repeat;
    c.DrawImage(0, layer, uri, "");
    EXPECT_EQ(canvas.Log, std::vector<std::string>{t.Expected});
  }
  // No size, no image: nothing. Corner radii add a rounded clip path.
  canvas.Log.clear();
  layer.OriginBox.Width = 0;
  c.DrawImage(0, layer, uri, "");
  c.DrawImage(0, layer, "data:image/png;base64,AAAA", "");
  EXPECT_TRUE(canvas.Log.empty());
  layer.OriginBox = {310, 250, 80, 20};  // away from the tiles drawn so far
  layer.Repeat = 3;
  layer.ClipBox = layer.OriginBox;
  layer.Radii.TopLeftX = layer.Radii.TopLeftY = 8;
  c.DrawImage(0, layer, uri, "");
  EXPECT_EQ(canvas.Log, (std::vector<std::string>{"clip path", "image 310,250 80x20"}));
  canvas.EndPaint();
  // The rounded corner is left unpainted; the tile's middle is red.
  EXPECT_EQ(target.pixelColor(310, 250), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(350, 260), QColor(Qt::red));
}

TEST_F(NativeContainer, FillsClipsAndListMarkers) {
  TLogCanvas canvas;
  TTesseloNativeContainer c(&canvas);
  QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  canvas.BeginPaint(TesseloQtDeviceContext(target));
  const TTesseloWebColor blue = TTesseloWebColor::Create(0, 0, 255, 255);
  // A background colour is clipped to its clip box (here the left half of the border box).
  TTesseloBackgroundLayer layer;
  layer.BorderBox = {0, 0, 40, 40};
  layer.ClipBox = {0, 0, 20, 40};
  c.DrawSolidFill(0, layer, blue);
  c.DrawSolidFill(0, layer, TTesseloWebColor::Create(255, 0, 0, 0));  // transparent: nothing
  // SetClip and DelClip nest; DelClip undoes every clip set since its SetClip.
  c.SetClip({50, 0, 10, 10}, {});
  c.SetClip({50, 0, 5, 5}, {});
  canvas.SetClipRect({50, 0, 2, 2}, {});
  c.DelClip();
  c.DelClip();
  canvas.Log.clear();
  TTesseloListMarker marker;
  marker.Pos = {60, 60, 10, 8};
  marker.Color = blue;
  const std::pair<uint8_t, const char*> markers[] = {{0, nullptr}, {1, "circle 60,60 8x8 1"}, {2, "disc 60,60 8x8"},
                                                      {3, "rect 60,60 8x8"}};
  for (const auto& [type, expected] : markers) {
    SCOPED_TRACE(type);
    canvas.Log.clear();
    marker.MarkerType = type;
    c.DrawListMarker(0, marker);
    EXPECT_EQ(canvas.Log, expected ? std::vector<std::string>{expected} : std::vector<std::string>{});
  }
  TTesseloFontMetrics metrics;
  TTesseloFontDescription font;
  font.Family = "DejaVu Sans";
  font.Size = 12;
  marker.Font = c.CreateFont(font, nullptr, metrics);
  marker.MarkerType = 6;  // decimal
  marker.Index = 3;
  canvas.Log.clear();
  c.DrawListMarker(0, marker);
  EXPECT_EQ(canvas.Log, std::vector<std::string>{"text 3. 60,60"});
  c.DeleteFont(marker.Font);
  marker.Font = 0;
  canvas.Log.clear();
  c.DrawListMarker(0, marker);  // no font: no number
  EXPECT_TRUE(canvas.Log.empty());
  // After both DelClips the whole target paints again.
  c.DrawHighlight(0, TTesseloWebColor::Create(0, 255, 0, 255), {80, 0, 20, 20});
  canvas.EndPaint();
  EXPECT_EQ(target.pixelColor(10, 10), QColor(Qt::blue));
  EXPECT_EQ(target.pixelColor(30, 10), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(90, 10), QColor(Qt::green));
}

}  // namespace
}  // namespace orv::tesselo
