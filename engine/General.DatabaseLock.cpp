#include "engine/General.DatabaseLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/Common.Lang.h"
#include "engine/General.SQLiteRestore.h"

namespace orv {

namespace {

// The lock is an open file description lock (F_OFD_SETLK) on one byte of the file:
//   - not a classic fcntl lock, which belongs to the process: it would merge with the locks
//     SQLite takes on the same file in this process, and go whenever SQLite closes a
//     descriptor of the file (as it does when it reopens the database);
//   - not flock(): on local file systems it stays apart from SQLite's fcntl locks, but NFS
//     emulates it with a classic fcntl lock of the whole file, which would keep every other
//     process's SQLite off the file and go with SQLite's closes as above;
//   - an open file description lock belongs to our own descriptor: SQLite's closes leave it
//     alone, it meets the locks of every other description (another program's, or another
//     in this process), NFS hands it to the server as a lock of its range like SQLite's own,
//     and FUSE keeps it in the kernel unless the file system locks by itself.
// It lies on a byte that SQLite neither locks (its locks lie in the few hundred bytes from
// 1 GiB on) nor stores anything in (a database ends below 2^48 bytes), so that it never
// meets SQLite's locks, ours or another process's, nor its reads and writes where the file
// system makes locks mandatory. A file this user may only read adds a flock, where it stays
// apart from SQLite's locks (see TryFileLock).
// One rule is ours to keep: closing any descriptor of a file drops this process's classic
// locks on it, SQLite's included. A descriptor of ours is closed only where no connection of
// this process is open on that file: at a start before the database is opened, at the end
// after it was closed, and for a file that left the database's place (its connection was
// closed before the rename).
constexpr off_t kLockOffset = off_t(1) << 62;

// A few looks at the name: another program's import may rename over it between our open and
// our lock, but not again and again.
constexpr int kLockAttempts = 8;

// Whether a flock this process holds on fd shows to fcntl locks as a lock of the whole file,
// as where the file system emulates flock so (NFS, SMB): it would then keep SQLite's locks off
// the file, this process's own included. Looked at on the first byte, which SQLite never locks.
bool FlockShowsAsFcntlLock(int fd) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 1;
  return fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Locks the file fd is open on: Held while another program holds it.
TLockResult TryFileLock(int fd, bool writable) {
  // A file this user may only read (another user's, one on a read-only mount) cannot take an
  // exclusive fcntl lock, which needs a descriptor that may write. Its shared one keeps out a
  // program that may write the file, and an exclusive flock, which needs no write access,
  // keeps out another that may only read it: taken first, and let go of again where the file
  // system makes it a lock of the whole file (see FlockShowsAsFcntlLock), so that nothing of
  // it is left when the fcntl lock is taken. Two programs that may only read a file there are
  // not kept apart.
  TLockResult exclusive = TLockResult::Unsupported;
  if (!writable) {
    exclusive = TryFlock(fd);
    if (exclusive == TLockResult::Held) return TLockResult::Held;
    if (exclusive == TLockResult::Taken && FlockShowsAsFcntlLock(fd)) {
      flock(fd, LOCK_UN);
      exclusive = TLockResult::Unsupported;
    }
  }
  struct flock lock {};
  lock.l_type = writable ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockOffset;
  lock.l_len = 1;
  int r;
  while ((r = fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
  }
  if (r == 0) return TLockResult::Taken;
  if (errno == EAGAIN || errno == EACCES) return TLockResult::Held;
  // A file system without fcntl locks: the flock alone holds, where it was taken.
  return exclusive;
}

bool SameObject(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return a >= 0 && b >= 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

struct TFileIdentity {
  uint64_t Device = 0, Inode = 0;
};

// The data folder of a program that has one of files open (another process, one whose
// descriptors this user may see: its own, or any as root) and a lock file of the name
// lockFileName open too, as a program holds its data folder's; empty when there is none.
std::string HolderDataFolder(const std::vector<TFileIdentity>& files, const std::string& lockFileName) {
  if (files.empty()) return {};
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
  if (!processes) return {};
  const std::string self = std::to_string(getpid());
  while (const dirent* process = readdir(processes.get())) {
    const std::string pid = process->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const std::string descriptors = "/proc/" + pid + "/fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> list(opendir(descriptors.c_str()), closedir);
    if (!list) continue;  // another user's, or gone
    bool opened = false;
    std::string dataFolder;
    while (const dirent* entry = readdir(list.get())) {
      if (entry->d_name[0] == '.') continue;
      const std::string descriptor = descriptors + "/" + entry->d_name;
      // What the inode holds already, without asking the file system: a process may hold a
      // file of a mount that no longer answers (a network or FUSE mount), and a refused start
      // must not wait for it.
      struct statx st {};
      if (statx(AT_FDCWD, descriptor.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &st) != 0) continue;
      const uint64_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
      if (std::any_of(files.begin(), files.end(),
                      [&](const TFileIdentity& f) { return f.Device == device && f.Inode == st.stx_ino; }))
        opened = true;
      char path[PATH_MAX];
      const ssize_t n = readlink(descriptor.c_str(), path, sizeof path);
      if (n <= 0 || size_t(n) >= sizeof path) continue;
      const std::filesystem::path named(std::string(path, size_t(n)));
      if (S_ISREG(st.stx_mode) && named.filename() == lockFileName) dataFolder = named.parent_path().string();
    }
    if (opened && !dataFolder.empty()) return dataFolder;
  }
  return {};
}

// The locks this process holds; the process has one database, a test may have more.
std::recursive_mutex gLocksMutex;
std::vector<TDatabaseLock*> gLocks;

template <typename TAction>
void ForLocksOf(const std::string& file, TAction action) {
  std::lock_guard<std::recursive_mutex> guard(gLocksMutex);
  for (TDatabaseLock* lock : gLocks)
    if (lock->IsFor(file)) action(*lock);
}

}  // namespace

TLockResult TryFlock(int fd) {
  int r;
  while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r == 0) return TLockResult::Taken;
  return errno == EWOULDBLOCK ? TLockResult::Held : TLockResult::Unsupported;
}

TDatabaseLock::TDatabaseLock(std::string database) : FDatabase(std::move(database)) {}

TDatabaseLock::~TDatabaseLock() { Release(); }

TLockResult TDatabaseLock::Take(int dataFolder) {
  std::lock_guard<std::recursive_mutex> guard(gLocksMutex);
  if (FTaken) return TLockResult::Taken;
  FHeldBy.reset();
  FFile = RestoreTarget(FDatabase);
  const std::string folderPath = std::filesystem::path(FFile).parent_path().string();
  TFileDescriptor folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid() && !SameObject(folder.Get(), dataFolder)) {
    const TLockResult taken = TryFlock(folder.Get());
    if (taken == TLockResult::Held) {
      struct stat st {};
      FHeldBy =
          fstat(folder.Get(), &st) == 0 ? THeldBy{true, uint64_t(st.st_dev), uint64_t(st.st_ino)} : THeldBy{true, 0, 0};
      return TLockResult::Held;
    }
    if (taken == TLockResult::Unsupported) folder.Reset();
  } else {
    // No folder (the open of the database will say so), or the data folder, held already:
    // a second lock of it would only meet the first.
    folder.Reset();
  }
  if (LockFile(FFile, false) == TLockResult::Held) {
    FHeld.clear();
    return TLockResult::Held;
  }
  FFolder = std::move(folder);
  FTaken = true;
  gLocks.push_back(this);
  return TLockResult::Taken;
}

void TDatabaseLock::Release() {
  std::lock_guard<std::recursive_mutex> guard(gLocksMutex);
  FHeld.clear();
  FFolder.Reset();
  FTaken = false;
  std::erase(gLocks, this);
}

bool TDatabaseLock::IsFor(const std::string& file) const {
  if (!FTaken) return false;
  const std::filesystem::path a(FFile), b(file);
  if (a.filename() != b.filename()) return false;
  struct stat sa {};
  struct stat sb {};
  if (stat(a.parent_path().c_str(), &sa) != 0 || stat(b.parent_path().c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TLockResult TDatabaseLock::LockFile(const std::string& path, bool create) {
  const auto held = [&](const struct stat& st) {
    return std::any_of(FHeld.begin(), FHeld.end(), [&](const THeld& h) {
      return h.Device == uint64_t(st.st_dev) && h.Inode == uint64_t(st.st_ino);
    });
  };
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    struct stat st {};
    const bool exists = lstat(path.c_str(), &st) == 0;
    // A file held already gets no second descriptor, whose close would drop SQLite's locks.
    if (exists && held(st)) return TLockResult::Taken;
    // Nothing but a regular file is opened: opening a device may do something. What cannot
    // be locked is left to SQLite, which names what is wrong with it.
    if (exists ? !S_ISREG(st.st_mode) : !create) return TLockResult::Taken;
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool writable = true;
    TFileDescriptor fd(open(path.c_str(), O_RDWR | kFlags | (create ? O_CREAT : 0), 0600));
    if (!fd.Valid() && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      writable = false;
      fd.Reset(open(path.c_str(), O_RDONLY | kFlags));
    }
    if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TLockResult::Taken;
    const TLockResult taken = TryFileLock(fd.Get(), writable);
    if (taken == TLockResult::Held) {
      FHeldBy = THeldBy{false, uint64_t(st.st_dev), uint64_t(st.st_ino)};
      return TLockResult::Held;
    }
    if (taken == TLockResult::Unsupported) return TLockResult::Taken;
    // Still the file at the name: one renamed over it meanwhile is locked in its turn.
    struct stat now {};
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      FHeld.push_back({std::move(fd), uint64_t(st.st_dev), uint64_t(st.st_ino)});
      return TLockResult::Taken;
    }
  }
  // Another program's imports keep replacing the file.
  FHeldBy = THeldBy{};
  return TLockResult::Held;
}

std::string TDatabaseLock::InUseMessage(const std::string& lockFileName) const {
  if (!FHeldBy) return {};
  const std::string folder = std::filesystem::path(FFile).parent_path().string();
  // The file now at the name, and the one found held (which an import may have replaced since).
  std::vector<TFileIdentity> file, itsFolder;
  if (struct stat st{}; stat(FFile.c_str(), &st) == 0) file.push_back({uint64_t(st.st_dev), uint64_t(st.st_ino)});
  if (FHeldBy->Inode != 0) (FHeldBy->Folder ? itsFolder : file).push_back({FHeldBy->Device, FHeldBy->Inode});
  // Looked for twice: the program may have moved its descriptors from one file to the next
  // (an import) while the first look read them.
  for (int look = 0; look < 2; ++look) {
    if (const std::string holder = HolderDataFolder(file, lockFileName); !holder.empty())
      return LangFormat("Orvanta cannot start: its database \"%s\" is in use by Orvanta on the data folder \"%s\"",
                        {FFile, holder});
    if (const std::string holder = HolderDataFolder(itsFolder, lockFileName); !holder.empty())
      return LangFormat(
          "Orvanta cannot start: the folder \"%s\" that holds its database is in use by Orvanta on the data folder "
          "\"%s\"",
          {folder, holder});
  }
  if (FHeldBy->Folder)
    return LangFormat("Orvanta cannot start: the folder \"%s\" that holds its database is in use by another program",
                      {folder});
  return LangFormat("Orvanta cannot start: its database \"%s\" is in use by another program", {FFile});
}

void TDatabaseLock::KeepOnlyTheFileAtTheName() {
  struct stat st {};
  if (lstat(FFile.c_str(), &st) != 0) return;
  const auto at = [&](const THeld& h) { return h.Device == uint64_t(st.st_dev) && h.Inode == uint64_t(st.st_ino); };
  if (std::none_of(FHeld.begin(), FHeld.end(), at)) return;
  std::erase_if(FHeld, [&](const THeld& h) { return !at(h); });
}

bool TDatabaseLock::Settle() {
  std::lock_guard<std::recursive_mutex> guard(gLocksMutex);
  if (!FTaken) return true;
  if (LockFile(FFile, true) == TLockResult::Held) return false;
  KeepOnlyTheFileAtTheName();
  FFolder.Reset();
  return true;
}

void TDatabaseLock::BeforeReplaced(const std::string& next) {
  std::lock_guard<std::recursive_mutex> guard(gLocksMutex);
  // Held by another process only if it reached the file some other way; the rename goes on
  // all the same (it puts the user's data in place).
  (void)LockFile(next, false);
}

void TDatabaseLock::AfterReplaced() {
  std::lock_guard<std::recursive_mutex> guard(gLocksMutex);
  KeepOnlyTheFileAtTheName();
}

bool SettleDatabaseLock(const std::string& database) {
  const std::string file = RestoreTarget(database);
  bool settled = true;
  ForLocksOf(file, [&](TDatabaseLock& lock) { settled = lock.Settle() && settled; });
  return settled;
}

bool RenameOverDatabase(const std::string& next, const std::string& file) {
  ForLocksOf(file, [&](TDatabaseLock& lock) { lock.BeforeReplaced(next); });
  const bool renamed = rename(next.c_str(), file.c_str()) == 0;
  const int error = errno;
  ForLocksOf(file, [&](TDatabaseLock& lock) { lock.AfterReplaced(); });
  errno = error;
  return renamed;
}

}  // namespace orv
