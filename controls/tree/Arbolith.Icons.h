// The tree's pictures (expand buttons, sort arrows, drop marks, check boxes and radio
// buttons) are PNG files compiled into the program, each in a light and a dark variant and in
// several pixel sizes. This unit names them, loads them and keeps loaded ones in a cache.
// A name that is not among them raises EResNotFound.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/Base.Exception.h"
#include "controls/tree/Arbolith.Themes.h"

class QImage;

namespace orv::arbolith {

class EResNotFound : public Exception {
public:
  using Exception::Exception;
};

enum class TIconType : uint8_t {
  itWindowsPlusNormal,
  itWindowsPlusHot,
  itWindowsMinusNormal,
  itWindowsMinusHot,
  itTriangleCollapsedNormal,
  itTriangleCollapsedHot,
  itTriangleExpandedNormal,
  itTriangleExpandedHot,
  itSortAscending,
  itSortDescending,
  itDropMarkLeft,
  itDropMarkRight,
};
constexpr int kIconTypeCount = 12;

// The word of each icon type in its resource names, in the order of TIconType.
inline constexpr std::array<const char*, kIconTypeCount> kIconResourceWords = {
    "WINPLUS_NORMAL",      "WINPLUS_HOT",        "WINMINUS_NORMAL",    "WINMINUS_HOT",
    "TRI_COLLAPSED_NORMAL", "TRI_COLLAPSED_HOT", "TRI_EXPANDED_NORMAL", "TRI_EXPANDED_HOT",
    "SORT_ASC",            "SORT_DESC",          "DROP_LEFT",          "DROP_RIGHT"};
inline constexpr std::array<const char*, 2> kThemeWords = {"LIGHT", "DARK"};

// Expand buttons come in every odd size from 9 to 49 pixels, the others in four sizes.
[[nodiscard]] constexpr bool IsButtonIcon(TIconType T) { return T <= TIconType::itTriangleExpandedHot; }
constexpr int32_t kMinButtonIconSize = 9;
constexpr int32_t kMaxButtonIconSize = 49;
inline constexpr std::array<int32_t, 4> kStandardIconSizes = {16, 24, 32, 48};
// Check boxes and radio buttons: images 1..24 in five sizes.
constexpr int32_t kCheckBoxImageCount = 24;
inline constexpr std::array<int32_t, 5> kCheckBoxSizes = {16, 24, 32, 40, 48};

// "AL_<word>_<theme>_<size>", e.g. "AL_WINPLUS_NORMAL_LIGHT_9".
[[nodiscard]] inline std::string IconResourceName(TIconType T, TThemeMode Theme, int32_t Size) {
  char Name[64];
  std::snprintf(Name, sizeof Name, "AL_%s_%s_%d", kIconResourceWords[static_cast<int>(T)],
                kThemeWords[static_cast<int>(Theme)], static_cast<int>(Size));
  return Name;
}
// "AL_CHECK_<two-digit index>_<theme>_<size>", e.g. "AL_CHECK_09_DARK_24".
[[nodiscard]] inline std::string CheckBoxResourceName(int32_t Index, TThemeMode Theme, int32_t Size) {
  char Name[64];
  std::snprintf(Name, sizeof Name, "AL_CHECK_%2.2d_%s_%d", static_cast<int>(Index),
                kThemeWords[static_cast<int>(Theme)], static_cast<int>(Size));
  return Name;
}

// True when the program holds a picture of that name.
[[nodiscard]] bool HasTreeResource(const std::string& Name);
// A new picture decoded from the resource Name; raises EResNotFound when there is none.
[[nodiscard]] std::unique_ptr<QImage> LoadTreeResource(const std::string& Name);

// Check image Index (1..24) of the theme at Size pixels, owned by the caller; nil for Index 0
// without touching the resources. Raises EResNotFound for a name the program does not hold.
[[nodiscard]] std::unique_ptr<QImage> LoadCheckBoxResource(int32_t Index, TThemeMode Theme, int32_t Size);

// Loaded icons by type, theme and size (9..49). A slot is filled on its first request and kept
// until Clear or the cache's end, so each picture is decoded at most once.
class TIconCache {
public:
  TIconCache();
  ~TIconCache();
  TIconCache(const TIconCache&) = delete;
  TIconCache& operator=(const TIconCache&) = delete;

  // The icon nearest to Size among the stored ones: a button icon takes Size clamped to 9..49
  // and lowered to odd, the others GetBestSize(Size, 1.0). Owned by the cache.
  [[nodiscard]] const QImage* GetIcon(TIconType IconType, TThemeMode Theme, int32_t Size);
  // A new picture of exactly that size; raises EResNotFound when there is none.
  [[nodiscard]] static std::unique_ptr<QImage> LoadIcon(TIconType IconType, TThemeMode Theme, int32_t Size);
  // The stored size for Size pixels at Scale: 16, 24, 32 or 48.
  [[nodiscard]] static int32_t GetBestSize(int32_t Size, double Scale);
  // The size GetIcon uses for a request of Size pixels.
  [[nodiscard]] static int32_t NormalizeSize(TIconType IconType, int32_t Size);
  void Clear();

private:
  static constexpr int kSlots = kMaxButtonIconSize - kMinButtonIconSize + 1;
  std::array<std::array<std::array<std::unique_ptr<QImage>, kSlots>, 2>, kIconTypeCount> FIcons;
};

}  // namespace orv::arbolith
