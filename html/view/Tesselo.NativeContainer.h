// The document container of the HTML view: everything the engine asks of its host (fonts
// and text, backgrounds, borders, list markers, clips, images, style sheets, the viewport and
// media features, cursor, caption and click hooks) answered on a TTesseloCanvas.
//
// Images are cached by source for the container's whole life (they survive page loads, and
// give way to a later page's images when the canvas's budget of decoded pictures is short):
// "@name" is a compiled-in Qt resource (":/name"), "data:" a base64 data URI, http(s) URLs go
// through OnFetchUrl (absent when it is unset), anything else is a file path resolved against
// the base URL. Encoded images are recognised by their first bytes and decoded by the canvas,
// libwebp or QImageReader (PNG, JPEG, GIF, BMP, within an allocation limit). Linked style
// sheets are cached by resolved address until ClearCssCache. Local files are read only when
// the path names a regular file no larger than kTesseloMaxLocalFileBytes.
//
// User-interface thread only. The canvas is not owned and must outlive the container, which
// releases its cached images in its destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/dom/Tesselo.Container.h"

class QScreen;

namespace orv::tesselo {

class TTesseloCanvas;

// Kinds of encoded image told apart by their first bytes.
enum class TTesseloImageKind : uint8_t { ikNone = 0, ikPng, ikJpeg, ikBmp, ikGif, ikSvg, ikWebP };

// The kind of an encoded image from its first (up to 12) bytes; ikNone below 4 bytes.
[[nodiscard]] TTesseloImageKind TesseloSniffImage(std::span<const uint8_t> Data);

// Largest local style sheet or image file the container reads.
inline constexpr int64_t kTesseloMaxLocalFileBytes = int64_t(32) * 1024 * 1024;

// The bytes of a regular file no larger than kTesseloMaxLocalFileBytes; false for anything
// else (a missing path, a folder, a device or a pipe, which would never end).
[[nodiscard]] bool TesseloReadLocalFile(const std::string& Path, std::string& Data);

struct TTesseloCssCacheEntry {
  std::string Text;
  std::string BaseUrl;  // the base for the URLs inside the sheet
};

class TTesseloNativeContainer;

// Asked to fetch an http(s) image or style sheet into Stream; Success tells whether it did.
using TTesseloFetchUrlEvent = std::function<void(TTesseloNativeContainer* Sender, const std::string& Url,
                                                 std::vector<uint8_t>& Stream, bool& Success)>;

class TTesseloNativeContainer : public TTesseloContainer {
 public:
  explicit TTesseloNativeContainer(TTesseloCanvas* ACanvas);
  ~TTesseloNativeContainer() override;

  TTesseloCanvas* Canvas;
  // An image held for a source, and the page that last asked for it.
  struct TCachedImage {
    uint64_t Handle = 0;  // 0: a failed file
    uint32_t Page = 0;
  };
  std::map<std::string, TCachedImage> ImageCache;  // source or resolved URL -> image
  std::map<std::string, TTesseloCssCacheEntry> CssCache;
  std::string BaseUrl;
  float DefaultFontSize = 16.0f;
  std::string DefaultFontName = "serif";
  float ViewportWidth = 1024.0f;
  float ViewportHeight = 768.0f;
  std::function<void(TTesseloNativeContainer* Sender, const std::string& Url)> AnchorClickHandler;
  std::function<bool(TTesseloNativeContainer* Sender, TTesseloElement* El)> ElementClickHandler;
  TTesseloFetchUrlEvent OnFetchUrl;
  std::function<void(TTesseloNativeContainer* Sender)> CaptionChangeHandler;
  std::string Caption;
  std::string Cursor;
  uint8_t MediaType = 3;  // screen
  bool CaretVisible = false;
  // Media features of the screen the view is on (see SetScreen).
  int32_t ColorBits = 8;
  float DevicePixelRatio = 1.0f;

  // Takes the colour depth and device pixel ratio of Screen (null keeps the defaults).
  void SetScreen(const QScreen* Screen);

  // ---- the container interface
  uint64_t CreateFont(const TTesseloFontDescription& Descr, TTesseloDocument* Doc,
                      TTesseloFontMetrics& Metrics) override;
  void DeleteFont(uint64_t Font) override;
  float TextWidth(const std::string& Text, uint64_t Font) override;
  void DrawText(uint64_t Hdc, const std::string& Text, uint64_t Font, TTesseloWebColor Color,
                const TTesseloPosition& Pos) override;
  float PtToPx(float Pt) override;
  float GetDefaultFontSize() override { return DefaultFontSize; }
  std::string GetDefaultFontName() override { return DefaultFontName; }
  void DrawListMarker(uint64_t Hdc, const TTesseloListMarker& Marker) override;
  // Loading is synchronous: the image is in the cache when this returns.
  void LoadImage(const std::string& Src, const std::string& BaseUrl, bool RedrawOnReady) override;
  void GetImageSize(const std::string& Src, const std::string& BaseUrl, TTesseloSize& Size) override;
  void DrawImage(uint64_t Hdc, const TTesseloBackgroundLayer& Layer, const std::string& Url,
                 const std::string& BaseUrl) override;
  void DrawSolidFill(uint64_t Hdc, const TTesseloBackgroundLayer& Layer, TTesseloWebColor Color) override;
  void DrawLinearGradient(uint64_t Hdc, const TTesseloBackgroundLayer& Layer,
                          const TTesseloLinearGradientLayer& Gradient) override;
  void DrawRadialGradient(uint64_t Hdc, const TTesseloBackgroundLayer& Layer,
                          const TTesseloRadialGradientLayer& Gradient) override;
  void DrawConicGradient(uint64_t Hdc, const TTesseloBackgroundLayer& Layer,
                         const TTesseloConicGradientLayer& Gradient) override;
  void DrawBorders(uint64_t Hdc, const TTesseloBorders& Borders, const TTesseloPosition& Pos, bool Root) override;
  void SetCaption(const std::string& ACaption) override;
  void SetBaseUrl(const std::string& ABaseUrl) override { BaseUrl = ABaseUrl; }
  void OnLinkElement(TTesseloDocument*, TTesseloElement*) override {}
  void OnAnchorClick(const std::string& Url, TTesseloElement* El) override;
  bool OnElementClick(TTesseloElement* El) override;
  void OnElementHover(TTesseloElement*, bool) override {}
  void SetCursor(const std::string& ACursor) override { Cursor = ACursor; }
  void TransformText(std::string& Text, TTesseloTextTransform Transform) override;
  void ImportCss(std::string& Text, const std::string& Url, std::string& ABaseUrl) override;
  void PushOpacity(float Opacity) override;
  void PopOpacity() override;
  void SetClip(const TTesseloPosition& Pos, const TTesseloBorderRadiuses& Radii) override;
  void DelClip() override;
  void GetViewport(TTesseloPosition& Viewport) override;
  void GetMediaFeatures(TTesseloMediaFeatures& Media) override;
  void GetLanguage(std::string& Language, std::string& Culture) override;
  // Null: pages use the document's own element classes.
  std::unique_ptr<TTesseloElement> CreateElement(const std::string&, const TTesseloAttributes*,
                                                 TTesseloDocument*) override;
  void DrawHighlight(uint64_t Hdc, TTesseloWebColor Color, const TTesseloPosition& Pos) override;
  [[nodiscard]] TTesseloCanvas* GetNativeCanvas() override { return Canvas; }
  [[nodiscard]] bool IsCaretVisible() const override { return CaretVisible; }
  void DrawLine(uint64_t Hdc, TTesseloWebColor Color, uint8_t Style, float X1, float Y1, float X2, float Y2,
                float Width) override;

  // ---- images, URLs and style sheets
  // The image of a source as written in a page (0: none).
  uint64_t GetCachedImage(const std::string& Src, const std::string& ABaseUrl);
  // Decodes an encoded image held in Data; 0 when nothing can decode it.
  uint64_t DecodeStreamToHandle(std::span<const uint8_t> Data);
  // Decodes the compiled-in resource Name; 0 when it is missing or no image.
  uint64_t LoadFromResource(const std::string& Name);
  // The absolute URL or file path of a source, against ABaseUrl or else BaseUrl.
  [[nodiscard]] std::string ResolveUrl(const std::string& Src, const std::string& ABaseUrl) const;
  void ClearCssCache() { CssCache.clear(); }
  // A new page begins: the images cached so far stay for it, but make room for its own when
  // the canvas's budget of decoded pictures cannot hold both.
  void BeginPage() { ++FPage; }
  // Frees the cached images that the current page has not asked for.
  void FreeEarlierPagesImages();
  [[nodiscard]] static bool IsHttpUrl(std::string_view S);

 private:
  // Fill between a save and a restore of the canvas state, clipped to the layer's clip box
  // with its radii; Fill gets the layer's origin box.
  void FillClipped(const TTesseloBackgroundLayer& Layer, const std::function<void(const TTesseloPosition& Box)>& Fill);
  // OnFetchUrl into a buffer; false when unset, failed or empty.
  bool Fetch(const std::string& Url, std::vector<uint8_t>& Data);
  // The cached image of Key, marked as used by the current page; null when none is cached.
  const TCachedImage* Cached(const std::string& Key);
  // Caches Handle under Key for the current page.
  void Cache(const std::string& Key, uint64_t Handle) { ImageCache[Key] = {Handle, FPage}; }
  // Load() once more after freeing the images of earlier pages, when the canvas's budget of
  // decoded pictures refused it and there were such images to free.
  uint64_t LoadMakingRoom(const std::function<uint64_t()>& Load);

  uint32_t FPage = 0;
};

}  // namespace orv::tesselo
