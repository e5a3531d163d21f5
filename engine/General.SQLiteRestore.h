// How an import puts another file in the database's place, and how a start finishes or
// undoes an import that was interrupted (the program killed, the power lost). TSQLiteDB's
// BeginRestore, CommitRestore, RevertRestore and TidyInterruptedRestore run these steps and
// do the SQLite side (closing and reopening the connection, checking the candidate).
//
// The files. An import of the database file "<name>" (the file the database's name stands
// for: a symbolic link there is followed, and everything below lies beside the file it
// names) makes, in this order:
//   "<name>.restoring-XXXXXX"  its record; XXXXXX are the six characters mkstemp chose, and
//                              they name the import's other files;
//   "<name>.restore-XXXXXX"    the copy of the chosen file, which is what gets checked;
//   "<name>.previous-XXXXXX"   a second name (a hard link) of the database, taken just before
//                              the copy is renamed over "<name>".
// Once the copy is made the record holds
//
//   Orvanta restore record 1
//   copy <device> <inode>
//   database <device> <inode>
//
// the identities of the copy and of the database before the import, synced to the disk
// before anything else happens.
//
// Which file holds the user's data at every step:
//   - until the copy is renamed over "<name>": "<name>", untouched;
//   - from that rename until the commit: the previous file, under its second name; "<name>"
//     holds the import, which becomes the user's data only at the commit;
//   - after the commit (the previous file removed): "<name>".
// A revert, or a start that finds an import not yet committed, renames the previous file
// back over "<name>"; a rollback journal beside "<name>" belongs to the import and goes
// first. A start also puts it back when "<name>" is gone.
//
// What a start may remove: only files that a record names while each is still the file the
// record says, told by its inode (all three live in one folder, and a disk can come back
// under another device number, which the record's device numbers then no longer match): the
// copy while it is not in "<name>"'s place, and the second name while "<name>" is still the
// previous file. Whether two names are one file is told by device and inode together, read
// from both names at the start: an overlay whose layers are two file systems can show the
// copy and the database under one inode number on two devices (and number its layers anew
// when it is mounted again), so the inode alone would take the one for the other. A file of
// such a name that no record names (a user's own copy, a file of an earlier version) stays
// as it is, whatever its name; so does a previous file once "<name>" was replaced by
// something else since.
//
// When a record goes: only once everything it names is settled (put back, removed, or no
// longer the file it names), so that what one start cannot tidy (in a folder that refuses
// it, say) is still known to the next. A record that cannot be removed is emptied; an empty
// record asks only that empty files of its names go (the copy, and its second name, made
// before the record was written), and is known by its size without being read (one of
// another user, left by an import under sudo, goes as well: the folder is this user's). A
// previous file that can be neither removed at the commit nor put back at a revert or a
// start stays named by its record, and the program must end rather than work on a file that
// the next start would take back (ERestoreUnsettled; the start refuses). A record that
// cannot be read may name such a file: the start refuses too.
//
// An import whose files a start could not tell later does not begin: a file system without
// hard links keeps no second name, and one that shows the second name under an inode number
// of its own would hide the files from the record. Both are found out on the copy while it
// and the record are still empty (a second name given and taken away again), before a byte
// is written into the folder; a start removes what an empty record names while it is empty.
// Nor does one begin over a database that belongs to another user, which the system does not
// let this user give a second name; the refusal says so rather than blame the file system.
//
// What neither a record nor a lock can tell: the same data folder reached through two mounts,
// or through two spellings on a file system that ignores case, is two folders to them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/General.SQLiteDB.h"

namespace orv {

// Why a step failed, in the system's words (or the check's); the callers name the file.
class ERestore : public ESQLiteException {
public:
  using ESQLiteException::ESQLiteException;
};

// A new file "<beside><suffix>XXXXXX" in the folder of beside (mode 0600), removed when the
// object goes unless kept. An export's copy is made this way too. Raises ERestore with the
// system's words when it cannot be made.
class TTempFile {
public:
  TTempFile(const std::string& beside, const char* suffix);
  // The new file path itself (never one that is there already).
  explicit TTempFile(const std::string& path);
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  [[nodiscard]] int Descriptor() const { return FDescriptor; }
  [[nodiscard]] const std::string& Path() const { return FPath; }
  void Close();
  // The file was renamed away (or must stay): nothing to remove.
  void Keep() { FPath.clear(); }
  // Removes the file now; false (and the file kept) when it cannot be removed.
  bool Remove();

private:
  int FDescriptor = -1;
  std::string FPath;
};

// Makes the names of the folder of fileName durable (a rename in it, a file made or
// removed); a failure only weakens that against a power loss, so it is not raised.
void SyncFolder(const std::string& fileName);

// Why an import could not write its files into the folder that holds file (the database,
// or a file beside it): full, read-only, not writable, in the system's words why. The fault
// is the folder's, never the chosen file's.
[[nodiscard]] std::string DataFolderFaultText(const std::string& file, const std::string& why);

// The file the database's name stands for: a symbolic link there (the user keeps the file
// elsewhere) is followed, so that a restore replaces that file, beside it, and never the
// link; any other name stands for itself.
[[nodiscard]] std::string RestoreTarget(const std::string& database);

// One import's files beside the database file, from its record's making to its end.
class TRestoreRun {
public:
  // Makes the record and the empty copy beside database (a RestoreTarget), finds out
  // whether the folder keeps a second name under the file's own inode number, and writes
  // the record: from here on whatever the import makes is named. Raises ERestore, leaving
  // nothing (or an empty record and the empty files it names, which a start removes); a
  // fault of the folder is named as the folder's.
  explicit TRestoreRun(std::string database);
  // An import that ends before its copy took the database's place removes the copy, then
  // its record (which stays, naming the copy, while the copy cannot go). An installed one
  // leaves everything to Commit, Revert or the next start.
  ~TRestoreRun();
  TRestoreRun(const TRestoreRun&) = delete;
  TRestoreRun& operator=(const TRestoreRun&) = delete;

  [[nodiscard]] const std::string& Database() const { return FDatabase; }
  [[nodiscard]] const std::string& CopyPath() const { return FCopy.Path(); }
  // Fills the copy with source: a regular file (a FIFO or a device, also behind a link, is
  // refused before it is opened for reading) of at most maxBytes. The copy is read under a
  // SQLite reader's lock of source, so that no other program's write can be half in it: a
  // program that holds source locked for writing is waited for up to lockWaitMs, and past
  // that the source is refused as in use (DatabaseInUseText). Raises ERestore, naming the
  // data folder where writing the copy failed (a full disk).
  void FillCopy(const std::string& source, int64_t maxBytes, int32_t lockWaitMs);
  // Empties the copy, for SQLite to write it anew. Raises ERestore.
  void EmptyCopy();
  // Gives the database its second name and renames the copy over it; no connection may be
  // open on the database. Raises ERestore with nothing replaced (the second name is gone
  // again, or the record still names it), naming the cause where the system would not give
  // the second name or where the file system would not show the files as the record names
  // them.
  void Install();
  // After Install, when the installed file cannot be used: puts the previous file back.
  // Raises ERestoreUnsettled when it cannot, the record kept for the next start.
  void Undo();
  // The installed file is in use: the previous file goes, then the record. Raises
  // ERestoreUnsettled when the previous file cannot be removed: the record still names it.
  void Commit();
  // Puts the previous file back in the database's place; the record goes then. False, with
  // the system's error in error, when it cannot (everything stays as it was).
  [[nodiscard]] bool Revert(int& error);
  // What an import that can neither be finished nor undone tells, with why.
  [[nodiscard]] std::string UnsettledText(const std::string& why) const;

private:
  // Before the copy is filled: gives the empty copy the second name the database gets at
  // Install and removes it again, raising ERestore, with nothing left, where the system
  // gives no second name or shows it under an inode number of its own.
  void CheckSecondName();
  // Before anything is replaced: removes the database's second name, or keeps the record
  // that names it when it cannot.
  void DropSecondName();

  std::string FDatabase;
  TTempFile FRecord;
  TTempFile FCopy;
  std::string FPrevious;
  // The inodes the record holds.
  uint64_t FCopyInode = 0, FDatabaseInode = 0;
  bool FInstalled = false;
};

// Finishes or undoes what an interrupted import of the database file (an absolute path;
// a link there is followed) left beside it, as its records tell (see above). Raises
// ESQLiteException, naming the folder and why, when the previous file must be put back and
// cannot be, or when the folder is there but cannot be listed (it may hold a record); and
// naming the record and why when a record cannot be read (a file of another user, say),
// for it may name an import to undo; an empty record names nothing and is not read. Only
// what is surely no record is passed over: a name that is not a regular file, a file too
// large for one or not in its format.
void TidyInterruptedRestores(const std::string& file);

}  // namespace orv
