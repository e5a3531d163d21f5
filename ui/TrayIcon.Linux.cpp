#include "ui/TrayIcon.Linux.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cmath>

#include "ui/Common.ColorSchemes.h"

namespace orv {

TTrayIcon::TTrayIcon() = default;

TTrayIcon::~TTrayIcon() { SetVisible(false); }

bool TTrayIcon::GetSupported() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TTrayIcon::SetVisible(bool value) {
  if (value == Visible) return;
  if (value) {
    StatusItem = std::make_unique<QSystemTrayIcon>();
    if (PopupMenu != nullptr) {
      // A right click opens the context menu by itself; a plain click opens it too.
      StatusItem->setContextMenu(PopupMenu);
      QMenu* menu = PopupMenu;
      QObject::connect(StatusItem.get(), &QSystemTrayIcon::activated, menu,
                       [menu](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                           menu->popup(QCursor::pos());
                       });
    }
    IconChange();
    StatusItem->show();
  } else {
    StatusItem->hide();
    StatusItem.reset();
  }
  Visible = value;
}

TSize TTrayIcon::GetIconSize() const {
  // The icon's image is made before it is shown (a tray icon shown without one is refused),
  // so the scale is the screen's whether or not the icon exists yet.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return IconSize;
  const double dpr = screen->devicePixelRatio();
  return {static_cast<int32_t>(std::lrint(IconSize.cx * dpr)), static_cast<int32_t>(std::lrint(IconSize.cy * dpr))};
}

void TTrayIcon::IconChange() {
  if (!StatusItem) return;
  IconBitmap = QImage();
  TSize size = IconSize;
  bool isTemplate = true;
  if (!GetGraphic(IconBitmap, size, isTemplate)) return;
  if (isTemplate) {
    IconBitmap = TintTemplateImage(IconBitmap, DesktopPrefersDark());
  }
  if (size.cx > 0) IconBitmap.setDevicePixelRatio(static_cast<double>(IconBitmap.width()) / size.cx);
  StatusItem->setIcon(QIcon(QPixmap::fromImage(IconBitmap)));
}

bool TTrayIcon::GetGraphic(QImage& bitmap, TSize& size, bool& isTemplate) {
  if (Icon.isNull()) return false;
  size.cx -= 2;
  size.cy -= 2;
  bitmap = QImage(Icon.size(), QImage::Format_ARGB32_Premultiplied);
  bitmap.fill(Qt::transparent);
  QPainter p(&bitmap);
  p.drawImage(0, 0, Icon);
  (void)isTemplate;  // stays a template: tinted for the panel
  return true;
}

QImage TintTemplateImage(const QImage& image, bool darkPanel) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), darkPanel ? Qt::white : Qt::black);
  return out;
}

}  // namespace orv
