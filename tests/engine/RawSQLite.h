// Reads a database file straight through the SQLite C API, independent of the layer
// under test.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::test {

using TRows = std::vector<std::vector<std::string>>;

// How long the one-shot helpers below wait for another connection's lock.
inline constexpr int kRawBusyTimeoutMs = 10000;

// Every row of sql on the file (opened read-only), NULL as "<null>". Throws
// std::runtime_error with SQLite's message on any error.
inline TRows RawQuery(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error(message);
  }
  // The program may be writing at that moment (a check storing its result): wait for its
  // lock as the program's own connections do, instead of failing with "database is locked".
  sqlite3_busy_timeout(db, kRawBusyTimeoutMs);
  TRows rows;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    if ((rc = sqlite3_step(stmt)) != SQLITE_ROW) break;
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const auto* text = sqlite3_column_text(stmt, i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    rows.push_back(std::move(row));
  }
  const std::string message = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (rc != SQLITE_DONE) throw std::runtime_error(message);
  return rows;
}

// The single value of a one-row, one-column query.
inline std::string RawValue(const std::filesystem::path& file, const std::string& sql) {
  const TRows rows = RawQuery(file, sql);
  if (rows.size() != 1 || rows[0].size() != 1) throw std::runtime_error("not a single value: " + sql);
  return rows[0][0];
}

// Runs statements on the file (read-write, created when missing).
inline void RawExec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(file.c_str(), &db);
  if (rc == SQLITE_OK) sqlite3_busy_timeout(db, kRawBusyTimeoutMs);
  char* error = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : (db ? sqlite3_errmsg(db) : "out of memory");
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(message);
}

// A second connection to the file that stays open, as another process would hold it.
class TRawConnection {
public:
  explicit TRawConnection(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) {
      const std::string message = FDb ? sqlite3_errmsg(FDb) : "out of memory";
      sqlite3_close(FDb);
      throw std::runtime_error(message);
    }
  }
  ~TRawConnection() { sqlite3_close_v2(FDb); }
  TRawConnection(const TRawConnection&) = delete;
  TRawConnection& operator=(const TRawConnection&) = delete;
  // Runs statements on this connection; throws std::runtime_error with SQLite's message.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : sqlite3_errmsg(FDb);
    sqlite3_free(error);
    if (rc != SQLITE_OK) throw std::runtime_error(message);
  }

private:
  sqlite3* FDb = nullptr;
};

}  // namespace orv::test
