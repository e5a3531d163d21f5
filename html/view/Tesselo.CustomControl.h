// TTesseloCustomControl: an engine widget that takes the keyboard focus by click and by Tab,
// shows the pointer shapes the engine asks for and reports the mouse leaving it.
#pragma once

#include "html/view/Tesselo.ControlBase.h"
#include "html/view/Tesselo.HtmlView.Base.h"

namespace orv::tesselo {

class TTesseloCustomControl : public TTesseloControlBase {
 public:
  explicit TTesseloCustomControl(QWidget* Parent = nullptr);

  virtual void DoMouseLeave() {}
  // Arrow, pointing hand, text beam, cross or four-way move pointer.
  void SetTesseloCursor(TTesseloCursorKind Kind);

 protected:
  void leaveEvent(QEvent* Event) override;
};

}  // namespace orv::tesselo
