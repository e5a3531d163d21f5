#include "ui/Common.ColorSchemes.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "base/Base.Strings.h"
#include "engine/Core.Settings.h"
#include "engine/OSUtil.Linux.h"

namespace orv {
namespace {

constexpr TColor Rgb(uint32_t rgb) { return RGBToColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

const std::vector<TGraphColorScheme>& ColorSchemes() {
  // Citrus is a light grey with dark text: on a mid grey (#808080) neither white text nor any
  // amber or red reads at 4.5:1, and the only readable warning colours would be near black.
  // Ocean is a deeper navy than #3F406C, on whose red-tinted problem tiles the only readable
  // red was a pale pink.
  static const std::vector<TGraphColorScheme> schemes = {
      {"Citrus", Rgb(0xFFA500), Rgb(0x9ACD32), Rgb(0xEF4444), Rgb(0xE8E8E8), Rgb(0x666666), Rgb(0x333333)},
      {"Frost", Rgb(0x00ABDE), Rgb(0x8110DE), Rgb(0xDC2626), Rgb(0xFFFFFF), Rgb(0xDDDDDD), Rgb(0x888888)},
      {"Springtime", Rgb(0xA6CE39), Rgb(0x1AB0E5), Rgb(0xE53E3E), Rgb(0xFFFEF8), Rgb(0xDDDDDD), Rgb(0x8B8C88)},
      {"Retro", Rgb(0x017890), Rgb(0xE95D22), Rgb(0xC53030), Rgb(0xE7E5D7), Rgb(0xCCCCCC), Rgb(0x404141)},
      {"Cranberry", Rgb(0x666633), Rgb(0xC20041), Rgb(0xBE185D), Rgb(0xFFFFFF), Rgb(0xDDDDDD), Rgb(0xBB7777)},
      {"Ocean", Rgb(0x19BEC4), Rgb(0xCBD47B), Rgb(0xF87171), Rgb(0x34355A), Rgb(0x5555AA), Rgb(0xAABBCC)},
      {"Sunset", Rgb(0xFF6F00), Rgb(0xFFF600), Rgb(0xFF5555), Rgb(0x000000), Rgb(0x555555), Rgb(0xAAAAAA)},
  };
  return schemes;
}

const TGraphColorScheme* FindColorScheme(std::string_view name) {
  for (const TGraphColorScheme& s : ColorSchemes())
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

namespace {

std::atomic<bool> gDesktopDark{false};

// A child process that is ended with its owner (a question still unanswered, the monitor).
class TChildProcess : public QProcess {
public:
  using QProcess::QProcess;
  ~TChildProcess() override {
    if (state() == NotRunning) return;
    kill();
    waitForFinished(1000);
  }
};

const QStringList kPortal = {"--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                             "/org/freedesktop/portal/desktop"};

// Newer portals answer ReadOne with the plain value; older ones only know Read.
void AskPortal(QObject* owner, const std::function<void()>& onChange, bool readOne) {
  auto* ask = new TChildProcess(owner);
  ask->setProcessChannelMode(QProcess::SeparateChannels);
  QObject::connect(ask, &QProcess::finished, ask, [=](int exitCode, QProcess::ExitStatus status) {
    const std::string reply = ask->readAllStandardOutput().toStdString();
    ask->deleteLater();
    if (status != QProcess::NormalExit) return;
    if (exitCode != 0) {
      if (readOne) AskPortal(owner, onChange, false);
      return;
    }
    const bool dark = PortalReplyPrefersDark(reply);
    if (gDesktopDark.exchange(dark) != dark && onChange) onChange();
  });
  QObject::connect(ask, &QProcess::errorOccurred, ask, [ask](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) ask->deleteLater();
  });
  ask->start("gdbus", QStringList{"call"} + kPortal +
                          QStringList{"--method",
                                      readOne ? "org.freedesktop.portal.Settings.ReadOne"
                                              : "org.freedesktop.portal.Settings.Read",
                                      "org.freedesktop.appearance", "color-scheme"});
}

}  // namespace

bool DesktopPrefersDark() { return gDesktopDark.load(); }

void SetDesktopPrefersDark(bool dark) { gDesktopDark.store(dark); }

void WatchDesktopAppearance(QObject* owner, std::function<void()> onChange) {
  AskPortal(owner, onChange, true);
  // The portal's SettingChanged signal, one printed line each:
  // "...SettingChanged ('org.freedesktop.appearance', 'color-scheme', <uint32 1>)".
  auto* monitor = new TChildProcess(owner);
  QObject::connect(monitor, &QProcess::readyReadStandardOutput, monitor, [monitor, onChange] {
    while (monitor->canReadLine()) {
      const std::string line = monitor->readLine().toStdString();
      if (line.find("SettingChanged") == std::string::npos || line.find("'color-scheme'") == std::string::npos ||
          line.find("org.freedesktop.appearance") == std::string::npos)
        continue;
      const bool dark = PortalReplyPrefersDark(line);
      if (gDesktopDark.exchange(dark) != dark && onChange) onChange();
    }
  });
  monitor->start("gdbus", QStringList{"monitor"} + kPortal);
}

std::string GetDefaultSchemeName() { return DesktopPrefersDark() ? "Sunset" : "Citrus"; }

std::unique_ptr<TGraphColorScheme> GetSavedColorScheme() {
  std::string name = Settings().GetString(kColorScheme);
  if (name.empty()) name = GetDefaultSchemeName();
  const TGraphColorScheme* s = FindColorScheme(name);
  if (s == nullptr) s = FindColorScheme(GetDefaultSchemeName());
  if (s == nullptr) s = &ColorSchemes().front();
  return std::make_unique<TGraphColorScheme>(*s);
}

double RelativeLuminance(TColor color) {
  // A channel's linear value, one per byte: the readable-colour searches weigh hundreds of
  // shades for every dot and badge, and pow() for each of them was most of a page build.
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
      const double c = byte / 255.0;
      table[size_t(byte)] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return table;
  }();
  return 0.2126 * linear[ColorRed(color)] + 0.7152 * linear[ColorGreen(color)] + 0.0722 * linear[ColorBlue(color)];
}

double ContrastRatio(TColor a, TColor b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

double WorstContrast(TColor color, std::initializer_list<TColor> backgrounds) {
  double worst = 21;
  for (const TColor bg : backgrounds) worst = std::min(worst, ContrastRatio(color, bg));
  return worst;
}

// The shades of a colour, by step: towards black every channel scaled down alike (step
// 255ths of the way); towards white first the channels scaled up alike until the brightest
// reaches 255, then mixed with white. Both ways keep the hue, and the way to white keeps as
// much colour as the lightness allows: a light red stays a red rather than a pale pink.
constexpr int kDarkerSteps = 255;

int LighterSteps(TColor color) {
  return 255 - std::max({ColorRed(color), ColorGreen(color), ColorBlue(color)}) + 255;
}

TColor Darker(TColor color, int step) {
  const auto scale = [&](uint8_t c) { return static_cast<uint8_t>((c * (255 - step) + 127) / 255); };
  return RGBToColor(scale(ColorRed(color)), scale(ColorGreen(color)), scale(ColorBlue(color)));
}

TColor Lighter(TColor color, int step) {
  const int top = std::max({ColorRed(color), ColorGreen(color), ColorBlue(color)});
  const int brighten = 255 - top;
  if (top == 0) return Lighter(RGBToColor(1, 1, 1), step);
  const int newTop = top + std::min(step, brighten);
  const auto scale = [&](uint8_t c) { return (c * newTop + top / 2) / top; };
  const int whiten = std::max(0, step - brighten);
  const auto mix = [&](int c) { return static_cast<uint8_t>((c * (255 - whiten) + 255 * whiten + 127) / 255); };
  return RGBToColor(mix(scale(ColorRed(color))), mix(scale(ColorGreen(color))), mix(scale(ColorBlue(color))));
}

// The shade of Color nearest to it (fewest steps towards black or white) that Fits; Color
// itself when it fits. Found is false when no shade fits.
template <class TFits>
TColor NearestShade(TColor color, TFits&& fits, bool& found) {
  found = true;
  if (fits(color)) return color;
  const int lighterSteps = LighterSteps(color);
  for (int step = 1; step <= std::max(kDarkerSteps, lighterSteps); ++step) {
    if (step <= kDarkerSteps)
      if (const TColor candidate = Darker(color, step); fits(candidate)) return candidate;
    if (step <= lighterSteps)
      if (const TColor candidate = Lighter(color, step); fits(candidate)) return candidate;
  }
  found = false;
  return color;
}

}  // namespace

TColor ReadableColor(TColor color, std::initializer_list<TColor> backgrounds, double minRatio) {
  bool found = false;
  const TColor readable =
      NearestShade(color, [&](TColor c) { return WorstContrast(c, backgrounds) >= minRatio; }, found);
  if (found) return readable;
  TColor best = color;
  double bestWorst = WorstContrast(color, backgrounds);
  const auto consider = [&](TColor candidate) {
    if (const double worst = WorstContrast(candidate, backgrounds); worst > bestWorst) {
      best = candidate;
      bestWorst = worst;
    }
  };
  for (int step = 1; step <= kDarkerSteps; ++step) consider(Darker(color, step));
  for (int step = 1, n = LighterSteps(color); step <= n; ++step) consider(Lighter(color, step));
  return best;
}

TBadgeColors ReadableBadge(TColor fill, std::initializer_list<TColor> surroundings) {
  const TColor white = RGBToColor(0xFF, 0xFF, 0xFF), black = RGBToColor(0, 0, 0);
  for (const TColor letter : {white, black}) {
    bool found = false;
    const TColor shade = NearestShade(
        fill,
        [&](TColor c) {
          return ContrastRatio(c, letter) >= kMinTextContrast && WorstContrast(c, surroundings) >= kMinGraphicContrast;
        },
        found);
    if (found) return {shade, letter};
  }
  // No shade keeps the letter readable and the badge visible at once: the letter wins.
  return {ReadableColor(fill, {white}), white};
}

}  // namespace orv
