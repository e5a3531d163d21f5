#include "engine/Core.Storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "base/Base.Singleton.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/OSUtil.h"

namespace orv {
namespace {

constexpr const char* kSchema[] = {
    "PRAGMA foreign_keys = ON",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA journal_mode = DELETE",
    "CREATE TABLE IF NOT EXISTS SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)",
    "CREATE TABLE IF NOT EXISTS HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, "
    "PORT INTEGER DEFAULT 443, ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, "
    "CREATED_AT TEXT DEFAULT (datetime('now')))",
    "CREATE INDEX IF NOT EXISTS IDX_HOST_ADDRESS ON HOST(ADDRESS)",
    "CREATE TABLE IF NOT EXISTS CHECK_HISTORY (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT NULL, "
    "FIRST_SEEN TEXT NOT NULL, LAST_SEEN TEXT NOT NULL, CHECK_COUNT INTEGER DEFAULT 1, STATUS INTEGER NOT NULL, "
    "GRADE TEXT, SUBJECT_CN TEXT, ISSUER TEXT, SERIAL_NUMBER TEXT, NOT_BEFORE TEXT, NOT_AFTER TEXT, SANS TEXT, "
    "FINGERPRINT TEXT, KEY_ALGORITHM TEXT, KEY_SIZE INTEGER, SIGNATURE_ALGORITHM TEXT, "
    "IS_SELF_SIGNED INTEGER DEFAULT 0, TLS_VERSION TEXT, CIPHER_SUITE TEXT, ERROR_MESSAGE TEXT, "
    "FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS IDX_CHECK_HISTORY_HOST_FIRST ON CHECK_HISTORY(HOST_ID, FIRST_SEEN)",
    "CREATE INDEX IF NOT EXISTS IDX_CHECK_HISTORY_SERIAL ON CHECK_HISTORY(HOST_ID, SERIAL_NUMBER)",
};

constexpr int32_t kBusyTimeoutMs = 10000;

// The columns this version reads or writes in each of its tables.
struct TTableColumns {
  const char* Table;
  std::vector<const char*> Columns;
};
const TTableColumns kTables[] = {
    {"SETTING", {"NAME", "VALUE"}},
    {"HOST", {"ID", "ADDRESS", "DISPLAY_NAME", "PORT", "ENABLED", "SORT_ORDER", "CREATED_AT"}},
    {"CHECK_HISTORY",
     {"ID", "HOST_ID", "FIRST_SEEN", "LAST_SEEN", "CHECK_COUNT", "STATUS", "GRADE", "SUBJECT_CN", "ISSUER",
      "SERIAL_NUMBER", "NOT_BEFORE", "NOT_AFTER", "SANS", "FINGERPRINT", "KEY_ALGORITHM", "KEY_SIZE",
      "SIGNATURE_ALGORITHM", "IS_SELF_SIGNED", "TLS_VERSION", "CIPHER_SUITE", "ERROR_MESSAGE"}},
};

struct TStatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// The first column of every row of sql (with text as its one parameter, when given); false
// with the words for SQLite's error in error.
bool ReadColumn(sqlite3* db, const char* sql, const char* text, std::vector<std::string>& rows, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, TStatementFinalizer> stmt(raw);
  if (rc == SQLITE_OK && text != nullptr) rc = sqlite3_bind_text(raw, 1, text, -1, SQLITE_STATIC);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) break;
    const auto* value = sqlite3_column_text(raw, 0);
    rows.emplace_back(value ? reinterpret_cast<const char*>(value) : "");
  }
  if (rc == SQLITE_DONE) return true;
  // A file that is no database reads as SQLITE_NOTADB, whose words only SQLite has.
  const char* message = sqlite3_errmsg(db);
  error = LangFormat(rc == SQLITE_CORRUPT ? "the database is damaged (%s)" : "not a valid database (%s)",
                     {std::string(message && *message ? message : sqlite3_errstr(rc))});
  return false;
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

std::string PrepareDatabaseFile() {
  const std::string folder = AppDataFolder();
  // A folder that cannot be created is reported by the open of the file inside it.
  (void)ForcePrivateDirectories(folder);
  return folder + "/Orvanta.db";
}

TLazySingleton<TOrvantaDB> gDB;

}  // namespace

std::string SchemaRefusal(sqlite3* db, bool allTables) {
  std::vector<std::string> rows;
  std::string error;
  if (!ReadColumn(db, "PRAGMA user_version", nullptr, rows, error)) return error;
  if (!rows.empty() && StrToIntDef(rows[0], 0) > kSchemaVersion)
    return LangFormat("it was made by a newer version of Orvanta (schema version %s)", {rows[0]});
  std::vector<std::string> tables;
  if (!ReadColumn(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                  nullptr, tables, error))
    return error;
  std::vector<std::string> missing;
  for (const TTableColumns& t : kTables) {
    if (!Contains(tables, t.Table)) {
      if (allTables) return LangFormat("table %s is missing", {std::string(t.Table)});
      missing.emplace_back(t.Table);
      continue;
    }
    std::vector<std::string> columns;
    if (!ReadColumn(db, "SELECT name FROM pragma_table_info(?1)", t.Table, columns, error)) return error;
    for (const char* column : t.Columns)
      if (!Contains(columns, column))
        return LangFormat("table %s has no column %s", {std::string(t.Table), std::string(column)});
  }
  if (missing.empty()) return {};
  // A table of ours may be missing from a file of ours (it is made); beside tables of
  // another program it means the file is that program's.
  std::vector<std::string> others;
  for (const std::string& table : tables) {
    const bool ours = std::any_of(std::begin(kTables), std::end(kTables),
                                  [&](const TTableColumns& t) { return SameText(table, t.Table); });
    if (!ours) others.push_back(table);
  }
  if (others.empty()) return {};
  if (others.size() > 3) {
    others.resize(3);
    others.emplace_back("...");
  }
  return LangFormat("it holds the tables of another program (%s)", {JoinStrings(others, ", ")});
}

TOrvantaDB::TOrvantaDB() : TSQLiteDBEx(PrepareDatabaseFile()) {
  // Looked at before the schema statements, which would write to it.
  if (const std::string why = SchemaRefusal(Handle(), false); !why.empty())
    throw ESQLiteException(LangFormat("Orvanta cannot use the database \"%s\": %s", {FileName(), why}));
  InitSchema();
}

std::string TOrvantaDB::CandidateRefusal(sqlite3* candidate) const { return SchemaRefusal(candidate, true); }

void TOrvantaDB::InitSchema() {
  TSQLiteLockGuard lock(*this);
  EmptyStringAsNull = true;
  SetBusyTimeout(kBusyTimeoutMs);
  for (const char* statement : kSchema) ExecSQL(statement);
}

std::vector<std::string> TOrvantaDB::RequiredTables() const { return {"SETTING", "HOST", "CHECK_HISTORY"}; }

TOrvantaDB& DB() { return gDB.Get(); }

void FreeDB() { gDB.Free(); }

}  // namespace orv
