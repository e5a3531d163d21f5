// The tree as a widget: a scroll area whose viewport holds the header strip and the rows (the
// tree's client coordinates are the viewport's). Window events become one message record that
// goes to the header first and then to the tree; the scroll bars mirror the tree's offsets.
#pragma once

#include <QAbstractScrollArea>
#include <memory>

#include "controls/tree/Arbolith.Core.h"

namespace orv::arbolith {

class TVetraTreeControl : public QAbstractScrollArea, public TBaseVetraTree {
public:
  explicit TVetraTreeControl(QWidget* Parent = nullptr);
  ~TVetraTreeControl() override;

  [[nodiscard]] bool HandleAllocated() const override { return true; }
  [[nodiscard]] TRect GetWindowClientRect() const override;
  [[nodiscard]] int32_t Scale96ToFont(int32_t Value) const override;
  void InvalidateRect(const TRect* R) override;
  void AutoScale() override;
  // The message handler: the header sees every message first, then the tree.
  virtual void WndProc(TVTMessage& Message);

  // Sees every message after the tree; the input handlers of the tree hook in here.
  std::function<void(TVTMessage& Message)> OnMessage;

protected:
  int32_t SetScrollBar(TScrollBarKind Bar, int32_t Range, int32_t Page, int32_t Position,
                       bool Enabled) override;
  [[nodiscard]] bool ScrollBarVisible(TScrollBarKind Bar) const override;
  void DoShowScrollBar(TScrollBarKind Bar, bool Show) override;
  void ScrollWindowRect(int32_t DX, int32_t DY, const TRect& R) override;
  [[nodiscard]] int32_t GetScrollTrackPosition(TScrollBarKind Bar) const override;
  [[nodiscard]] int32_t HorizontalScrollBarHeight() const override;
  void SendRedraw(bool Redraw) override;
  [[nodiscard]] bool Focused() const override { return hasFocus(); }

  bool viewportEvent(QEvent* Event) override;
  void scrollContentsBy(int DX, int DY) override;
  void timerEvent(QTimerEvent* Event) override;

private:
  void ScrollBarMoved(TScrollBarKind Bar, int Value);
  std::unique_ptr<TVTWindowTimerHost> FTimers;
  bool FSettingScrollBar = false;
};

}  // namespace orv::arbolith
