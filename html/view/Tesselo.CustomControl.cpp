/*
 * Maps the engine's cursor kinds to Qt cursors and forwards Qt's leave event to a hook for
 * subclasses.
 */
#include "html/view/Tesselo.CustomControl.h"

namespace orv::tesselo {

TTesseloCustomControl::TTesseloCustomControl(QWidget* Parent) : TTesseloControlBase(Parent) {
  setFocusPolicy(Qt::StrongFocus);
}

void TTesseloCustomControl::SetTesseloCursor(TTesseloCursorKind Kind) {
  switch (Kind) {
    case TTesseloCursorKind::ckDefault: setCursor(Qt::ArrowCursor); return;
    case TTesseloCursorKind::ckPointer: setCursor(Qt::PointingHandCursor); return;
    case TTesseloCursorKind::ckText: setCursor(Qt::IBeamCursor); return;
    case TTesseloCursorKind::ckCross: setCursor(Qt::CrossCursor); return;
    case TTesseloCursorKind::ckMove: setCursor(Qt::SizeAllCursor); return;
  }
}

void TTesseloCustomControl::leaveEvent(QEvent* Event) {
  // QWidget handles the event first; DoMouseLeave then runs and does nothing unless a subclass
  // overrides it.
  QWidget::leaveEvent(Event);
  DoMouseLeave();
}

}  // namespace orv::tesselo
