/*
 * Weighs the window colour's channels into a brightness from 0 to 1; a grey of 127 gives 0.498,
 * dark.
 */
#include "controls/tree/Arbolith.Themes.h"

#include "controls/tree/Arbolith.Platform.h"

namespace orv::arbolith {

TThemeMode GetSystemTheme() {
  const TColor Window = ColorToRGB(clWindow);
  const double L =
      (0.2126 * ColorRed(Window) + 0.7152 * ColorGreen(Window) + 0.0722 * ColorBlue(Window)) / 255.0;
  return L < 0.5 ? TThemeMode::tmDark : TThemeMode::tmLight;
}

}  // namespace orv::arbolith
