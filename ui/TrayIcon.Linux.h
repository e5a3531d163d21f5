// TTrayIcon: the tray icon on Linux, a QSystemTrayIcon (StatusNotifierItem or XEmbed tray)
// that exists only while the icon is visible and opens the popup menu on a click. This
// unit stands in for TrayIcon.MacOS: the status item is the QSystemTrayIcon, the backing
// scale the screen's device pixel ratio, and the template image (which macOS tints for
// light and dark menu bars) is tinted here, black on a light desktop and white on a dark
// one.
#pragma once

#include <QImage>

#include <memory>

#include "ui/TrayIcon.h"

class QSystemTrayIcon;

namespace orv {

class TTrayIcon : public TCustomTrayIcon {
public:
  TTrayIcon();
  // Hides the icon first.
  ~TTrayIcon() override;

  void IconChange() override;
  void SetVisible(bool value) override;
  // IconSize times the primary screen's device pixel ratio, rounded.
  [[nodiscard]] TSize GetIconSize() const override;
  [[nodiscard]] bool SupportsClick() const override { return false; }
  // False when the desktop has no tray to show the icon in.
  [[nodiscard]] bool GetSupported() const override;
  // The image to show and its size in points (2 less than IconSize); false for an empty Icon.
  bool GetGraphic(QImage& bitmap, TSize& size, bool& isTemplate);

  // The status item while shown, else nullptr.
  [[nodiscard]] QSystemTrayIcon* GetStatusItem() const { return StatusItem.get(); }
  // The image handed to the status item last.
  [[nodiscard]] const QImage& GetIconBitmap() const { return IconBitmap; }

private:
  QImage IconBitmap;
  std::unique_ptr<QSystemTrayIcon> StatusItem;
};

// A template image's artwork in one colour: every pixel keeps its alpha and becomes white
// (dark panel) or black (light panel).
[[nodiscard]] QImage TintTemplateImage(const QImage& image, bool darkPanel);

}  // namespace orv
