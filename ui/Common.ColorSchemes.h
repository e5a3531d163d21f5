// The seven named colour schemes that give the tiles, the detail panel and the
// notification window their background, border and text colours; the look-up by name,
// the default by system appearance and the scheme chosen in the settings (COLOR_SCHEME).
// Also the one conversion from the engine's TColor to QColor.
#pragma once

#include <QColor>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Color.h"

class QObject;

namespace orv {

// TColor (0x00BBGGRR) as an opaque QColor.
[[nodiscard]] inline QColor ColorToQColor(TColor c) { return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c)); }

class TGraphColorScheme {
public:
  TGraphColorScheme(std::string name, TColor accent1, TColor accent2, TColor accent3, TColor background,
                    TColor border, TColor textColor)
      : Name(std::move(name)), Accent1(accent1), Accent2(accent2), Accent3(accent3), Background(background),
        Border(border), TextColor(textColor) {}

  std::string Name;
  // The accents travel with the scheme; nothing in the application paints with them.
  TColor Accent1;
  TColor Accent2;
  TColor Accent3;
  TColor Background;
  TColor Border;
  TColor TextColor;
};

// The seven schemes in their fixed order ("Citrus" first); the list owns them.
[[nodiscard]] const std::vector<TGraphColorScheme>& ColorSchemes();

// The scheme whose name equals Name ignoring ASCII case; nullptr when none. The list's
// object, not a copy.
[[nodiscard]] const TGraphColorScheme* FindColorScheme(std::string_view name);

// "Sunset" when the desktop prefers a dark appearance (DesktopPrefersDark), else "Citrus".
[[nodiscard]] std::string GetDefaultSchemeName();

// A copy of the scheme named by COLOR_SCHEME; the default scheme when the setting is empty
// or names no scheme. Reads the settings (and so opens the database on first use).
[[nodiscard]] std::unique_ptr<TGraphColorScheme> GetSavedColorScheme();

// The desktop's preference for a dark appearance as last heard (the XDG desktop portal's
// color-scheme). Never asks on the caller's thread: light until an answer came.
[[nodiscard]] bool DesktopPrefersDark();
// Asks the desktop once now and then follows its change signal, without blocking: the
// portal is asked through gdbus child processes whose output the event loop reads. The
// processes belong to Owner and end with it; OnChange runs on the user-interface thread
// after the preference changed. Without gdbus or a portal the appearance stays light.
void WatchDesktopAppearance(QObject* owner, std::function<void()> onChange = {});
// Sets the preference as if the desktop had told it (tests).
void SetDesktopPrefersDark(bool dark);

// Readability: the relative luminance and contrast ratio of WCAG 2.1, the least contrast
// every text keeps against what it is painted on, and the least a badge or a status dot
// keeps against its surroundings (and so stays visible as a shape).
constexpr double kMinTextContrast = 4.5;
constexpr double kMinGraphicContrast = 3.0;
[[nodiscard]] double RelativeLuminance(TColor color);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
[[nodiscard]] double ContrastRatio(TColor a, TColor b);
// Color unchanged when it keeps MinRatio against every background; otherwise the nearest
// shade of it that does, found on the way to black or to white (the shorter way that gets
// there). Mixing with black or white keeps the hue: a warning's amber becomes a darker
// amber, its red a darker or lighter red. Where no shade does for all backgrounds, the one
// with the best worst contrast.
[[nodiscard]] TColor ReadableColor(TColor color, std::initializer_list<TColor> backgrounds,
                                   double minRatio = kMinTextContrast);
// The colours of a badge that carries a letter: the nearest shade of Fill that keeps
// kMinGraphicContrast against each of Surroundings and under which the letter keeps
// kMinTextContrast. The letter is white where such a shade exists, else black.
struct TBadgeColors {
  TColor Fill;
  TColor Letter;
};
[[nodiscard]] TBadgeColors ReadableBadge(TColor fill, std::initializer_list<TColor> surroundings);

}  // namespace orv
