// TSQLiteDB: one SQLite connection with exactly one prepared statement open at a time,
// named parameters, typed column access, dates as "yyyy-mm-dd hh:nn:ss" texts, the
// collations USER/USERNOCASE and the functions uupper/ulower, online backup and restore.
// TSQLiteDBEx adds the counting, re-entrant lock that every data access must hold.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"
#include "base/Base.Thread.h"
#include "engine/General.KeptFile.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orv {

// The only exception the layer raises itself; Message is the whole error text, normally
// "<text of the SQLite code>: <SQLite's message>", without SQLite's message when it only
// repeats what the code's text says. A fault of the file (full, read-only, damaged, cannot
// be opened or read) names it: "<text of the code>: \"<file>\" (<SQLite's message>)".
class ESQLiteException : public Exception {
public:
  using Exception::Exception;
  ESQLiteException(std::string message, int code) : Exception(std::move(message)), Code(code) {}

  // SQLite's primary result code behind the failure (SQLITE_FULL, SQLITE_READONLY...); 0
  // when the layer raised it for a reason of its own.
  int Code = 0;
};

// Why a database cannot be used while another program holds a lock on it past the wait for
// it ("it is in use by another program, which keeps it locked"), translated.
[[nodiscard]] std::string DatabaseInUseText();
// The same about the program's own database, as the reason a change, a result or a read of it
// fails ("the database is in use by another program, which keeps it locked"), translated.
[[nodiscard]] std::string DatabaseLockedText();
// The same naming the database fileName, where another file is named beside it (the file an
// import reads): "the database \"<fileName>\" is in use by another program, which keeps it locked".
[[nodiscard]] std::string DatabaseLockedText(const std::string& fileName);
// Why the database fileName is not used any more once it is no longer the file at its name,
// translated: "the database \"<fileName>\" was moved or removed while Orvanta ran: put it back, or
// restart Orvanta". Raised with the code SQLITE_READONLY_DBMOVED (see TSQLiteDB).
[[nodiscard]] std::string DatabaseMovedText(const std::string& fileName);

// Told on the thread of a statement when it starts to wait for another program's lock on the
// database (true) and when that wait is over, however it ended (false); never for a statement
// that does not wait (see TSQLiteDB::SetWaitsForLocks). One function for the whole program,
// called on any thread that waits; an empty one tells nothing.
void SetLockWaitObserver(std::function<void(bool waiting)> observer);

// A restore that can neither be finished nor undone now (a file of it cannot be renamed or
// removed): its files stay as they are, and the next start puts the previous database
// back. Whoever sees it must end the program rather than let work go into the database in
// place, which that start would take back.
class ERestoreUnsettled : public ESQLiteException {
public:
  using ESQLiteException::ESQLiteException;
};

class TSQLiteDB {
public:
  // Opens (creating when missing) the file and registers the collations and functions.
  // A derived class calls InitSchema at the end of its own constructor: the override is
  // not reachable from here. Throws ESQLiteException naming the file when it cannot be
  // opened. The file opened is known from then on by what it is (its device and inode), not
  // by its name: renamed, moved or linked while it is open, it is still the open database to
  // IsOpenDatabase and to the rule of every file written for the user (TOwnFile). But SQLite
  // knows the file it keeps beside it (its journal) by the name it opened: once the file at
  // that name is no longer the open one (moved, removed, replaced), a journal found there may
  // be another file's, and SQLite would play it into this one. So before every statement that
  // may begin a read of the file (SQLite looks for a journal as it takes its lock for that)
  // the name is looked at, and while it does not lead to the open file the statement raises
  // DatabaseMovedText with the code SQLITE_READONLY_DBMOVED and does not reach SQLite. The file
  // is used again once it is back under its name with no journal beside it (one there may be
  // of the file that stood there meanwhile). A file that refuses writes is opened for reading;
  // the connection is opened again for writing (and InitSchema run) at the first statement
  // outside a query and a transaction after the same file takes writes again.
  explicit TSQLiteDB(const std::string& fileName);
  // Finalizes an open statement and closes the connection; never throws.
  virtual ~TSQLiteDB();
  TSQLiteDB(const TSQLiteDB&) = delete;
  TSQLiteDB& operator=(const TSQLiteDB&) = delete;

  [[nodiscard]] const std::string& FileName() const { return FFileName; }
  [[nodiscard]] bool InTransaction() const { return FInTransaction; }

  // An empty string parameter is bound as NULL.
  bool EmptyStringAsNull = false;
  // A zero date parameter (|value| <= 1e-12) is bound as NULL.
  bool ZeroDateAsNull = false;

  // How long a statement waits for a lock another program holds on the file before it
  // fails with SQLITE_BUSY; kept for every connection this object opens from then on (a
  // restore's, a reopening's), and for the wait for the lock of an import's source.
  void SetBusyTimeout(int32_t milliseconds);
  [[nodiscard]] int32_t BusyTimeout() const { return FBusyTimeout.load(); }
  // While false, a statement that meets another program's lock fails at once with SQLITE_BUSY
  // instead of waiting the busy time-out: for a reader that must not keep the window waiting,
  // and for a writer that waits for the lock without holding the connection meanwhile. Only
  // the holder of the connection changes it (TNoLockWait restores it).
  void SetWaitsForLocks(bool wait) { FWaitsForLocks = wait; }
  [[nodiscard]] bool WaitsForLocks() const { return FWaitsForLocks; }
  [[nodiscard]] int64_t GetLastInsertRowID();

  // Runs every statement of sql; no result rows.
  void ExecSQL(const std::string& sql);
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();

  // Prepares the first statement of sql (the rest is ignored) as the one open query. A
  // query still open from an earlier call (an exception between OpenQuery and FreeQuery)
  // is finalized first.
  void OpenQuery(const std::string& sql);
  // One step: true when a row is ready, false when the statement is done. Any other
  // SQLite result raises.
  [[nodiscard]] bool Next();
  // One step and a reset: runs an INSERT, UPDATE or DELETE opened with OpenQuery.
  void Exec();
  void Reset();
  // Finalizes the open query (nothing when none is open).
  void FreeQuery();

  // Parameters of the open query; indexes from 1.
  void SetParamAsString(int32_t index, const std::string& value);
  void SetParamAsInt(int32_t index, int32_t value);
  void SetParamAsBool(int32_t index, bool value);
  void SetParamAsDateTime(int32_t index, TDateTime value);
  void ParamSetNull(int32_t index);
  // The same by name, without the ":" ("HOST_ID" binds ":HOST_ID"). A name the statement
  // lacks raises SQLite's range error.
  void SetParamByNameAsString(std::string_view name, const std::string& value);
  void SetParamByNameAsInt(std::string_view name, int32_t value);
  void SetParamByNameAsBool(std::string_view name, bool value);
  void SetParamByNameAsDateTime(std::string_view name, TDateTime value);
  void ParamByNameSetNull(std::string_view name);

  // Columns of the current row; indexes from 0. NULL reads as "", 0, false, 0.
  [[nodiscard]] std::string GetFieldAsString(int32_t index);
  [[nodiscard]] int32_t GetFieldAsInt(int32_t index);
  // The whole 64-bit value, for columns whose values need not fit 32 bits.
  [[nodiscard]] int64_t GetFieldAsInt64(int32_t index);
  // The length in bytes of the column as text, without reading it.
  [[nodiscard]] int32_t GetFieldBytes(int32_t index);
  // The column as text without a copy: SQLite's own bytes, valid until the query steps on,
  // is freed, or reads the column in another form.
  [[nodiscard]] std::string_view GetFieldAsView(int32_t index);
  [[nodiscard]] bool GetFieldAsBool(int32_t index);
  [[nodiscard]] bool GetFieldIsNull(int32_t index);
  [[nodiscard]] TDateTime GetFieldAsDateTime(int32_t index);
  // The same by column name, compared without regard to ASCII case; an unknown name
  // reads as NULL.
  [[nodiscard]] std::string GetFieldByNameAsString(std::string_view name);
  [[nodiscard]] int32_t GetFieldByNameAsInt(std::string_view name);
  [[nodiscard]] bool GetFieldByNameAsBool(std::string_view name);
  [[nodiscard]] bool GetFieldByNameIsNull(std::string_view name);
  [[nodiscard]] TDateTime GetFieldByNameAsDateTime(std::string_view name);

  // "yyyy-mm-dd hh:nn:ss" (colons whatever the locale), or "yyyy-mm-dd" without time.
  [[nodiscard]] static std::string SQLDateToStr(TDateTime value, bool withTime);
  // The reverse for 19- or 10-character texts; 0 for anything else or a date or time
  // that does not exist.
  [[nodiscard]] static TDateTime SQLStrToDate(std::string_view text);
  // The fixed English text of a primary SQLite result code; SQLite's own text for a code
  // the table does not name.
  [[nodiscard]] static std::string GetErrorText(int code);

  // Whether fileName is the file the connection has open, by whatever name it is reached (a
  // symbolic link, a hard link, the name it was renamed or moved to since it was opened): the
  // same device and inode. An import of it is refused by this rule, and so is it in the window
  // before anything is asked. (A write over it, an export's
  // too, is refused by the rule of every file written for the user: OwnFileRefusal.)
  [[nodiscard]] bool IsOpenDatabase(const std::string& fileName) const;
  // Why CreateBackup would refuse fileName before it writes anything, in the interface's
  // language: the file it would write (the one a link names) is the open database or another
  // of the program's own files (OwnFileRefusal), or a regular file that is no database, or a
  // link that is not followed, or SQLite keeps a file beside it (a journal or a write-ahead log,
  // SQLiteReadingOf) that it would read into the copy; empty when it would write it. The window
  // asks nothing about a file the export refuses.
  [[nodiscard]] std::string ExportRefusal(const std::string& fileName) const;
  // Copies the whole database into fileName: compacted (vacuum, through VACUUM INTO, at a
  // cost in memory bounded whatever the database's size), or page by page with SQLite's
  // online backup. It is written as every file the user keeps is (WriteKeptFileBy): under a
  // temporary name ("<file>.export-XXXXXX") in the folder of the file written, synced, and only
  // then renamed to it, so that it is always the older file or the whole new copy, whatever
  // interrupts it; where fileName is a symbolic link, the file it names is written and the link
  // stays. An older file is replaced only when it is a SQLite database or empty. Raises
  // ESQLiteException "Cannot export the configuration to <fileName>: <why>" when the copy cannot
  // be made (the temporary file is removed), or when ExportRefusal refuses fileName, before the
  // copy is made and again once it is made, just before it takes the name. Asked, when given, is
  // what the question before it was about (LookAtKeptFile of fileName): the copy replaces only
  // that (WriteKeptFileBy), else the reason names the file that changed.
  void CreateBackup(const std::string& fileName, bool vacuum, const TKeptFileLook* asked = nullptr);
  // The steps of a restore, its files and what a start does with them are in
  // engine/General.SQLiteRestore.h, with the rules they keep.
  // Replaces the database's content by that of the file fileName (BeginRestore, then
  // CommitRestore).
  void RestoreBackup(const std::string& fileName, int64_t maxBytes = INT64_MAX);
  // Writes the content of the file fileName into the database, in a transaction that
  // CommitRestore or RevertRestore ends; until then the connection reads the new content and
  // every other program is kept off the file. Before anything is written the file is checked: a
  // regular file (a FIFO, a device or a link to one is refused without being opened for a
  // blocking read) of at most maxBytes, not the open database by any name, copied next to the
  // database, with the committed content SQLite reads from it: a transaction its last writer
  // left unfinished (a hot journal beside it) is rolled back in the copy, never in the file,
  // and the file is refused, naming its journal, where that cannot be done or where it damages
  // a file that is whole without it (the journal is another file's); a write-ahead log SQLite
  // reads with the file is folded into the copy. Nothing beside the file is written; the copy must be a
  // SQLite database that passes integrity_check, holds RequiredTables and every table and
  // column of the database, no triggers, and that CandidateRefusal accepts. Then the database's
  // own lock is taken (SQLite's exclusive lock, waited for as every statement waits for another
  // program's, see SetBusyTimeout), every row of the database is deleted and the copy's rows,
  // its user_version and application_id written in; foreign keys are not enforced meanwhile, so
  // the rows are the copy's as they are. The file stays the same file (no rename, no second
  // name): another program that has it open goes on with it and meets the lock, and SQLite's
  // rollback journal keeps the previous content until the commit; an interruption leaves that
  // journal, which the next open of the file plays back. On any failure the database holds what
  // it held, and the error names the chosen file and why (with SQLite's code: the lock held
  // past the wait is DatabaseLockedText naming the database, SQLITE_BUSY; a full disk "the disk
  // is full"; the database away from its name DatabaseMovedText, SQLITE_READONLY_DBMOVED);
  // ERestoreUnsettled when the transaction can be neither written nor rolled back (its journal
  // stays for the next start). The copy and its record, "<name>.restoring-XXXXXX", are gone
  // when this returns.
  void BeginRestore(const std::string& fileName, int64_t maxBytes = INT64_MAX);
  // The restored content is in use: the transaction is committed. Nothing without a restore.
  // A commit that fails leaves the previous content (the error names the chosen file and why,
  // with SQLite's code), or ERestoreUnsettled when neither can be had now: the journal stays
  // beside the file and the next start plays the previous content back.
  void CommitRestore();
  // Rolls the restore's transaction back: the previous content is in force again. Nothing
  // without a restore. ERestoreUnsettled when the rollback cannot be done in the file now: its
  // journal stays, and the next start plays it back.
  void RevertRestore();
  // What a restore of the database fileName that was interrupted (the program killed, the
  // power lost) left beside it, cleared away before the file is opened, as its records tell:
  // the copy being checked; for an import of an earlier version, which replaced the file,
  // the previous file is put back in its place when the restored file was not taken into use
  // yet or the database is gone, and removed otherwise while it is still the file the record
  // names. Files that no record names stay as they are, whatever their names. A record goes
  // once all it names is settled; anything that cannot be tidied now stays, with its record,
  // for the next call. Raises, naming the folder and why, when a previous file cannot be put
  // back, or when the folder is there but cannot be listed: the program must not start on a
  // file that a later start would replace. A symbolic link at fileName is followed, as
  // BeginRestore follows it.
  static void TidyInterruptedRestore(const std::string& fileName);

  // Why the database open on db is damaged, or empty when SQLite's check finds it sound:
  // with quick, SQLite's quick check (the structure of every page and NOT NULL), else its
  // integrity check (the indexes against their tables too). The text shows the first few of
  // SQLite's findings and how many there were.
  [[nodiscard]] static std::string IntegrityRefusal(sqlite3* db, bool quick);
  // Why a read of db failed with SQLite's result rc, in a refusal's words: damaged, in use by
  // another program (a lock it held past the busy time-out), or no valid database; SQLite's
  // message follows in parentheses where it tells more.
  [[nodiscard]] static std::string ReadFaultText(sqlite3* db, int rc);

protected:
  // Raises unless the caller may touch the connection; nothing here.
  virtual void CheckLock() {}
  // Creates or upgrades the schema.
  virtual void InitSchema() = 0;
  // Tables a file must have before RestoreBackup takes it.
  [[nodiscard]] virtual std::vector<std::string> RequiredTables() const { return {}; }
  // Why the candidate of a restore (open read-only on candidate) cannot give the database its
  // content, or empty when it can; called after the generic checks have passed.
  [[nodiscard]] virtual std::string CandidateRefusal(sqlite3* /*candidate*/) const { return {}; }
  // The open connection, for a derived class's own look at the file.
  [[nodiscard]] sqlite3* Handle() const { return FHandle; }

  // 0, 100 and 101 pass; any other code raises with SQLite's message of this connection.
  void DBCheck(int code);
  // Raises GetErrorText(code) + ": " + message (the text alone without a message or with
  // one that only repeats it in SQLite's generic words).
  // With freeMessage the message is released with sqlite3_free first.
  [[noreturn]] static void RaiseException(int code, const char* message, bool freeMessage);

private:
  // SQLite's busy handler of the connection: waits for another program's lock up to the busy
  // time-out (nothing while WaitsForLocks is false), telling the lock-wait observer.
  static int WaitForLock(void* self, int count) noexcept;
  // Held for each statement: gives it a whole wait, and ends the observer's wait it told of.
  class TStatementWait;
  void OpenConnection();
  // A new connection on the file with the collations and functions; raises naming the file.
  [[nodiscard]] sqlite3* OpenHandle() const;
  // Notes whether the open connection could only read.
  void RememberFile();
  // Writes the content of the restore's candidate (open on candidate) into the database, in a
  // transaction it leaves open (see BeginRestore). Raises ESQLiteException with the reason
  // alone, ERestoreUnsettled when the transaction cannot be rolled back.
  void WriteRestored(sqlite3* candidate);
  // Ends the restore's transaction, committed or rolled back as SQLite left it; raises
  // ERestoreUnsettled when the file is left with its journal (see BeginRestore).
  void EndRestore();
  // The restore's transaction has ended: foreign keys are enforced again as before it.
  void LeaveRestore();
  void ReopenWhenWritable();
  // Raise unless the connection (and for the second, a query) is open.
  void CheckOpen() const;
  // ExecSQL, with the look at the file's name (LookAtName) or without it.
  void Execute(const std::string& sql, bool look);
  // Raises DatabaseMovedText (SQLITE_READONLY_DBMOVED) when the next statement may begin a read
  // of the file and the file at its name is not the open one (see the constructor).
  void LookAtName();
  // The file at its name is the open one now, as LookAtName finds it without raising.
  [[nodiscard]] bool AtName();
  void CheckStatement() const;
  [[nodiscard]] int32_t ParamIndex(std::string_view name);
  [[nodiscard]] int32_t FieldIndex(std::string_view name);
  [[noreturn]] void RaiseLastError(int code);
  // Raises code with message as a fault of the file; SQLite's own refusal of a write to a file
  // that is no longer at its name as DatabaseMovedText.
  [[noreturn]] void RaiseFileError(int code, std::string_view message);
  // ExportRefusal of the absolute name chosen, with the file the export writes (dest) and the
  // SQLite code of the refusal.
  [[nodiscard]] std::string ExportRefusalOf(const std::string& chosen, std::string& dest, int& code) const;

  sqlite3_stmt* FStmt = nullptr;
  std::vector<std::string> FColumnNames;
  size_t FFieldHint = 0;  // where FieldIndex starts its search
  sqlite3* FHandle = nullptr;
  bool FInTransaction = false;
  std::string FFileName;
  // A restore not yet committed or reverted: the file chosen, and whether foreign keys were
  // enforced before it.
  bool FRestoring = false;
  std::string FRestoreSource;
  bool FRestoreForeignKeys = false;
  // The connection was opened for reading only; the device and inode of its file.
  bool FReadOnlyOpen = false;
  bool FReopening = false;
  std::atomic<int32_t> FBusyTimeout{0};
  bool FWaitsForLocks = true;
  // When the statement waiting for a lock began to wait.
  std::chrono::steady_clock::time_point FWaitStart{};
  std::pair<uint64_t, uint64_t> FFileID{};
  // LookAtName found the file away from its name.
  bool FAway = false;
  // No file written for the user replaces the database while it is open, nor what SQLite keeps
  // beside it.
  std::optional<TOwnFile> FOwnFile;
};

// Makes the connection's statements fail at once on another program's lock for a scope
// (TSQLiteDB::SetWaitsForLocks), and puts back what was set before. The caller holds the lock.
class TNoLockWait {
public:
  explicit TNoLockWait(TSQLiteDB& db) : FDB(db), FBefore(db.WaitsForLocks()) { FDB.SetWaitsForLocks(false); }
  ~TNoLockWait() { FDB.SetWaitsForLocks(FBefore); }
  TNoLockWait(const TNoLockWait&) = delete;
  TNoLockWait& operator=(const TNoLockWait&) = delete;

private:
  TSQLiteDB& FDB;
  bool FBefore;
};

// TSQLiteDB whose every data access must hold Lock. Lock is re-entrant on one thread;
// another thread waits for it.
class TSQLiteDBEx : public TSQLiteDB {
public:
  explicit TSQLiteDBEx(const std::string& fileName) : TSQLiteDB(fileName) {}

  void Lock();
  // Takes the lock when it is free within the time given (at once for 0); false, holding
  // nothing, when another thread keeps it longer.
  [[nodiscard]] bool TryLock(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Raises "Database locking is not balanced" when the calling thread does not hold the
  // lock.
  void Unlock();

protected:
  // Raises "Database access requires locking" unless the calling thread holds the lock.
  void CheckLock() override;

private:
  void Taken();

  std::recursive_timed_mutex FCriticalSection;
  // Changed only by the thread holding FCriticalSection; read by any thread in CheckLock.
  std::atomic<int32_t> FLockCount{0};
  std::atomic<std::thread::id> FOwner{};
};

// Holds a TSQLiteDBEx's lock for a scope.
class TSQLiteLockGuard {
public:
  explicit TSQLiteLockGuard(TSQLiteDBEx& db) : FDB(db) { FDB.Lock(); }
  // For a lock the caller has taken already (TryLock).
  TSQLiteLockGuard(TSQLiteDBEx& db, std::adopt_lock_t) : FDB(db) {}
  ~TSQLiteLockGuard() { FDB.Unlock(); }
  TSQLiteLockGuard(const TSQLiteLockGuard&) = delete;
  TSQLiteLockGuard& operator=(const TSQLiteLockGuard&) = delete;

private:
  TSQLiteDBEx& FDB;
};

// Opens a query for a scope and frees it however the statement's work ends.
class TQueryScope {
public:
  TQueryScope(TSQLiteDB& db, const std::string& sql) : FDB(db) { FDB.OpenQuery(sql); }
  ~TQueryScope() { FDB.FreeQuery(); }
  TQueryScope(const TQueryScope&) = delete;
  TQueryScope& operator=(const TQueryScope&) = delete;

private:
  TSQLiteDB& FDB;
};

}  // namespace orv
