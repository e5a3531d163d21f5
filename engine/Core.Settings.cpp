#include "engine/Core.Settings.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Base.Singleton.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.Storage.h"

namespace orv {
namespace {

TLazySingleton<TSettingsManager> gSettings;

}  // namespace

TSettingsManager::TSettingsManager() { Load(); }

void TSettingsManager::Load() {
  Reload();
  Lang().SetCurrLang(GetString(kLanguageKey, TLanguage::GetDefaultLang()));
}

bool TSettingsManager::TNameLess::operator()(std::string_view a, std::string_view b) const {
  return CompareText(a, b) < 0;
}

namespace {

// The rows of the names this version uses, in the order they were written: the names are
// compared as CompareText does (SQLite's NOCASE folds ASCII letters only), and the values of
// other rows are never read, however large.
std::string UsedRowsQuery() {
  std::string sql = "SELECT NAME, VALUE FROM SETTING WHERE NAME COLLATE NOCASE IN (";
  for (size_t i = 1; i <= std::size(kSettingKeys); ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return sql + ") ORDER BY rowid";
}

}  // namespace

void TSettingsManager::Reload() {
  TEntries loaded;
  TIndex index;
  {
    TOrvantaDB& db = DB();
    TSQLiteLockGuard lock(db);
    try {
      db.OpenQuery(UsedRowsQuery());
      for (size_t i = 0; i < std::size(kSettingKeys); ++i)
        db.SetParamAsString(int32_t(i + 1), std::string(kSettingKeys[i]));
      while (db.Next()) {
        std::string name = db.GetFieldAsString(0);
        std::string value = db.GetFieldAsString(1);
        // Of rows whose names differ only in case, the first keeps its name and place and
        // the last read gives the value.
        const auto [at, added] = index.try_emplace(name, loaded.size());
        if (added)
          loaded.push_back({std::move(name), std::move(value)});
        else
          loaded[at->second].Value = std::move(value);
      }
      db.FreeQuery();
    } catch (...) {
      db.FreeQuery();
      throw;
    }
  }
  {
    std::unique_lock guard(FLock);
    FValues = std::move(loaded);
    FIndex = std::move(index);
  }
}

void TSettingsManager::WriteRows(const std::vector<std::pair<std::string, std::string>>& rows) {
  TOrvantaDB& db = DB();
  TSQLiteLockGuard lock(db);
  db.BeginTrans();
  try {
    db.OpenQuery("INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES (:NAME, :VALUE)");
    for (const auto& [name, value] : rows) {
      db.SetParamByNameAsString("NAME", name);
      db.SetParamByNameAsString("VALUE", value);
      db.Exec();
      db.Reset();
    }
    db.FreeQuery();
    db.CommitTrans();
  } catch (...) {
    db.FreeQuery();
    try {
      db.RollbackTrans();
    } catch (const ESQLiteException&) {
      // SQLite may have rolled back on its own; the first error is the one to report.
    }
    throw;
  }
}

void TSettingsManager::Flush() {
  struct TChanged {
    size_t At;
    uint64_t Change;
  };
  std::vector<TChanged> changed;
  std::vector<std::pair<std::string, std::string>> rows;
  {
    std::shared_lock guard(FLock);
    for (size_t i = 0; i < FValues.size(); ++i) {
      if (FValues[i].Change == 0) continue;
      changed.push_back({i, FValues[i].Change});
      rows.emplace_back(FValues[i].Name, FValues[i].Value);
    }
  }
  if (changed.empty()) return;
  try {
    WriteRows(rows);
  } catch (...) {
    // Refused: the entries read as stored again, so that nothing goes on running by a value
    // the database does not hold, nor does a later Flush write it unasked.
    std::unique_lock guard(FLock);
    for (const TChanged& c : changed)
      if (c.At < FValues.size() && FValues[c.At].Change == c.Change) {
        FValues[c.At].Value = std::move(FValues[c.At].Stored);
        FValues[c.At].Stored.clear();
        FValues[c.At].Change = 0;
      }
    throw;
  }
  // Written: unless a setter changed the entry meanwhile (its number differs then, also
  // when a Reload replaced the list).
  std::unique_lock guard(FLock);
  for (const TChanged& c : changed)
    if (c.At < FValues.size() && FValues[c.At].Change == c.Change) {
      FValues[c.At].Stored.clear();
      FValues[c.At].Change = 0;
    }
}

void TSettingsManager::Store(const std::vector<std::pair<std::string_view, std::string>>& values) {
  // Each under the name its entry has (the first of rows whose names differ only in case), as
  // Flush writes it, so that the next start reads this value.
  std::vector<std::pair<std::string, std::string>> rows;
  {
    std::shared_lock guard(FLock);
    for (const auto& [name, value] : values) {
      const auto at = FIndex.find(name);
      if (at == FIndex.end()) {
        rows.emplace_back(std::string(name), value);
        continue;
      }
      const TEntry& entry = FValues[at->second];
      if (entry.Change == 0 && entry.Value == value) continue;
      rows.emplace_back(entry.Name, value);
    }
  }
  if (rows.empty()) return;
  WriteRows(rows);
  std::unique_lock guard(FLock);
  for (auto& [name, value] : rows) {
    const auto [at, added] = FIndex.try_emplace(name, FValues.size());
    if (added) {
      FValues.push_back({std::move(name), std::move(value)});
      continue;
    }
    TEntry& entry = FValues[at->second];
    entry.Value = std::move(value);
    entry.Stored.clear();
    entry.Change = 0;
  }
}

const std::string* TSettingsManager::Find(std::string_view name) const {
  const auto at = FIndex.find(name);
  return at == FIndex.end() ? nullptr : &FValues[at->second].Value;
}

std::string TSettingsManager::GetString(std::string_view name, std::string_view def) const {
  std::shared_lock guard(FLock);
  const std::string* value = Find(name);
  return value == nullptr || value->empty() ? std::string(def) : *value;
}

namespace {

// A stored number as a settings dialog would show it, whoever wrote it (an earlier or a later
// version, a sync tool, a hand): blanks around it, an optional sign, digits, and a decimal
// point followed by nothing or zeros only (SQLite writes a whole REAL so: "365.0"); a number
// beyond what an int64_t holds is taken as its nearest end. Nothing for anything else, a
// fraction included: no dialog offers part of a day or of a second, and rounding it either
// way would choose for the user.
std::optional<int64_t> ReadWholeNumber(std::string_view text) {
  text = Trim(text);
  if (const size_t point = text.find('.'); point != std::string_view::npos) {
    if (text.find_first_not_of('0', point + 1) != std::string_view::npos) return std::nullopt;
    text = text.substr(0, point);
  }
  int64_t number = 0;
  if (TryStrToInt64(text, number)) return number;
  const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (text.size() > sign && text.find_first_not_of("0123456789", sign) == std::string_view::npos)
    return text[0] == '-' ? INT64_MIN : INT64_MAX;
  return std::nullopt;
}

}  // namespace

int32_t TSettingsManager::GetInteger(std::string_view name, int32_t def) const {
  return GetInteger(TIntSetting{name, def});
}

int32_t TSettingsManager::GetInteger(const TIntSetting& s) const {
  const std::string value = GetString(s.Key, "");
  if (value.empty()) return s.Default;
  const std::optional<int64_t> number = ReadWholeNumber(value);
  if (!number) return s.Unreadable.value_or(s.Default);
  return static_cast<int32_t>(std::clamp<int64_t>(*number, s.Min, s.Max));
}

bool TSettingsManager::GetBoolean(std::string_view name, bool def) const {
  const std::string value = GetString(name, "");
  // The words another program or a hand writes for a switch (a sync tool, a JSON or INI
  // habit): the dialog shows them as the switch they name, so they mean that.
  const std::string_view word = Trim(value);
  for (const std::string_view on : {"true", "yes", "on"})
    if (SameText(word, on)) return true;
  for (const std::string_view off : {"false", "no", "off"})
    if (SameText(word, off)) return false;
  const std::optional<int64_t> number = ReadWholeNumber(value);
  return number ? *number != 0 : def;
}

std::string TSettingsManager::GetString(const TTextSetting& s) const {
  const std::string value(Trim(GetString(s.Key, "")));
  return value.empty() ? std::string(s.Default) : value;
}

void TSettingsManager::SetString(std::string_view name, std::string_view value) {
  std::unique_lock guard(FLock);
  const auto [at, added] = FIndex.try_emplace(std::string(name), FValues.size());
  if (added) {
    FValues.push_back({std::string(name), std::string(value), ++FChanges});
  } else if (TEntry& entry = FValues[at->second]; entry.Value != value) {
    if (entry.Change == 0) entry.Stored = std::move(entry.Value);
    entry.Value = value;
    entry.Change = ++FChanges;
  }
}

void TSettingsManager::SetInteger(std::string_view name, int32_t value) {
  SetString(name, std::to_string(value));
}

void TSettingsManager::SetBoolean(std::string_view name, bool value) { SetInteger(name, value ? 1 : 0); }

TSettingsManager& Settings() { return gSettings.Get(); }

void FreeSettings() { gSettings.Free(); }

}  // namespace orv
