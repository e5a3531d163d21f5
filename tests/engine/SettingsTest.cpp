#include "engine/Core.Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/Common.Lang.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/CpuTime.h"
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
      {kTileSize, 1},              // leading space
      {kDarkMode, 2},              // out of range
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
      {kAlertOnError, true},        // not a number: the default
      {kAlertOnRecovery, false},    // NULL: the default
      {kAlertNotifications, false}, // the stored name differs only in case
  };
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.Setting.Key);
    EXPECT_EQ(s.GetBoolean(c.Setting), c.Expected);
  }
  EXPECT_EQ(s.GetString("COLOR_SCHEME", "default"), "default");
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
  EXPECT_EQ(s.GetInteger(kTimeout), 20000);  // memory keeps the new values
  EXPECT_FALSE(DB().InTransaction());
  // Flushing works again once the obstacle is gone.
  Store("DROP TRIGGER REFUSE");
  s.Flush();
  EXPECT_EQ(RawQuery(File, "SELECT VALUE FROM SETTING ORDER BY NAME"), TRows({{"0"}, {"20000"}}));
}

// Rows whose names differ only in case (SETTING's key tells them apart): the value of the
// last row read counts, under the name of the first, which Flush writes it back to; the other
// rows stay as they are.
TEST_F(SettingsTest, OfNamesThatDifferInCaseTheLastValueCountsUnderTheFirstName) {
  Store(
      "INSERT INTO SETTING VALUES ('timeout', '7000'), ('Timeout', '8000'), ('TIMEOUT', '9000'),"
      "('TILE_SIZE', '2'), ('tile_size', NULL)");
  TSettingsManager& s = Settings();
  EXPECT_EQ(s.GetInteger(kTimeout), 9000);
  EXPECT_EQ(s.GetString("tImEoUt", ""), "9000");
  EXPECT_EQ(s.GetInteger(kTileSize), 1);  // the last row is NULL: the default
  s.Flush();
  EXPECT_EQ(RawQuery(File, "SELECT NAME, VALUE FROM SETTING ORDER BY NAME"), TRows({{"TILE_SIZE", "<null>"},
                                                                                    {"TIMEOUT", "9000"},
                                                                                    {"Timeout", "8000"},
                                                                                    {"tile_size", "<null>"},
                                                                                    {"timeout", "9000"}}));
}

// A database with 100,000 rows of names no version reads loads in one pass, and every name is
// still found among them: a load and two thousand look-ups take seconds of CPU at most, not the
// minutes of a search through all rows for each row.
TEST_F(SettingsTest, AHundredThousandUnknownRowsLoadInOnePass) {
  Store(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) INSERT INTO SETTING "
      "SELECT printf('UNKNOWN_SETTING_%06d', x), x FROM n; INSERT INTO SETTING VALUES ('check_interval', '3600000')");
  const double cpu = test::CpuSecondsTaken([] {
    const TSettingsManager& s = Settings();
    for (int i = 1; i <= 100000; i += 100) {
      char name[32];
      std::snprintf(name, sizeof name, "unknown_setting_%06d", i);
      ASSERT_EQ(s.GetInteger(name, -1), i) << name;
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
