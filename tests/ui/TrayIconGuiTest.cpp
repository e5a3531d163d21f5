#include "ui/TrayIcon.Linux.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/BuildPaths.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

// Runs the tray probe on an X server of its own (Xvfb on a free display), with trayer as
// the tray host when withTray is set; Qt talks to it through xcb and, without a session
// bus, embeds the icon in the XEmbed tray. The bus address names nothing: unset, the bus
// library would start a bus, which where dbus-launch is installed outlives the test. Returns
// the probe's output; throws when a step fails.
std::string RunProbeOnXvfb(bool withTray) {
  const std::string script =
      std::string(R"(set -eu
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb=$!
tray=
trap 'kill $tray $xvfb 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
for i in $(seq 1200); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$dir/display")
)") +
      (withTray ? "trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &\n"
                  "tray=$!\n"
                : "") +
      "env DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-bus QT_QPA_PLATFORM=xcb '" +
      orv::build::TargetFile("orvanta_trayicon_probe") + "'" + (withTray ? " --wait-tray" : "") + "\n";
  return test::RunCommand("bash -c '" + [&] {
    std::string quoted;
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
  }() + "'");
}

TEST(TrayIconTest, ShownHiddenShownAgainAndItsMenuOpensOnAClick) {
  const std::string out = RunProbeOnXvfb(true);
  SCOPED_TRACE(out);
  EXPECT_NE(out.find("supported 1\n"), std::string::npos);
  // The system's small icon size (22 - 4) in pixels at scale 1.
  EXPECT_NE(out.find(" icon 18x18\n"), std::string::npos);
  EXPECT_NE(out.find("hidden\nshown again\nmenu open\n"), std::string::npos);
}

TEST(TrayIconTest, WithoutATrayHostItReportsNoTray) { EXPECT_EQ(RunProbeOnXvfb(false), "supported 0\n"); }

TEST(TrayIconTest, TemplateArtworkIsTintedForThePanel) {
  test::EnsureQApplication();
  QImage art(4, 1, QImage::Format_ARGB32_Premultiplied);
  art.setPixelColor(0, 0, QColor(200, 10, 30, 255));
  art.setPixelColor(1, 0, QColor(200, 10, 30, 128));
  art.setPixelColor(2, 0, QColor(0, 0, 0, 0));
  art.setPixelColor(3, 0, QColor(255, 255, 255, 255));
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const QImage t = TintTemplateImage(art, dark);
    const int v = dark ? 255 : 0;
    const int alphas[] = {255, 128, 0, 255};
    for (int x = 0; x < 4; ++x) {
      const QColor c = t.pixelColor(x, 0);
      EXPECT_NEAR(c.alpha(), alphas[x], 1) << x;
      if (alphas[x] > 0) {
        EXPECT_EQ(c.rgb(), QColor(v, v, v).rgb()) << x;
      }
    }
  }
  // Offscreen there is no tray: the icon says so and showing it stays harmless.
  TTrayIcon tray;
  EXPECT_FALSE(tray.GetSupported());
  EXPECT_EQ(tray.GetIconSize().cx, tray.IconSize.cx);  // the offscreen screen has scale 1
  tray.SetIcon(QImage());                              // an empty image while hidden changes nothing
  tray.SetVisible(true);
  EXPECT_NE(tray.GetStatusItem(), nullptr);
  EXPECT_TRUE(tray.GetIconBitmap().isNull());  // an empty icon leaves the item without an image
  tray.SetVisible(false);
  EXPECT_EQ(tray.GetStatusItem(), nullptr);
}

}  // namespace
}  // namespace orv
