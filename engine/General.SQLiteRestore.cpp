#include "engine/General.SQLiteRestore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Base.FileDescriptor.h"
#include "base/Base.Files.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/General.DatabaseLock.h"
#include "engine/OSUtil.h"

namespace orv {
namespace {

std::string OSErrorText(int error) { return std::strerror(error); }

// The names under which an import keeps its files beside the database "<name>"; each ends
// in the six characters mkstemp chose for the record.
constexpr const char* kRestoreRecordSuffix = ".restoring-";
constexpr const char* kRestoreCopySuffix = ".restore-";
constexpr const char* kRestorePreviousSuffix = ".previous-";
constexpr size_t kUniqueChars = 6;

constexpr std::string_view kRecordHeading = "Orvanta restore record 1";
// A record is a few lines; anything longer is not one.
constexpr int64_t kMaxRecordBytes = 1024;

// Which side of a copy failed.
enum class TCopyFault : uint8_t { cfNone, cfSource, cfDest };

// Copies the whole of source into the open descriptor; on failure, which side failed, with
// errno set, a source that changes size while it is read (EIO) or grows past maxBytes
// (EFBIG) included. A growing source (a log another program appends to) is copied as far as it
// held when the copy began, and what it gains meanwhile is left.
TCopyFault CopyContents(int source, int dest, int64_t maxBytes, bool growing = false) {
  struct stat st {};
  if (fstat(source, &st) != 0) return TCopyFault::cfSource;
  if (growing && st.st_size > maxBytes) {
    errno = EFBIG;
    return TCopyFault::cfSource;
  }
  // One byte more than the bound tells a source that grew past it.
  const int64_t limit = growing ? int64_t(st.st_size) : maxBytes < INT64_MAX ? maxBytes + 1 : maxBytes;
  int64_t copied = 0;
  // Inside the kernel first, never through this process's memory: a large file costs a
  // fraction of the time (none where the file system shares blocks between files). Where it
  // cannot go on (another file system, a kind of file it does not do, any error), the rest goes
  // through a buffer from where it stopped, which also tells which side failed.
  while (copied < limit) {
    const int64_t room = limit - copied;
    const ssize_t got = copy_file_range(source, nullptr, dest, nullptr, size_t(std::min<int64_t>(room, 1 << 30)), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    copied += got;
  }
  std::vector<char> buffer(1 << 16);
  while (copied < limit) {
    const ssize_t got = read(source, buffer.data(), size_t(std::min<int64_t>(int64_t(buffer.size()), limit - copied)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return TCopyFault::cfSource;
    if (got == 0) break;
    if (!WriteWhole(dest, std::string_view(buffer.data(), size_t(got)))) return TCopyFault::cfDest;
    copied += got;
  }
  if (copied > maxBytes) {
    errno = EFBIG;
    return TCopyFault::cfSource;
  }
  if (!growing && copied != st.st_size) {
    errno = EIO;
    return TCopyFault::cfSource;
  }
  return fsync(dest) == 0 ? TCopyFault::cfNone : TCopyFault::cfDest;
}

std::string FolderOf(const std::string& file) { return std::filesystem::path(file).parent_path().string(); }

std::string TooLargeText(int64_t maxBytes) {
  return LangFormat("it is larger than %d MB", {static_cast<int32_t>(std::min<int64_t>(maxBytes >> 20, INT32_MAX))});
}

// Puts previous back as fileName. A rollback journal beside fileName belongs to the file
// being replaced: applied to the previous one it would damage it, so it goes first.
bool PutPreviousBack(const std::string& previous, const std::string& fileName) {
  unlink((fileName + "-journal").c_str());
  if (!RenameOverDatabase(previous, fileName)) return false;
  SyncFolder(fileName);
  return true;
}

struct TFileID {
  uint64_t Device = 0, Inode = 0;
};

// file (a name in the record's folder) is the file recorded. The inode alone tells: the
// device number the record holds may have changed since (a disk that came back under
// another number, an overlay mounted again), and one that no longer matches must not hide
// the file. Where two names may show one inode number on two devices, the caller also
// compares the names with each other (SameFile).
bool IsRecorded(const std::optional<TFileID>& file, const TFileID& recorded) {
  return file && file->Inode == recorded.Inode;
}

// Two names that stand now are one file: their device and inode are read at the same time,
// so the device tells, and an overlay whose layers are two file systems may give two files
// one inode number on two devices.
bool SameFile(const std::optional<TFileID>& a, const std::optional<TFileID>& b) {
  return a && b && a->Device == b->Device && a->Inode == b->Inode;
}

// The identity of the name path itself (a link is not followed), as link() and rename()
// carry it from name to name.
std::optional<TFileID> LinkID(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileID{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

std::optional<TFileID> DescriptorID(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return TFileID{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// name is prefix followed by the six letters and digits mkstemp puts in.
bool IsUniqueName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kUniqueChars || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The other names of one import of the database file, by its record's path.
std::string CopyOf(const std::string& database, const std::string& record) {
  return database + kRestoreCopySuffix + record.substr(record.size() - kUniqueChars);
}
std::string PreviousOf(const std::string& database, const std::string& record) {
  return database + kRestorePreviousSuffix + record.substr(record.size() - kUniqueChars);
}

struct TRestoreRecord {
  TFileID CopyID, DatabaseID;

  [[nodiscard]] std::string Text() const {
    const auto id = [](const TFileID& f) { return std::to_string(f.Device) + " " + std::to_string(f.Inode); };
    return std::string(kRecordHeading) + "\ncopy " + id(CopyID) + "\ndatabase " + id(DatabaseID) + "\n";
  }

  // Exactly the three lines of the format, or nothing.
  static std::optional<TRestoreRecord> Parse(std::string_view text) {
    const std::vector<std::string> lines = SplitString(text, '\n');
    if (lines.size() != 4 || lines[0] != kRecordHeading || !lines[3].empty()) return std::nullopt;
    const auto read = [](const std::string& line, std::string_view key, TFileID& id) {
      const std::vector<std::string> words = SplitString(line, ' ');
      const auto number = [](const std::string& word, uint64_t& value) {
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        return !word.empty() && ec == std::errc() && end == word.data() + word.size();
      };
      return words.size() == 3 && words[0] == key && number(words[1], id.Device) && number(words[2], id.Inode);
    };
    TRestoreRecord r;
    if (!read(lines[1], "copy", r.CopyID) || !read(lines[2], "database", r.DatabaseID)) return std::nullopt;
    return r;
  }
};

// A fault of the data folder met while the import makes or writes its files there (full,
// read-only, not writable): the folder's, not the chosen file's.
ERestore FolderFault(const std::string& database, const std::string& why) {
  return ERestore(DataFolderFaultText(database, why));
}

// A file of the data folder made through make, a fault in making it told as the folder's.
template <typename TMake>
TTempFile MadeInDataFolder(const std::string& database, TMake make) {
  try {
    return make();
  } catch (const ERestore& e) {
    throw FolderFault(database, e.Message);
  }
}

// Writes the whole of text into the open descriptor and onto the disk; false with errno set.
bool WriteAndSync(int fd, std::string_view text) { return WriteWhole(fd, text) && fsync(fd) == 0; }

// Removes the file path; true also where there is none, false (errno set) when it stays.
bool RemovedOrGone(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

// Makes a record void, so that no start acts on it: removed, or else emptied.
bool VoidRecord(const std::string& record) {
  if (unlink(record.c_str()) == 0 || errno == ENOENT) return true;
  return truncate(record.c_str(), 0) == 0;
}

// SQLite's locks on a database file are record locks on bytes of its lock-byte page, which
// holds no data: the pending byte at 1 GiB, then the reserved byte, then 510 bytes a reader
// takes a share of and a writer takes whole.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// Sets (type F_RDLCK) or clears (F_UNLCK) a lock of the open file description fd on bytes
// [start, start + length), without waiting: 0, or errno. A lock of the description, not of
// the process, so that closing another descriptor of the file does not drop it; it meets
// the locks SQLite takes in any process.
int LockBytes(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// Takes the lock a SQLite reader takes on the database file open on fd, as SQLite does: the
// pending byte first (refused while a writer waits to write or writes), then a share of the
// reader bytes, then the pending byte is let go. A writer holding the file is waited for up
// to waitMs, in short steps; false when it still holds it then. True without a lock where
// the file system has none: nothing can be waited for there.
bool TakeReaderLock(int fd, int32_t waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  for (;;) {
    int error = LockBytes(fd, F_RDLCK, kPendingByte, 1);
    if (error == 0) {
      error = LockBytes(fd, F_RDLCK, kSharedFirst, kSharedSize);
      (void)LockBytes(fd, F_UNLCK, kPendingByte, 1);
      if (error == 0) return true;
    }
    if (error != EAGAIN && error != EACCES) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The name SQLite opens the database file by, beside which it keeps its other files: the file's
// path with its links resolved (those of its folders alone for a file that is not there yet).
std::string SQLiteNameOf(const std::string& file) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(file, ec);
  if (ec) real = std::filesystem::weakly_canonical(file, ec);
  return ec ? file : real.string();
}

// Whether SQLite takes the file at path as there: SQLite passes over an empty regular file (a
// journal or log truncated for reuse), and over a name that leads nowhere.
bool ThereForSQLite(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > 0);
}

bool NameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether another program holds the reserved lock of the database file open on fd: its writer
// is inside a transaction, and the journal beside the file is its own, still being written.
bool ReservedByAWriter(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kPendingByte + 1;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The trailer a rollback journal of a transaction across several databases ends in (the name
// of the journal that ties them, its length, a checksum, and the journals' own eight bytes):
// SQLite that plays such a journal back looks for that file, and removes it when it finds no
// journal naming it. A file named in a file from elsewhere is never removed for it.
bool NamesAnotherJournal(int fd, int64_t size) {
  static constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  unsigned char tail[16];
  if (size < int64_t(sizeof tail) || pread(fd, tail, sizeof tail, size - int64_t(sizeof tail)) != ssize_t(sizeof tail))
    return false;
  const uint32_t length = uint32_t(tail[0]) << 24 | uint32_t(tail[1]) << 16 | uint32_t(tail[2]) << 8 | tail[3];
  return std::memcmp(tail + 8, kJournalMagic, sizeof kJournalMagic) == 0 && length > 0 &&
         int64_t(length) <= size - int64_t(sizeof tail);
}

// The journal at path, beside the database file open on fileFd, is one SQLite plays back at
// its next read (see TSQLiteReading::HotJournal).
bool HotJournalAt(const std::string& path, int fileFd) {
  struct stat file {};
  if (!ThereForSQLite(path) || fstat(fileFd, &file) != 0 || file.st_size == 0 || ReservedByAWriter(fileFd))
    return false;
  // SQLite takes a journal it cannot read as hot; so does the import, which then refuses it.
  const TFileDescriptor journal(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!journal.Valid() || fstat(journal.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  char first = 0;
  const ssize_t got = pread(journal.Get(), &first, 1, 0);
  return got < 0 || (got == 1 && first != 0);
}

// The lock a program reading a database through its write-ahead log takes, in the log's index
// ("-shm"), to fold the log into the file (a checkpoint): the second of the index's lock bytes,
// which start at offset 120.
constexpr off_t kCheckpointLockByte = 121;

// Keeps every program off folding the log of a database into its file for as long as the
// descriptor returned is open, by a share of the lock of index (the log's index, "-shm") that
// such a program must take whole: the file then changes only by what its log gains. A checkpoint
// under way is waited for up to waitMs (false past that). An invalid descriptor where there is
// no index to lock: no program reads the log, and one that comes makes one. Nothing of the index
// is written.
bool HoldOffCheckpoints(const std::string& index, int32_t waitMs, TFileDescriptor& held) {
  TFileDescriptor fd(::open(index.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  // An index that is not a regular file serves no program.
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (!fd.Valid() && errno != ENOENT) throw TRestoreRun::LogFault(OSErrorText(errno));
    return true;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  for (;;) {
    const int error = LockBytes(fd.Get(), F_RDLCK, kCheckpointLockByte, 1);
    if (error == 0 || (error != EAGAIN && error != EACCES)) break;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  held = std::move(fd);
  return true;
}

}  // namespace

// ---- What SQLite reads beside a database file ----

TSQLiteReading SQLiteReadingOf(const std::string& file, int fileFd) {
  TSQLiteReading reading;
  const std::string name = SQLiteNameOf(file);
  reading.Journal = name + "-journal";
  reading.Wal = name + "-wal";
  reading.Shm = name + "-shm";
  reading.JournalThere = NameTaken(reading.Journal);
  reading.WalThere = NameTaken(reading.Wal);
  reading.ShmThere = NameTaken(reading.Shm);
  if (fileFd < 0) return reading;
  reading.HotJournal = HotJournalAt(reading.Journal, fileFd);
  unsigned char header[20] = {};
  static constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  const bool walHeader = pread(fileFd, header, sizeof header, 0) == ssize_t(sizeof header) &&
                         std::memcmp(header, kMagic, sizeof kMagic) == 0 && (header[18] == 2 || header[19] == 2);
  struct stat st {};
  reading.ThroughLog =
      walHeader || (fstat(fileFd, &st) == 0 && st.st_size > 0 && ThereForSQLite(reading.Wal));
  return reading;
}

// ---- Files beside the database ----

TTempFile::TTempFile(const std::string& beside, const char* suffix) {
  std::string pattern = beside + suffix + "XXXXXX";
  FDescriptor = mkostemp(pattern.data(), O_CLOEXEC);
  if (FDescriptor < 0) throw ERestore(OSErrorText(errno), SQLITE_CANTOPEN);
  FPath = pattern;
}

TTempFile::TTempFile(const std::string& path) {
  FDescriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (FDescriptor < 0) throw ERestore(OSErrorText(errno), SQLITE_CANTOPEN);
  FPath = path;
}

TTempFile::~TTempFile() {
  Close();
  if (!FPath.empty()) unlink(FPath.c_str());
}

void TTempFile::Close() {
  if (FDescriptor >= 0) close(FDescriptor);
  FDescriptor = -1;
}

bool TTempFile::Remove() {
  Close();
  if (FPath.empty()) return true;
  if (unlink(FPath.c_str()) != 0 && errno != ENOENT) return false;
  FPath.clear();
  return true;
}

void SyncFolder(const std::string& fileName) {
  const std::string folder = std::filesystem::path(fileName).parent_path().string();
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string DataFolderFaultText(const std::string& file, const std::string& why) {
  return LangFormat("cannot write in the data folder \"%s\": %s", {FolderOf(file), why});
}

std::string RestoreTarget(const std::string& database) {
  std::filesystem::path path(database);
  std::error_code ec;
  bool followed = false;
  // As many links as the system itself follows before it gives up (ELOOP).
  for (int i = 0; i < 40 && std::filesystem::is_symlink(path, ec); ++i) {
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
    followed = true;
  }
  if (!followed) return database;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path.lexically_normal().string() : canonical.string();
}

// ---- One import ----

TRestoreRun::TRestoreRun(std::string database)
    : FDatabase(std::move(database)),
      FRecord(MadeInDataFolder(FDatabase, [this] { return TTempFile(FDatabase, kRestoreRecordSuffix); })),
      FCopy(MadeInDataFolder(FDatabase, [this] { return TTempFile(CopyOf(FDatabase, FRecord.Path())); })) {
  // The record is made first and goes last, so that whatever of the import stands beside
  // the database at any moment is named by it.
  try {
    const std::optional<TFileID> copyID = DescriptorID(FCopy.Descriptor());
    const std::optional<TFileID> databaseID = LinkID(FDatabase);
    if (!copyID || !databaseID) throw ERestore(OSErrorText(errno));
    if (!WriteAndSync(FRecord.Descriptor(), TRestoreRecord{*copyID, *databaseID}.Text()))
      throw FolderFault(FDatabase, OSErrorText(errno));
    FRecord.Close();
    SyncFolder(FDatabase);
  } catch (...) {
    // As the destructor (not run for a constructor that fails) would: the copy goes first,
    // the record stays while it cannot.
    if (!FCopy.Remove()) FRecord.Keep();
    throw;
  }
}

TRestoreRun::~TRestoreRun() {
  // The copy's journal, log and index go first, then the copy; the record stays while any cannot.
  bool kept = FJournal && !FJournal->Remove();
  kept = (FLog && !FLog->Remove()) || kept;
  kept = !RemovedOrGone(FCopy.Path() + "-shm") || kept;
  if (!FCopy.Remove() || kept) FRecord.Keep();
}

namespace {

// Opens path, a file from elsewhere, as a regular file of at most maxBytes; where it is refused,
// raises what refuse makes of why.
template <typename TRefuse>
TFileDescriptor OpenOutsideFile(const std::string& path, int64_t maxBytes, TRefuse refuse) {
  try {
    return OpenRegularFile(path, maxBytes);
  } catch (const EFileRefused& e) {
    switch (e.Reason) {
      case EFileRefused::TReason::frNotRegular: throw refuse(Lang().GetItemName("it is not a regular file"));
      case EFileRefused::TReason::frTooLarge: throw refuse(TooLargeText(maxBytes));
      case EFileRefused::TReason::frSystem: throw refuse(OSErrorText(e.ErrorCode));
    }
    throw;
  }
}

// Copies the whole of the file open on source into dest (CopyContents); a fault of source raises
// what refuse makes of why, one of dest is the data folder's (that of database).
template <typename TRefuse>
void CopyOutsideFile(int source, int dest, int64_t maxBytes, const std::string& database, TRefuse refuse,
                     bool growing = false) {
  switch (CopyContents(source, dest, maxBytes, growing)) {
    case TCopyFault::cfNone: return;
    case TCopyFault::cfSource: throw refuse(errno == EFBIG ? TooLargeText(maxBytes) : OSErrorText(errno));
    case TCopyFault::cfDest: throw FolderFault(database, OSErrorText(errno));
  }
}

}  // namespace

void TRestoreRun::FillCopy(const std::string& source, int64_t maxBytes, int32_t lockWaitMs,
                           std::pair<uint64_t, uint64_t> refused) {
  const auto refuse = [](const std::string& why) { return ERestore(why); };
  TFileDescriptor fd = OpenOutsideFile(source, maxBytes, refuse);
  // The file read is the one judged: a name that reached the open database after it was looked
  // at (renamed or linked meanwhile) is refused here, before a lock of its bytes is taken.
  if (const std::optional<TFileID> read = DescriptorID(fd.Get());
      read && read->Device == refused.first && read->Inode == refused.second)
    throw ERestore(Lang().GetItemName("it is the open database itself"));
  // Held until the descriptor closes, after the copy.
  if (!TakeReaderLock(fd.Get(), lockWaitMs)) throw ERestore(DatabaseInUseText());
  // Under the lock no other program can play a journal back, nor write the file but through a
  // log: what SQLite would read now is what is copied.
  const TSQLiteReading reading = SQLiteReadingOf(source, fd.Get());
  FSourceJournal = reading.Journal;
  FSourceLog = reading.Wal;
  FThroughLog = reading.ThroughLog;
  for (int pass = 1;; ++pass) {
    // A program that reads the file through its log may fold the log into the file while it is
    // copied: it is kept off that until the log is copied too. Where no program has made the
    // log's index yet, none can be kept off: one that comes meanwhile makes it, and the copy is
    // made again, under its lock (once: an index that comes and goes again is a program at work
    // on the file).
    TFileDescriptor checkpoints;
    const bool indexed = FThroughLog && ThereForSQLite(reading.Shm);
    if (FThroughLog && !HoldOffCheckpoints(reading.Shm, lockWaitMs, checkpoints)) throw ERestore(DatabaseInUseText());
    CopyOutsideFile(fd.Get(), FCopy.Descriptor(), maxBytes, FDatabase, refuse);
    if (FThroughLog) CopyLog(maxBytes);
    if (!FThroughLog || indexed || !ThereForSQLite(reading.Shm)) break;
    if (pass == 2) throw ERestore(DatabaseInUseText());
    if (FLog && !FLog->Remove()) throw FolderFault(FDatabase, OSErrorText(errno));
    FLog.reset();
    if (lseek(fd.Get(), 0, SEEK_SET) != 0) throw refuse(OSErrorText(errno));
    if (ftruncate(FCopy.Descriptor(), 0) != 0 || lseek(FCopy.Descriptor(), 0, SEEK_SET) != 0)
      throw FolderFault(FDatabase, OSErrorText(errno));
  }
  FCopy.Close();
  if (reading.HotJournal) CopyHotJournal(maxBytes);
}

void TRestoreRun::CopyLog(int64_t maxBytes) {
  const auto refuse = [](const std::string& why) { return LogFault(why); };
  if (struct stat st{}; ::stat(FSourceLog.c_str(), &st) != 0) {
    if (errno == ENOENT) return;  // the file's header alone said WAL mode: SQLite reads the file alone
    throw refuse(OSErrorText(errno));
  }
  const TFileDescriptor log = OpenOutsideFile(FSourceLog, maxBytes, refuse);
  // Beside the copy, under the name SQLite looks for: its read of the copy takes the log with it.
  try {
    FLog.emplace(FCopy.Path() + "-wal");
  } catch (const ERestore& e) {
    throw FolderFault(FDatabase, e.Message);
  }
  // A program may write the log on meanwhile: SQLite reads a log as far as its last whole
  // transaction, so what it held when the copy began is what was committed then.
  CopyOutsideFile(log.Get(), FLog->Descriptor(), maxBytes, FDatabase, refuse, true);
  FLog->Close();
}

ERestore TRestoreRun::LogFault(const std::string& why) {
  return ERestore(LangFormat("it is in WAL mode and its write-ahead log cannot be read (%s)", {why}));
}

void TRestoreRun::LogFolded(int64_t maxBytes) {
  struct stat st {};
  if (::stat(FCopy.Path().c_str(), &st) != 0) throw FolderFault(FDatabase, OSErrorText(errno));
  if (st.st_size > maxBytes) throw ERestore(TooLargeText(maxBytes));
  // SQLite removes the log and its index once it has folded the log into the copy and let go of
  // it; what it left, it has no more use for.
  if ((FLog && !FLog->Remove()) || !RemovedOrGone(FCopy.Path() + "-shm"))
    throw FolderFault(FDatabase, OSErrorText(errno));
  FLog.reset();
}

void TRestoreRun::CopyHotJournal(int64_t maxBytes) {
  const auto refuse = [this](const std::string& why) { return JournalFault(why); };
  const TFileDescriptor journal = OpenOutsideFile(FSourceJournal, maxBytes, refuse);
  if (struct stat js{}; fstat(journal.Get(), &js) != 0 || NamesAnotherJournal(journal.Get(), js.st_size))
    throw JournalFault(Lang().GetItemName("it is part of a transaction across several databases"));
  // Beside the copy, under the name SQLite looks for: its first read of the copy plays it back.
  try {
    FJournal.emplace(FCopy.Path() + "-journal");
  } catch (const ERestore& e) {
    throw FolderFault(FDatabase, e.Message);
  }
  CopyOutsideFile(journal.Get(), FJournal->Descriptor(), maxBytes, FDatabase, refuse);
  FJournal->Close();
}

ERestore TRestoreRun::JournalFault(const std::string& why) const {
  return ERestore(LangFormat(
      "the transaction in its journal \"%s\" was never finished and cannot be rolled back here (%s): open the file "
      "once with the program that made it, or with sqlite3, so that SQLite rolls it back",
      {FSourceJournal, why}));
}

ERestore TRestoreRun::ForeignJournal(const std::string& damage) const {
  return ERestore(LangFormat(
      "its journal \"%s\" is not its own: rolled back into it, as SQLite would do when the file is next opened, it "
      "damages the file (%s), which is whole without it. Move the journal away before anything opens the file "
      "(sqlite3 too), then import again",
      {FSourceJournal, damage}));
}

void TRestoreRun::RolledBack(int64_t maxBytes) {
  // Playing the journal back gives the copy the size the file had before the transaction: a
  // journal may claim any.
  struct stat st {};
  if (::stat(FCopy.Path().c_str(), &st) != 0) throw FolderFault(FDatabase, OSErrorText(errno));
  if (st.st_size > maxBytes) throw ERestore(TooLargeText(maxBytes));
  // SQLite removes the journal it played back; one it left was no journal to play back.
  if (!FJournal->Remove()) throw FolderFault(FDatabase, OSErrorText(errno));
  FJournal.reset();
}

std::string UnsettledRestoreText(const std::string& database, const std::string& why) {
  return LangFormat(
      "The import cannot be completed in \"%s\" (%s). Orvanta ends now; at its next start the "
      "previous database is put back.",
      {std::filesystem::path(database).parent_path().string(), why});
}

// ---- A start after an interruption ----

void TidyInterruptedRestores(const std::string& fileName) {
  const std::string file = RestoreTarget(fileName);
  const std::filesystem::path path(file);
  const std::string folder = path.parent_path().string();
  const std::string name = path.filename().string();
  std::vector<std::string> records;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    // A folder that is not there holds nothing to tidy (the database's open says what is
    // wrong). One that cannot be listed may hold an import to undo: a start that ran on
    // without knowing would work on a file that a later start takes back.
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw ESQLiteException(
        LangFormat("Orvanta cannot read the folder \"%s\" that holds its database: %s", {folder, OSErrorText(errno)}));
  }
  while (const dirent* entry = readdir(dir))
    if (IsUniqueName(entry->d_name, name + kRestoreRecordSuffix)) records.push_back(folder + "/" + entry->d_name);
  closedir(dir);

  // Removes a file a record names; false while it cannot go (the record then stays).
  const auto removed = RemovedOrGone;
  bool changed = false;
  for (const std::string& recordPath : records) {
    const std::string copy = CopyOf(file, recordPath), previous = PreviousOf(file, recordPath);
    std::string text;
    try {
      // A restore makes its record a regular file: a link or anything else of that name is
      // none (and is not followed).
      struct stat st {};
      if (lstat(recordPath.c_str(), &st) != 0 ? errno == ENOENT : !S_ISREG(st.st_mode)) continue;
      // An empty record names nothing, so it need not be read: one this user may not open
      // (another user's, left by an import under sudo killed right after making it) is taken
      // for what it is.
      if (st.st_size != 0) text = ReadRegularFile(recordPath, kMaxRecordBytes);
    } catch (const EFileRefused& e) {
      // Too large, or no longer a regular file: not a record a restore writes. One that
      // cannot be read may name an import to undo: a start that ran on without knowing
      // would work on a file that a later start, once it can read the record, takes back.
      if (e.Reason != EFileRefused::TReason::frSystem || e.ErrorCode == ENOENT) continue;
      throw ESQLiteException(LangFormat("Orvanta cannot read the record of an interrupted import \"%s\": %s",
                                        {recordPath, WhyNotOpened(recordPath, e.ErrorCode)}));
    }
    if (text.empty()) {
      // A restore stopped before it wrote its record, or a record made void. It names no file:
      // an empty file of its six characters (the copy such a restore made a moment before it
      // would have written the record) cannot be told from one of the user's, and stays.
      unlink(recordPath.c_str());
      changed = true;
      continue;
    }
    const std::optional<TRestoreRecord> record = TRestoreRecord::Parse(text);
    if (!record) continue;  // not a record a restore writes
    const std::optional<TFileID> database = LinkID(file), previousID = LinkID(previous), copyID = LinkID(copy);
    bool settled = true;
    if (IsRecorded(previousID, record->DatabaseID)) {
      if (SameFile(database, previousID)) {
        // The database's second name, taken before it was replaced.
        settled = removed(previous);
      } else if (!database || IsRecorded(database, record->CopyID)) {
        // The restored file was not in use yet, or the database is gone: the previous one
        // is still the user's data. Should it stay where it is, a later start would take
        // back all that was done on another file meanwhile: the program does not start.
        if (!PutPreviousBack(previous, file))
          throw ESQLiteException(
              LangFormat("Orvanta cannot undo an interrupted import in \"%s\": %s", {folder, OSErrorText(errno)}));
      }
      // Otherwise the database was replaced by something else since: the previous file is
      // left as it is, and the record goes, as it no longer tells what happened.
    }
    // The copy, by the name the record gives it (its six characters are the record's own),
    // while it is a file and not the database: an earlier version renamed it over the
    // database, and on a file system that numbers its files anew at every mount its inode
    // would no longer tell it.
    // The copy's journal (the chosen file's unfinished transaction, to be rolled back in the
    // copy), its log and the log's index go before the copy, whatever the copy is now.
    for (const char* beside : {"-journal", "-wal", "-shm"}) settled = removed(copy + beside) && settled;
    if (struct stat st{}; lstat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !SameFile(database, copyID))
      settled = removed(copy) && settled;
    // A record goes only once what it names is settled; the next start tries again.
    if (settled) VoidRecord(recordPath);
    changed = true;
  }
  if (changed) SyncFolder(file);
}

}  // namespace orv
