#include "engine/Core.Storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/Base.Singleton.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/General.DatabaseLock.h"
#include "engine/General.SQLiteRestore.h"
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
  error = TSQLiteDB::ReadFaultText(db, rc);
  return false;
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

// The database's name, as the program opens it.
std::string DatabaseFileName() { return AppDataFolder() + "/" + kDatabaseFileName; }

std::string PrepareDatabaseFile() {
  const std::string folder = AppDataFolder();
  // A folder that cannot be created is reported by the open of the file inside it.
  (void)ForcePrivateDirectories(folder);
  const std::string file = folder + "/" + kDatabaseFileName;
  // An import that was interrupted is finished or undone before the file is looked at.
  TSQLiteDB::TidyInterruptedRestore(file);
  // The file is in its place now: the program's lock holds it from here on (made, empty, when
  // there is none), and other starts may look at its folder again.
  if (!SettleDatabaseLock(file))
    throw ESQLiteException(
        LangFormat("Orvanta cannot start: the data folder \"%s\" is in use by another process", {folder}));
  return file;
}

// One object of a schema as sqlite_master records it.
struct TSchemaObject {
  std::string Type, Name, Table, Sql;
};

// Every object of db, whatever its name: SQLite runs a trigger or keeps an index called
// "sqlite_..." as it does any other. False with the words for SQLite's error.
bool ReadSchema(sqlite3* db, std::vector<TSchemaObject>& objects, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  int rc =
      sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid", -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, TStatementFinalizer> stmt(raw);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) break;
    const auto text = [&](int i) {
      const auto* value = sqlite3_column_text(raw, i);
      return std::string(value ? reinterpret_cast<const char*>(value) : "");
    };
    objects.push_back({text(0), text(1), text(2), text(3)});
  }
  if (rc == SQLITE_DONE) return true;
  error = TSQLiteDB::ReadFaultText(db, rc);
  return false;
}

// The schema this version makes, as SQLite records it, with the objects SQLite makes for it
// itself (the index of SETTING's key): made once in a database in memory.
const std::vector<TSchemaObject>& OurSchema() {
  static const std::vector<TSchemaObject> objects = [] {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    std::string error = rc == SQLITE_OK ? std::string() : sqlite3_errstr(rc);
    for (const char* statement : kSchema)
      if (error.empty() && sqlite3_exec(raw, statement, nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(raw);
    std::vector<TSchemaObject> made;
    if (error.empty()) ReadSchema(raw, made, error);
    if (!error.empty()) throw ESQLiteException("The schema cannot be made: " + error);
    return made;
  }();
  return objects;
}

TLazySingleton<TOrvantaDB> gDB;

}  // namespace

std::string SchemaRefusal(sqlite3* db, bool allTables) {
  std::vector<std::string> rows;
  std::string error;
  // Another program's mark comes first: its user_version says nothing about ours.
  if (!ReadColumn(db, "PRAGMA application_id", nullptr, rows, error)) return error;
  if (!rows.empty() && rows[0] != "0")
    return LangFormat("it belongs to another program (application ID %s)", {rows[0]});
  rows.clear();
  if (!ReadColumn(db, "PRAGMA user_version", nullptr, rows, error)) return error;
  if (!rows.empty() && StrToIntDef(rows[0], 0) > kSchemaVersion)
    return LangFormat("it was made by a newer version of Orvanta (schema version %s)", {rows[0]});

  // Every object must be one this version makes, SQLite's own for our keys included: the
  // program never analyses and keys nothing with AUTOINCREMENT, so a statistics table or a
  // sequence is another program's doing as much as any other object.
  std::vector<TSchemaObject> objects;
  if (!ReadSchema(db, objects, error)) return error;
  const auto namesOf = [&](std::string_view type) {
    std::vector<std::string> names;
    for (const TSchemaObject& o : objects)
      if (o.Type == type) names.push_back(o.Name);
    return names;
  };
  const auto listed = [](std::vector<std::string> names) {
    if (names.size() > 3) {
      names.resize(3);
      names.emplace_back("...");
    }
    return JoinStrings(names, ", ");
  };
  // A trigger would run on our own writes, whatever it does.
  if (!namesOf("trigger").empty()) return Lang().GetItemName("the database contains triggers");
  if (std::vector<std::string> views = namesOf("view"); !views.empty())
    return LangFormat("it holds views of another program (%s)", {listed(views)});
  const std::vector<TSchemaObject>& ours = OurSchema();
  const auto ourObject = [&](const TSchemaObject& o) -> const TSchemaObject* {
    for (const TSchemaObject& our : ours)
      if (our.Type == o.Type && SameText(our.Name, o.Name)) return &our;
    return nullptr;
  };
  std::vector<std::string> otherTables, otherIndexes;
  for (const TSchemaObject& o : objects) {
    if (ourObject(o)) continue;
    if (o.Type == "table")
      otherTables.push_back(o.Name);
    else
      otherIndexes.push_back(o.Name);
  }
  if (!otherTables.empty()) return LangFormat("it holds the tables of another program (%s)", {listed(otherTables)});

  const std::vector<std::string> tables = namesOf("table");
  for (const TTableColumns& t : kTables) {
    if (!Contains(tables, t.Table)) {
      // A table of ours may be missing from a file of ours: it is made.
      if (allTables) return LangFormat("table %s is missing", {std::string(t.Table)});
      continue;
    }
    std::vector<std::string> columns;
    if (!ReadColumn(db, "SELECT name FROM pragma_table_info(?1)", t.Table, columns, error)) return error;
    for (const char* column : t.Columns)
      if (!Contains(columns, column))
        return LangFormat("table %s has no column %s", {std::string(t.Table), std::string(column)});
  }
  // The right columns are not enough: a type, a key, a default or a CHECK constraint of
  // another kind refuses or changes what this version writes. Told before the indexes, as
  // another key brings an index of SQLite's own with it.
  for (const TSchemaObject& o : objects)
    if (const TSchemaObject* our = ourObject(o); our && (our->Sql != o.Sql || !SameText(our->Table, o.Table)))
      return LangFormat("%s is not defined as this version defines it", {o.Name});
  if (!otherIndexes.empty())
    return LangFormat("it holds indexes this version does not make (%s)", {listed(otherIndexes)});
  return {};
}

std::string StartRefusal(sqlite3* db) {
  if (std::string why = SchemaRefusal(db, false); !why.empty()) return why;
  // Damage in any page, not only in those the schema is read from.
  return TSQLiteDB::IntegrityRefusal(db, true);
}

TOrvantaDB::TOrvantaDB() : TSQLiteDBEx(PrepareDatabaseFile()) {
  const auto refuse = [this](const std::string& why) {
    return ESQLiteException(LangFormat("Orvanta cannot use the database \"%s\": %s", {FileName(), why}));
  };
  // Another program's lock (a backup tool, a sqlite3 shell) is waited for from the first read
  // on, as long as the program waits for its own locks; only then is the file called in use.
  SetBusyTimeout(kBusyTimeoutMs);
  // Looked at before the schema statements, which would write to it.
  if (const std::string why = StartRefusal(Handle()); !why.empty()) throw refuse(why);
  try {
    InitSchema();
  } catch (const ESQLiteException& e) {
    // The lock taken again between the look and the schema: the same refusal.
    if (e.Code == SQLITE_BUSY) throw refuse(DatabaseInUseText());
    throw;
  }
}

std::string TOrvantaDB::CandidateRefusal(sqlite3* candidate) const { return SchemaRefusal(candidate, true); }

void TOrvantaDB::InitSchema() {
  TSQLiteLockGuard lock(*this);
  EmptyStringAsNull = true;
  SetBusyTimeout(kBusyTimeoutMs);
  for (const char* statement : kSchema) ExecSQL(statement);
}

std::vector<std::string> TOrvantaDB::RequiredTables() const { return {"SETTING", "HOST", "CHECK_HISTORY"}; }

std::string StorageFaultText(const ESQLiteException& e) {
  // The database is no longer the file at its name: nothing of it is used until it is back.
  if (e.Code == SQLITE_READONLY_DBMOVED) return DatabaseMovedText(DatabaseFileName());
  if (e.Code == SQLITE_FULL) return Lang().GetItemName("the disk is full");
  // A lock held past the wait is another program's: no connection of this one shares the file.
  if (e.Code == SQLITE_BUSY) return DatabaseLockedText();
  const bool refused = e.Code == SQLITE_READONLY || e.Code == SQLITE_PERM;
  if (!refused && e.Code != SQLITE_CANTOPEN && e.Code != SQLITE_IOERR) return {};
  // SQLite's own words blame the file (read-only, cannot be opened) even where its folder is
  // what refuses: it cannot make its journal there. What is in the way is looked up, as this
  // user's rights stand now; the journal lies beside the file the database's name leads to.
  std::string database = DatabaseFileName();
  char real[PATH_MAX];
  if (::realpath(database.c_str(), real) != nullptr) database = real;
  const std::string folder = std::filesystem::path(database).parent_path().string();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0)
    return DataFolderFaultText(database, std::strerror(errno));
  // A connection that refuses writes (the file was read-only when it was opened, or is so
  // now) is the file's fault whatever the file's mode says.
  if (refused || ::faccessat(AT_FDCWD, database.c_str(), W_OK, AT_EACCESS) != 0)
    return Lang().GetItemName("the database file is read-only");
  return {};
}

bool PassingFault(const ESQLiteException& e) { return e.Code == SQLITE_BUSY || e.Code == SQLITE_READONLY_DBMOVED; }

std::string RestoreFaultText(const ESQLiteException& e) {
  // The file an import reads may be a database too: the lock is named as the database's.
  if (e.Code == SQLITE_BUSY) return DatabaseLockedText(DatabaseFileName());
  return StorageFaultText(e);
}

TOrvantaDB& DB() { return gDB.Get(); }

void FreeDB() { gDB.Free(); }

}  // namespace orv
