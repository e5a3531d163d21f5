// TTesseloHtmlViewCore: the widget-independent heart of the HTML view. It keeps the page
// text, builds a document from it with the engine's master sheet and a user sheet (or, for
// SVG text, shows one picture fitted into the whole view), lays the
// document out (at most once per paint, at the view's width) and paints it shifted by a
// vertical scroll offset, with an overlay scrollbar that fades. It turns the host's mouse,
// wheel, key and timer events into document actions: clicks offered to elements and links,
// text selection with auto-scroll near the edges, scrolling by keys, wheel and scrollbar,
// jumps to in-page anchors, zoom, the caret blink and the pointer shape from CSS.
//
// Everything it needs of the widget that hosts it (size, scale, invalidation, cursor, focus,
// clipboard, clock, caret timer) it asks through the Host… callbacks; an unset callback is
// skipped, except the two size callbacks, which must be set before painting. The auto-scroll
// and fade timers are QTimers of the user-interface thread; tests drive their ticks through
// DoAutoScrollTimer and DoScrollbarHideTimer.
//
// Failure: text with a control byte among its first 4096 bytes raises ETesseloBinaryContent
// "Binary content" from every operation that rebuilds, after the old document was released.
// HandlePaint passes exceptions on after ending the paint pass.
//
// Lifetime: the canvas is not owned and must outlive the core. A document replaced while a
// click on it is being delivered (a click handler that loads a new page) is kept alive until
// the click has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "html/css/Tesselo.Types.h"
#include "html/css/Tesselo.WebColor.h"

class QObject;
class QTimer;

namespace orv::tesselo {

class TTesseloCanvas;
class TTesseloDocument;
class TTesseloElement;
class TTesseloNativeContainer;
class TTesseloSvgCanvasRenderer;

class ETesseloBinaryContent : public Exception {
 public:
  using Exception::Exception;
};

// Mouse pointers the view asks its host for.
enum class TTesseloCursorKind : uint8_t { ckDefault = 0, ckPointer = 1, ckText = 2, ckCross = 3, ckMove = 4 };

// Key codes the core understands (the platform's virtual-key numbers).
enum : uint16_t {
  kTesseloKeyBack = 8, kTesseloKeyTab = 9, kTesseloKeyReturn = 13, kTesseloKeyEscape = 27,
  kTesseloKeyPageUp = 33, kTesseloKeyPageDown = 34, kTesseloKeyEnd = 35, kTesseloKeyHome = 36,
  kTesseloKeyLeft = 37, kTesseloKeyUp = 38, kTesseloKeyRight = 39, kTesseloKeyDown = 40,
  kTesseloKeyDelete = 46, kTesseloKey0 = 48, kTesseloKeyA = 65, kTesseloKeyC = 67
};
// Bits of the shift state handed to HandleKeyDown (and on to the focused element).
inline constexpr uint32_t kTesseloShiftKey = 1;
inline constexpr uint32_t kTesseloAltKey = 2;
inline constexpr uint32_t kTesseloCtrlKey = 4;

using TTesseloAnchorClickEvent = std::function<void(QObject* Sender, const std::string& Url)>;
using TTesseloElementClickEvent = std::function<bool(QObject* Sender, TTesseloElement* El)>;
using TTesseloViewFetchUrlEvent =
    std::function<void(QObject* Sender, const std::string& Url, std::vector<uint8_t>& Stream, bool& Success)>;
using TTesseloNotifyEvent = std::function<void(QObject* Sender)>;

class TTesseloScrollbarSettings {
 public:
  int32_t Width = 4;         // thumb and track width in CSS pixels
  int32_t Margin = 2;        // gap to the right edge and to the top and bottom
  int32_t MinThumbSize = 16;
  TTesseloWebColor ThumbColor{128, 128, 128, 160};
  TTesseloWebColor TrackColor{0, 0, 0, 0};  // drawn only when not transparent
  uint8_t Mode = 2;                         // 0 always shown, 1 never, 2 shown while fading
  std::function<void()> OnChange;
  // Calls OnChange; to be used after changing a field.
  void Changed() const {
    if (OnChange) OnChange();
  }
};

// Where the scrollbar's track and thumb lie in a view VH CSS pixels high.
struct TTesseloScrollbarGeometry {
  float TrackH = 0, ThumbH = 0, ThumbY = 0, MaxScroll = 0;
};

class TTesseloHtmlViewCore {
 public:
  explicit TTesseloHtmlViewCore(TTesseloCanvas* ACanvas);
  ~TTesseloHtmlViewCore();
  TTesseloHtmlViewCore(const TTesseloHtmlViewCore&) = delete;
  TTesseloHtmlViewCore& operator=(const TTesseloHtmlViewCore&) = delete;

  // ---- state (read freely; change through the operations below)
  std::unique_ptr<TTesseloDocument> Document;
  // Set only while the page text is an SVG document that parsed: it is shown fitted into the
  // whole view instead of a document.
  std::unique_ptr<TTesseloSvgCanvasRenderer> SvgRenderer;
  float SvgWidth = 0, SvgHeight = 0;  // the picture's intrinsic size
  std::unique_ptr<TTesseloNativeContainer> Container;
  TTesseloCanvas* Canvas;
  std::vector<std::string> Lines;
  std::string BaseUrl;
  std::string UserCss;
  bool NeedsLayout = true;
  float ScrollY = 0;
  float DocumentHeight = 0;
  double Zoom = 1.0;
  TTesseloAnchorClickEvent OnAnchorClick;
  TTesseloElementClickEvent OnElementClick;
  TTesseloViewFetchUrlEvent OnFetchUrl;
  std::vector<TTesseloPosition> RedrawBoxes;
  std::unique_ptr<TTesseloScrollbarSettings> ScrollbarSettings;
  bool Selecting = false, WordSelecting = false, ThumbDragging = false;
  float ThumbGrabOffset = 0;
  std::unique_ptr<QTimer> AutoScrollTimer;
  float AutoScrollSpeed = 0;
  int32_t AutoScrollStep = 20;
  int32_t AutoScrollLevel = 0;
  int32_t AutoScrollZone = 10;
  int32_t AutoScrollMoveThreshold = 3;
  int32_t AutoScrollMaxLevel = 3;
  int32_t LastMouseX = 0, LastMouseY = 0;
  uint64_t LastAnchorJumpTick = 0;
  float ScrollbarAlpha = 0;
  bool ScrollbarHover = false;
  std::unique_ptr<QTimer> ScrollbarHideTimer;
  TTesseloNotifyEvent OnBeforeParse, OnAfterParse, OnBeforePaint, OnAfterPaint, OnScrollChanged;
  QObject* Owner = nullptr;  // passed as Sender to every event

  // ---- host callbacks
  std::function<void()> HostInvalidate;
  std::function<void(TTesseloCursorKind Kind)> HostSetCursor;
  std::function<void()> HostSetFocus;
  std::function<float()> HostGetViewWidth, HostGetViewHeight;  // client size in points
  std::function<float()> HostGetScaleFactor;
  std::function<TTesseloWebColor()> HostGetBackgroundColor;
  std::function<void(const std::string& Text)> HostCopyToClipboard;
  std::function<uint64_t()> HostGetTickCount;  // milliseconds
  std::function<void()> HostResetCaret;
  std::function<void()> HostUpdateIme;

  // ---- lifecycle and painting
  void LoadFromString(const std::string& Html, const std::string& ABaseUrl);
  void SetLines(const std::vector<std::string>& Value);
  // The page text as one string, each line followed by a line feed.
  [[nodiscard]] std::string GetText() const;
  void SetBaseUrl(const std::string& Value);
  void SetUserCss(const std::string& Value);
  void SetZoom(double Value);
  [[nodiscard]] double GetEffectiveScale() const;
  void SetScrollY(float Value);
  void Invalidate();
  void HandleLoaded();
  void HandleResize();
  // Paints into the canvas's device context Hdc (see the canvas back end).
  void HandlePaint(uint64_t Hdc);
  void DoDocumentChange();

  // ---- input
  void HandleMouseDown(bool IsLeft, bool IsDouble, int32_t X, int32_t Y);
  void HandleMouseMove(int32_t X, int32_t Y);
  void HandleMouseUp(bool IsLeft, int32_t X, int32_t Y);
  void HandleMouseLeave();
  bool HandleMouseWheel(int32_t WheelDelta, bool IsCtrl, int32_t X, int32_t Y);
  bool HandleKeyDown(uint16_t Key, uint32_t Shift, bool IsMeta);
  bool HandleCharInput(const std::string& Text);
  void HandleCaretTimer();

  void DoAnchorClick(const std::string& Url);
  bool DoElementClick(TTesseloElement* El);
  void DoFetchUrl(const std::string& Url, std::vector<uint8_t>& Stream, bool& Success);

  [[nodiscard]] bool ShouldDrawScrollbar() const;
  void ShowScrollbar();
  void StartScrollbarHide();
  void DoScrollbarHideTimer();
  void UpdateAutoScroll(int32_t Y, float ViewHeight, int32_t Move);
  void StopAutoScroll();
  void DoAutoScrollTimer();
  void UpdateCursorFromCss();
  void ResetCaret();

  // ---- quantities of the current view (CSS pixels)
  [[nodiscard]] float ViewWidthCss() const;
  [[nodiscard]] float ViewHeightCss() const;
  [[nodiscard]] float MaxScroll() const;
  [[nodiscard]] TTesseloScrollbarGeometry ScrollbarGeometry() const;
  // Where the document puts the top of El: its first line for an inline element.
  [[nodiscard]] static bool AnchorTop(const TTesseloElement* El, float& Y);

 private:
  void RebuildDocument();
  void ScrollTo(float Target);
  [[nodiscard]] float Clamped(float Target) const;
  [[nodiscard]] int32_t ToCss(int32_t V) const;
  [[nodiscard]] uint8_t Mode() const { return ScrollbarSettings->Mode; }
  void ExtendSelection(float X, float Y, float ClientX, float ClientY);
  // Frees Document now or, while a click is being delivered, after it has returned.
  void ReleaseDocument();

  int32_t FClickDepth = 0;
  uint64_t FDocumentChanges = 0;  // rebuilds and DOM changes, to stop a click chain after one
  std::vector<std::unique_ptr<TTesseloDocument>> FRetiredDocuments;
};

}  // namespace orv::tesselo
