// TOrvantaDB: the application's one database, "Orvanta.db" in the per-user data folder
// (GOSUtil's, under Tarvessa/Orvanta), with its connection settings and the schema of
// SETTING, HOST and CHECK_HISTORY, and the accessor DB.
#pragma once

#include <string>
#include <vector>

#include "engine/General.SQLiteDB.h"

namespace orv {

class TOrvantaDB : public TSQLiteDBEx {
public:
  // Creates the data folder (and missing parents, mode 0700), opens or creates the file
  // and brings the schema up to date. A folder that cannot be created surfaces as
  // SQLite's "Unable to open the database file" error.
  TOrvantaDB();

protected:
  // Pragmas, busy time-out and the CREATE ... IF NOT EXISTS statements; safe to repeat.
  void InitSchema() override;
  [[nodiscard]] std::vector<std::string> RequiredTables() const override;
};

// The database, created on first call. A failing open propagates and keeps nothing, so
// the next call tries again.
[[nodiscard]] TOrvantaDB& DB();
// Closes the database at program end (nothing when it was never opened).
void FreeDB();

}  // namespace orv
