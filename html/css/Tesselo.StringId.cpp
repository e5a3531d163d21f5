/*
 * Keeps one process-wide table that turns strings into small integers and back: a deque holds the
 * text by identifier, and a hash map finds the identifier by lower-case text. The first use fills
 * it with the declared names in enum order, and later strings are appended.
 */
#include "html/css/Tesselo.StringId.h"

#include <deque>
#include <unordered_map>

#include "base/Base.Strings.h"

namespace orv::tesselo {

namespace {

struct TStringTable {
  std::deque<std::string> Strings;  // a deque keeps references stable while it grows
  std::unordered_map<std::string, int32_t> Ids;

  TStringTable() {
    static constexpr const char* DeclaredNames[] = {
#define TESSELO_DECLARED_NAME(name) "tsid_" #name,
        TESSELO_STRING_IDS(TESSELO_DECLARED_NAME)
#undef TESSELO_DECLARED_NAME
    };
    static_assert(std::size(DeclaredNames) == kStringIdCount);
    for (std::string_view declared : DeclaredNames) {
      if (declared.size() >= 6 && declared.starts_with("tsid_")) declared.remove_prefix(5);
      std::string text(declared);
      for (char& c : text)
        if (c == '_') c = '-';
      Ids.emplace(text, int32_t(Strings.size()));  // the first ordinal of a text wins
      // Pushed even for a text already known, so that position and enum value stay in step.
      Strings.push_back(std::move(text));
    }
    // These two follow the declared names at once, because TesseloEmptyId and TesseloStarId are
    // fixed numbers.
    Intern("");
    Intern("*");
  }

  int32_t Intern(std::string_view s) {
    std::string key = LowerCase(s);
    if (auto it = Ids.find(key); it != Ids.end()) return it->second;
    const auto id = int32_t(Strings.size());
    Strings.push_back(key);
    Ids.emplace(std::move(key), id);
    return id;
  }
};

TStringTable& Table() {
  static TStringTable table;
  return table;
}

}  // namespace

int32_t TesseloId(std::string_view S) { return Table().Intern(S); }

const std::string& TesseloStr(int32_t Id) {
  static const std::string empty;
  const TStringTable& table = Table();
  if (Id < 0 || size_t(Id) >= table.Strings.size()) return empty;
  return table.Strings[size_t(Id)];
}

}  // namespace orv::tesselo
