#include "engine/General.SQLiteDB.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/Base.FileDescriptor.h"
#include "base/Base.Files.h"
#include "base/Base.Format.h"
#include "base/Base.Strings.h"
#include "base/Base.Utf8.h"
#include "engine/Common.Lang.h"
#include "engine/General.KeptFile.h"
#include "engine/General.SQLiteRestore.h"
#include "engine/OSUtil.h"

namespace orv {
namespace {

// ---- UTF-8 and the locale-aware collations and case mappings ----

// One code point from s[pos..]; advances pos. An ill-formed byte gives -1 and advances by
// one, so callers decide whether to replace or keep it.
int32_t NextCodePoint(const unsigned char* s, size_t size, size_t& pos) {
  const unsigned char b = s[pos];
  if (b < 0x80) {
    ++pos;
    return b;
  }
  size_t len;
  int32_t cp;
  int32_t min;
  if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    ++pos;
    return -1;
  }
  if (pos + len > size) {
    ++pos;
    return -1;
  }
  for (size_t i = 1; i < len; ++i) {
    const unsigned char c = s[pos + i];
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return -1;
  }
  pos += len;
  return cp;
}

// The user's collation and character classes (LC_COLLATE/LC_CTYPE/LANG), independent of
// whether the program called setlocale. A locale that is not UTF-8 cannot classify all
// of Unicode, so C.UTF-8 stands in for it.
locale_t UserLocale() {
  static const locale_t locale = [] {
    constexpr int kMask = LC_COLLATE_MASK | LC_CTYPE_MASK;
    if (locale_t l = newlocale(kMask, "", locale_t(nullptr))) {
      if (std::strcmp(nl_langinfo_l(CODESET, l), "UTF-8") == 0) return l;
      freelocale(l);
    }
    if (locale_t l = newlocale(kMask, "C.UTF-8", locale_t(nullptr))) return l;
    return newlocale(kMask, "C", locale_t(nullptr));
  }();
  return locale;
}

std::wstring DecodeWide(const void* data, int size, bool foldCase) {
  const auto* s = static_cast<const unsigned char*>(data);
  const size_t n = size > 0 ? size_t(size) : 0;
  std::wstring out;
  out.reserve(n);
  for (size_t pos = 0; pos < n;) {
    int32_t cp = NextCodePoint(s, n, pos);
    if (cp < 0) cp = 0xFFFD;
    out += foldCase ? wchar_t(towlower_l(wint_t(cp), UserLocale())) : wchar_t(cp);
  }
  return out;
}

int Collate(const void* a, int na, const void* b, int nb, bool foldCase) noexcept {
  try {
    const std::wstring wa = DecodeWide(a, na, foldCase);
    const std::wstring wb = DecodeWide(b, nb, foldCase);
    const int r = wcscoll_l(wa.c_str(), wb.c_str(), UserLocale());
    return (r > 0) - (r < 0);
  } catch (...) {
    // Out of memory: fall back to a byte order rather than break the sort.
    const int r = std::memcmp(a, b, size_t(std::min(na, nb)));
    return r != 0 ? (r > 0) - (r < 0) : (na > nb) - (na < nb);
  }
}

int CollateUser(void*, int na, const void* a, int nb, const void* b) { return Collate(a, na, b, nb, false); }
int CollateUserNoCase(void*, int na, const void* a, int nb, const void* b) { return Collate(a, na, b, nb, true); }

void ChangeCase(sqlite3_context* context, sqlite3_value* arg, bool upper) noexcept {
  const auto* s = sqlite3_value_text(arg);
  if (!s) {
    sqlite3_result_text(context, "", 0, SQLITE_STATIC);
    return;
  }
  const size_t n = size_t(sqlite3_value_bytes(arg));
  try {
    std::string out;
    out.reserve(n);
    for (size_t pos = 0; pos < n;) {
      const size_t start = pos;
      const int32_t cp = NextCodePoint(s, n, pos);
      if (cp < 0) {
        out += char(s[start]);  // keep an ill-formed byte as it is
        continue;
      }
      const wint_t mapped = upper ? towupper_l(wint_t(cp), UserLocale()) : towlower_l(wint_t(cp), UserLocale());
      AppendUtf8(char32_t(mapped), out);
    }
    sqlite3_result_text(context, out.data(), int(out.size()), SQLITE_TRANSIENT);
  } catch (...) {
    sqlite3_result_error_nomem(context);
  }
}

void FunctionUpper(sqlite3_context* context, int, sqlite3_value** argv) { ChangeCase(context, argv[0], true); }
void FunctionLower(sqlite3_context* context, int, sqlite3_value** argv) { ChangeCase(context, argv[0], false); }

// ---- Connections ----

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// SQLite is built to read "file:" names as URIs with options; an absolute path never
// starts that way, so a chosen file name cannot change how the file is opened.
std::string AbsolutePath(const std::string& fileName) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : p.string();
}

using TFileID = std::pair<uint64_t, uint64_t>;

TFileID FileIDOf(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// The file SQLite has open on db by the name fileName is still the one at that name, of the
// device and inode id: SQLite compares its own descriptor's file with the name, and the name
// is looked at around that.
bool StillAt(sqlite3* db, const std::string& fileName, const TFileID& id) {
  int moved = 1;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0) return false;
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && FileIDOf(st) == id;
}

// A descriptor of the file SQLite has just opened on db by the name fileName, and its device
// and inode (id); invalid when the name no longer leads to that file. O_PATH: it reads and
// locks nothing, so that neither holding nor closing it touches the locks SQLite takes on the
// file (closing any other descriptor of it would let go of them all).
TFileDescriptor HoldOpenFile(sqlite3* db, const std::string& fileName, TFileID& id) {
  TFileDescriptor held(::open(fileName.c_str(), O_PATH | O_CLOEXEC));
  struct stat st {};
  if (!held.Valid() || ::fstat(held.Get(), &st) != 0) return {};
  id = FileIDOf(st);
  if (!StillAt(db, fileName, id)) return {};
  return held;
}

// A name quoted as an SQL identifier, whatever it holds.
std::string QuotedName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Settings every connection gets: a file may come from elsewhere (a restore), so its
// schema must not run functions with side effects or be writable as data.
void HardenConnection(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

int RegisterCollations(sqlite3* db) {
  int rc = sqlite3_create_collation(db, "USER", SQLITE_UTF8, nullptr, CollateUser);
  if (rc == SQLITE_OK) rc = sqlite3_create_collation(db, "USERNOCASE", SQLITE_UTF8, nullptr, CollateUserNoCase);
  return rc;
}

int RegisterFunctions(sqlite3* db) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  int rc = sqlite3_create_function(db, "uupper", 1, kFlags, nullptr, FunctionUpper, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function(db, "ulower", 1, kFlags, nullptr, FunctionLower, nullptr, nullptr);
  return rc;
}

// Codes whose cause lies with the file or what holds it (space, permissions, the disk, its
// content): the user must know which file to look at.
bool IsFileFault(int code) {
  switch (code & 0xFF) {
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB: return true;
    default: return false;
  }
}

// The fixed text of code, then SQLite's message unless it only says the same in SQLite's
// generic words ("database or disk is full" after "Insertion failed because database is
// full"). With a file, a fault of the file names it: "<text>: \"<file>\" (<message>)".
std::string ErrorText(int code, std::string_view message, const std::string& fileName = {}) {
  std::string text = TSQLiteDB::GetErrorText(code);
  // A lock held past the busy time-out is another program's: no connection of this one
  // shares a file. SQLite's "database is locked" does not say whose.
  std::string inUse;
  if ((code & 0xFF) == SQLITE_BUSY && !fileName.empty()) message = inUse = DatabaseInUseText();
  const char* generic = sqlite3_errstr(code);
  const bool says = !message.empty() && (generic == nullptr || message != generic) && message != text;
  if (!fileName.empty() && IsFileFault(code)) {
    text += ": \"" + fileName + "\"";
    if (says) text += " (" + std::string(message) + ")";
  } else if (says) {
    text += ": " + std::string(message);
  }
  return text;
}

[[noreturn]] void Raise(int code, std::string_view message, const std::string& fileName = {}) {
  throw ESQLiteException(ErrorText(code, message, fileName), code & 0xFF);
}

// Opens a second connection (a backup's destination, a restore's candidate); a fault of the
// file names shownName in the error, when given.
ConnectionPtr OpenSide(const std::string& fileName, int flags, const std::string& shownName = {}) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(fileName.c_str(), &raw, flags, nullptr);
  ConnectionPtr db(raw);
  if (rc != SQLITE_OK) {
    // SQLite's own words ("unable to open database file") give no cause: the system's do,
    // or whose the file is.
    if (const int error = raw ? sqlite3_system_errno(raw) : 0; (rc & 0xFF) == SQLITE_CANTOPEN && error != 0)
      Raise(rc, WhyNotOpened(fileName, error), shownName);
    Raise(rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), shownName);
  }
  HardenConnection(db.get());
  const int reg = RegisterCollations(db.get());
  if (reg != SQLITE_OK) Raise(reg, sqlite3_errmsg(db.get()), shownName);
  return db;
}

// The first column of every row of sql on db (text bound as its one parameter, when given). On
// an error, the words for it: a file SQLite finds damaged is told apart from one that is no
// database at all.
bool QueryTexts(sqlite3* db, const char* sql, std::vector<std::string>& rows, std::string& error,
                const char* text = nullptr) {
  auto fail = [&](int rc) {
    error = TSQLiteDB::ReadFaultText(db, rc);
    return false;
  };
  sqlite3_stmt* raw = nullptr;
  if (const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr); rc != SQLITE_OK) return fail(rc);
  StatementPtr stmt(raw);
  if (text != nullptr)
    if (const int rc = sqlite3_bind_text(raw, 1, text, -1, SQLITE_TRANSIENT); rc != SQLITE_OK) return fail(rc);
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) return fail(rc);
    const auto* text = sqlite3_column_text(stmt.get(), 0);
    rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
}

// Copies every row of table from source into the table of that name of db (emptied before),
// column by column by name. Raises with SQLite's words: a fault of db's file names fileName.
void CopyRows(sqlite3* source, sqlite3* db, const std::string& table, const std::string& fileName) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(source, ("SELECT * FROM " + QuotedName(table)).c_str(), -1, &raw, nullptr) != SQLITE_OK)
    Raise(sqlite3_errcode(source), sqlite3_errmsg(source));
  const StatementPtr rows(raw);
  const int count = sqlite3_column_count(raw);
  std::string names, values;
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(raw, i);
    names += (i > 0 ? ", " : "") + QuotedName(name != nullptr ? name : "");
    values += i > 0 ? ", ?" : "?";
  }
  raw = nullptr;
  if (sqlite3_prepare_v2(db,
                         ("INSERT INTO main." + QuotedName(table) + " (" + names + ") VALUES (" + values + ")").c_str(),
                         -1, &raw, nullptr) != SQLITE_OK)
    Raise(sqlite3_errcode(db), sqlite3_errmsg(db), fileName);
  const StatementPtr insert(raw);
  for (;;) {
    int rc = sqlite3_step(rows.get());
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) Raise(rc, sqlite3_errmsg(source));
    for (int i = 0; i < count && rc == SQLITE_ROW; ++i)
      if (sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(rows.get(), i)) != SQLITE_OK) rc = SQLITE_ERROR;
    if (rc == SQLITE_ROW) rc = sqlite3_step(insert.get());
    if (rc != SQLITE_DONE) Raise(sqlite3_errcode(db), sqlite3_errmsg(db), fileName);
    sqlite3_reset(insert.get());
  }
}

// ---- Candidates of a restore ----

std::string OSErrorText(int error) { return std::strerror(error); }

// True when the file is empty or starts as a SQLite database does.
bool IsDatabaseOrEmpty(const std::string& fileName) {
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char header[16] = {};
  const ssize_t got = pread(fd, header, sizeof header, 0);
  close(fd);
  static constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  return got == 0 || (got == ssize_t(sizeof header) && std::memcmp(header, kMagic, sizeof kMagic) == 0);
}

// Why a copy that takes the name dest would not be read as it is written: SQLite reads the
// files it finds beside that name into whatever file stands there (a journal plays its pages
// back into it, a log is read over it), and one there now is another file's, whether a program
// is inside a transaction on it, or died in one, or left it for reuse. Empty when nothing is.
std::string BesideRefusal(const std::string& dest) {
  const TSQLiteReading reading = SQLiteReadingOf(dest);
  if (!reading.JournalThere && !reading.WalThere) return {};
  return LangFormat(
      "SQLite would read \"%s\" beside it into the export: another program may be using the file, or have stopped "
      "in the middle of a change to it. Let that program finish, or move both files away, or choose another name",
      {reading.JournalThere ? reading.Journal : reading.Wal});
}

// A name by which SQLite opens the file at path (absolute) as one that cannot change while it is
// open ("immutable"): it reads the file alone, takes no lock, plays no journal back, reads no
// log and writes nothing beside it. Every byte a URI could read otherwise is written as %XX.
std::string ImmutableName(const std::string& path) {
  // An empty authority before the path, whatever the path starts with.
  std::string uri = "file://";
  for (const unsigned char c : path) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      uri += char(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

// Why the file at path, read alone (no journal or log beside it), is damaged; empty when whole.
std::string DamageAlone(const std::string& path) {
  ConnectionPtr db;
  try {
    db = OpenSide(ImmutableName(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  } catch (const ESQLiteException& e) {
    return e.Message;
  }
  return TSQLiteDB::IntegrityRefusal(db.get(), false);
}

// Folds the write-ahead log copied beside the copy of run into the copy, through SQLite, which
// reads the copy as it would read the chosen file: the copy is then a rollback-journal file that
// holds what the log had committed, and its log and the log's index are gone.
void FoldLog(TRestoreRun& run, int64_t maxBytes) {
  {
    ConnectionPtr db;
    try {
      db = OpenSide(run.CopyPath(), SQLITE_OPEN_READWRITE);
    } catch (const ESQLiteException& e) {
      throw TRestoreRun::LogFault(e.Message);
    }
    std::vector<std::string> mode;
    std::string error;
    if (!QueryTexts(db.get(), "PRAGMA journal_mode = DELETE", mode, error)) {
      // The copy is written into the data folder: a full one is the folder's fault.
      if (sqlite3_errcode(db.get()) == SQLITE_FULL) throw ERestore(DataFolderFaultText(run.CopyPath(), error));
      throw TRestoreRun::LogFault(error);
    }
    if (mode.size() != 1 || !SameText(mode[0], "delete")) throw TRestoreRun::LogFault(sqlite3_errmsg(db.get()));
  }
  run.LogFolded(maxBytes);
}

// Rolls back in the copy of run the unfinished transaction whose journal was copied beside it:
// the first read through SQLite, with leave to write the copy, plays the journal back. With
// wholeAlone (the copy was whole before), a copy the journal damages tells the journal is not
// the file's own (TRestoreRun::ForeignJournal).
void RollBackCopy(TRestoreRun& run, int64_t maxBytes, bool wholeAlone) {
  {
    ConnectionPtr db;
    try {
      db = OpenSide(run.CopyPath(), SQLITE_OPEN_READWRITE);
    } catch (const ESQLiteException& e) {
      throw run.JournalFault(e.Message);
    }
    if (const int rc = sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        rc != SQLITE_OK) {
      // The copy is written into the data folder: a full one is the folder's fault.
      if ((rc & 0xFF) == SQLITE_FULL) throw ERestore(DataFolderFaultText(run.CopyPath(), sqlite3_errmsg(db.get())));
      const std::string why = TSQLiteDB::ReadFaultText(db.get(), rc);
      if (wholeAlone && ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB)) throw run.ForeignJournal(why);
      throw run.JournalFault(why);
    }
  }
  run.RolledBack(maxBytes);
}

// Why fileName cannot replace the database, or empty when it can: a SQLite file that
// passes integrity_check, holds every required table and no triggers (which would run on
// our own writes), and that the database's own look (candidateRefusal) accepts. damaged tells
// a file refused by SQLite's check.
std::string RestoreRefusal(const std::string& fileName, const std::vector<std::string>& requiredTables,
                           const std::function<std::string(sqlite3*)>& candidateRefusal, bool& damaged) {
  damaged = false;
  ConnectionPtr db;
  try {
    db = OpenSide(fileName, SQLITE_OPEN_READONLY);
  } catch (const ESQLiteException& e) {
    return e.Message;
  }
  if (std::string damage = TSQLiteDB::IntegrityRefusal(db.get(), false); !damage.empty()) {
    damaged = true;
    return damage;
  }
  std::vector<std::string> rows;
  std::string error;
  if (!QueryTexts(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table'", rows, error)) return error;
  for (const std::string& table : requiredTables) {
    bool found = false;
    for (const std::string& row : rows) found = found || SameText(row, table);
    if (!found) return LangFormat("table %s is missing", {table});
  }
  rows.clear();
  if (!QueryTexts(db.get(), "SELECT name FROM sqlite_master WHERE type = 'trigger'", rows, error)) return error;
  if (!rows.empty()) return Lang().GetItemName("the database contains triggers");
  return candidateRefusal(db.get());
}

}  // namespace

// ---- Checks ----

std::string TSQLiteDB::IntegrityRefusal(sqlite3* db, bool quick) {
  // Enough of SQLite's findings to tell what is wrong, few enough for a message box: it
  // lists up to a hundred, some of them screens wide.
  constexpr size_t kShownLines = 4;
  constexpr size_t kShownLineBytes = 160;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, quick ? "PRAGMA quick_check" : "PRAGMA integrity_check", -1, &raw, nullptr);
  StatementPtr stmt(raw);
  std::vector<std::string> lines;
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) break;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    // One finding may hold several lines, each tree's under a heading of its own.
    for (const std::string& line : SplitString(text ? text : "", '\n'))
      if (!Trim(line).empty() && !line.starts_with("*** ")) lines.push_back(line);
  }
  if (rc == SQLITE_DONE && lines.size() == 1 && lines[0] == "ok") return {};
  if (rc != SQLITE_DONE) {
    // The check itself stopped: a file that is no database, damage it cannot get past, or
    // another program's lock.
    if (lines.empty() || (rc & 0xFF) == SQLITE_BUSY) return ReadFaultText(db, rc);
    lines.push_back(sqlite3_errmsg(db));
  }
  if (lines.empty()) lines.emplace_back("no result");
  std::string shown;
  for (size_t i = 0; i < lines.size() && i < kShownLines; ++i) {
    if (i > 0) shown += "; ";
    shown += Utf8Prefix(lines[i], kShownLineBytes);
  }
  if (lines.size() > kShownLines)
    shown += "; " + LangFormat("problems reported: %d", {static_cast<int32_t>(lines.size())});
  return LangFormat("the database is damaged (%s)", {shown});
}

std::string TSQLiteDB::ReadFaultText(sqlite3* db, int rc) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  const std::string said = message != nullptr && *message != '\0' ? message : sqlite3_errstr(rc);
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT: return LangFormat("the database is damaged (%s)", {said});
    case SQLITE_IOERR: {
      // The first read plays back the journal an interrupted write left beside the file (an
      // import's, say) and then removes it: a folder that refuses the removal is what is in
      // the way, and the file is sound.
      const int error = db != nullptr ? sqlite3_system_errno(db) : 0;
      const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
      if ((error == EACCES || error == EPERM || error == EROFS) && file != nullptr && *file != '\0' &&
          ::access((std::string(file) + "-journal").c_str(), F_OK) == 0)
        return DataFolderFaultText(file, OSErrorText(error));
      return LangFormat("not a valid database (%s)", {said});
    }
    // The busy time-out has passed: the file is sound as far as anyone knows.
    case SQLITE_BUSY: return DatabaseInUseText();
    // A file that is no database reads as SQLITE_NOTADB, whose words only SQLite has.
    default: return LangFormat("not a valid database (%s)", {said});
  }
}

std::string DatabaseInUseText() { return Lang().GetItemName("it is in use by another program, which keeps it locked"); }

std::string DatabaseLockedText() {
  return Lang().GetItemName("the database is in use by another program, which keeps it locked");
}

std::string DatabaseLockedText(const std::string& fileName) {
  return LangFormat("the database \"%s\" is in use by another program, which keeps it locked", {fileName});
}

std::string DatabaseMovedText(const std::string& fileName) {
  return LangFormat("the database \"%s\" was moved or removed while Orvanta ran: put it back, or restart Orvanta",
                    {fileName});
}

// ---- Waiting for another program's lock ----

namespace {

std::mutex gObserverLock;
std::function<void(bool)> gObserver;
// The observer was told that a statement of this thread waits.
thread_local bool tToldWaiting = false;

void TellLockWait(bool waiting) {
  std::function<void(bool)> observer;
  {
    std::lock_guard<std::mutex> guard(gObserverLock);
    observer = gObserver;
  }
  if (!observer) return;
  try {
    observer(waiting);
  } catch (...) {
    // What the observer shows is no part of the statement.
  }
}

}  // namespace

class TSQLiteDB::TStatementWait {
public:
  // After some failures (a VACUUM INTO that met the lock past the wait) SQLite calls the busy
  // handler no more until its count is reset, which setting the handler does: each statement
  // waits for another program's lock as long as the first.
  explicit TStatementWait(TSQLiteDB& db) {
    if (db.FHandle != nullptr) sqlite3_busy_handler(db.FHandle, &TSQLiteDB::WaitForLock, &db);
  }
  TStatementWait(const TStatementWait&) = delete;
  TStatementWait& operator=(const TStatementWait&) = delete;
  ~TStatementWait() {
    if (!tToldWaiting) return;
    tToldWaiting = false;
    TellLockWait(false);
  }
};

void SetLockWaitObserver(std::function<void(bool waiting)> observer) {
  std::lock_guard<std::mutex> guard(gObserverLock);
  gObserver = std::move(observer);
}

int TSQLiteDB::WaitForLock(void* self, int count) noexcept {
  auto* db = static_cast<TSQLiteDB*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) db->FWaitStart = now;
  const int64_t limit = db->FWaitsForLocks ? db->FBusyTimeout.load() : 0;
  const int64_t waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - db->FWaitStart).count();
  if (waited >= limit) return 0;
  if (!tToldWaiting) {
    tToldWaiting = true;
    TellLockWait(true);
  }
  // Short looks first (a lock held a moment goes soon), then one every tenth of a second.
  static constexpr int64_t kSteps[] = {1, 2, 5, 10, 20, 50};
  const int64_t step = count < static_cast<int>(std::size(kSteps)) ? kSteps[count] : 100;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(step, limit - waited)));
  return 1;
}

// ---- Connection ----

TSQLiteDB::TSQLiteDB(const std::string& fileName) : FFileName(AbsolutePath(fileName)) {
  OpenConnection();
  // From here on the file is known by what it is: renamed, moved or linked while it is open, it
  // is still the open database.
  TFileDescriptor held = HoldOpenFile(FHandle, FFileName, FFileID);
  if (!held.Valid()) {
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
    Raise(SQLITE_CANTOPEN, "the file was replaced while it was opened", FFileName);
  }
  // SQLite keeps its journal beside the name it opened, with links resolved.
  const char* opened = sqlite3_db_filename(FHandle, "main");
  FOwnFile.emplace(TOwnFileKind::Database, FFileName, std::move(held), opened ? opened : "");
}

TSQLiteDB::~TSQLiteDB() {
  if (FStmt) sqlite3_finalize(FStmt);
  // close_v2 cannot fail on a busy handle; a destructor has no way to report anyway.
  if (FHandle) sqlite3_close_v2(FHandle);
}

void TSQLiteDB::OpenConnection() {
  FHandle = OpenHandle();
  RememberFile();
}

sqlite3* TSQLiteDB::OpenHandle() const {
  // SQLite's own words do not say which file; the user needs to know.
  ConnectionPtr db = OpenSide(FFileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, FFileName);
  if (const int rc = RegisterFunctions(db.get()); rc != SQLITE_OK) Raise(rc, sqlite3_errmsg(db.get()), FFileName);
  // A new connection waits for another program's locks as the one it replaces did, from its
  // first read on.
  if (const int rc = sqlite3_busy_handler(db.get(), &TSQLiteDB::WaitForLock, const_cast<TSQLiteDB*>(this));
      rc != SQLITE_OK)
    Raise(rc, sqlite3_errmsg(db.get()), FFileName);
  return db.release();
}

void TSQLiteDB::RememberFile() {
  // SQLite opens a file that refuses writes for reading only, and stays so after the file
  // allows them again.
  FReadOnlyOpen = sqlite3_db_readonly(FHandle, "main") == 1;
}

void TSQLiteDB::ReopenWhenWritable() {
  // Never under an open query or transaction, which the old connection holds.
  if (!FReadOnlyOpen || FReopening || FInTransaction || FStmt || !FHandle) return;
  // One look at the file's permissions per statement while the connection cannot write.
  if (access(FFileName.c_str(), W_OK) != 0) return;
  // Only the file that was opened: another one put in its place has not been looked at.
  struct stat st {};
  if (stat(FFileName.c_str(), &st) != 0 || FileIDOf(st) != FFileID) return;
  sqlite3* fresh = nullptr;
  try {
    fresh = OpenHandle();
  } catch (const ESQLiteException&) {
    return;  // the connection that reads goes on; the next statement tries again
  }
  if (sqlite3_db_readonly(fresh, "main") == 1 || !StillAt(fresh, FFileName, FFileID) ||
      sqlite3_close(FHandle) != SQLITE_OK) {
    sqlite3_close_v2(fresh);
    return;
  }
  FHandle = fresh;
  RememberFile();
  FReopening = true;
  try {
    InitSchema();
  } catch (...) {
    FReopening = false;
    throw;
  }
  FReopening = false;
}

void TSQLiteDB::SetBusyTimeout(int32_t milliseconds) {
  CheckOpen();
  FBusyTimeout = std::max(milliseconds, 0);
}

int64_t TSQLiteDB::GetLastInsertRowID() {
  CheckLock();
  CheckOpen();
  return sqlite3_last_insert_rowid(FHandle);
}

// ---- Statements ----

void TSQLiteDB::ExecSQL(const std::string& sql) { Execute(sql, true); }

void TSQLiteDB::Execute(const std::string& sql, bool look) {
  CheckLock();
  const TStatementWait statementWait(*this);
  CheckOpen();
  if (look) LookAtName();
  ReopenWhenWritable();
  char* message = nullptr;
  const int rc = sqlite3_exec(FHandle, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message ? message : "";
  sqlite3_free(message);
  if (rc != SQLITE_OK) RaiseFileError(rc, text);
}

void TSQLiteDB::BeginTrans() {
  CheckLock();
  ExecSQL("BEGIN");
  FInTransaction = true;
}

// The end of a transaction begins no read of the file: it is never kept from SQLite, so that
// a transaction begun before the file went from its name is ended.
void TSQLiteDB::CommitTrans() {
  CheckLock();
  Execute("COMMIT", false);
  FInTransaction = false;
}

void TSQLiteDB::RollbackTrans() {
  CheckLock();
  // A failing ROLLBACK means SQLite has ended the transaction already.
  FInTransaction = false;
  Execute("ROLLBACK", false);
}

void TSQLiteDB::OpenQuery(const std::string& sql) {
  CheckLock();
  const TStatementWait statementWait(*this);
  CheckOpen();
  if (FStmt) {
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
  }
  FColumnNames.clear();
  FFieldHint = 0;
  // Preparing reads the schema from the file when it is not known yet.
  LookAtName();
  ReopenWhenWritable();
  DBCheck(sqlite3_prepare_v2(FHandle, sql.c_str(), -1, &FStmt, nullptr));
  const int count = FStmt ? sqlite3_column_count(FStmt) : 0;
  FColumnNames.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(FStmt, i);
    FColumnNames.emplace_back(name ? name : "");
  }
}

bool TSQLiteDB::Next() {
  CheckLock();
  const TStatementWait statementWait(*this);
  CheckStatement();
  LookAtName();
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  RaiseLastError(rc);
}

void TSQLiteDB::Exec() {
  CheckLock();
  const TStatementWait statementWait(*this);
  CheckStatement();
  LookAtName();
  const int rc = sqlite3_step(FStmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    const std::string message = sqlite3_errmsg(FHandle);
    const int extended = sqlite3_extended_errcode(FHandle);
    sqlite3_reset(FStmt);  // ready for the next Exec; repeats the same error
    if (extended == SQLITE_READONLY_DBMOVED) RaiseFileError(extended, message);
    Raise(rc, message, FFileName);
  }
  DBCheck(sqlite3_reset(FStmt));
}

void TSQLiteDB::Reset() {
  CheckLock();
  CheckStatement();
  DBCheck(sqlite3_reset(FStmt));
}

void TSQLiteDB::FreeQuery() {
  CheckLock();
  // finalize releases the statement whatever it returns; its code only repeats the last
  // step's error, which Next or Exec has raised already.
  if (FStmt) sqlite3_finalize(FStmt);
  FStmt = nullptr;
  FColumnNames.clear();
  FFieldHint = 0;
}

// ---- Parameters ----

void TSQLiteDB::SetParamAsString(int32_t index, const std::string& value) {
  CheckLock();
  CheckStatement();
  if (value.empty() && EmptyStringAsNull)
    DBCheck(sqlite3_bind_null(FStmt, index));
  else
    // With its length: a text with a NUL inside (a forged certificate name) is stored whole.
    DBCheck(sqlite3_bind_text64(FStmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void TSQLiteDB::SetParamAsInt(int32_t index, int32_t value) {
  CheckLock();
  CheckStatement();
  DBCheck(sqlite3_bind_int(FStmt, index, value));
}

void TSQLiteDB::SetParamAsBool(int32_t index, bool value) { SetParamAsInt(index, value ? 1 : 0); }

void TSQLiteDB::SetParamAsDateTime(int32_t index, TDateTime value) {
  CheckLock();
  if (ZeroDateAsNull && std::fabs(value) <= 1e-12)
    ParamSetNull(index);
  else
    SetParamAsString(index, SQLDateToStr(value, true));
}

void TSQLiteDB::ParamSetNull(int32_t index) {
  CheckLock();
  CheckStatement();
  DBCheck(sqlite3_bind_null(FStmt, index));
}

int32_t TSQLiteDB::ParamIndex(std::string_view name) {
  CheckLock();
  CheckStatement();
  char buffer[64];
  if (name.size() + 2 <= sizeof buffer) {
    buffer[0] = ':';
    std::memcpy(buffer + 1, name.data(), name.size());
    buffer[name.size() + 1] = '\0';
    return sqlite3_bind_parameter_index(FStmt, buffer);
  }
  return sqlite3_bind_parameter_index(FStmt, (":" + std::string(name)).c_str());
}

void TSQLiteDB::SetParamByNameAsString(std::string_view name, const std::string& value) {
  SetParamAsString(ParamIndex(name), value);
}
void TSQLiteDB::SetParamByNameAsInt(std::string_view name, int32_t value) { SetParamAsInt(ParamIndex(name), value); }
void TSQLiteDB::SetParamByNameAsBool(std::string_view name, bool value) { SetParamAsBool(ParamIndex(name), value); }
void TSQLiteDB::SetParamByNameAsDateTime(std::string_view name, TDateTime value) {
  SetParamAsDateTime(ParamIndex(name), value);
}
void TSQLiteDB::ParamByNameSetNull(std::string_view name) { ParamSetNull(ParamIndex(name)); }

// ---- Columns ----
// SQLite reads a column index outside the row (or no statement at all) as NULL.

std::string TSQLiteDB::GetFieldAsString(int32_t index) {
  CheckLock();
  const auto* text = sqlite3_column_text(FStmt, index);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(FStmt, index)))
              : std::string();
}

int32_t TSQLiteDB::GetFieldAsInt(int32_t index) {
  CheckLock();
  return sqlite3_column_int(FStmt, index);
}

int64_t TSQLiteDB::GetFieldAsInt64(int32_t index) {
  CheckLock();
  return sqlite3_column_int64(FStmt, index);
}

int32_t TSQLiteDB::GetFieldBytes(int32_t index) {
  CheckLock();
  return sqlite3_column_bytes(FStmt, index);
}

std::string_view TSQLiteDB::GetFieldAsView(int32_t index) {
  CheckLock();
  const auto* text = sqlite3_column_text(FStmt, index);
  return text ? std::string_view(reinterpret_cast<const char*>(text),
                                 static_cast<size_t>(sqlite3_column_bytes(FStmt, index)))
              : std::string_view();
}

bool TSQLiteDB::GetFieldAsBool(int32_t index) { return GetFieldAsInt(index) != 0; }

bool TSQLiteDB::GetFieldIsNull(int32_t index) {
  CheckLock();
  return sqlite3_column_type(FStmt, index) == SQLITE_NULL;
}

TDateTime TSQLiteDB::GetFieldAsDateTime(int32_t index) {
  if (GetFieldIsNull(index)) return 0;
  return SQLStrToDate(GetFieldAsString(index));
}

int32_t TSQLiteDB::FieldIndex(std::string_view name) {
  // Callers mostly read the columns in order, so the search starts after the last hit.
  const size_t count = FColumnNames.size();
  for (size_t n = 0, i = FFieldHint; n < count; ++n, i = i + 1 < count ? i + 1 : 0) {
    const std::string& column = FColumnNames[i];
    if (column.size() == name.size() && (column == name || SameText(column, name))) {
      FFieldHint = i + 1 < count ? i + 1 : 0;
      return int32_t(i);
    }
  }
  return -1;
}

std::string TSQLiteDB::GetFieldByNameAsString(std::string_view name) { return GetFieldAsString(FieldIndex(name)); }
int32_t TSQLiteDB::GetFieldByNameAsInt(std::string_view name) { return GetFieldAsInt(FieldIndex(name)); }
bool TSQLiteDB::GetFieldByNameAsBool(std::string_view name) { return GetFieldAsBool(FieldIndex(name)); }
bool TSQLiteDB::GetFieldByNameIsNull(std::string_view name) { return GetFieldIsNull(FieldIndex(name)); }
TDateTime TSQLiteDB::GetFieldByNameAsDateTime(std::string_view name) {
  return GetFieldAsDateTime(FieldIndex(name));
}

// ---- Dates ----

std::string TSQLiteDB::SQLDateToStr(TDateTime value, bool withTime) {
  std::string text = FormatSqlDateTime(value);
  if (!withTime) text.resize(10);
  return text;
}

TDateTime TSQLiteDB::SQLStrToDate(std::string_view text) {
  TDateTime value = 0;
  if (text.size() != 19 && text.size() != 10) return 0;
  return TryParseSqlDateTime(text, value) ? value : 0;
}

// ---- Errors ----

std::string TSQLiteDB::GetErrorText(int code) {
  static constexpr const char* kTexts[] = {
      "Successful result",
      "SQL error or missing database",
      "An internal logic error in SQLite",
      "Access permission denied",
      "Callback routine requested an abort",
      "The database file is locked",
      "A table in the database is locked",
      "A malloc() failed",
      "Attempt to write a readonly database",
      "Operation terminated by sqlite_interrupt()",
      "Disk I/O error occurred",
      "The database disk image is malformed",
      "(Internal Only) Table or record not found",
      "Insertion failed because database is full",
      "Unable to open the database file",
      "Database lock protocol error",
      "(Internal Only) Database table is empty",
      "The database schema changed",
      "Too much data for one row of a table",
      "Abort due to constraint violation",
      "Data type mismatch",
      "Library used incorrectly",
      "Used OS features not supported on host",
      "Authorization denied",
  };
  if (code >= 0 && code < int(std::size(kTexts))) return kTexts[code];
  if (code == SQLITE_ROW) return "sqlite_step() has another row ready";
  if (code == SQLITE_DONE) return "sqlite_step() has finished executing";
  // Codes after the table (SQLITE_FORMAT, SQLITE_RANGE, SQLITE_NOTADB...) in SQLite's words.
  if (const char* text = sqlite3_errstr(code); text != nullptr && std::strcmp(text, "unknown error") != 0)
    return text;
  return Format("Unknown DB error (%d)", {code});
}

void TSQLiteDB::DBCheck(int code) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  RaiseLastError(code);
}

void TSQLiteDB::RaiseLastError(int code) { RaiseFileError(code, FHandle ? sqlite3_errmsg(FHandle) : ""); }

void TSQLiteDB::RaiseFileError(int code, std::string_view message) {
  // SQLite refuses a write once the file is not at the name it opened: the name was looked at
  // before the statement, and the file moved since.
  if (code == SQLITE_READONLY_DBMOVED ||
      (FHandle != nullptr && sqlite3_extended_errcode(FHandle) == SQLITE_READONLY_DBMOVED)) {
    FAway = true;
    throw ESQLiteException(DatabaseMovedText(FFileName), SQLITE_READONLY_DBMOVED);
  }
  Raise(code, message, FFileName);
}

void TSQLiteDB::RaiseException(int code, const char* message, bool freeMessage) {
  const std::string text = message ? message : "";
  if (message && freeMessage) sqlite3_free(const_cast<char*>(message));
  Raise(code, text);
}

void TSQLiteDB::CheckOpen() const {
  if (!FHandle) throw ESQLiteException("The database is not open");
}

bool TSQLiteDB::AtName() {
  bool here = StillAt(FHandle, FFileName, FFileID);
  if (here && FAway) {
    // Back under its name: a journal beside it may be of the file that stood there meanwhile,
    // which SQLite would play into this one.
    const char* opened = sqlite3_db_filename(FHandle, "main");
    struct stat st {};
    here = opened == nullptr || *opened == '\0' ||
           (::lstat((std::string(opened) + "-journal").c_str(), &st) != 0 && errno == ENOENT);
  }
  FAway = !here;
  return here;
}

void TSQLiteDB::LookAtName() {
  // Within a transaction that holds the file SQLite looks for no journal: a statement there
  // reads and writes the open file alone.
  if (FHandle == nullptr || sqlite3_txn_state(FHandle, "main") != SQLITE_TXN_NONE) return;
  if (!AtName()) throw ESQLiteException(DatabaseMovedText(FFileName), SQLITE_READONLY_DBMOVED);
}

void TSQLiteDB::CheckStatement() const {
  CheckOpen();
  if (!FStmt) throw ESQLiteException(GetErrorText(SQLITE_MISUSE) + ": no query is open");
}

// ---- Backup and restore ----

bool TSQLiteDB::IsOpenDatabase(const std::string& fileName) const {
  struct stat st {};
  return FHandle != nullptr && ::stat(AbsolutePath(fileName).c_str(), &st) == 0 && FileIDOf(st) == FFileID;
}

std::string TSQLiteDB::ExportRefusalOf(const std::string& chosen, std::string& dest, int& code) const {
  // Through a link, the file it names is the one written (beside it, in its folder), as every
  // kept file is; a link that points nowhere names the file the export makes.
  try {
    dest = KeptFileTarget(chosen);
  } catch (const EKeptFile& e) {
    code = SQLITE_CANTOPEN;
    return e.Message;
  }
  code = 0;
  // The rule of every file written for the user: never the open database nor another of the
  // program's own files, by whatever name.
  if (std::string why = OwnFileRefusal(chosen); !why.empty()) return why;
  // An older file of that name is replaced only when it is a database (or empty), such as
  // an earlier copy: a mistyped name must not cost a file of another kind.
  if (struct stat st{}; stat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !IsDatabaseOrEmpty(dest)) {
    code = SQLITE_NOTADB;
    return Lang().GetItemName("it is not a database, and an export replaces only a database");
  }
  if (std::string why = BesideRefusal(dest); !why.empty()) {
    code = SQLITE_CANTOPEN;
    return why;
  }
  return {};
}

std::string TSQLiteDB::ExportRefusal(const std::string& fileName) const {
  std::string dest;
  int code = 0;
  return ExportRefusalOf(AbsolutePath(fileName), dest, code);
}

void TSQLiteDB::CreateBackup(const std::string& fileName, bool vacuum, const TKeptFileLook* asked) {
  CheckLock();
  CheckOpen();
  const TStatementWait statementWait(*this);
  const std::string chosen = AbsolutePath(fileName);
  // Every refusal names the file the user chose and why, in the words the other writes of a
  // kept file use (a full disk is "the disk is full" wherever it is met).
  const auto refuse = [&](const std::string& why, int code) {
    return ESQLiteException(LangFormat("Cannot export the configuration to %s: %s", {chosen, why}), code);
  };
  const auto sqliteWhy = [](int code, const std::string& message) {
    return (code & 0xFF) == SQLITE_FULL ? Lang().GetItemName("the disk is full") : ErrorText(code, message);
  };
  std::string dest;
  int refusal = 0;
  if (const std::string why = ExportRefusalOf(chosen, dest, refusal); !why.empty()) throw refuse(why, refusal);
  try {
    LookAtName();
  } catch (const ESQLiteException& e) {
    throw refuse(e.Message, e.Code);
  }

  // The copy is made under a name of its own in the same folder and takes the chosen name
  // only once it is whole and on the disk: an interruption or a full disk leaves the older
  // file as it was, never a part of a copy under its name.
  const auto copyInto = [&](const std::string& temp) {
    if (vacuum) {
      // The compacted copy is written in one pass, row by row, into the empty file: memory
      // holds no more of it than SQLite's page caches, whatever the database's size, and its
      // journal no page (the file had none to keep). A copy vacuumed afterwards would journal
      // every page the vacuum rewrites, in memory, since no journal of it may be left beside
      // the chosen file; this one is removed with the copy should the copy fail.
      sqlite3_stmt* raw = nullptr;
      int rc = sqlite3_prepare_v2(FHandle, "VACUUM INTO ?1", -1, &raw, nullptr);
      StatementPtr copy(raw);
      if (rc == SQLITE_OK) rc = sqlite3_bind_text(copy.get(), 1, temp.c_str(), -1, SQLITE_TRANSIENT);
      if (rc == SQLITE_OK) rc = sqlite3_step(copy.get());
      if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(FHandle);
        unlink((temp + "-journal").c_str());
        // Another program's lock is on the database read, not on the copy (a file of ours).
        if ((rc & 0xFF) == SQLITE_BUSY) throw refuse(DatabaseLockedText(), SQLITE_BUSY);
        throw refuse(sqliteWhy(rc, message), rc & 0xFF);
      }
      return;
    }
    ConnectionPtr destination;
    try {
      destination = OpenSide(temp, SQLITE_OPEN_READWRITE);
    } catch (const ESQLiteException& e) {
      throw refuse(e.Message, e.Code);
    }
    sqlite3* const db = destination.get();
    const auto fail = [&](int code) { throw refuse(sqliteWhy(code, sqlite3_errmsg(db)), code & 0xFF); };
    // The copy is thrown away whole on any failure, so its journal need not outlive the
    // process: kept in memory, none is ever left beside the chosen file. (A hardened
    // connection keeps a journal file when asked for none at all.)
    if (const int rc =
            sqlite3_exec(db, "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        rc != SQLITE_OK)
      fail(rc);
    sqlite3_backup* backup = sqlite3_backup_init(db, "main", FHandle, "main");
    if (!backup) fail(sqlite3_errcode(db));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    // Another program's lock is on the database read, not on the copy.
    if ((stepped & 0xFF) == SQLITE_BUSY) throw refuse(DatabaseLockedText(), SQLITE_BUSY);
    if (stepped != SQLITE_DONE) fail(stepped);
    if (finished != SQLITE_OK) fail(finished);
    if (const int closed = sqlite3_close(db); closed != SQLITE_OK) fail(closed);
    destination.release();
  };
  // A file SQLite would read beside the name may have come while the copy was made (or the
  // question was open): the copy, on the disk already so that the rename follows at once, is
  // judged again last.
  const auto copyAndLook = [&](const std::string& temp) {
    copyInto(temp);
    if (const TFileDescriptor made(::open(temp.c_str(), O_RDONLY | O_CLOEXEC)); !made.Valid() || fsync(made.Get()) != 0) {
      if (errno == ENOSPC || errno == EDQUOT) throw refuse(Lang().GetItemName("the disk is full"), SQLITE_FULL);
      throw refuse(OSErrorText(errno), SQLITE_IOERR);
    }
    if (const std::string why = BesideRefusal(dest); !why.empty()) throw refuse(why, SQLITE_CANTOPEN);
  };
  try {
    WriteKeptFileBy(dest, ".export-", copyAndLook, asked);
  } catch (const EKeptFile& e) {
    throw refuse(e.Told(chosen), e.Reason == ENOSPC || e.Reason == EDQUOT ? SQLITE_FULL : SQLITE_IOERR);
  }
}

void TSQLiteDB::RestoreBackup(const std::string& fileName, int64_t maxBytes) {
  BeginRestore(fileName, maxBytes);
  CommitRestore();
}

void TSQLiteDB::BeginRestore(const std::string& fileName, int64_t maxBytes) {
  CheckLock();
  CheckOpen();
  const std::string source = AbsolutePath(fileName);
  auto refuse = [&](std::string_view reason, int code = 0) {
    return ESQLiteException(LangFormat("Cannot restore from \"%s\": %s", {source, std::string(reason)}), code);
  };
  if (IsOpenDatabase(source)) throw refuse(Lang().GetItemName("it is the open database itself"));
  if (FInTransaction) throw refuse("a transaction is open");
  // One restore at a time: its transaction holds the previous content.
  if (FRestoring) throw refuse("another restore is not finished");
  // Nothing is copied beside a database that is not at its name any more.
  try {
    LookAtName();
  } catch (const ESQLiteException& e) {
    throw refuse(e.Message, e.Code);
  }

  // The candidate is copied beside the database and the copy is what gets checked and written
  // in, so a file that changes meanwhile cannot slip past the checks. The copy and its record
  // go when this returns, however it ends.
  std::optional<TRestoreRun> run;
  // The copy was whole before a journal was rolled back into it.
  bool wholeWithoutJournal = false;
  try {
    run.emplace(RestoreTarget(FFileName));
    // Another program writing the source is waited for as the database's own locks are.
    run->FillCopy(source, maxBytes, FBusyTimeout, FFileID);
    // The source's last writer died inside a transaction: it is rolled back in the copy, as
    // SQLite rolls it back in the file at its next read of it. The chosen file is not written.
    if (run->HasJournal()) {
      wholeWithoutJournal = DamageAlone(run->CopyPath()).empty();
      RollBackCopy(*run, maxBytes, wholeWithoutJournal);
    }
    // The commits still in the source's log are read with it, as SQLite reads them, in the copy.
    if (run->HasLog()) FoldLog(*run, maxBytes);
  } catch (const ERestore& e) {
    throw refuse(e.Message);
  }
  bool damaged = false;
  const std::string why = RestoreRefusal(
      run->CopyPath(), RequiredTables(), [this](sqlite3* candidate) { return CandidateRefusal(candidate); }, damaged);
  if (!why.empty()) throw refuse(damaged && wholeWithoutJournal ? run->ForeignJournal(why).Message : why);
  ConnectionPtr candidate;
  try {
    candidate = OpenSide(run->CopyPath(), SQLITE_OPEN_READONLY);
    WriteRestored(candidate.get());
  } catch (const ERestoreUnsettled&) {
    throw;
  } catch (const ESQLiteException& e) {
    throw refuse(e.Message, e.Code);
  }
  FRestoreSource = source;
}

void TSQLiteDB::WriteRestored(sqlite3* candidate) {
  // The copy may have waited for another program's lock on the chosen file meanwhile.
  LookAtName();
  // Whatever reopening the connection still waits for is done before its settings are read.
  ReopenWhenWritable();
  // The rows go in as the candidate holds them: a key of one row that names a row of another
  // table, or none, is not refused for the order they come in. (SQLite changes this only
  // outside a transaction.)
  bool foreignKeys = false;
  {
    std::vector<std::string> rows;
    std::string error;
    if (!QueryTexts(FHandle, "PRAGMA foreign_keys", rows, error)) throw ESQLiteException(error);
    foreignKeys = !rows.empty() && rows[0] == "1";
  }
  if (foreignKeys) DBCheck(sqlite3_exec(FHandle, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr));
  // In the words the program's other writes use for another program's lock and a full disk.
  // The chosen file may be a database too: the lock is named as this one's.
  const auto fault = [this](const ESQLiteException& e) {
    if (e.Code == SQLITE_BUSY) return ESQLiteException(DatabaseLockedText(FFileName), e.Code);
    if (e.Code == SQLITE_FULL) return ESQLiteException(Lang().GetItemName("the disk is full"), e.Code);
    return e;
  };
  // The database's own lock, exclusive: no other program reads or writes the file until the
  // transaction ends, and none holds it meanwhile, its journal included.
  try {
    ExecSQL("BEGIN EXCLUSIVE");
  } catch (const ESQLiteException& e) {
    if (foreignKeys) sqlite3_exec(FHandle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    throw fault(e);
  }
  FInTransaction = true;
  FRestoring = true;
  FRestoreForeignKeys = foreignKeys;
  try {
    static constexpr const char* kTables =
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY "
        "rowid";
    std::vector<std::string> ours, theirs;
    std::string error;
    if (!QueryTexts(FHandle, kTables, ours, error) || !QueryTexts(candidate, kTables, theirs, error))
      throw ESQLiteException(error);
    // Every table and column the database has must come from the candidate.
    for (const std::string& table : ours) {
      if (std::find(theirs.begin(), theirs.end(), table) == theirs.end())
        throw ESQLiteException(LangFormat("table %s is missing", {table}));
      std::vector<std::string> columns, given;
      static constexpr const char* kColumns = "SELECT name FROM pragma_table_info(?1)";
      if (!QueryTexts(FHandle, kColumns, columns, error, table.c_str()) ||
          !QueryTexts(candidate, kColumns, given, error, table.c_str()))
        throw ESQLiteException(error);
      for (const std::string& column : columns)
        if (std::find(given.begin(), given.end(), column) == given.end())
          throw ESQLiteException(LangFormat("table %s has no column %s", {table, column}));
    }
    for (const std::string& table : ours) ExecSQL("DELETE FROM main." + QuotedName(table));
    for (const std::string& table : theirs) CopyRows(candidate, FHandle, table, FFileName);
    for (const char* value : {"user_version", "application_id"}) {
      std::vector<std::string> rows;
      if (!QueryTexts(candidate, (std::string("PRAGMA ") + value).c_str(), rows, error)) throw ESQLiteException(error);
      ExecSQL(std::string("PRAGMA main.") + value + " = " + std::to_string(rows.empty() ? 0 : StrToIntDef(rows[0], 0)));
    }
  } catch (const ESQLiteException& e) {
    const ESQLiteException told = fault(e);
    EndRestore();
    throw told;
  } catch (...) {
    EndRestore();
    throw;
  }
}

void TSQLiteDB::EndRestore() {
  // What SQLite has not ended yet (a statement failed, a commit was refused) is rolled back.
  if (sqlite3_get_autocommit(FHandle) == 0) (void)sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
  LeaveRestore();
  // The file holds its previous content once nothing of the transaction is left in it: a read
  // finds no journal to play back, or one that it plays back. A journal that cannot be played
  // back or removed now (a folder that refuses the removal) stays for the next start. Another
  // program that holds the file meanwhile plays it back itself, and is not waited for.
  int read = SQLITE_OK;
  // Not through a name that leads to another file now: its journal is no business of this one.
  if (sqlite3_get_autocommit(FHandle) == 0 || AtName()) {
    const TNoLockWait noWait(*this);
    read = sqlite3_exec(FHandle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  if (sqlite3_get_autocommit(FHandle) != 0 && (read == SQLITE_OK || (read & 0xFF) == SQLITE_BUSY)) return;
  const int error = sqlite3_system_errno(FHandle);
  throw ERestoreUnsettled(
      UnsettledRestoreText(RestoreTarget(FFileName), error != 0 ? OSErrorText(error) : sqlite3_errmsg(FHandle)));
}

void TSQLiteDB::LeaveRestore() {
  FInTransaction = false;
  FRestoring = false;
  if (FRestoreForeignKeys) sqlite3_exec(FHandle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  FRestoreForeignKeys = false;
}

void TSQLiteDB::CommitRestore() {
  CheckLock();
  if (!FRestoring) return;
  const int rc = sqlite3_exec(FHandle, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    LeaveRestore();
    return;
  }
  const std::string why = (rc & 0xFF) == SQLITE_FULL ? Lang().GetItemName("the disk is full")
                                                     : ErrorText(rc, sqlite3_errmsg(FHandle), FFileName);
  EndRestore();
  throw ESQLiteException(LangFormat("Cannot restore from \"%s\": %s", {FRestoreSource, why}), rc & 0xFF);
}

void TSQLiteDB::RevertRestore() {
  CheckLock();
  if (!FRestoring) return;
  EndRestore();
}

void TSQLiteDB::TidyInterruptedRestore(const std::string& fileName) { TidyInterruptedRestores(AbsolutePath(fileName)); }

// ---- Locking ----

void TSQLiteDBEx::Lock() {
  FCriticalSection.lock();
  Taken();
}

bool TSQLiteDBEx::TryLock(std::chrono::milliseconds wait) {
  if (!FCriticalSection.try_lock_for(wait)) return false;
  Taken();
  return true;
}

void TSQLiteDBEx::Taken() {
  if (FLockCount.load(std::memory_order_relaxed) == 0) FOwner.store(std::this_thread::get_id());
  FLockCount.fetch_add(1, std::memory_order_relaxed);
}

void TSQLiteDBEx::Unlock() {
  if (FOwner.load() != std::this_thread::get_id() || FLockCount.load(std::memory_order_relaxed) <= 0)
    throw ESQLiteException("Database locking is not balanced");
  if (FLockCount.fetch_sub(1, std::memory_order_relaxed) == 1) FOwner.store(std::thread::id());
  FCriticalSection.unlock();
}

void TSQLiteDBEx::CheckLock() {
  // Only the holder ever stores its own id, so a match cannot be stale.
  if (FOwner.load() != std::this_thread::get_id()) throw ESQLiteException("Database access requires locking");
}

}  // namespace orv
