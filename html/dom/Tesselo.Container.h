// The document's only way to its host: fonts and text measuring, drawing, images, style
// sheets, the viewport and media features, notifications, and a chance to supply element
// objects. The engine holds one per document and never owns it. Most operations must be
// supplied; OnElementClick answers False, SplitText cuts text at white space and CJK
// ideographs, and the opacity, highlight and line operations do nothing by default.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.Borders.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.FontDescription.h"
#include "html/css/Tesselo.Types.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

class TTesseloCanvas;
class TTesseloDocument;
class TTesseloElement;
struct TTesseloBackgroundLayer;
class TTesseloLinearGradientLayer;
class TTesseloRadialGradientLayer;
class TTesseloConicGradientLayer;

// What the container needs to paint a list item's marker.
struct TTesseloListMarker {
  std::string Image;    // the list-style-image, or ""
  std::string BaseUrl;  // of the style sheet that gave the image
  uint8_t MarkerType = 0;  // the list-style-type index: none 0, circle 1, disc 2, square 3, then numbered types
  TTesseloWebColor Color;
  TTesseloPosition Pos;
  int32_t Index = -1;  // the item number; -1 for bullets
  uint64_t Font = 0;
};

// text-transform keyword indexes.
enum class TTesseloTextTransform : uint8_t { ttNone = 0, ttCapitalize = 1, ttUppercase = 2, ttLowercase = 3 };

// Attribute dictionary: lower-case name to value.
using TTesseloAttributes = std::map<std::string, std::string>;

// One piece of a split text: a word (IsSpace false) or one white-space piece.
using TTesseloTextPieceCallback = std::function<void(const std::string& Piece, bool IsSpace)>;

class TTesseloContainer : public TTesseloBackgroundHost, public TTesseloStyleHost {
 public:
  virtual ~TTesseloContainer() = default;

  virtual uint64_t CreateFont(const TTesseloFontDescription& Descr, TTesseloDocument* Doc,
                              TTesseloFontMetrics& Metrics) = 0;
  virtual void DeleteFont(uint64_t Font) = 0;
  virtual float TextWidth(const std::string& Text, uint64_t Font) = 0;
  virtual void DrawText(uint64_t Hdc, const std::string& Text, uint64_t Font, TTesseloWebColor Color,
                        const TTesseloPosition& Pos) = 0;
  float PtToPx(float Pt) override = 0;
  float GetDefaultFontSize() override = 0;
  std::string GetDefaultFontName() override = 0;
  virtual void DrawListMarker(uint64_t Hdc, const TTesseloListMarker& Marker) = 0;
  void LoadImage(const std::string& Src, const std::string& BaseUrl, bool RedrawOnReady) override = 0;
  // GetImageSize and the five background drawings come from TTesseloBackgroundHost.
  virtual void DrawBorders(uint64_t Hdc, const TTesseloBorders& Borders, const TTesseloPosition& Pos, bool Root) = 0;
  virtual void SetCaption(const std::string& Caption) = 0;
  virtual void SetBaseUrl(const std::string& BaseUrl) = 0;
  virtual void OnLinkElement(TTesseloDocument* Doc, TTesseloElement* El) = 0;
  virtual void OnAnchorClick(const std::string& Url, TTesseloElement* El) = 0;
  virtual bool OnElementClick(TTesseloElement* El);
  virtual void OnElementHover(TTesseloElement* El, bool Left) = 0;
  virtual void SetCursor(const std::string& Cursor) = 0;
  virtual void TransformText(std::string& Text, TTesseloTextTransform Transform) = 0;
  // An empty Text means nothing was imported.
  virtual void ImportCss(std::string& Text, const std::string& Url, std::string& BaseUrl) = 0;
  virtual void SplitText(const std::string& Text, const TTesseloTextPieceCallback& Callback);
  virtual void PushOpacity(float Opacity);
  virtual void PopOpacity();
  virtual void SetClip(const TTesseloPosition& Pos, const TTesseloBorderRadiuses& Radii) = 0;
  virtual void DelClip() = 0;
  virtual void GetViewport(TTesseloPosition& Viewport) = 0;
  void GetMediaFeatures(TTesseloMediaFeatures& Media) override = 0;
  virtual void GetLanguage(std::string& Language, std::string& Culture) = 0;
  // A new element of the container's own class for TagName, or null for the document's
  // built-in class. Attributes may be null.
  virtual std::unique_ptr<TTesseloElement> CreateElement(const std::string& TagName,
                                                         const TTesseloAttributes* Attributes, TTesseloDocument* Doc) = 0;
  virtual void DrawHighlight(uint64_t Hdc, TTesseloWebColor Color, const TTesseloPosition& Pos);
  virtual void DrawLine(uint64_t Hdc, TTesseloWebColor Color, uint8_t Style, float X1, float Y1, float X2, float Y2,
                        float Width);

  // The drawing canvas of a container that paints on one; the text fields measure and draw
  // on it themselves. Null (the default): they draw nothing of their own.
  [[nodiscard]] virtual TTesseloCanvas* GetNativeCanvas() { return nullptr; }
  // Whether a focused text field shows its caret at this moment (the view blinks it).
  [[nodiscard]] virtual bool IsCaretVisible() const { return false; }

  // The byte offset of the character boundary of Text whose prefix width is nearest to X;
  // equal distances keep the earlier boundary.
  [[nodiscard]] int32_t TextOffsetAtX(const std::string& Text, uint64_t Font, float X);
};

}  // namespace orv::tesselo
