// Drives the tray icon on a real X display for the tray tests: shows it, hides it, shows
// it again and clicks it with xdotool, printing one line per step. Exits 1 when a step
// fails. With --wait-tray it first waits up to five seconds for a tray to appear.
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstring>
#include <functional>

#include "ui/TrayIcon.Linux.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

QImage Artwork(orv::TSize size) {
  QImage img(size.cx, size.cy, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::black);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(img.rect(), size.cx * 0.15, size.cy * 0.15);
  return img;
}

// The icon's own window: Qt's XEmbed tray widget.
QWidget* IconWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (std::strcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0) return w;
  return nullptr;
}

// Embedded: the tray host has taken the icon's window in (its parent is no longer the root).
bool Embedded(const orv::TTrayIcon& tray) {
  QWidget* w = tray.GetStatusItem() != nullptr ? IconWindow() : nullptr;
  if (w == nullptr) return false;
  QProcess info;
  info.start("xwininfo", {"-tree", "-id", QString::number(w->winId())});
  info.waitForFinished(5000);
  for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n'))
    if (line.trimmed().startsWith("Parent window id:")) return !line.contains("(the root window)");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool waitTray = argc > 1 && std::strcmp(argv[1], "--wait-tray") == 0;
  orv::TTrayIcon tray;
  QMenu menu;
  menu.addAction("Show Orvanta");
  tray.PopupMenu = &menu;
  if (waitTray) WaitFor([&] { return tray.GetSupported(); });
  std::printf("supported %d\n", tray.GetSupported() ? 1 : 0);
  if (!tray.GetSupported()) return 0;

  tray.SetVisible(true);
  tray.SetIcon(Artwork(tray.GetIconSize()));
  if (!WaitFor([&] { return Embedded(tray); })) return std::puts("not shown"), 1;
  const QRect g = tray.GetStatusItem()->geometry();
  std::printf("shown %dx%d icon %dx%d\n", g.width(), g.height(), tray.GetIconBitmap().width(),
              tray.GetIconBitmap().height());

  tray.SetVisible(tray.Visible);  // the current value changes nothing
  tray.SetVisible(false);
  if (tray.GetStatusItem() != nullptr) return std::puts("still shown"), 1;
  QApplication::processEvents();
  bool anyShown = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && std::strcmp(w->metaObject()->className(), "QMenu") != 0) anyShown = true;
  if (anyShown) return std::puts("a tray window is still on screen"), 1;
  std::puts("hidden");

  tray.SetVisible(true);
  if (!WaitFor([&] { return Embedded(tray); })) return std::puts("not shown again"), 1;
  std::puts("shown again");

  // A real click from the X server on the icon's middle.
  QWidget* icon = IconWindow();
  const QPoint mid(icon->width() / 2, icon->height() / 2);
  QProcess click;
  click.start("xdotool", {"mousemove", "--window", QString::number(icon->winId()), QString::number(mid.x()),
                          QString::number(mid.y()), "click", "1"});
  bool activated = false;
  QObject::connect(tray.GetStatusItem(), &QSystemTrayIcon::activated, [&activated] { activated = true; });
  if (!WaitFor([&] { return menu.isVisible(); })) {
    std::printf("menu not opened (activated %d, xdotool %d %s)\n", activated, click.exitCode(),
                click.readAllStandardError().constData());
    return 1;
  }
  click.waitForFinished(5000);
  std::puts("menu open");
  return 0;
}
