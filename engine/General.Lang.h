// TLanguage: the interface translator. Tables map an English text to its translation,
// one table per language; a text is looked up by the English text itself.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv {

class TLanguage {
public:
  using TTable = std::unordered_map<std::string, std::string>;

  TLanguage() = default;
  virtual ~TLanguage() = default;

  // The current language's translation of Text, or Text itself when there is none. A
  // trailing "..." is set aside for the look-up and put back.
  [[nodiscard]] virtual std::string GetItemName(std::string_view text) const;

  // Makes the named table current; an unknown name selects "English" when it exists,
  // otherwise nothing changes.
  void SetCurrLang(const std::string& name);
  [[nodiscard]] const std::string& CurrLang() const { return FCurrLang; }

  // Replaces the tables with one table per language (used by the resource loader).
  void SetTables(std::map<std::string, TTable> tables);

protected:
  std::map<std::string, TTable> FTables;
  std::string FCurrLang;
  const TTable* FCurrTable = nullptr;
};

}  // namespace orv
