#include "controls/tree/Arbolith.Icons.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace orv {
// The pictures, painted at build time and compiled in: a sequence of records, each a 16-bit
// name length, the name, a 32-bit data length and the PNG data (little-endian).
std::string_view ArbolithImageData();
}  // namespace orv

namespace orv::arbolith {

namespace {

uint32_t ReadLE(std::string_view Data, size_t Pos, size_t Bytes) {
  uint32_t Value = 0;
  for (size_t I = 0; I < Bytes; ++I) Value |= static_cast<uint32_t>(static_cast<uint8_t>(Data[Pos + I])) << (8 * I);
  return Value;
}

const std::unordered_map<std::string_view, std::string_view>& ResourceIndex() {
  static const auto Index = [] {
    std::unordered_map<std::string_view, std::string_view> Map;
    const std::string_view Data = ArbolithImageData();
    size_t Pos = 0;
    // The data is our own build output; a truncated record ends the index rather than
    // reading past it.
    while (Pos + 2 <= Data.size()) {
      const size_t NameLength = ReadLE(Data, Pos, 2);
      if (Pos + 2 + NameLength + 4 > Data.size()) break;
      const std::string_view Name = Data.substr(Pos + 2, NameLength);
      const size_t Length = ReadLE(Data, Pos + 2 + NameLength, 4);
      Pos += 2 + NameLength + 4;
      if (Pos + Length > Data.size()) break;
      Map.emplace(Name, Data.substr(Pos, Length));
      Pos += Length;
    }
    return Map;
  }();
  return Index;
}

}  // namespace

bool HasTreeResource(const std::string& Name) { return ResourceIndex().contains(Name); }

std::unique_ptr<QImage> LoadTreeResource(const std::string& Name) {
  const auto& Index = ResourceIndex();
  const auto It = Index.find(Name);
  if (It == Index.end()) throw EResNotFound("Resource " + Name + " not found");
  auto Image = std::make_unique<QImage>();
  const std::string_view Png = It->second;
  Image->loadFromData(reinterpret_cast<const uchar*>(Png.data()), static_cast<int>(Png.size()), "PNG");
  return Image;
}

std::unique_ptr<QImage> LoadCheckBoxResource(int32_t Index, TThemeMode Theme, int32_t Size) {
  if (Index == 0) return nullptr;
  return LoadTreeResource(CheckBoxResourceName(Index, Theme, Size));
}

// ---- TIconCache -------------------------------------------------------------------------

TIconCache::TIconCache() = default;
TIconCache::~TIconCache() { Clear(); }

int32_t TIconCache::GetBestSize(int32_t Size, double Scale) {
  // Halves round to even, as the stored sizes were chosen for.
  const double S = std::nearbyint(Size * Scale);
  if (S <= 20) return 16;
  if (S <= 28) return 24;
  if (S <= 40) return 32;
  return 48;
}

int32_t TIconCache::NormalizeSize(TIconType IconType, int32_t Size) {
  if (!IsButtonIcon(IconType)) return GetBestSize(Size, 1.0);
  Size = std::min(std::max(Size, kMinButtonIconSize), kMaxButtonIconSize);
  if (Size % 2 == 0) --Size;
  return Size;
}

const QImage* TIconCache::GetIcon(TIconType IconType, TThemeMode Theme, int32_t Size) {
  Size = NormalizeSize(IconType, Size);
  auto& Slot = FIcons[static_cast<int>(IconType)][static_cast<int>(Theme)][Size - kMinButtonIconSize];
  if (!Slot) Slot = LoadIcon(IconType, Theme, Size);
  return Slot.get();
}

std::unique_ptr<QImage> TIconCache::LoadIcon(TIconType IconType, TThemeMode Theme, int32_t Size) {
  return LoadTreeResource(IconResourceName(IconType, Theme, Size));
}

void TIconCache::Clear() {
  for (auto& ByTheme : FIcons)
    for (auto& BySize : ByTheme)
      for (auto& Slot : BySize) Slot.reset();
}

}  // namespace orv::arbolith
