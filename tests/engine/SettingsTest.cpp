#include "engine/Core.Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/CpuTime.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using test::RawExec;
using test::RawQuery;
using test::TRows;
using test::TScopedEnv;
using test::TTempDir;

class SettingsTest : public ::testing::Test {
protected:
  void TearDown() override { Restart(); }

  // What a new start of the application sees: nothing of the old objects survives.
  void Restart() {
    FreeSettings();
    FreeDB();
  }
  // Writes rows straight into SETTING before the first use.
  void Store(const std::string& sql) {
    (void)DB();
    RawExec(File, sql);
  }

  TTempDir Home;
  TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path File = Home.Path() / ".local/share/Tarvessa/Orvanta/Orvanta.db";
};

TEST_F(SettingsTest, DefaultsWhenAbsent) {
  const TSettingsManager& s = Settings();
  struct BoolCase {
    const char* Key;
    bool Default;
    TBoolSetting Setting;
  } bools[] = {
      {"START_MINIMISED", false, kStartMinimised},     {"MINIMISE_TO_TRAY", false, kMinimiseToTray},
      {"ALERT_NOTIFICATIONS", true, kAlertNotifications}, {"ALERT_ON_EXPIRING", true, kAlertOnExpiring},
      {"ALERT_ON_EXPIRED", true, kAlertOnExpired},     {"ALERT_ON_ERROR", true, kAlertOnError},
      {"ALERT_ON_RECOVERY", false, kAlertOnRecovery},
  };
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(c.Setting.Key, c.Key);
    EXPECT_EQ(s.GetBoolean(c.Setting), c.Default);
    EXPECT_EQ(s.GetBoolean(c.Key, !c.Default), !c.Default);  // the caller's default wins
  }
  struct IntCase {
    const char* Key;
    int32_t Default;
    TIntSetting Setting;
  } ints[] = {
      {"CHECK_INTERVAL", 86400000, kCheckInterval}, {"TIMEOUT", 30000, kTimeout},
      {"DATA_RETENTION_DAYS", 90, kDataRetentionDays}, {"TILE_SIZE", 1, kTileSize},
      {"DARK_MODE", 2, kDarkMode},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(c.Setting.Key, c.Key);
    EXPECT_EQ(s.GetInteger(c.Setting), c.Default);
  }
  EXPECT_EQ(kColorScheme.Key, "COLOR_SCHEME");
  EXPECT_EQ(s.GetString(kColorScheme), "");
  EXPECT_EQ(kLanguageKey, "LANGUAGE");
  EXPECT_EQ(s.GetString(kLanguageKey, "fallback"), "fallback");
  // Nothing was written by loading.
  EXPECT_TRUE(RawQuery(File, "SELECT * FROM SETTING").empty());
}

TEST_F(SettingsTest, ValuesRoundTripThroughFlushAndRestart) {
  TSettingsManager& s = Settings();
  s.SetBoolean("START_MINIMISED", true);
  s.SetBoolean("ALERT_ON_ERROR", false);
  s.SetInteger("CHECK_INTERVAL", 6 * 3600000);
  s.SetInteger("DATA_RETENTION_DAYS", -1);
  s.SetString("COLOR_SCHEME", "Ocean ✓");
  s.Flush();
  s.SetString("TIMEOUT", "5000");  // set but never flushed: lost at the end
  Restart();

  const TSettingsManager& r = Settings();
  EXPECT_TRUE(r.GetBoolean(kStartMinimised));
  EXPECT_FALSE(r.GetBoolean(kAlertOnError));
  EXPECT_EQ(r.GetInteger(kCheckInterval), 6 * 3600000);
  EXPECT_EQ(r.GetInteger(kDataRetentionDays), -1);
  EXPECT_EQ(r.GetString(kColorScheme), "Ocean ✓");
  EXPECT_EQ(r.GetInteger(kTimeout), 30000);
  // Booleans are stored as "0"/"1", in the order the entries were made.
  EXPECT_EQ(RawQuery(File, "SELECT NAME, VALUE FROM SETTING ORDER BY rowid"),
            TRows({{"START_MINIMISED", "1"},
                   {"ALERT_ON_ERROR", "0"},
                   {"CHECK_INTERVAL", "21600000"},
                   {"DATA_RETENTION_DAYS", "-1"},
                   {"COLOR_SCHEME", "Ocean ✓"}}));
}

TEST_F(SettingsTest, StoredTextsReadThroughTheTypedGetters) {
  Store(
      "INSERT INTO SETTING VALUES ('CHECK_INTERVAL', 'abc'), ('TIMEOUT', '12x'), ('TILE_SIZE', ' 2'),"
      "('DARK_MODE', '99999999999'), ('DATA_RETENTION_DAYS', '+7'), ('START_MINIMISED', '2'),"
      "('MINIMISE_TO_TRAY', '-1'), ('ALERT_ON_EXPIRED', '0'), ('ALERT_ON_ERROR', 'yes'),"
      "('ALERT_ON_RECOVERY', NULL), ('COLOR_SCHEME', ''), ('alert_notifications', '0')");
  const TSettingsManager& s = Settings();
  struct IntCase {
    TIntSetting Setting;
    int32_t Expected;
  } ints[] = {
      {kCheckInterval, 86400000},  // not a number
      {kTimeout, 30000},           // trailing garbage
      {kTileSize, 2},              // a blank before the number
      {kDarkMode, 2147483647},     // beyond the range of an integer: its nearest end
      {kDataRetentionDays, 7},     // a sign is fine
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.Setting.Key);
    EXPECT_EQ(s.GetInteger(c.Setting), c.Expected);
  }
  struct BoolCase {
    TBoolSetting Setting;
    bool Expected;
  } bools[] = {
      {kStartMinimised, true},      // any non-zero number
      {kMinimiseToTray, true},
      {kAlertOnExpired, false},
      {kAlertOnError, true},        // a word for on
      {kAlertOnRecovery, false},    // NULL: the default
      {kAlertNotifications, false}, // the stored name differs only in case
  };
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.Setting.Key);
    EXPECT_EQ(s.GetBoolean(c.Setting), c.Expected);
  }
  EXPECT_EQ(s.GetString("COLOR_SCHEME", "default"), "default");
}

// A stored number is read as the settings dialog would show it, whoever wrote it: blanks
// around it, a decimal point followed by zeros only (SQLite's text of a whole REAL, which is
// all a TEXT column keeps of one), and a number beyond the range of an integer taken as the
// nearest end of the setting's range. A value that still cannot be read is the default, but
// for the retention of history, which deletes: it keeps everything.
TEST_F(SettingsTest, StoredNumbersAreReadAsTheDialogShowsThem) {
  const struct {
    const char* Stored;  // an SQL expression
    int32_t Retention, Timeout;
    bool Notifications;  // true by default
  } cases[] = {
      {"'0.0'", 0, 5000, false},
      {"' 0'", 0, 5000, false},
      {"'3650 '", 3650, 5000, true},
      {"'365.0'", 365, 5000, true},
      {"'45000.'", 45000, 45000, true},
      {"char(9) || '30' || char(10)", 30, 5000, true},
      {"'+7'", 7, 5000, true},
      {"'-0'", 0, 5000, false},
      {"'99999999999999999999'", 2147483647, 120000, true},
      {"'-99999999999999999999'", -2147483648, 5000, true},
      {"1e10", 2147483647, 120000, true},
      {"'forever'", 0, 30000, true},
      {"'30.5'", 0, 30000, true},
      {"'.0'", 0, 30000, true},
      {"'1e3'", 0, 30000, true},
      {"'0x10'", 0, 30000, true},
      {"'  '", 0, 30000, true},
      {"''", 90, 30000, true},
      {"NULL", 90, 30000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    Restart();
    Store("DELETE FROM SETTING");
    for (const char* name : {"DATA_RETENTION_DAYS", "TIMEOUT", "ALERT_NOTIFICATIONS"})
      Store(std::string("INSERT INTO SETTING VALUES ('") + name + "', " + c.Stored + ")");
    const TSettingsManager& s = Settings();
    EXPECT_EQ(s.GetInteger(kDataRetentionDays), c.Retention);
    EXPECT_EQ(s.GetInteger(kTimeout), c.Timeout);
    EXPECT_EQ(s.GetBoolean(kAlertNotifications), c.Notifications);
  }
}

// A stored switch is read as the settings dialog would show it, whoever wrote it: a number, or
// the words another program or a hand writes for one, in any case and with blanks around; and
// a name as the name without the blanks around it. Anything else is the default.
TEST_F(SettingsTest, StoredSwitchesAndNamesAreReadAsTheDialogShowsThem) {
  const struct {
    const char* Stored;          // an SQL expression
    std::optional<bool> Switch;  // nothing: the default
  } switches[] = {
      {"'true'", true},
      {"'TRUE'", true},
      {"' True '", true},
      {"'yes'", true},
      {"'Yes'", true},
      {"'on'", true},
      {"'ON'", true},
      {"CAST('true' AS BLOB)", true},
      {"'false'", false},
      {"'False'", false},
      {"'no'", false},
      {"'NO'", false},
      {"'off'", false},
      {"char(9) || 'Off' || char(10)", false},
      {"'1'", true},
      {"'0'", false},
      {"'2'", true},
      {"'1.0'", true},
      {"'y'", std::nullopt},
      {"'t'", std::nullopt},
      {"'enabled'", std::nullopt},
      {"'truex'", std::nullopt},
      {"'on off'", std::nullopt},
      {"'  '", std::nullopt},
      {"''", std::nullopt},
      {"NULL", std::nullopt},
  };
  for (const auto& c : switches) {
    SCOPED_TRACE(c.Stored);
    Restart();
    Store("DELETE FROM SETTING");
    for (const char* name : {"START_MINIMISED", "ALERT_NOTIFICATIONS"})
      Store(std::string("INSERT INTO SETTING VALUES ('") + name + "', " + c.Stored + ")");
    const TSettingsManager& s = Settings();
    EXPECT_EQ(s.GetBoolean(kStartMinimised), c.Switch.value_or(kStartMinimised.Default));
    EXPECT_EQ(s.GetBoolean(kAlertNotifications), c.Switch.value_or(kAlertNotifications.Default));
  }
  const struct {
    const char* Stored;
    const char* Name;
  } names[] = {
      {"'Ocean'", "Ocean"},
      {"' Ocean '", "Ocean"},
      {"char(9) || 'Ocean' || char(13, 10)", "Ocean"},
      {"' Deep Ocean '", "Deep Ocean"},
      {"'   '", ""},
      {"NULL", ""},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.Stored);
    Restart();
    Store(std::string("INSERT OR REPLACE INTO SETTING VALUES ('COLOR_SCHEME', ") + c.Stored + ")");
    EXPECT_EQ(Settings().GetString(kColorScheme), c.Name);
  }
}

TEST_F(SettingsTest, NamesIgnoreCaseAndEmptyValuesStoreNull) {
  TSettingsManager& s = Settings();
  s.SetString("Color_Scheme", "Forest");
  EXPECT_EQ(s.GetString("COLOR_SCHEME", ""), "Forest");
  s.SetString("COLOR_SCHEME", "");
  EXPECT_EQ(s.GetString("color_scheme", "default"), "default");
  s.Flush();
  EXPECT_EQ(RawQuery(File, "SELECT NAME, VALUE FROM SETTING"), TRows({{"Color_Scheme", "<null>"}}));
  Restart();
  EXPECT_EQ(Settings().GetString(kColorScheme), "");
}

TEST_F(SettingsTest, FailedFlushKeepsThePreviousRows) {
  TSettingsManager& s = Settings();
  s.SetInteger("TIMEOUT", 10000);
  s.Flush();
  Store("CREATE TRIGGER REFUSE BEFORE INSERT ON SETTING WHEN NEW.NAME = 'TILE_SIZE' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  s.SetInteger("TIMEOUT", 20000);
  s.SetInteger("TILE_SIZE", 0);
  EXPECT_THROW(s.Flush(), ESQLiteException);
  EXPECT_EQ(RawQuery(File, "SELECT NAME, VALUE FROM SETTING"), TRows({{"TIMEOUT", "10000"}}));
  // The list reads as stored again: a row's value, and the default where there is no row.
  EXPECT_EQ(s.GetInteger(kTimeout), 10000);
  EXPECT_EQ(s.GetInteger(kTileSize), 1);
  EXPECT_FALSE(DB().InTransaction());
  // A later Flush writes only what was changed after the refusal, and works once the obstacle
  // is gone.
  s.Flush();
  s.SetInteger("TILE_SIZE", 2);
  Store("DROP TRIGGER REFUSE");
  s.Flush();
  EXPECT_EQ(RawQuery(File, "SELECT NAME, VALUE FROM SETTING ORDER BY NAME"),
            TRows({{"TILE_SIZE", "2"}, {"TIMEOUT", "10000"}}));
}

// A user's choice is in force once the database took it, and not before: while another
// program (a sqlite3 shell) holds the file locked, a Store waits for it with the old values in
// force throughout, and when the wait ends unanswered nothing is written, nothing changed, and
// no later write stores it. Values held as stored already need no write, and so no wait. Once
// the lock goes, a Store is written under the name the entry has, in force at once and read
// by the next start.
TEST_F(SettingsTest, AStoredChoiceIsInForceOnceTheDatabaseTookItAndNotBefore) {
  Store("INSERT INTO SETTING VALUES ('timeout', '7000')");
  TSettingsManager& s = Settings();
  const TRows before = RawQuery(File, "SELECT NAME, VALUE FROM SETTING ORDER BY rowid");
  DB().SetBusyTimeout(1000);
  {
    test::TSQLiteShell other(File);
    ASSERT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
    std::atomic<bool> done{false};
    std::string refused;
    std::thread store([&] {
      try {
        s.Store({{kTimeout.Key, "20000"}, {kCheckInterval.Key, "21600000"}, {kStartMinimised.Key, "1"}});
      } catch (const ESQLiteException& e) {
        refused = e.Message;
      }
      done = true;
    });
    std::vector<std::string> seen;
    while (!done) {
      const std::string now = std::to_string(s.GetInteger(kTimeout)) + " " +
                              std::to_string(s.GetInteger(kCheckInterval)) + " " +
                              std::to_string(s.GetBoolean(kStartMinimised));
      if (seen.empty() || seen.back() != now) seen.push_back(now);
    }
    store.join();
    EXPECT_NE(refused, "") << "the store was not refused";
    EXPECT_EQ(seen, std::vector<std::string>{"7000 86400000 0"});
    EXPECT_EQ(s.GetInteger(kTimeout), 7000);
    // Values held as stored: nothing to write, nothing to wait for.
    s.Store({{kTimeout.Key, "7000"}, {"Timeout", "7000"}});
    s.Flush();
    EXPECT_EQ(other.Run("ROLLBACK;"), "");
  }
  EXPECT_EQ(RawQuery(File, "SELECT NAME, VALUE FROM SETTING ORDER BY rowid"), before);

  s.Store({{kTimeout.Key, "20000"}, {kColorScheme.Key, "Ocean"}});
  EXPECT_EQ(s.GetInteger(kTimeout), 20000);
  EXPECT_EQ(s.GetString(kColorScheme), "Ocean");
  EXPECT_EQ(s.GetBoolean(kStartMinimised), false);
  s.Flush();
  EXPECT_EQ(RawQuery(File, "SELECT NAME, VALUE FROM SETTING ORDER BY NAME"),
            TRows({{"COLOR_SCHEME", "Ocean"}, {"timeout", "20000"}}));
  Restart();
  EXPECT_EQ(Settings().GetInteger(kTimeout), 20000);
  EXPECT_EQ(Settings().GetString(kColorScheme), "Ocean");
}

// Rows whose names differ only in case (SETTING's key tells them apart): the value of the
// last row read counts, under the name of the first. A Flush leaves them as they are while the
// setting keeps its value; a new value is written under the first name, and is the one the
// next start reads.
TEST_F(SettingsTest, OfNamesThatDifferInCaseTheLastValueCountsUnderTheFirstName) {
  Store(
      "INSERT INTO SETTING VALUES ('timeout', '7000'), ('Timeout', '8000'), ('TIMEOUT', '9000'),"
      "('TILE_SIZE', '2'), ('tile_size', NULL)");
  TSettingsManager& s = Settings();
  EXPECT_EQ(s.GetInteger(kTimeout), 9000);
  EXPECT_EQ(s.GetString("tImEoUt", ""), "9000");
  EXPECT_EQ(s.GetInteger(kTileSize), 1);  // the last row is NULL: the default
  const TRows stored = RawQuery(File, "SELECT NAME, VALUE FROM SETTING ORDER BY NAME");
  s.SetInteger("TIMEOUT", 9000);
  s.Flush();
  EXPECT_EQ(RawQuery(File, "SELECT NAME, VALUE FROM SETTING ORDER BY NAME"), stored);
  s.SetInteger("TIMEOUT", 10000);
  s.Flush();
  EXPECT_EQ(RawQuery(File, "SELECT NAME, VALUE FROM SETTING ORDER BY NAME"), TRows({{"TILE_SIZE", "2"},
                                                                                    {"TIMEOUT", "9000"},
                                                                                    {"Timeout", "8000"},
                                                                                    {"tile_size", "<null>"},
                                                                                    {"timeout", "10000"}}));
  Restart();
  EXPECT_EQ(Settings().GetInteger(kTimeout), 10000);
}

// Only the settings this version uses are read, each under any case of its name; rows of
// other names (a later version's, of any kind and size) are not held, read as the caller's
// default, and no Flush writes them, whatever else it writes: they stay byte for byte, in
// their place. A Flush writes only the settings that changed.
TEST_F(SettingsTest, OnlyTheSettingsThisVersionUsesAreReadAndOnlyChangesWritten) {
  std::string rows =
      "INSERT INTO SETTING VALUES ('LATER_TEXT', 'kept'), ('LATER_EMPTY', ''), ('LATER_NULL', NULL),"
      "('LATER_BLOB', x'00ff'), ('LATER_LARGE', printf('%.*c', 1048576, 'v'))";
  for (size_t i = 0; i < std::size(kSettingKeys); ++i)
    rows += ", ('" + LowerCase(kSettingKeys[i]) + "', '" + std::to_string(i + 1) + "')";
  Store(rows);
  // The large value compared whole by SQLite rather than shown.
  const std::string everyRow =
      "SELECT rowid, NAME, typeof(VALUE), CASE NAME WHEN 'LATER_LARGE' THEN VALUE = printf('%.*c', 1048576, 'v') "
      "ELSE hex(VALUE) END FROM SETTING ORDER BY rowid";
  const TRows before = RawQuery(File, everyRow);
  TSettingsManager& s = Settings();
  for (size_t i = 0; i < std::size(kSettingKeys); ++i) {
    SCOPED_TRACE(kSettingKeys[i]);
    EXPECT_EQ(s.GetString(kSettingKeys[i], ""), std::to_string(i + 1));
  }
  for (const char* name : {"LATER_TEXT", "LATER_BLOB", "LATER_LARGE", "later_text"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.GetString(name, "default").substr(0, 16), "default");
  }
  // Values as held change nothing; a Flush then writes nothing.
  for (size_t i = 0; i < std::size(kSettingKeys); ++i) s.SetString(kSettingKeys[i], std::to_string(i + 1));
  s.Flush();
  EXPECT_EQ(RawQuery(File, everyRow), before);

  s.SetInteger(kTimeout.Key, 20000);
  s.SetString("LATER_NEW", "set in this run");
  EXPECT_EQ(s.GetString("LATER_NEW", ""), "set in this run");
  s.Flush();
  // The two written rows come last (a replaced row is written anew); all else is as it was.
  TRows expected;
  for (const auto& row : before)
    if (row[1] != "timeout") expected.push_back(row);
  TRows after = RawQuery(File, everyRow);
  ASSERT_EQ(after.size(), before.size() + 1);
  after.resize(after.size() - 2);
  EXPECT_EQ(after, expected);
  EXPECT_EQ(RawQuery(File, "SELECT NAME, substr(VALUE, 1, 32) FROM SETTING WHERE rowid > " + before.back()[0] +
                               " ORDER BY rowid"),
            TRows({{"timeout", "20000"}, {"LATER_NEW", "set in this run"}}));
}

// A database with 100,000 rows of names this version does not use, and one of its own among
// them: the load reads that one, and leaves the others unread (a name that is no setting of
// this version reads as the default). Two thousand look-ups take no time to speak of.
TEST_F(SettingsTest, AHundredThousandUnknownRowsAreLeftUnread) {
  Store(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) INSERT INTO SETTING "
      "SELECT printf('UNKNOWN_SETTING_%06d', x), x FROM n; INSERT INTO SETTING VALUES ('check_interval', '3600000')");
  const double cpu = test::CpuSecondsTaken([] {
    const TSettingsManager& s = Settings();
    for (int i = 1; i <= 100000; i += 100) {
      char name[32];
      std::snprintf(name, sizeof name, "unknown_setting_%06d", i);
      ASSERT_EQ(s.GetInteger(name, -1), -1) << name;
      ASSERT_EQ(s.GetInteger(std::string(name) + "x", -1), -1) << name;
    }
    EXPECT_EQ(s.GetInteger(kCheckInterval), 3600000);
  });
  EXPECT_LT(cpu, 5.0);
}

TEST_F(SettingsTest, LoadSelectsTheStoredLanguage) {
  Lang().SetStrings({"[English]", "[Deutsch]", "Hosts=Rechner"});
  Store("INSERT INTO SETTING VALUES ('LANGUAGE', 'Deutsch')");
  (void)Settings();
  EXPECT_EQ(Lang().CurrLang(), "Deutsch");
  EXPECT_EQ(Lang().GetItemName("Hosts"), "Rechner");
  FreeLang();
}

TEST_F(SettingsTest, ReadersAndAWriterAtTheSameTime) {
  TSettingsManager& s = Settings();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      const int32_t v = s.GetInteger(kCheckInterval);
      if (v != 86400000 && v != 3600000) ++bad;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    s.SetInteger("CHECK_INTERVAL", i % 2 ? 3600000 : 86400000);
    s.SetString("KEY" + std::to_string(i % 50), "value");
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace orv
