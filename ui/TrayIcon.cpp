/*
 * Keeps the tray image that platform classes show.
 */
#include "ui/TrayIcon.h"

namespace orv {

TCustomTrayIcon::TCustomTrayIcon() : IconSize(GOSUtil().GetSmallIconSize()) {}

void TCustomTrayIcon::SetIcon(const QImage& image) {
  // Stored first, since IconChange reads Icon.
  Icon = image;
  IconChange();
}

}  // namespace orv
