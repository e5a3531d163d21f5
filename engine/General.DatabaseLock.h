// One program per database file. The database's name in the data folder may be a link to a
// file kept elsewhere (in a synced folder, say), and a second data folder may link to the
// same file: the data folder's own locks then no longer keep two programs off one file. So
// the program also locks the file its database is, by whatever link it is reached and
// whether it may write the file or only read it, from before anything opens it or acts on an
// import's record beside it until the program ends.
//
// How the lock follows the file:
//   - A start takes the folder the file is in first (its flock, unless that folder is the
//     data folder it holds already), then the file; it keeps the folder until the file is
//     settled (an interrupted import finished or undone, the file made when there is none
//     yet). Every start takes that folder a moment before it locks the file, so none can lock
//     or make a file that another start is about to put in place or make.
//   - A file about to be renamed into the database's place (the previous file of an earlier
//     version's interrupted import, put back) is locked before the rename, and the one that
//     left the place is let go of after it: at no moment is the file at the name unlocked. (An
//     import of this version writes into the file itself and renames nothing.)
//   - Having locked a file, a start looks again at the name: when the name no longer names
//     what it locked (renamed over meanwhile), it locks again what is there now.
// Where the file system has no locks, this lock guards nothing, as the folder's do not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Base.FileDescriptor.h"

namespace orv {

enum class TLockResult : uint8_t { Taken, Held, Unsupported };

// Tries an exclusive flock on fd without waiting: Held while another open file description
// holds one, Unsupported where the file system has none.
[[nodiscard]] TLockResult TryFlock(int fd);

class TDatabaseLock {
public:
  // The lock of the file that database (the database's name in the data folder, an absolute
  // path) stands for; a link there is followed when the lock is taken.
  explicit TDatabaseLock(std::string database);
  ~TDatabaseLock();
  TDatabaseLock(const TDatabaseLock&) = delete;
  TDatabaseLock& operator=(const TDatabaseLock&) = delete;

  // Takes the file's folder and the file (a missing file is guarded by its folder until
  // Settle). dataFolder is a descriptor of the data folder, whose lock the caller holds
  // already (-1 without one): the file's folder is not locked a second time when it is that
  // folder. Held while another process holds either; Taken otherwise, also where the file
  // cannot be opened or the file system has no locks (nothing is held then; SQLite names what
  // is wrong with the file).
  [[nodiscard]] TLockResult Take(int dataFolder);
  // Lets go of everything it holds.
  void Release();

  // See SettleDatabaseLock and RenameOverDatabase, which find the lock of a file among those
  // this process holds.
  [[nodiscard]] bool Settle();
  void BeforeReplaced(const std::string& next);
  void AfterReplaced();
  // The file names the file this lock was taken on (the same name in the same folder).
  [[nodiscard]] bool IsFor(const std::string& file) const;

  // Why the last Take found the file held, in the interface's language, for a start that is
  // refused: the database file (the one the name stands for) and what holds it, the data
  // folder of the program on it where this user may see it (a process that has the file, or
  // its folder, open with a lock file of that name, lockFileName, open too); empty when Take
  // found nothing held.
  [[nodiscard]] std::string InUseMessage(const std::string& lockFileName) const;

private:
  struct THeld {
    TFileDescriptor Descriptor;
    uint64_t Device = 0, Inode = 0;
  };
  // What another process held at the last Take: the file (or its folder) and its identity.
  struct THeldBy {
    bool Folder = false;
    uint64_t Device = 0, Inode = 0;
  };
  // Locks the file at path (made empty when create and there is none) beside those held.
  // Taken also when there is nothing that can be locked (no file, not a regular file, a file
  // system without locks).
  TLockResult LockFile(const std::string& path, bool create);
  // Lets go of every file held but the one at the name now (of none when none is there).
  void KeepOnlyTheFileAtTheName();

  const std::string FDatabase;
  // What the name stood for when the lock was taken.
  std::string FFile;
  // The file's folder while the start settles the file.
  TFileDescriptor FFolder;
  std::vector<THeld> FHeld;
  bool FTaken = false;
  std::optional<THeldBy> FHeldBy;
};

// After a start has settled the database file (database as TDatabaseLock takes it): the
// process's lock of that file (when it holds one) locks the file now at the name, making an
// empty one when there is none (which SQLite takes for a new database), and lets go of the
// file's folder. False when another process holds that file.
[[nodiscard]] bool SettleDatabaseLock(const std::string& database);

// Renames next over file (a file in the same folder), as rename() does: false with errno set
// when it fails. When this process holds the lock of file, the lock follows the file at the
// name: next is locked before the rename, and what left the name is let go of after it.
[[nodiscard]] bool RenameOverDatabase(const std::string& next, const std::string& file);

}  // namespace orv
