// How an import stages the chosen file beside the database, and how a start clears away
// what an interrupted import left there (the program killed, the power lost). TSQLiteDB's
// BeginRestore, CommitRestore, RevertRestore and TidyInterruptedRestore run these steps and
// do the SQLite side (checking the staged copy, writing its content into the database).
//
// The database file itself is never renamed, replaced or given another name: the import
// writes the copy's content into it through SQLite, in one transaction of the database's own
// connection, under SQLite's exclusive lock of the file. Every other program that has the
// database open goes on with the same file and meets that lock; SQLite's own rollback journal
// keeps the previous content until the transaction commits, and a start after an interruption
// (any open of the file, by SQLite itself) plays that journal back.
//
// The files. An import of the database file "<name>" (the file the database's name stands
// for: a symbolic link there is followed, and everything below lies beside the file it
// names) makes, in this order:
//   "<name>.restoring-XXXXXX"  its record; XXXXXX are the six characters mkstemp chose, and
//                              they name the import's other files;
//   "<name>.restore-XXXXXX"    the copy of the chosen file, which is what gets checked and
//                              what the database takes its content from.
// Once the copy is made the record holds
//
//   Orvanta restore record 1
//   copy <device> <inode>
//   database <device> <inode>
//
// the identities of the copy and of the database, synced to the disk before the copy is
// filled. Both go once the content is in the database's transaction (or the import is
// refused): the copy first, the record last, so that whatever of the import stands beside the
// database at any moment is named by its record.
//
// When the chosen file's last writer left a transaction unfinished (a hot journal beside it),
// its journal is copied too, as "<name>.restore-XXXXXX-journal", and rolled back in the copy.
// When SQLite reads the chosen file through a write-ahead log, the log is copied as
// "<name>.restore-XXXXXX-wal" and folded into the copy by SQLite, which keeps its index as
// "<name>.restore-XXXXXX-shm" meanwhile: nothing is ever written beside the chosen file.
//
// What a start removes: the copy a record names (its name carries the record's own six
// characters; a regular file that is not the database) with its journal, log and index, and then
// the record. An import of an
// earlier version also kept the previous database under a third name, "<name>.previous-XXXXXX",
// a second name (a hard link) of it, and renamed the copy over "<name>": a start still
// finishes or undoes such an import as its record tells. The previous file is put back when
// the copy is still at "<name>" (the import was not taken into use) or "<name>" is gone, and
// removed while it is still "<name>" itself; both told by inode (a disk can come back under
// another device number, which the record's device numbers then no longer match), and two
// names are one file when their device and inode, read from both at the start, are the same
// (an overlay whose layers are two file systems can show two files under one inode number on
// two devices). A file of such a name that no record names (a user's own copy) stays as it is,
// whatever its name.
//
// When a record goes: only once everything it names is settled (put back, removed, or no
// longer the file it names), so that what one start cannot tidy (in a folder that refuses
// it, say) is still known to the next. A record that cannot be removed is emptied. An empty
// record names nothing and goes, known by its size without being read (one of another user,
// left by an import under sudo, goes as well: the folder is this user's); an empty file of its
// six characters (the copy an import killed before it wrote its record had just made) cannot
// be told from a file of the user's, and stays. A record that cannot be read
// may name an earlier version's previous file to put back: the start refuses.
//
// What neither a record nor a lock can tell: the same data folder reached through two mounts,
// or through two spellings on a file system that ignores case, is two folders to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/General.SQLiteDB.h"

namespace orv {

// Why a step failed, in the system's words (or the check's); the callers name the file.
class ERestore : public ESQLiteException {
public:
  using ESQLiteException::ESQLiteException;
};

// A new file "<beside><suffix>XXXXXX" in the folder of beside (mode 0600), removed when the
// object goes unless kept. Raises ERestore with the system's words when it cannot be made.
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

// How SQLite will read the database file at file (an absolute path; the file need not be there
// yet), by the files it keeps beside it. It finds them by the name it opens the file by, the
// file's path with its links resolved, followed by "-journal", "-wal" and "-shm": beside the
// file a link names, never beside the link. What stands there is the file's as far as SQLite
// knows, whoever left it: one program's journal is played into the file another program put
// under that name.
struct TSQLiteReading {
  std::string Journal, Wal, Shm;
  // Something stands at that name, whatever it is (a file, a folder, a link even where it leads
  // nowhere now): SQLite reads it, or writes through it, at a later open of the file.
  bool JournalThere = false, WalThere = false, ShmThere = false;
  // Told only with the file held open (fileFd), under a reader's lock of it, so that no other
  // program can settle or begin a transaction meanwhile:
  // SQLite plays the journal back into the file at its next read (a hot journal): the journal is
  // there, the file holds pages, no writer holds the file's reserved lock (one that does is inside
  // its transaction, the file holds what was committed and the journal is the writer's own), and
  // the journal's first byte is not zero (a journal kept for reuse, or one whose writer has not
  // yet synced it, starts with zeros); or SQLite cannot tell (a journal that is not a regular file,
  // or that cannot be read), which it takes as hot too.
  bool HotJournal = false;
  // SQLite reads the file through its write-ahead log: the file's header says WAL mode, or the log
  // is there and the file holds pages (SQLite then reads the file in WAL mode, whatever its header
  // says).
  bool ThroughLog = false;
};
[[nodiscard]] TSQLiteReading SQLiteReadingOf(const std::string& file, int fileFd = -1);

// The file the database's name stands for: a symbolic link there (the user keeps the file
// elsewhere) is followed, so that a restore replaces that file, beside it, and never the
// link; any other name stands for itself.
[[nodiscard]] std::string RestoreTarget(const std::string& database);

// One import's files beside the database file, from its record's making until the import's
// content is in the database (or the import is refused).
class TRestoreRun {
public:
  // Makes the record and the empty copy beside database (a RestoreTarget) and writes the
  // record: from here on whatever the import makes is named. Raises ERestore, leaving nothing
  // but what cannot be removed (the empty copy, and its record, which names it once written);
  // a fault of the folder is named as the folder's.
  explicit TRestoreRun(std::string database);
  // Removes the copy, then its record (which stays, naming the copy, while the copy cannot
  // go).
  ~TRestoreRun();
  TRestoreRun(const TRestoreRun&) = delete;
  TRestoreRun& operator=(const TRestoreRun&) = delete;

  [[nodiscard]] const std::string& Database() const { return FDatabase; }
  [[nodiscard]] const std::string& CopyPath() const { return FCopy.Path(); }
  // Fills the copy with source: a regular file (a FIFO or a device, also behind a link, is
  // refused before it is opened for reading) of at most maxBytes, and not the file whose device
  // and inode are refused (the open database, told by the descriptor read, whatever name
  // reached it: "it is the open database itself"). The copy is read under a SQLite reader's
  // lock of source, so that no other program's write can be half in it: a program that holds
  // source locked for writing is waited for up to lockWaitMs, and past that the source is
  // refused as in use (DatabaseInUseText). With the copy go the files beside source that SQLite
  // reads with it (SQLiteReadingOf): a hot journal (HasJournal), a write-ahead log (HasLog).
  // Nothing beside source is written, made or played back. Raises ERestore, naming the data
  // folder where writing the copy failed (a full disk).
  void FillCopy(const std::string& source, int64_t maxBytes, int32_t lockWaitMs, std::pair<uint64_t, uint64_t> refused);
  // FillCopy found a transaction of source's last writer that was never finished (a hot
  // journal, which SQLite plays back at its next read of source, beside it) and copied that
  // journal beside the copy ("<copy>-journal"): the first read of the copy through SQLite,
  // with leave to write it, rolls the transaction back in the copy. Source and its journal
  // stay as they are.
  [[nodiscard]] bool HasJournal() const { return FJournal.has_value(); }
  // The copy's transaction is rolled back: its journal goes, and the copy is refused when it is
  // larger than maxBytes now. Raises ERestore.
  void RolledBack(int64_t maxBytes);
  // Why the chosen file is refused for its journal: the journal's name, why it cannot be rolled
  // back in the copy, and what the user can do.
  [[nodiscard]] ERestore JournalFault(const std::string& why) const;
  // Why the chosen file is refused when its journal, rolled back as SQLite would roll it back,
  // damages a file that is whole without it (damage, in SQLite's words): the journal is not the
  // file's own (another file's, or a link to one), for SQLite never damages a file with the
  // journal of its own unfinished transaction. Names the journal and what the user can do.
  [[nodiscard]] ERestore ForeignJournal(const std::string& damage) const;
  // SQLite reads source through a write-ahead log (SQLiteReadingOf): FillCopy copied the log
  // there was, as it stood, beside the copy ("<copy>-wal"), and the copy is to be read through it.
  [[nodiscard]] bool HasLog() const { return FThroughLog; }
  // The log is folded into the copy: the copy's log and its index go, and the copy is refused
  // when it is larger than maxBytes now. Raises ERestore.
  void LogFolded(int64_t maxBytes);
  // Why the chosen file is refused for its write-ahead log, with why it cannot be read.
  [[nodiscard]] static ERestore LogFault(const std::string& why);

private:
  // Copies source's hot journal (FSourceJournal) beside the copy (see HasJournal). A journal
  // that is not a regular file of at most maxBytes, cannot be read, or names another journal (a
  // transaction across several databases, whose rollback would remove a file it names) is
  // refused (JournalFault).
  void CopyHotJournal(int64_t maxBytes);
  // Copies source's log (FSourceLog) beside the copy as far as it held when the copy of source
  // began (see HasLog); a log that is not a regular file of at most maxBytes or cannot be read is
  // refused (LogFault).
  void CopyLog(int64_t maxBytes);

  std::string FDatabase;
  TTempFile FRecord;
  TTempFile FCopy;
  std::string FSourceJournal, FSourceLog;
  std::optional<TTempFile> FJournal, FLog;
  bool FThroughLog = false;
};

// What an import whose transaction can be neither committed nor rolled back in the database
// file (a folder that refuses the removal of SQLite's journal, say) tells, with why: its
// journal stays beside the file, and the next start plays it back.
[[nodiscard]] std::string UnsettledRestoreText(const std::string& database, const std::string& why);

// Clears away what an interrupted import of the database file (an absolute path; a link there
// is followed) left beside it, as its records tell (see above). Raises ESQLiteException,
// naming the folder and why, when an earlier version's previous file must be put back and
// cannot be, or when the folder is there but cannot be listed (it may hold a record); and
// naming the record and why when a record cannot be read (a file of another user, say), for
// it may name an import to undo; an empty record names nothing and is not read. Only what is
// surely no record is passed over: a name that is not a regular file, a file too large for
// one or not in its format.
void TidyInterruptedRestores(const std::string& file);

}  // namespace orv
