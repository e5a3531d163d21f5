// TCustomTrayIcon: a platform-neutral tray (menu-bar) icon: whether it is shown, its size
// in points, the menu it opens and its image. The platform class (TrayIcon.Linux) does
// the showing.
//
// The image is a QImage value set through SetIcon, which stands in for the raster image
// whose change event calls IconChange.
#pragma once

#include <QImage>

#include "engine/OSUtil.h"

class QMenu;

namespace orv {

class TCustomTrayIcon {
public:
  // IconSize comes from the system's small icon size.
  TCustomTrayIcon();
  virtual ~TCustomTrayIcon() = default;
  TCustomTrayIcon(const TCustomTrayIcon&) = delete;
  TCustomTrayIcon& operator=(const TCustomTrayIcon&) = delete;

  // The image changed: show it when the icon is visible.
  virtual void IconChange() = 0;
  // Shows or hides the icon; the current value again does nothing.
  virtual void SetVisible(bool value) = 0;
  // The icon's size (the platform class gives device pixels).
  [[nodiscard]] virtual TSize GetIconSize() const { return IconSize; }
  [[nodiscard]] virtual bool SupportsClick() const { return false; }
  // Whether the icon can be shown at all on this desktop.
  [[nodiscard]] virtual bool GetSupported() const { return true; }

  // Replaces the image and runs IconChange.
  void SetIcon(const QImage& image);

  bool Visible = false;
  TSize IconSize;
  QMenu* PopupMenu = nullptr;  // not owned
  QImage Icon;
};

}  // namespace orv
