// Whether the system looks light or dark, judged from the palette's window (Base) colour.
#pragma once

#include <cstdint>

namespace orv::arbolith {

enum class TThemeMode : uint8_t { tmLight, tmDark };

// tmDark when the relative luminance of the system colour clWindow is below one half.
[[nodiscard]] TThemeMode GetSystemTheme();

}  // namespace orv::arbolith
