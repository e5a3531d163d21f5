// TOrvantaDB: the application's one database, "Orvanta.db" in the per-user data folder
// (GOSUtil's, under Tarvessa/Orvanta), with its connection settings and the schema of
// SETTING, HOST and CHECK_HISTORY, and the accessor DB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/General.SQLiteDB.h"

namespace orv {

class TOrvantaDB : public TSQLiteDBEx {
public:
  // Creates the data folder (and missing parents, mode 0700), finishes or undoes an
  // interrupted import (TSQLiteDB::TidyInterruptedRestore), opens or creates the file and
  // brings the schema up to date. A folder that cannot be created surfaces as SQLite's
  // "Unable to open the database file" error. A file that is not this version's database
  // (see SchemaRefusal) or that SQLite's quick check finds damaged is refused before
  // anything is written to it: the error names the file and why. The busy time-out holds
  // from the first read: a file another program keeps locked past it is refused as in use
  // (DatabaseInUseText), unchanged.
  TOrvantaDB();

protected:
  // Pragmas, busy time-out and the CREATE ... IF NOT EXISTS statements; safe to repeat.
  void InitSchema() override;
  [[nodiscard]] std::vector<std::string> RequiredTables() const override;
  [[nodiscard]] std::string CandidateRefusal(sqlite3* candidate) const override;
};

// The database's name in the data folder.
inline constexpr const char* kDatabaseFileName = "Orvanta.db";

// The schema version (user_version) this program writes and reads: a file of a later
// version is refused, never changed by this one.
inline constexpr int32_t kSchemaVersion = 0;

// Why the database open on db is not one this version may use, or empty when it is: a file
// SQLite cannot read, an application_id of another program, a user_version above
// kSchemaVersion, a trigger, a view, a table or index this version does not make, a table of
// ours without a column this version reads or writes, or an object of ours defined otherwise
// than this version defines it (types, keys, defaults, constraints). A table of ours that is
// missing is made at start (an empty file gets the whole schema); with allTables, each of
// them must be there. Damage in the pages is IntegrityRefusal's to find.
[[nodiscard]] std::string SchemaRefusal(sqlite3* db, bool allTables);

// What keeps a write of the database from its file, in the words every message about storage
// uses ("Check results cannot be saved: %s", "The change cannot be saved: %s"): "the disk is
// full"; the data folder's fault, "cannot write in the data folder "…": " and the system's
// reason (it refuses new files, such as SQLite's journal); "the database file is read-only";
// another program's lock held past the wait (DatabaseLockedText); the database no longer the
// file at its name (DatabaseMovedText).
// Empty when the error is none of these, or when nothing is in the way any more: the caller
// then shows the database's own words.
[[nodiscard]] std::string StorageFaultText(const ESQLiteException& e);
// The fault keeps the database from the program only until it goes, by itself or by the user's
// hand, and nothing of what waits for the database is lost meanwhile: another program's lock
// held past the wait (SQLITE_BUSY), the database away from its name (SQLITE_READONLY_DBMOVED).
// Check results wait for it in memory; a read that must not wait says why and tries again.
[[nodiscard]] bool PassingFault(const ESQLiteException& e);
// The same for Import Configuration, whose chosen file may be a database of its own: another
// program's lock on the database names it (DatabaseLockedText with its name).
[[nodiscard]] std::string RestoreFaultText(const ESQLiteException& e);

// The database, created on first call. A failing open propagates and keeps nothing, so
// the next call tries again.
[[nodiscard]] TOrvantaDB& DB();
// Closes the database at program end (nothing when it was never opened).
void FreeDB();

}  // namespace orv
