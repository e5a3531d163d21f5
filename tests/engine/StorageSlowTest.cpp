#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using test::TScopedEnv;
using test::TTempDir;

// The check worker writes history while the user interface reads the hosts, both through
// the one shared connection under its lock, for a few seconds.
TEST(StorageSlowTest, HistoryWriterAndHostReaderShareTheConnection) {
  TTempDir home;
  TScopedEnv homeEnv("HOME", home.Path().c_str());
  TScopedEnv dataEnv("XDG_DATA_HOME", nullptr);
  TOrvantaDB& db = DB();
  {
    TSQLiteLockGuard lock(db);
    db.ExecSQL("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'a.example', 0), (2, 'b.example', 1)");
  }
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0}, reads{0};
  std::string writerError, readerError;

  std::thread writer([&] {
    try {
      for (int i = 0; !stop; ++i) {
        TSQLiteLockGuard lock(db);
        db.OpenQuery(
            "SELECT ID FROM CHECK_HISTORY WHERE HOST_ID = :HOST_ID ORDER BY FIRST_SEEN DESC LIMIT 1");
        db.SetParamByNameAsInt("HOST_ID", 1 + i % 2);
        const bool repeat = db.Next() && i % 3 != 0;
        const int32_t id = repeat ? db.GetFieldAsInt(0) : 0;
        db.FreeQuery();
        if (repeat) {
          db.OpenQuery("UPDATE CHECK_HISTORY SET LAST_SEEN = :LAST_SEEN, CHECK_COUNT = CHECK_COUNT + 1 WHERE ID = :ID");
          db.SetParamByNameAsDateTime("LAST_SEEN", Now());
          db.SetParamByNameAsInt("ID", id);
        } else {
          db.OpenQuery(
              "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE) "
              "VALUES (:HOST_ID, :FIRST_SEEN, :LAST_SEEN, :STATUS, :GRADE)");
          db.SetParamByNameAsInt("HOST_ID", 1 + i % 2);
          db.SetParamByNameAsDateTime("FIRST_SEEN", Now() + i / 86400.0);
          db.SetParamByNameAsDateTime("LAST_SEEN", Now());
          db.SetParamByNameAsInt("STATUS", i % 7);
          db.SetParamByNameAsString("GRADE", "A");
        }
        db.Exec();
        db.FreeQuery();
        ++writes;
      }
    } catch (const std::exception& e) {
      writerError = e.what();
    }
  });
  std::thread reader([&] {
    try {
      while (!stop) {
        TSQLiteLockGuard lock(db);
        db.OpenQuery("SELECT ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER, CREATED_AT FROM HOST ORDER BY SORT_ORDER");
        int rows = 0;
        while (db.Next()) rows += db.GetFieldByNameAsString("ADDRESS").empty() ? 0 : 1;
        db.FreeQuery();
        if (rows != 2) throw std::runtime_error("read " + std::to_string(rows) + " hosts");
        ++reads;
      }
    } catch (const std::exception& e) {
      readerError = e.what();
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  writer.join();
  reader.join();
  EXPECT_EQ(writerError, "");
  EXPECT_EQ(readerError, "");
  EXPECT_GT(writes, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(test::RawValue(home.Path() / ".local/share/Tarvessa/Orvanta/Orvanta.db", "PRAGMA integrity_check"), "ok");
  FreeDB();
}

}  // namespace
}  // namespace orv
