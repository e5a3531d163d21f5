#include "ui/Common.ColorSchemes.h"

#include "base/Base.Strings.h"
#include "engine/Core.Settings.h"
#include "engine/OSUtil.h"

namespace orv {
namespace {

constexpr TColor Rgb(uint32_t rgb) { return RGBToColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

const std::vector<TGraphColorScheme>& ColorSchemes() {
  static const std::vector<TGraphColorScheme> schemes = {
      {"Citrus", Rgb(0xFFA500), Rgb(0x9ACD32), Rgb(0xEF4444), Rgb(0x808080), Rgb(0x666666), Rgb(0xFFFFFF)},
      {"Frost", Rgb(0x00ABDE), Rgb(0x8110DE), Rgb(0xDC2626), Rgb(0xFFFFFF), Rgb(0xDDDDDD), Rgb(0x888888)},
      {"Springtime", Rgb(0xA6CE39), Rgb(0x1AB0E5), Rgb(0xE53E3E), Rgb(0xFFFEF8), Rgb(0xDDDDDD), Rgb(0x8B8C88)},
      {"Retro", Rgb(0x017890), Rgb(0xE95D22), Rgb(0xC53030), Rgb(0xE7E5D7), Rgb(0xCCCCCC), Rgb(0x404141)},
      {"Cranberry", Rgb(0x666633), Rgb(0xC20041), Rgb(0xBE185D), Rgb(0xFFFFFF), Rgb(0xDDDDDD), Rgb(0xBB7777)},
      {"Ocean", Rgb(0x19BEC4), Rgb(0xCBD47B), Rgb(0xF87171), Rgb(0x3F406C), Rgb(0x5555AA), Rgb(0xAABBCC)},
      {"Sunset", Rgb(0xFF6F00), Rgb(0xFFF600), Rgb(0xFF5555), Rgb(0x000000), Rgb(0x555555), Rgb(0xAAAAAA)},
  };
  return schemes;
}

const TGraphColorScheme* FindColorScheme(std::string_view name) {
  for (const TGraphColorScheme& s : ColorSchemes())
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

std::string GetDefaultSchemeName() { return GOSUtil().IsSystemDarkMode() ? "Sunset" : "Citrus"; }

std::unique_ptr<TGraphColorScheme> GetSavedColorScheme() {
  std::string name = Settings().GetString(kColorScheme);
  if (name.empty()) name = GetDefaultSchemeName();
  const TGraphColorScheme* s = FindColorScheme(name);
  if (s == nullptr) s = FindColorScheme(GetDefaultSchemeName());
  if (s == nullptr) s = &ColorSchemes().front();
  return std::make_unique<TGraphColorScheme>(*s);
}

}  // namespace orv
