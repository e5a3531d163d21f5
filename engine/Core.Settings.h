// TSettingsManager: the application's configuration, a list of NAME=VALUE texts whose
// names are compared without regard to ASCII case, loaded from the SETTING table when the
// object is created and written back only by Flush. There is no configuration file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Core.Limits.h"

namespace orv {

// A key with its type and default, so callers name both in one place.
struct TBoolSetting {
  std::string_view Key;
  bool Default;
};
struct TIntSetting {
  std::string_view Key;
  int32_t Default;
  // The range a stored number is taken within: one beyond it is taken as the nearest end.
  int32_t Min = INT32_MIN;
  int32_t Max = INT32_MAX;
  // What a stored value that is no number stands for: the default, unless the default would
  // do what the user never chose (a setting that deletes takes the value that deletes nothing).
  std::optional<int32_t> Unreadable = std::nullopt;
};
struct TTextSetting {
  std::string_view Key;
  std::string_view Default;
};

inline constexpr TBoolSetting kStartMinimised{"START_MINIMISED", false};
inline constexpr TBoolSetting kMinimiseToTray{"MINIMISE_TO_TRAY", false};
// Milliseconds, as the check worker waits them and the settings dialog shows them.
inline constexpr TIntSetting kCheckInterval{"CHECK_INTERVAL", 86400000, kMinCheckIntervalMs, kMaxCheckIntervalMs};
// Milliseconds.
inline constexpr TIntSetting kTimeout{"TIMEOUT", 30000, kMinTimeoutMs, kMaxTimeoutMs};
// Days of check history kept, 0 or less: forever, as is a value that cannot be read.
inline constexpr TIntSetting kDataRetentionDays{"DATA_RETENTION_DAYS", 90, INT32_MIN, INT32_MAX, 0};
inline constexpr TBoolSetting kAlertNotifications{"ALERT_NOTIFICATIONS", true};
inline constexpr TBoolSetting kAlertOnExpiring{"ALERT_ON_EXPIRING", true};
inline constexpr TBoolSetting kAlertOnExpired{"ALERT_ON_EXPIRED", true};
inline constexpr TBoolSetting kAlertOnError{"ALERT_ON_ERROR", true};
inline constexpr TBoolSetting kAlertOnRecovery{"ALERT_ON_RECOVERY", false};
inline constexpr TIntSetting kTileSize{"TILE_SIZE", 1};  // 0 small, 1 medium, 2 large
inline constexpr TIntSetting kDarkMode{"DARK_MODE", 2};  // 0 light, 1 dark, 2 as the system
inline constexpr TTextSetting kColorScheme{"COLOR_SCHEME", ""};  // empty: the default scheme
// The interface language by its section name; its default is the translator's.
inline constexpr std::string_view kLanguageKey = "LANGUAGE";

// The settings this version uses: every key above, and only those. A row of SETTING under
// any other name (a setting a later version added, one an earlier version dropped, one
// written by hand) is not this version's: it is never read into memory nor written back, so
// it costs nothing however large it is and stays as it is for the version that knows it.
// A version that adds a key adds it here; its rows are then read by that version and left
// alone by this one.
inline constexpr std::string_view kSettingKeys[] = {
    kStartMinimised.Key,     kMinimiseToTray.Key,  kCheckInterval.Key,  kTimeout.Key,      kDataRetentionDays.Key,
    kAlertNotifications.Key, kAlertOnExpiring.Key, kAlertOnExpired.Key, kAlertOnError.Key, kAlertOnRecovery.Key,
    kTileSize.Key,           kDarkMode.Key,        kColorScheme.Key,    kLanguageKey,
};

// Read by the check worker while the user interface writes: every member is safe to call
// from several threads.
class TSettingsManager {
public:
  // Loads the list (see Load).
  TSettingsManager();

  // Replaces the list with the SETTING rows of the names in kSettingKeys (NULL values as
  // empty entries; of rows whose names differ only in case, the first gives the entry its
  // name and place and the last read its value) and selects the stored LANGUAGE, or the
  // translator's default, as the interface language. Rows of other names are not read.
  // Database errors propagate and leave the list as it was.
  void Load();
  // Replaces the list with the SETTING rows as Load does, but leaves the interface language
  // as it is: a stored LANGUAGE applies at the next start, as a choice from the Language
  // menu does. For a database that was replaced while the program runs. Changes not yet
  // flushed are dropped.
  void Reload();
  // Writes the entries a setter changed since they were loaded or last flushed, in list
  // order, in one transaction (empty values as NULL); nothing else is written, and with
  // nothing changed the database is not touched. On a database error the transaction is
  // rolled back, SETTING keeps its previous rows, the entries take back the values SETTING
  // holds (an entry it has no row for reads as its default), unless a setter changed them
  // meanwhile, and the error propagates: nothing runs by a value that was not stored, and no
  // later Flush writes a value the database refused. Rows of other keys stay.
  void Flush();
  // Stores the values given (a name and its value each), as Flush writes them, in one
  // transaction, and changes the list only once the database took them: what the check worker
  // and the windows read is never a value SETTING does not hold. A value the list holds as
  // stored already is not written again; with nothing to write the database is not touched.
  // On a database error nothing is written, the list stays as it was and the error propagates.
  // For a user's choice: a change is in force once it is stored, and not before.
  void Store(const std::vector<std::pair<std::string_view, std::string>>& values);

  // The value, or def when the entry is missing or empty. A name outside kSettingKeys has
  // an entry only once a setter made one.
  [[nodiscard]] std::string GetString(std::string_view name, std::string_view def) const;
  // The value as the settings dialog would show it: a whole number in decimal (an optional
  // sign and digits), blanks around it and a decimal point followed by zeros only (as SQLite
  // writes a whole REAL: "365.0") allowed, and a number beyond the range of an integer taken
  // as its nearest end; def when missing, empty or no such number.
  [[nodiscard]] int32_t GetInteger(std::string_view name, int32_t def) const;
  // A number read as GetInteger reads one, any but zero true; the words true, yes and on, and
  // false, no and off (in any case, blanks around them allowed), as the dialog's switch shows
  // them; def when missing, empty or anything else.
  [[nodiscard]] bool GetBoolean(std::string_view name, bool def) const;
  // The name without the blanks around it, as the dialog shows it; the setting's default when
  // missing or blank.
  [[nodiscard]] std::string GetString(const TTextSetting& s) const;
  // The value read as above, taken within the setting's Min..Max (a number beyond the range of
  // an integer is taken as the nearest end too, not as missing); the setting's Unreadable, when
  // it has one, for a value that is no number.
  [[nodiscard]] int32_t GetInteger(const TIntSetting& s) const;
  [[nodiscard]] bool GetBoolean(const TBoolSetting& s) const { return GetBoolean(s.Key, s.Default); }

  // Change the list in memory only (adding the entry when missing), in force at once; Flush
  // stores them. A value equal to the one held changes nothing. An empty value stays an empty
  // entry, read back as every getter's default. A user's choice goes through Store instead.
  void SetString(std::string_view name, std::string_view value);
  void SetInteger(std::string_view name, int32_t value);
  void SetBoolean(std::string_view name, bool value);

private:
  struct TEntry {
    std::string Name;
    std::string Value;
    // 0 while SETTING holds Value; else the number of the setter call that changed it last,
    // so that a Flush marks written only what no later call changed meanwhile.
    uint64_t Change = 0;
    // While Change is not 0: the value SETTING holds (empty when it has no row), which a Flush
    // the database refused puts back.
    std::string Stored = {};
  };
  using TEntries = std::vector<TEntry>;
  // Names ordered without regard to ASCII case, so that a name is found among any number of
  // entries (a database may hold hundreds of thousands of rows) in a few comparisons; an
  // order, unlike a hash, has no worst case a chosen set of names could bring about.
  struct TNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // Each entry's position in FValues by its name.
  using TIndex = std::map<std::string, size_t, TNameLess>;

  // The entry of that name, or nullptr; the caller holds FLock.
  [[nodiscard]] const std::string* Find(std::string_view name) const;
  // Writes the rows (name, value; an empty value as NULL) in one transaction; on an error
  // rolls it back and propagates the error.
  static void WriteRows(const std::vector<std::pair<std::string, std::string>>& rows);

  mutable std::shared_mutex FLock;
  TEntries FValues;
  TIndex FIndex;
  uint64_t FChanges = 0;  // setter calls that changed an entry, ever
};

// The settings, created (and loaded) on first call; a failing load propagates and keeps
// nothing.
[[nodiscard]] TSettingsManager& Settings();
// Frees the settings at program end without writing anything.
void FreeSettings();

}  // namespace orv
