#include "engine/Core.Storage.h"

#include "base/Base.Singleton.h"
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

std::string PrepareDatabaseFile() {
  const std::string folder = GOSUtil().GetDataPath("Tarvessa", "Orvanta");
  // A folder that cannot be created is reported by the open of the file inside it.
  (void)ForcePrivateDirectories(folder);
  return folder + "/Orvanta.db";
}

TLazySingleton<TOrvantaDB> gDB;

}  // namespace

TOrvantaDB::TOrvantaDB() : TSQLiteDBEx(PrepareDatabaseFile()) { InitSchema(); }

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
