// TTesseloHtmlView: the widget that shows an HTML page. It owns the view core and answers
// its host callbacks from the widget (size and device pixel ratio, repaint, pointer shape,
// focus, the system clipboard, a steady millisecond clock, the 530 ms caret timer, the input
// method's caret rectangle) and forwards paint, size, mouse, wheel and key events to it.
// Control+A, Control+C and Control+0 stand for the Command shortcuts of other desktops.
//
// The core works in device pixels of the widget: the effective scale is zoom × device pixel
// ratio. LoadFromString raises ETesseloBinaryContent to its caller; no exception leaves an
// event handler (a failure there is recorded in LastPaintError / LastInputError).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QRect>

#include "html/view/Tesselo.CustomControl.h"
#include "html/view/Tesselo.HtmlView.Base.h"

class QTimer;

namespace orv::tesselo {

class TTesseloHtmlView : public TTesseloCustomControl {
 public:
  explicit TTesseloHtmlView(QWidget* Parent = nullptr);
  ~TTesseloHtmlView() override;

  std::unique_ptr<TTesseloHtmlViewCore> Core;
  QTimer* CaretTimer = nullptr;  // a child of the widget
  // The clock the core reads (milliseconds); a steady clock unless a test replaces it.
  std::function<uint64_t()> TickSource;
  std::string LastInputError;

  // Replaces the page; the view returns to the top. Laid out and painted at the next paint.
  void LoadFromString(const std::string& Html, const std::string& ABaseUrl);
  // The live document; null before a load, for an empty or SVG text and after a failure.
  [[nodiscard]] TTesseloDocument* GetDocument() const;

  [[nodiscard]] const std::vector<std::string>& GetLines() const { return Core->Lines; }
  void SetLines(const std::vector<std::string>& Value) { Core->SetLines(Value); }
  [[nodiscard]] const std::string& GetBaseUrl() const { return Core->BaseUrl; }
  void SetBaseUrl(const std::string& Value) { Core->SetBaseUrl(Value); }
  [[nodiscard]] const std::string& GetUserCss() const { return Core->UserCss; }
  void SetUserCss(const std::string& Value) { Core->SetUserCss(Value); }
  [[nodiscard]] double GetZoom() const { return Core->Zoom; }
  void SetZoom(double Value) { Core->SetZoom(Value); }
  void SetOnAnchorClick(TTesseloAnchorClickEvent E) { Core->OnAnchorClick = std::move(E); }
  void SetOnElementClick(TTesseloElementClickEvent E) { Core->OnElementClick = std::move(E); }
  void SetOnFetchUrl(TTesseloViewFetchUrlEvent E) { Core->OnFetchUrl = std::move(E); }
  void SetOnBeforeParse(TTesseloNotifyEvent E) { Core->OnBeforeParse = std::move(E); }
  void SetOnAfterParse(TTesseloNotifyEvent E) { Core->OnAfterParse = std::move(E); }
  void SetOnBeforePaint(TTesseloNotifyEvent E) { Core->OnBeforePaint = std::move(E); }
  void SetOnAfterPaint(TTesseloNotifyEvent E) { Core->OnAfterPaint = std::move(E); }
  void SetOnScrollChanged(TTesseloNotifyEvent E) { Core->OnScrollChanged = std::move(E); }

  // The focused text field's caret in widget points (empty while none has the focus).
  void UpdateImePosition();
  [[nodiscard]] QRect ImeRect() const { return FImeRect; }

  void DoPaint() override;
  void DoMouseLeave() override;
  [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override;

 protected:
  bool event(QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  // Runs an input handler; an exception is recorded, never passed to Qt.
  template <typename F>
  void Guard(F&& Handler);
  [[nodiscard]] int32_t Device(double Points) const;

  QRect FImeRect;
};

// The core's key code for a Qt key; 0 for keys the core has no code for.
[[nodiscard]] uint16_t TesseloKeyFromQt(int QtKey);

}  // namespace orv::tesselo
