#include "engine/AppInstance.Posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/Base.FileDescriptor.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.Storage.h"
#include "engine/General.DatabaseLock.h"
#include "engine/OSUtil.h"

namespace orv {

namespace {

constexpr const char* kFilePrefix = "/.AppInstance-";
constexpr int kListenBacklog = 5;
constexpr int kSendTimeoutMs = 1000;
constexpr const char* kLockFileName = "/Orvanta.lock";
// The most of a lock file read: a process id and a socket path.
constexpr size_t kMaxLockFileText = 4096;

// The address of Path; false when it does not fit (a cut path could name another socket).
bool MakeAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool FitsSocketAddress(const std::string& folder) {
  // folder + "/.AppInstance-" + 32 hex digits + ".sock" and its terminating zero
  return folder.size() + std::strlen(kFilePrefix) + 32 + 5 < sizeof(sockaddr_un::sun_path);
}

// A real folder (not a link) of this user that no one else may enter or change.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// Connects without waiting; Busy tells that a listener is there but its backlog is full.
TFileDescriptor ConnectTo(const std::string& path, bool& busy) {
  busy = false;
  sockaddr_un address{};
  if (!MakeAddress(path, address)) return {};
  TFileDescriptor s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.Valid()) return {};
  int r;
  while ((r = connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address)) < 0 &&
         errno == EINTR) {
  }
  if (r == 0) return s;
  busy = errno == EAGAIN;
  return {};
}

enum class TAnswer : uint8_t { Said, Silent, Closed, Failed };

// Waits at most timeoutMs for one byte of the program's answer: Closed when the connection
// ends (closed or reset) first.
TAnswer ReadAnswer(int connection, int timeoutMs, char& said) {
  pollfd answer{connection, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return TAnswer::Silent;
    const int r = poll(&answer, 1, static_cast<int>(left));
    if (r > 0) break;
    if (r < 0 && errno != EINTR) return TAnswer::Failed;
  }
  ssize_t n;
  while ((n = recv(connection, &said, 1, 0)) < 0 && errno == EINTR) {
  }
  return n == 1 ? TAnswer::Said : TAnswer::Closed;
}

bool IsZombie(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // "pid (name) state ...": the name may hold anything, so look behind its last ')'.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() &&
         (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

// The id names a live process of another program: the pid file's owner has gone and its id
// was given out again (after a reboot, say). Unknown (another user's process) counts as ours,
// and so does one that runs an earlier version of this program from the same path (replaced by
// an update meanwhile).
bool RunsAnotherProgram(pid_t pid) {
  const std::string other = ProgramPathOf(pid);
  const std::string self = ExecutablePath();
  return !other.empty() && !self.empty() && other != self;
}

// A folder on the way to the data folder that this user may not enter (or, the data folder
// missing, make it in) refuses the start, named with whose it is: one of root's, say, made by
// a first start with sudo. The lock file inside it is not what is in the way, and giving it
// back to the user would change nothing.
void RefuseAFolderInTheWay(const std::string& dataFolder) {
  int error = 0;
  const std::string folder = FolderInTheWay(dataFolder, error);
  if (folder.empty()) return;
  const std::string why = WhyNotOpened(folder, error);
  if (folder == dataFolder)
    throw EAppInstance(
        LangFormat("Orvanta cannot read the folder \"%s\" that holds its database: %s", {dataFolder, why}));
  throw EAppInstance(LangFormat("Orvanta cannot use the folder \"%s\" on the way to its data folder \"%s\": %s",
                                {folder, dataFolder, why}));
}

}  // namespace

bool IsProcessRunning(pid_t pid) {
  if (pid < 1) return false;
  // EPERM: the process exists but belongs to someone else; its files are not ours to take.
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; only its parent has not collected it yet.
  return !IsZombie(pid);
}

std::string AppInstanceFolder(const std::string& tmpRoot) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime) && FitsSocketAddress(runtime)) return runtime;
  const std::string folder = tmpRoot + kFilePrefix + std::to_string(geteuid());
  // An existing folder is checked like a new one: someone else may have made it first.
  (void)mkdir(folder.c_str(), 0700);
  if (!IsPrivateFolder(folder) || !FitsSocketAddress(folder)) return {};
  return folder;
}

// ---- TPosixAppInstance ----

TPosixAppInstance::TPosixAppInstance(std::string identifier)
    : TPosixAppInstance(std::move(identifier), AppInstanceFolder()) {}

TPosixAppInstance::TPosixAppInstance(std::string identifier, const std::string& folder)
    : TPosixAppInstance(std::move(identifier), folder, std::string()) {}

TPosixAppInstance::TPosixAppInstance(std::string identifier, const std::string& folder, const std::string& dataFolder)
    : TAppInstance(std::move(identifier)),
      FDatabaseLock(dataFolder.empty() ? nullptr
                                       : std::make_unique<TDatabaseLock>(dataFolder + "/" + kDatabaseFileName)) {
  if (!dataFolder.empty()) {
    RefuseAFolderInTheWay(dataFolder);
    FLockPath = dataFolder + kLockFileName;
    FOwnFiles.emplace_back(TOwnFileKind::LockFile, FLockPath);
    OpenLockFile();
    // The folder's lock is what keeps a second program out whatever becomes of the lock
    // file, and the start must be able to list the folder to find what an interrupted import
    // left there: a folder that cannot be opened for reading (a mode of 0300, an access rule
    // that lets the files be made but not the folder be read) refuses the start.
    FFolderLock = open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFolderLock < 0) {
      const int error = errno;
      if (FLockFile >= 0) close(FLockFile);
      FLockFile = -1;
      throw EAppInstance(LangFormat("Orvanta cannot read the folder \"%s\" that holds its database: %s",
                                    {dataFolder, std::strerror(error)}));
    }
  }
  const std::string base = folder + kFilePrefix + Identifier();
  sockaddr_un address{};
  if (folder.empty() || !MakeAddress(base + ".sock", address)) return;
  FSocketPath = base + ".sock";
  FPidPath = base + ".pid";
  FOwnFiles.emplace_back(TOwnFileKind::InstanceFile, FSocketPath);
  FOwnFiles.emplace_back(TOwnFileKind::InstanceFile, FPidPath);
}

TPosixAppInstance::~TPosixAppInstance() {
  StopThreads();
  for (int* fd : {&FWakeRead, &FWakeWrite, &FSocket}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  // Only files this process made are removed: a process still waiting for the lock
  // must not delete the files of the one it waits for.
  if (FOwnsSocket) {
    unlink(FSocketPath.c_str());
    DeletePidFile();
  }
  // Let go of the data folder last, when nothing of ours is left for the next holder to meet.
  for (int* fd : {&FLockFile, &FFolderLock}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void TPosixAppInstance::OpenLockFile() {
  const auto refuse = [&](const std::string& reason) {
    return EAppInstance(LangFormat("Orvanta cannot use the lock file \"%s\": %s", {FLockPath, reason}));
  };
  // What stands at the name, looked at before anything opens it: opening a device may do
  // something, and a FIFO or folder can hold no lock that others see.
  const auto kindOf = [](const struct stat& st) -> std::string {
    if (S_ISDIR(st.st_mode)) return Lang().GetItemName("it is a folder");
    if (S_ISLNK(st.st_mode)) return Lang().GetItemName("it is a symbolic link");
    return Lang().GetItemName("it is not a regular file");
  };
  struct stat st {};
  if (lstat(FLockPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw refuse(kindOf(st));
  // Not following a link, and not waiting for a writer should a FIFO take the name in between.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(FLockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
  if (fd < 0) {
    const int createError = errno;
    // A file this user may only read is locked all the same.
    fd = open(FLockPath.c_str(), O_RDONLY | kFlags);
    if (fd < 0) {
      const int readError = errno;
      const bool cannotMake =
          readError == ENOENT && (createError == EACCES || createError == EROFS || createError == EPERM ||
                                  createError == ENOSPC || createError == EDQUOT);
      // A lock file this user may open neither way: one of another user (left by a start
      // as root), or of mode 000.
      const bool mayNotOpen =
          (readError == EACCES || readError == EPERM) && lstat(FLockPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      if (cannotMake || mayNotOpen) {
        // A data folder that refuses writes, or whose file system is full, holds no lock
        // file, and one the user may not open locks nothing for this user: the folder's own
        // lock guards alone, so that the program still starts there (and stores nothing
        // until it can).
        FLockPath.clear();
        return;
      }
      if (lstat(FLockPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw refuse(kindOf(st));
      throw refuse(std::strerror(readError == ENOENT ? createError : readError));
    }
  }
  // What was opened is looked at again: the name may have changed hands since the lstat.
  const std::string fault = fstat(fd, &st) != 0 ? std::strerror(errno) : S_ISREG(st.st_mode) ? "" : kindOf(st);
  if (!fault.empty()) {
    close(fd);
    throw refuse(fault);
  }
  FLockFile = fd;
}

bool TPosixAppInstance::TakeDataLock() {
  if (FHoldsDataLock) return true;
  FDatabaseHeld = false;
  // The folder first: it is what a program of this version holds whatever became of the
  // lock file.
  if (FFolderLock >= 0) {
    const TLockResult folder = TryFlock(FFolderLock);
    if (folder == TLockResult::Held) return false;
    if (folder == TLockResult::Unsupported) {
      close(FFolderLock);
      FFolderLock = -1;
    }
  }
  if (FLockFile >= 0) {
    const TLockResult file = TryFlock(FLockFile);
    if (file == TLockResult::Held) {
      // An earlier version holds the folder through the file alone.
      if (FFolderLock >= 0) flock(FFolderLock, LOCK_UN);
      return false;
    }
    if (file == TLockResult::Unsupported) {
      close(FLockFile);
      FLockFile = -1;
      FLockPath.clear();
    }
  }
  // The database file, wherever the database's name leads: a program on another data
  // folder whose database is a link to the same file holds it (see TDatabaseLock).
  if (FDatabaseLock && FDatabaseLock->Take(FFolderLock) == TLockResult::Held) {
    for (const int fd : {FLockFile, FFolderLock})
      if (fd >= 0) flock(fd, LOCK_UN);
    FDatabaseHeld = true;
    return false;
  }
  // On a file system without locks the socket alone guards.
  FHoldsDataLock = FFolderLock >= 0 || FLockFile >= 0;
  return true;
}

std::string TPosixAppInstance::DatabaseInUseMessage() const {
  return FDatabaseHeld && FDatabaseLock ? FDatabaseLock->InUseMessage(kLockFileName + 1) : std::string();
}

void TPosixAppInstance::ReleaseDataLock() {
  // Only at a start, before anything of this process opened the database.
  if (FDatabaseLock) FDatabaseLock->Release();
  if (!FHoldsDataLock) return;
  for (const int fd : {FLockFile, FFolderLock})
    if (fd >= 0) flock(fd, LOCK_UN);
  FHoldsDataLock = false;
}

void TPosixAppInstance::WriteLockFile() const {
  if (!FHoldsDataLock || FLockFile < 0 || (fcntl(FLockFile, F_GETFL) & O_ACCMODE) != O_RDWR) return;
  const std::string text = std::to_string(getpid()) + "\n" + (FOwnsSocket ? FSocketPath : std::string()) + "\n";
  if (ftruncate(FLockFile, 0) != 0) return;
  // A file that cannot be written leaves a later start without the way to this process; the
  // lock holds all the same.
  [[maybe_unused]] const ssize_t written = pwrite(FLockFile, text.data(), text.size(), 0);
}

std::string TPosixAppInstance::HolderSocketPath() const {
  if (FLockFile < 0) return FSocketPath;
  char buffer[kMaxLockFileText];
  ssize_t n;
  while ((n = pread(FLockFile, buffer, sizeof buffer, 0)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return FSocketPath;
  const std::vector<std::string> lines = SplitString(std::string_view(buffer, static_cast<size_t>(n)), '\n');
  sockaddr_un address{};
  if (lines.size() < 2 || !lines[1].starts_with('/') || !MakeAddress(lines[1], address)) return FSocketPath;
  return lines[1];
}

bool TPosixAppInstance::DoTryLock() {
  if (HasLock()) return true;
  // Another process runs on this data folder.
  if (!TakeDataLock()) return false;
  // A program that answers on the socket runs on this data folder without its locks: it
  // keeps the folder, and gets the command line.
  if (FHoldsDataLock && !FSocketPath.empty() && SocketAnswers()) {
    ReleaseDataLock();
    return false;
  }
  if (FSocketPath.empty()) {
    // No private folder: a socket there could be faked or hijacked by others, so there is
    // none to hand a command line over.
    WriteLockFile();
    SetFirstInstance();
    return true;
  }
  // The socket is named after the data folder: while this process holds the folder's locks
  // and nothing answers there, whatever is at the socket's path was left by an earlier
  // holder that has ended.
  if (FHoldsDataLock)
    unlink(FSocketPath.c_str());
  else
    CleanupOrphanedSocket();
  sockaddr_un address{};
  (void)MakeAddress(FSocketPath, address);
  TFileDescriptor s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Fails while another instance's socket file is there.
  bool bound = s.Valid() && bind(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  int pipeFds[2];
  if (bound && (listen(s.Get(), kListenBacklog) != 0 || pipe2(pipeFds, O_CLOEXEC) != 0)) {
    unlink(FSocketPath.c_str());
    bound = false;
  }
  if (!bound) {
    if (!FHoldsDataLock) return false;
    // The data folder is this process's all the same; a later start just finds no one to
    // hand its command line to.
    WriteLockFile();
    FHasLock.store(true);
    SetFirstInstance();
    return true;
  }
  FSocket = s.Release();
  FWakeRead = pipeFds[0];
  FWakeWrite = pipeFds[1];
  FOwnsSocket = true;
  WritePidFile();
  WriteLockFile();
  StartListener(FSocket, FWakeRead);
  FHasLock.store(true);
  SetFirstInstance();
  return true;
}

THandOver TPosixAppInstance::DoSendToFirstInstance(const TAppInstanceParams& params) {
  bool busy = false;
  TFileDescriptor s = ConnectTo(HolderSocketPath(), busy);
  if (!s.Valid()) return busy ? THandOver::hoBusy : THandOver::hoNone;
  // The command line goes to a process of this user only, wherever the lock file points.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(s.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid())
    return THandOver::hoNone;
  const std::vector<uint8_t> bytes = SerializeParams(params);
  if (bytes.empty()) return THandOver::hoTaken;
  // Blocking from here on, but never for long: a first instance that stopped reading must
  // not keep this process from ending.
  const timeval limit{kSendTimeoutMs / 1000, 0};
  if (fcntl(s.Get(), F_SETFL, fcntl(s.Get(), F_GETFL) & ~O_NONBLOCK) != 0 ||
      setsockopt(s.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
    return THandOver::hoNone;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(s.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && sent == 0) return THandOver::hoNoAnswer;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  if (sent == 0) return THandOver::hoNone;
  // The end of the command line: the program reads up to here and answers.
  (void)shutdown(s.Get(), SHUT_WR);
  char said = 0;
  switch (ReadAnswer(s.Get(), kAnswerWaitMs, said)) {
    case TAnswer::Silent: return THandOver::hoNoAnswer;
    case TAnswer::Closed: return THandOver::hoClosed;
    case TAnswer::Failed: return THandOver::hoNone;
    case TAnswer::Said: break;
  }
  if (said == kAnswerNotTaken) return THandOver::hoNotTaken;
  // The previous version answers Taken alone; any other byte counts as taken, as it counted.
  if (said != kAnswerReceived) return THandOver::hoTaken;
  // The program has it; its window may be busy for a while yet.
  switch (ReadAnswer(s.Get(), kShownWaitMs, said)) {
    case TAnswer::Silent: return THandOver::hoReceived;
    case TAnswer::Closed: return THandOver::hoClosed;
    case TAnswer::Failed: return THandOver::hoReceived;
    case TAnswer::Said: break;
  }
  return said == kAnswerNotTaken ? THandOver::hoDropped : THandOver::hoTaken;
}

void TPosixAppInstance::StopThread() {
  if (HasListener() && FWakeWrite >= 0) {
    const uint8_t wake = 1;
    while (write(FWakeWrite, &wake, 1) < 0 && errno == EINTR) {
    }
  }
  TAppInstance::StopThread();
}

bool TPosixAppInstance::SocketAnswers() const {
  bool busy = false;
  return ConnectTo(FSocketPath, busy).Valid() || busy;
}

void TPosixAppInstance::CleanupOrphanedSocket() const {
  struct stat st {};
  if (FSocketPath.empty() || lstat(FSocketPath.c_str(), &st) != 0) return;
  const pid_t owner = ReadPidFile();
  if (IsProcessRunning(owner) && !RunsAnotherProgram(owner)) return;
  // A pid file that could not be written must not make a live instance look dead.
  if (SocketAnswers()) return;
  unlink(FSocketPath.c_str());
  DeletePidFile();
}

int32_t TPosixAppInstance::ReadPidFile() const {
  if (FPidPath.empty()) return 0;
  TFileDescriptor fd(open(FPidPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return 0;
  char buffer[64];
  ssize_t n;
  while ((n = read(fd.Get(), buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return 0;
  std::string_view text(buffer, static_cast<size_t>(n));
  text = text.substr(0, text.find_first_of("\r\n"));
  return StrToIntDef(text, 0);
}

void TPosixAppInstance::WritePidFile() const {
  if (FPidPath.empty()) return;
  // Written beside the pid file and renamed over it: the rename replaces whatever is at the
  // name (a planted link included) instead of writing through it.
  const std::string temp = FPidPath + "." + std::to_string(getpid());
  const std::string text = std::to_string(getpid()) + "\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    TFileDescriptor fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
      // Left behind by an earlier process with our id.
      if (errno == EEXIST && attempt == 0 && unlink(temp.c_str()) == 0) continue;
      return;
    }
    const bool written = write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    fd.Reset();
    if (!written || rename(temp.c_str(), FPidPath.c_str()) != 0) unlink(temp.c_str());
    return;
  }
}

void TPosixAppInstance::DeletePidFile() const {
  if (!FPidPath.empty()) unlink(FPidPath.c_str());
}

}  // namespace orv
