#include "engine/General.Lang.h"

namespace orv {

std::string TLanguage::GetItemName(std::string_view text) const {
  constexpr std::string_view kEllipsis = "...";
  const bool ellipsis = text.size() >= kEllipsis.size() && text.substr(text.size() - 3) == kEllipsis;
  const std::string key(ellipsis ? text.substr(0, text.size() - 3) : text);
  std::string result = key;
  if (FCurrTable) {
    const auto it = FCurrTable->find(key);
    if (it != FCurrTable->end()) result = it->second;
  }
  if (ellipsis) result += kEllipsis;
  return result;
}

void TLanguage::SetCurrLang(const std::string& name) {
  if (name == FCurrLang && FCurrTable) return;
  auto it = FTables.find(name);
  if (it == FTables.end()) it = FTables.find("English");
  if (it == FTables.end()) return;
  FCurrLang = it->first;
  FCurrTable = &it->second;
}

void TLanguage::SetTables(std::map<std::string, TTable> tables) {
  FTables = std::move(tables);
  FCurrTable = nullptr;
  const std::string previous = FCurrLang;
  FCurrLang.clear();
  if (!previous.empty()) SetCurrLang(previous);
}

}  // namespace orv
