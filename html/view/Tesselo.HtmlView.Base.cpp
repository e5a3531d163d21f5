/*
 * Turns source text into a laid-out document or an SVG picture and drives its painting, scrolling,
 * selection, keys and clicks for a host reached through callbacks. A new source goes through
 * RebuildDocument, which drops the old page and only marks layout as needed; the next HandlePaint
 * lays the page out and sets DocumentHeight, on which the scroll limits depend. Mouse presses and
 * moves are converted from device to CSS pixels, and document coordinates add ScrollY to that. One
 * timer fades the scrollbar, the other keeps scrolling and extending the selection while a drag
 * rests near an edge.
 */
#include "html/view/Tesselo.HtmlView.Base.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "html/css/Tesselo.Borders.h"
#include "html/css/Tesselo.Html.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.Canvas.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.RenderTable.h"
#include "html/svg/Tesselo.SvgRenderer.Canvas.h"
#include "html/view/Tesselo.HtmlView.DocumentInput.h"
#include "html/view/Tesselo.NativeContainer.h"

namespace orv::tesselo {

namespace {

// Round to nearest, ties to even.
int32_t RoundEven(double V) { return int32_t(std::nearbyint(V)); }

constexpr float kWheelNotch = 120;
constexpr float kWheelStep = 40;  // CSS pixels per notch
constexpr float kKeyStep = 40;
constexpr uint64_t kAnchorJumpWheelPause = 200;  // ms
constexpr double kZoomStep = 1.1;
constexpr double kMinZoom = 0.25, kMaxZoom = 4.0;
constexpr int kTimerInterval = 50;  // ms, auto-scroll and fade
constexpr float kFadeStep = 0.1f;

// Runs a timer tick; nothing may leave a Qt callback.
template <typename F>
void Guarded(F&& Tick) {
  try {
    Tick();
  } catch (const std::exception&) {
  }
}

}  // namespace

TTesseloHtmlViewCore::TTesseloHtmlViewCore(TTesseloCanvas* ACanvas)
    : Canvas(ACanvas),
      ScrollbarSettings(std::make_unique<TTesseloScrollbarSettings>()),
      AutoScrollTimer(std::make_unique<QTimer>()),
      ScrollbarHideTimer(std::make_unique<QTimer>()) {
  AutoScrollTimer->setInterval(kTimerInterval);
  // The timer and container callbacks capture this, so the object must stay at one address for as
  // long as they live.
  QObject::connect(AutoScrollTimer.get(), &QTimer::timeout, [this] { Guarded([this] { DoAutoScrollTimer(); }); });
  QObject::connect(ScrollbarHideTimer.get(), &QTimer::timeout,
                   [this] { Guarded([this] { DoScrollbarHideTimer(); }); });
  ScrollbarSettings->OnChange = [this] { Invalidate(); };
  Container = std::make_unique<TTesseloNativeContainer>(Canvas);
  Container->AnchorClickHandler = [this](TTesseloNativeContainer*, const std::string& Url) { DoAnchorClick(Url); };
  Container->ElementClickHandler = [this](TTesseloNativeContainer*, TTesseloElement* El) {
    return DoElementClick(El);
  };
  Container->OnFetchUrl = [this](TTesseloNativeContainer*, const std::string& Url, std::vector<uint8_t>& Stream,
                                 bool& Success) { DoFetchUrl(Url, Stream, Success); };
}

TTesseloHtmlViewCore::~TTesseloHtmlViewCore() {
  // The timers go first so that no tick meets a half-destroyed view. Documents were created with a
  // raw pointer to Container, so current and retired ones must go before it. Canvas is not owned,
  // only forgotten.
  AutoScrollTimer.reset();
  ScrollbarHideTimer.reset();
  SvgRenderer.reset();
  Document.reset();
  FRetiredDocuments.clear();
  Container.reset();
  Canvas = nullptr;
}

// ---- lifecycle

void TTesseloHtmlViewCore::LoadFromString(const std::string& Html, const std::string& ABaseUrl) {
  BaseUrl = ABaseUrl;
  Container->SetBaseUrl(ABaseUrl);
  // Done even when the base URL is unchanged, so a reload does not reuse cached style sheets;
  // SetLines keeps the cache.
  Container->ClearCssCache();
  Lines.clear();
  // Stored as lines, as the text property reads it back.
  size_t start = 0;
  while (start < Html.size()) {
    size_t end = Html.find('\n', start);
    if (end == std::string::npos) end = Html.size();
    size_t stop = end;
    // Only a carriage return right before the line end is dropped. "a\r\n\r\nb" gives "a", "" and
    // "b", and GetText returns "a\n\nb\n"; a final newline in the source adds no extra empty line.
    if (stop > start && Html[stop - 1] == '\r') --stop;
    Lines.push_back(Html.substr(start, stop - start));
    start = end + 1;
  }
  RebuildDocument();
}

void TTesseloHtmlViewCore::SetLines(const std::vector<std::string>& Value) {
  Lines = Value;
  RebuildDocument();
}

std::string TTesseloHtmlViewCore::GetText() const {
  std::string text;
  for (const std::string& line : Lines) {
    text += line;
    text += '\n';
  }
  return text;
}

void TTesseloHtmlViewCore::SetBaseUrl(const std::string& Value) {
  if (Value == BaseUrl) return;
  BaseUrl = Value;
  Container->SetBaseUrl(Value);
  RebuildDocument();
}

void TTesseloHtmlViewCore::SetUserCss(const std::string& Value) {
  if (Value == UserCss) return;
  UserCss = Value;
  RebuildDocument();
}

void TTesseloHtmlViewCore::SetZoom(double Value) {
  // Clamping comes before the comparison, so zooming in at 4.0 asks for 4.4, gets 4.0 and returns
  // without a new layout.
  Value = std::clamp(Value, kMinZoom, kMaxZoom);
  if (Value == Zoom) return;
  Zoom = Value;
  if (Canvas) Canvas->SetScale(float(GetEffectiveScale()));
  // Zoom changes the width in CSS pixels, so lines break differently: 800 device pixels are 800
  // CSS pixels at scale 1 but 400 at scale 2.
  NeedsLayout = true;
  Invalidate();
}

double TTesseloHtmlViewCore::GetEffectiveScale() const {
  // Device pixels per CSS pixel: a zoom of 1.5 on a screen with a scale factor of 2 gives 3.
  // Without the host callback the zoom alone counts.
  return HostGetScaleFactor ? Zoom * double(HostGetScaleFactor()) : Zoom;
}

// Stores the value without clamping or repainting; callers do both. OnScrollChanged fires only on
// a real change.
void TTesseloHtmlViewCore::SetScrollY(float Value) {
  if (Value == ScrollY) return;
  ScrollY = Value;
  if (OnScrollChanged) OnScrollChanged(Owner);
}

void TTesseloHtmlViewCore::Invalidate() {
  if (HostInvalidate) HostInvalidate();
}

void TTesseloHtmlViewCore::HandleLoaded() {
  if (!Lines.empty()) RebuildDocument();
}

void TTesseloHtmlViewCore::ReleaseDocument() {
  if (!Document) return;
  // A retired document may outlive its place in the view, and its later changes must no longer
  // mark the new page for layout.
  Document->OnChange = nullptr;
  // A click handler that loads a page runs inside the old document's mouse-up handling,
  // which still reads its own state when the handler returns.
  if (FClickDepth > 0)
    FRetiredDocuments.push_back(std::move(Document));
  else
    Document.reset();
}

void TTesseloHtmlViewCore::RebuildDocument() {
  // Counted before anything else, so a mouse-up in progress can tell that its page was replaced.
  ++FDocumentChanges;
  ReleaseDocument();
  SvgRenderer.reset();
  SvgWidth = SvgHeight = 0;
  // The height becomes 0 until the next paint lays the page out, so MaxScroll is 0 in between.
  // Listeners hear of the reset once, and not at all if both values were already 0.
  if (ScrollY != 0 || DocumentHeight != 0) {
    ScrollY = 0;
    DocumentHeight = 0;
    if (OnScrollChanged) OnScrollChanged(Owner);
  }
  NeedsLayout = true;
  // The old drag, selection and thumb grab refer to a page that is gone; left set, the next mouse
  // move would carry them into the new one.
  StopAutoScroll();
  Selecting = WordSelecting = ThumbDragging = false;
  if (Lines.empty() || !Canvas) {
    Invalidate();
    return;
  }
  const std::string text = GetText();
  // Thrown after the old page was released, so a caller that catches it is left with an empty
  // view, not the previous page.
  if (TesseloIsBinaryString(text)) throw ETesseloBinaryContent("Binary content");
  Container->BeginPage();
  if (TesseloIsLikelySvg(text)) {
    // A picture rather than a page: one that does not parse leaves only the background. It
    // takes no image from the container, whose images would only hold room it may need.
    Container->FreeEarlierPagesImages();
    auto renderer = std::make_unique<TTesseloSvgCanvasRenderer>(Canvas);
    // ParseSvg takes a 32-bit length, so longer text is not passed on and counts as a picture that
    // failed to parse.
    if (text.size() <= size_t(std::numeric_limits<int32_t>::max()) &&
        renderer->ParseSvg(text.data(), int32_t(text.size()), SvgWidth, SvgHeight))
      SvgRenderer = std::move(renderer);
    Invalidate();
    return;
  }
  if (OnBeforeParse) OnBeforeParse(Owner);
  Container->SetBaseUrl(BaseUrl);
  const double scale = GetEffectiveScale();
  // The viewport is set before the document is created, so that parsing already sees the current
  // size. It is rounded to whole CSS pixels: 1001 device pixels at scale 2 are 500.5, which
  // becomes 500.
  Container->ViewportWidth = float(RoundEven(double(HostGetViewWidth ? HostGetViewWidth() : 0) / scale));
  Container->ViewportHeight = float(RoundEven(double(HostGetViewHeight ? HostGetViewHeight() : 0) / scale));
  Document = TTesseloDocument::CreateFromString(text, Container.get(), TesseloMasterCss(), UserCss);
  // Attached after creation, so changes made during parsing do not count as page changes here.
  Document->OnChange = [this](TTesseloDocument*) { DoDocumentChange(); };
  if (OnAfterParse) OnAfterParse(Owner);
  Invalidate();
}

void TTesseloHtmlViewCore::DoDocumentChange() {
  // HandleMouseUp compares this counter to learn whether a click altered the page.
  ++FDocumentChanges;
  NeedsLayout = true;
  Invalidate();
}

void TTesseloHtmlViewCore::HandleResize() {
  const double scale = GetEffectiveScale();
  if (Container) {
    Container->ViewportWidth = float(RoundEven(double(HostGetViewWidth ? HostGetViewWidth() : 0) / scale));
    Container->ViewportHeight = float(RoundEven(double(HostGetViewHeight ? HostGetViewHeight() : 0) / scale));
  }
  // The container already holds the new viewport, which the media check needs. The document is
  // rebuilt only if that check reports a change; the layout is redone either way.
  if (Document && Document->CheckMediaChanged()) Document->Rebuild();
  NeedsLayout = true;
  Invalidate();
}

// ---- painting

float TTesseloHtmlViewCore::ViewWidthCss() const {
  return float(double(HostGetViewWidth ? HostGetViewWidth() : 0) / GetEffectiveScale());
}

float TTesseloHtmlViewCore::ViewHeightCss() const {
  return float(double(HostGetViewHeight ? HostGetViewHeight() : 0) / GetEffectiveScale());
}

// A page shorter than the view gives 0, not a negative limit.
float TTesseloHtmlViewCore::MaxScroll() const { return std::max(0.0f, DocumentHeight - ViewHeightCss()); }

TTesseloScrollbarGeometry TTesseloHtmlViewCore::ScrollbarGeometry() const {
  const TTesseloScrollbarSettings& s = *ScrollbarSettings;
  const float vh = ViewHeightCss();
  TTesseloScrollbarGeometry g;
  g.TrackH = vh - 2 * float(s.Margin);
  // The thumb takes the share of the track that the view takes of the page, but not less than
  // MinThumbSize. With a view of 500, a page of 2000 and a margin of 2, the track is 496 and the
  // thumb 124.
  g.ThumbH = DocumentHeight > 0 ? std::max(float(s.MinThumbSize), vh / DocumentHeight * g.TrackH)
                                : float(s.MinThumbSize);
  g.MaxScroll = std::max(0.0f, DocumentHeight - vh);
  // Maps ScrollY from 0..MaxScroll to the free part of the track. In the same example, ScrollY 750
  // of 1500 gives 0.5 * (496 - 124) + 2 = 188. The condition also avoids dividing by zero when the
  // page just fits.
  g.ThumbY = DocumentHeight > vh ? ScrollY / (DocumentHeight - vh) * (g.TrackH - g.ThumbH) + float(s.Margin)
                                 : float(s.Margin);
  return g;
}

void TTesseloHtmlViewCore::HandlePaint(uint64_t Hdc) {
  if (OnBeforePaint) OnBeforePaint(Owner);
  if (!Canvas) return;
  // Set on each paint because the host's scale factor can change without a call to SetZoom, for
  // instance when the window moves to another screen.
  Canvas->SetScale(float(GetEffectiveScale()));
  Canvas->BeginPaint(Hdc);
  try {
    const float vw = ViewWidthCss(), vh = ViewHeightCss();
    const int32_t iw = RoundEven(vw);
    const TTesseloWebColor background = HostGetBackgroundColor ? HostGetBackgroundColor()
                                                               : TTesseloWebColor{255, 255, 255, 255};
    Canvas->FillRect(0, 0, vw, vh, background);
    // With a picture there is no document: it fills the whole view and nothing follows.
    if (SvgRenderer) SvgRenderer->RenderToRect(0, 0, vw, vh);
    // Layout is put off until here, so several changes between two paints cost one layout.
    // NeedsLayout is cleared only after Render returns; if it throws, the next paint tries again.
    if (Document && NeedsLayout) {
      Container->ViewportWidth = float(iw);
      Container->ViewportHeight = float(RoundEven(vh));
      const float old = DocumentHeight;
      Document->Render(float(iw));
      DocumentHeight = Document->Height;
      if (DocumentHeight != old && OnScrollChanged) OnScrollChanged(Owner);
      NeedsLayout = false;
    }
    if (Document) {
      const TTesseloPosition clip{0, 0, vw, vh};
      // The page is shifted up by the scroll position, while the clip stays in view coordinates.
      Document->Draw(Hdc, 0, -ScrollY, &clip);
    }
    // Tested after layout, so it uses the new height.
    if (vh < DocumentHeight && ShouldDrawScrollbar()) {
      const TTesseloScrollbarSettings& s = *ScrollbarSettings;
      const TTesseloScrollbarGeometry g = ScrollbarGeometry();
      const float w = float(s.Width), m = float(s.Margin);
      const float x = vw - w - m;
      TTesseloWebColor track = s.TrackColor, thumb = s.ThumbColor;
      if (s.Mode == 2) {
        // Mode 2 scales both opacities by the fade level: an alpha of 200 at level 0.5 is drawn as
        // 100.
        track.A = uint8_t(RoundEven(double(track.A) * double(ScrollbarAlpha)));
        thumb.A = uint8_t(RoundEven(double(thumb.A) * double(ScrollbarAlpha)));
      }
      if (track.A > 0) Canvas->FillRect(x, m, w, g.TrackH, track);
      TTesseloBorderRadiuses radii;
      // A radius of half the width makes the thumb's ends round.
      radii.TopLeftX = radii.TopLeftY = radii.TopRightX = radii.TopRightY = w * 0.5f;
      radii.BottomRightX = radii.BottomRightY = radii.BottomLeftX = radii.BottomLeftY = w * 0.5f;
      Canvas->FillRoundedRect(radii, thumb, x, g.ThumbY, w, g.ThumbH);
    }
  } catch (...) {
    // BeginPaint needs its EndPaint even on failure. The exception then goes on to the caller, and
    // OnAfterPaint is not called.
    Canvas->EndPaint();
    throw;
  }
  Canvas->EndPaint();
  if (OnAfterPaint) OnAfterPaint(Owner);
}

// ---- scrolling helpers

float TTesseloHtmlViewCore::Clamped(float Target) const { return std::min(std::max(Target, 0.0f), MaxScroll()); }

int32_t TTesseloHtmlViewCore::ToCss(int32_t V) const { return RoundEven(double(V) / GetEffectiveScale()); }

// Expects a target already within range. In mode 2 each call restarts the fade, even when the
// position does not change, as at the end of the page.
void TTesseloHtmlViewCore::ScrollTo(float Target) {
  if (Target != ScrollY) {
    if (Mode() == 2) ShowScrollbar();
    SetScrollY(Target);
    Invalidate();
  }
  if (Mode() == 2) StartScrollbarHide();
}

// Gives the element's top in document coordinates by adding up the offsets of its ancestors.
// Returns false and leaves Y alone when the element is null or has no render item.
bool TTesseloHtmlViewCore::AnchorTop(const TTesseloElement* El, float& Y) {
  const TTesseloRenderItem* item = El ? El->GetRenderItem() : nullptr;
  if (!item) return false;
  // An inline element is laid out as one fragment per line: its top is its first line's.
  std::vector<TTesseloPosition> fragments;
  const_cast<TTesseloRenderItem*>(item)->GetInlineBoxes(fragments);
  Y = fragments.empty() ? item->Pos.Y : fragments.front().Y;
  // Rows and row groups place their children in the table's content box, not in their own.
  for (const TTesseloRenderItem* p = item->GetParentItem(); p; p = p->GetParentItem())
    if (!dynamic_cast<const TTesseloRenderTableRow*>(p) && !dynamic_cast<const TTesseloRenderTablePart*>(p))
      Y += p->Pos.Y;
  return true;
}

// ---- mouse

void TTesseloHtmlViewCore::HandleMouseDown(bool IsLeft, bool IsDouble, int32_t X, int32_t Y) {
  if (HostSetFocus) HostSetFocus();
  if (!IsLeft || !Document) return;
  const int32_t x = ToCss(X), y = ToCss(Y);
  const float vw = ViewWidthCss(), vh = ViewHeightCss();
  const TTesseloScrollbarSettings& s = *ScrollbarSettings;
  // The strip is tested before the page, so a press on the scrollbar never reaches content beneath
  // it. It includes the margin on both sides: a view 800 wide with a width of 8 and a margin of 2
  // starts it at 788.
  if (ShouldDrawScrollbar() && vh < DocumentHeight && x >= RoundEven(vw) - s.Width - 2 * s.Margin) {
    const TTesseloScrollbarGeometry g = ScrollbarGeometry();
    if (float(y) >= g.ThumbY && float(y) < g.ThumbY + g.ThumbH) {
      ThumbDragging = true;
      // Remembers where the thumb was grabbed so that it does not jump to the pointer: a thumb at
      // 188 pressed at 200 gives 12.
      ThumbGrabOffset = float(y) - g.ThumbY;
    } else {
      // A press beside the thumb moves one view height towards the pointer, limited to the page.
      SetScrollY(Clamped(float(y) < g.ThumbY ? ScrollY - vh : ScrollY + vh));
    }
    Invalidate();
    return;
  }
  const float dy = float(y) + ScrollY;
  RedrawBoxes.clear();
  // The document gets the point twice, in page coordinates and in view coordinates. This call
  // comes first because the checks below read the Focused and Pressed it leaves.
  if (ViewDocOnLButtonDown(*Document, float(x), dy, float(x), float(y), RedrawBoxes)) Invalidate();
  if (Document->Focused && Document->Focused->IsFocusable()) {
    if (IsDouble) ViewDocDispatchDblClick(*Document);
    // A focused field takes the drag: Selecting makes HandleMouseMove call ExtendSelection, which
    // sends it to the field instead of the page's selection.
    Selecting = true;
    ResetCaret();
    if (HostUpdateIme) HostUpdateIme();
    Invalidate();
    return;
  }
  // A press on a replaced element starts no text selection and keeps an existing one.
  if (Document->Pressed && Document->Pressed->IsReplaced()) return;
  if (ViewDocHasSelection(*Document)) {
    ViewDocClearSelection(*Document);
    Invalidate();
  }
  LastMouseX = x;
  LastMouseY = y;
  if (IsDouble) {
    // Without a word under the pointer, Selecting stays as it was and no word drag begins.
    if (ViewDocSelectWord(*Document, float(x), dy)) {
      WordSelecting = true;
      Selecting = true;
      Invalidate();
    }
  } else {
    WordSelecting = false;
    ViewDocSelectionStart(*Document, float(x), dy);
    Selecting = true;
  }
}

void TTesseloHtmlViewCore::ExtendSelection(float X, float Y, float, float) {
  if (!Document) return;
  bool changed = false;
  if (Document->Focused && Document->Focused->IsFocusable())
    changed = ViewDocDispatchMouseDrag(*Document, X, Y);
  else
    changed = ViewDocSelectionMove(*Document, X, Y);  // whole runs: a word drag moves the same way
  if (changed) Invalidate();
}

void TTesseloHtmlViewCore::HandleMouseMove(int32_t X, int32_t Y) {
  const int32_t x = ToCss(X), y = ToCss(Y);
  const float vw = ViewWidthCss(), vh = ViewHeightCss();
  const TTesseloScrollbarSettings& s = *ScrollbarSettings;
  if (ThumbDragging) {
    const TTesseloScrollbarGeometry g = ScrollbarGeometry();
    const float m = float(s.Margin);
    // Continues the example at line height 1: grabbed 12 below its top, the thumb follows a
    // pointer at 230 to 218, and the page scrolls to (218 - 2) / 372 * 1500, about 871. The limits
    // keep the thumb inside the track.
    const float top = std::min(std::max(m, float(y) - ThumbGrabOffset), m + g.TrackH - g.ThumbH);
    // A thumb as long as the track has no room to move, so the target is 0 and nothing is divided
    // by zero.
    const float target = Clamped(g.ThumbH < g.TrackH ? (top - m) / (g.TrackH - g.ThumbH) * g.MaxScroll : 0);
    if (target != ScrollY) {
      SetScrollY(target);
      Invalidate();
    }
    return;
  }
  if (!Document) return;
  if (s.Mode == 2) {
    // The hover zone is at least 16 CSS pixels wide, so a narrow scrollbar is still easy to find.
    // Only entering and leaving it act, not each move within.
    const bool over = vh < DocumentHeight && x >= RoundEven(vw) - std::max(16, s.Width + 2 * s.Margin);
    if (over && !ScrollbarHover) {
      ScrollbarHover = true;
      ShowScrollbar();
    } else if (!over && ScrollbarHover) {
      ScrollbarHover = false;
      StartScrollbarHide();
    }
  }
  RedrawBoxes.clear();
  if (ViewDocOnMouseOver(*Document, float(x), float(y) + ScrollY, float(x), float(y), RedrawBoxes)) Invalidate();
  UpdateCursorFromCss();
  if (Selecting) {
    // Only sideways movement counts; UpdateAutoScroll uses it to speed up scrolling. It must be
    // taken before LastMouseX is overwritten.
    const int32_t move = std::abs(x - LastMouseX);
    LastMouseX = x;
    LastMouseY = y;
    UpdateAutoScroll(y, vh, move);
    ExtendSelection(float(x), float(y) + ScrollY, float(x), float(y));
  }
}

void TTesseloHtmlViewCore::HandleMouseUp(bool IsLeft, int32_t X, int32_t Y) {
  if (!IsLeft) return;
  if (ThumbDragging) {
    // Cleared before StartScrollbarHide, which refuses to start during a drag. The release ends
    // here and is no click on the page.
    ThumbDragging = false;
    if (Mode() == 2) StartScrollbarHide();
    return;
  }
  if (!Document) return;
  StopAutoScroll();
  Selecting = WordSelecting = false;
  // A drag that selected text is not a click: the document's mouse-up handling is skipped, so no
  // link is followed.
  if (ViewDocHasSelection(*Document)) {
    Invalidate();
    return;
  }
  const int32_t x = ToCss(X), y = ToCss(Y);
  RedrawBoxes.clear();
  // Handlers run inside the call below may alter or replace the page. The callback lets the
  // document notice this midway, and the same comparison afterwards triggers the repaint.
  const uint64_t changesBefore = FDocumentChanges;
  bool changed = false;
  ++FClickDepth;
  try {
    changed = ViewDocOnLButtonUp(*Document, float(x), float(y) + ScrollY, float(x), float(y), RedrawBoxes,
                                 [&] { return FDocumentChanges != changesBefore; });
  } catch (...) {
    // Only the outermost of nested calls frees the retired documents, as inner ones may still have
    // one in use further up the stack.
    if (--FClickDepth == 0) FRetiredDocuments.clear();
    throw;
  }
  if (--FClickDepth == 0) FRetiredDocuments.clear();
  if (changed || FDocumentChanges != changesBefore) Invalidate();
}

void TTesseloHtmlViewCore::HandleMouseLeave() {
  StopAutoScroll();
  if (ScrollbarHover) {
    ScrollbarHover = false;
    if (Mode() == 2) StartScrollbarHide();
  }
  if (Document) {
    RedrawBoxes.clear();
    if (ViewDocOnMouseLeave(*Document, RedrawBoxes)) Invalidate();
  }
  if (HostSetCursor) HostSetCursor(TTesseloCursorKind::ckDefault);
}

bool TTesseloHtmlViewCore::HandleMouseWheel(int32_t WheelDelta, bool IsCtrl, int32_t X, int32_t Y) {
  if (LastAnchorJumpTick > 0 && HostGetTickCount) {
    const uint64_t now = HostGetTickCount();
    // Wheel events soon after a jump to an anchor are swallowed, so leftover momentum does not
    // scroll away from it. Each one restarts the 200 ms, so the pause lasts until the wheel has
    // rested that long.
    if (now - LastAnchorJumpTick < kAnchorJumpWheelPause) {
      LastAnchorJumpTick = now;
      return true;
    }
  }
  LastAnchorJumpTick = 0;
  if (IsCtrl) {
    SetZoom(WheelDelta > 0 ? Zoom * kZoomStep : Zoom / kZoomStep);
    return true;
  }
  if (Document && ViewDocDispatchMouseWheel(*Document, float(X), float(RoundEven(ScrollY) + Y), WheelDelta)) {
    Invalidate();
    return true;
  }
  // The page scrolls only if the document did not use the event. A delta of 120 moves up 40 CSS
  // pixels, and -60 moves down 20.
  ScrollTo(Clamped(ScrollY - float(WheelDelta) / kWheelNotch * kWheelStep));
  return true;
}

// ---- keys

bool TTesseloHtmlViewCore::HandleKeyDown(uint16_t Key, uint32_t Shift, bool IsMeta) {
  if (Key == kTesseloKeyTab && Document) {
    // Tab moves through the page's fields and, past the last one (Shift+Tab: the first),
    // out of the page: its focus is dropped and the key is left to the host, which moves
    // the keyboard focus on to the next control.
    const bool moved = (Shift & kTesseloShiftKey) ? ViewDocFocusPrev(*Document) : ViewDocFocusNext(*Document);
    if (!moved) Document->SetFocus(nullptr);
    ResetCaret();
    Invalidate();
    return moved;
  }
  // The document is asked before the shortcuts and scroll keys, so a field can use Home or the
  // arrows for its own caret.
  if (Document && ViewDocDispatchKeyDown(*Document, Key, Shift)) {
    ResetCaret();
    if (HostUpdateIme) HostUpdateIme();
    Invalidate();
    return true;
  }
  if (Key == kTesseloKeyA && IsMeta) {
    if (Document) {
      ViewDocSelectAll(*Document);
      Invalidate();
    }
    return true;
  }
  if (Key == kTesseloKeyC && IsMeta) {
    if (Document && ViewDocHasSelection(*Document) && HostCopyToClipboard)
      HostCopyToClipboard(ViewDocGetSelectedText(*Document));
    // The key counts as handled even when nothing is selected and nothing is copied.
    return true;
  }
  if (Key == kTesseloKey0 && IsMeta) {
    SetZoom(1.0);
    return true;
  }
  const float vh = ViewHeightCss();
  switch (Key) {
    case kTesseloKeyHome: ScrollTo(0); return true;
    case kTesseloKeyEnd: ScrollTo(MaxScroll()); return true;
    case kTesseloKeyPageUp: ScrollTo(Clamped(ScrollY - vh)); return true;
    case kTesseloKeyPageDown: ScrollTo(Clamped(ScrollY + vh)); return true;
    case kTesseloKeyUp: ScrollTo(Clamped(ScrollY - kKeyStep)); return true;
    case kTesseloKeyDown: ScrollTo(Clamped(ScrollY + kKeyStep)); return true;
    default: return false;
  }
}

bool TTesseloHtmlViewCore::HandleCharInput(const std::string& Text) {
  // False tells the host that the text was not used.
  if (Text.empty() || !Document || !ViewDocDispatchUTF8KeyPress(*Document, Text)) return false;
  ResetCaret();
  if (HostUpdateIme) HostUpdateIme();
  Invalidate();
  return true;
}

void TTesseloHtmlViewCore::HandleCaretTimer() {
  Container->CaretVisible = !Container->CaretVisible;
  // Visibility flips regardless, but a repaint is needed only when something has the focus.
  if (Document && Document->Focused) Invalidate();
}

void TTesseloHtmlViewCore::ResetCaret() {
  // Keeps the caret visible right after typing or a click, instead of leaving it in a hidden
  // phase.
  Container->CaretVisible = true;
  if (HostResetCaret) HostResetCaret();
}

// ---- clicks and fetches

void TTesseloHtmlViewCore::DoAnchorClick(const std::string& Url) {
  // A lone "#" does not count as a jump within the page and goes to OnAnchorClick like other
  // links.
  if (Url.size() > 1 && Url[0] == '#') {
    if (!Document) return;
    float y = 0;
    // A missing target ends the click quietly; OnAnchorClick is not told.
    if (!AnchorTop(Document->FindAnchorTarget(Url.substr(1)), y)) return;
    // A target near the end cannot reach the top of the view: at 1800 in a page of 2000 with a
    // view of 500, the scroll stops at 1500.
    SetScrollY(std::max(std::min(y, MaxScroll()), 0.0f));
    if (HostGetTickCount) LastAnchorJumpTick = HostGetTickCount();
    Invalidate();
    return;
  }
  if (OnAnchorClick) OnAnchorClick(Owner, Url);
}

bool TTesseloHtmlViewCore::DoElementClick(TTesseloElement* El) { return OnElementClick && OnElementClick(Owner, El); }

void TTesseloHtmlViewCore::DoFetchUrl(const std::string& Url, std::vector<uint8_t>& Stream, bool& Success) {
  // Without a handler, Stream and Success stay as the caller set them.
  if (OnFetchUrl) OnFetchUrl(Owner, Url, Stream, Success);
}

// ---- scrollbar fade and auto-scroll

bool TTesseloHtmlViewCore::ShouldDrawScrollbar() const {
  switch (Mode()) {
    case 1: return false;
    case 2: return ScrollbarAlpha > 0;
    default: return true;
  }
}

// Stops the fade and does not restart it; callers follow up with StartScrollbarHide when the
// scrollbar may go.
void TTesseloHtmlViewCore::ShowScrollbar() {
  ScrollbarHideTimer->stop();
  if (ScrollbarAlpha < 1) {
    ScrollbarAlpha = 1.0f;
    Invalidate();
  }
}

void TTesseloHtmlViewCore::StartScrollbarHide() {
  if (ScrollbarAlpha > 0 && !ScrollbarHover && !ThumbDragging) {
    ScrollbarHideTimer->setInterval(kTimerInterval);
    ScrollbarHideTimer->start();
  }
}

void TTesseloHtmlViewCore::DoScrollbarHideTimer() {
  if (ScrollbarHover || ThumbDragging) {
    ScrollbarHideTimer->stop();
    return;
  }
  // From full opacity, steps of 0.1 every 50 ms take about half a second to hide the scrollbar.
  ScrollbarAlpha -= kFadeStep;
  if (ScrollbarAlpha <= 0) {
    ScrollbarAlpha = 0;
    ScrollbarHideTimer->stop();
  }
  Invalidate();
}

void TTesseloHtmlViewCore::UpdateAutoScroll(int32_t Y, float ViewHeight, int32_t Move) {
  // In a view this low the top and bottom zones would leave no neutral space between them.
  if (ViewHeight <= float(2 * AutoScrollZone)) return;
  int32_t direction = 0;
  if (Y < AutoScrollZone)
    direction = -1;
  else if (Y > RoundEven(ViewHeight) - AutoScrollZone)
    direction = 1;
  if (direction == 0) {
    StopAutoScroll();
    return;
  }
  // Sideways movement raises the level up to its maximum, and each timer tick lowers it by one. At
  // level 2 near the top edge the speed is minus three times AutoScrollStep.
  if (Move >= AutoScrollMoveThreshold && AutoScrollLevel < AutoScrollMaxLevel) ++AutoScrollLevel;
  AutoScrollSpeed = float((AutoScrollLevel + 1) * AutoScrollStep * direction);
  if (!AutoScrollTimer->isActive()) AutoScrollTimer->start();
}

void TTesseloHtmlViewCore::StopAutoScroll() {
  AutoScrollTimer->stop();
  AutoScrollSpeed = 0;
  AutoScrollLevel = 0;
}

void TTesseloHtmlViewCore::DoAutoScrollTimer() {
  if (!Document || !Selecting) {
    StopAutoScroll();
    return;
  }
  const float target = Clamped(ScrollY + AutoScrollSpeed);
  // The clamped target equals ScrollY at the top or bottom of the page, so the timer has nothing
  // left to do.
  if (target == ScrollY) {
    StopAutoScroll();
    return;
  }
  SetScrollY(target);
  if (AutoScrollLevel > 0) {
    --AutoScrollLevel;
    AutoScrollSpeed = float((AutoScrollLevel + 1) * AutoScrollStep) * (AutoScrollSpeed < 0 ? -1.0f : 1.0f);
  }
  // The pointer rests while the page moves beneath it, so its last position now lies over other
  // content and the selection must grow to there.
  ExtendSelection(float(LastMouseX), float(LastMouseY) + ScrollY, float(LastMouseX), float(LastMouseY));
  Invalidate();
}

void TTesseloHtmlViewCore::UpdateCursorFromCss() {
  if (!HostSetCursor) return;
  const std::string& c = Container->Cursor;
  // CSS cursor values not listed below show the default arrow.
  TTesseloCursorKind kind = TTesseloCursorKind::ckDefault;
  if (c == "pointer")
    kind = TTesseloCursorKind::ckPointer;
  else if (c == "text")
    kind = TTesseloCursorKind::ckText;
  else if (c == "crosshair")
    kind = TTesseloCursorKind::ckCross;
  else if (c == "move")
    kind = TTesseloCursorKind::ckMove;
  HostSetCursor(kind);
}

}  // namespace orv::tesselo
