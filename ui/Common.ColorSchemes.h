// The seven named colour schemes that give the tiles, the detail panel and the
// notification window their background, border and text colours; the look-up by name,
// the default by system appearance and the scheme chosen in the settings (COLOR_SCHEME).
// Also the one conversion from the engine's TColor to QColor.
#pragma once

#include <QColor>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Color.h"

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

// "Sunset" when the desktop prefers a dark appearance, else "Citrus".
[[nodiscard]] std::string GetDefaultSchemeName();

// A copy of the scheme named by COLOR_SCHEME; the default scheme when the setting is empty
// or names no scheme. Reads the settings (and so opens the database on first use).
[[nodiscard]] std::unique_ptr<TGraphColorScheme> GetSavedColorScheme();

}  // namespace orv
