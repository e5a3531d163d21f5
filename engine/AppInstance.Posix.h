// TPosixAppInstance: the single-instance guard over a Unix-domain socket (it stands in for
// TMacOSAppInstance of unit AppInstance.MacOS).
//
// Files ".AppInstance-<identifier>.sock" and ".AppInstance-<identifier>.pid" live in a
// folder only this user can reach: $XDG_RUNTIME_DIR when it is one, else
// /tmp/.AppInstance-<uid>, created with mode 0700 and used only while it is a real folder
// of ours that nobody else can enter. Without such a folder there is no socket to hand a
// command line over.
//
// With a data folder, what decides is an advisory lock (flock) on the data folder itself,
// and one on "Orvanta.lock" in it, which earlier versions take alone: one process per data
// folder holds both, whichever copy of the program it is and whatever its runtime folder.
// The system lets go of them when the holder ends, crashed or not, so nothing left behind
// keeps a start out. The folder's lock holds whatever is done to the lock file (deleted as
// "stale", say) and in a folder that refuses writes, where no lock file can be made. The
// holder writes its process id and its socket's path into the lock file; a later start reads
// the path there and hands its command line over even when its own runtime folder is
// another. The file itself stays: removing it would let a start that opened it just before
// lock a file nobody else sees any more. With the data folder's locks the holder takes the
// lock of the file the database is (TDatabaseLock): a start on another data folder whose
// database links to the same file is refused, naming that file and, where it can see it, the
// data folder of the program that holds it (it cannot know where that program listens).
//
// A socket that answers belongs to a running program and is never removed: a start that
// holds the locks but finds one (a program that runs without them, as an earlier version in
// a read-only folder does) lets go of them again and hands its command line over.
//
// A lock file that is there but cannot be used (a folder, a FIFO, a link, a device, a file
// that cannot be opened for another reason) refuses the start: an earlier version beside
// this one would not see the lock. Only where no lock file can be made because the data
// folder refuses writes (a read-only start) or its file system is full, or where the lock
// file is a regular file this user may open neither for writing nor for reading (another
// user's, left by a start as root), does the folder's lock guard alone, and only where the
// file system has no locks does the socket alone. A data folder that cannot be opened for
// reading (to be locked, and listed at the start) refuses the start, naming it; so does one
// that cannot be entered, or reached through a folder above it, naming that folder and
// whose it is (root's, after a first start with sudo).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/AppInstance.h"
#include "engine/General.DatabaseLock.h"
#include "engine/General.KeptFile.h"

namespace orv {

class TPosixAppInstance : public TAppInstance {
public:
  // Files in the folder AppInstanceFolder() picks.
  explicit TPosixAppInstance(std::string identifier);
  // Files in Folder; an empty Folder (or one too long for a socket address) means no guard.
  TPosixAppInstance(std::string identifier, const std::string& folder);
  // The same, guarded by the lock file in DataFolder (none when it is empty), which is opened
  // (created when missing) here, and by DataFolder itself. Throws EAppInstance naming the lock
  // file or the folder when it cannot be used, or the folder on the way that keeps this user
  // out.
  TPosixAppInstance(std::string identifier, const std::string& folder, const std::string& dataFolder);
  ~TPosixAppInstance() override;

  bool DoTryLock() override;
  THandOver DoSendToFirstInstance(const TAppInstanceParams& params) override;
  void StopThread() override;

  // DoTryLock has succeeded: this process is the first instance (it holds the data folder's
  // locks, and the socket and pid file are its own when it could bind one).
  [[nodiscard]] bool HasLock() const { return FHasLock.load(); }
  [[nodiscard]] const std::string& SocketPath() const { return FSocketPath; }
  [[nodiscard]] const std::string& PidPath() const { return FPidPath; }
  [[nodiscard]] const std::string& LockPath() const { return FLockPath; }

  // Why the last DoTryLock failed when it was the database file that another process held
  // (see TDatabaseLock::InUseMessage): the start is refused naming the database and what holds
  // it, not its own data folder. Empty otherwise.
  [[nodiscard]] std::string DatabaseInUseMessage() const;

  // Removes the socket and pid file when the process named in the pid file is gone (or is
  // another program now) and nothing accepts connections on the socket.
  void CleanupOrphanedSocket() const;
  // The process id in the pid file; 0 when there is none or it does not read as a number.
  [[nodiscard]] int32_t ReadPidFile() const;
  // Writes this process's id; a failure leaves the guard working without a pid file.
  void WritePidFile() const;
  void DeletePidFile() const;

private:
  // Something accepts connections on the socket.
  [[nodiscard]] bool SocketAnswers() const;
  // Opens the lock file FLockPath names (creating it), or clears FLockPath when the data
  // folder refuses to make one or the file is one this user may not open. Throws
  // EAppInstance when the file cannot be used.
  void OpenLockFile();
  // Holds the data folder's locks now; false while another process holds either. Where the
  // file system has no locks, true: what it cannot lock guards no more.
  bool TakeDataLock();
  // Lets go of the data folder's locks.
  void ReleaseDataLock();
  // Writes this process's id and its socket's path (none when it listens on none) into the
  // lock file it holds.
  void WriteLockFile() const;
  // Where the holder of the data folder's lock listens: the path its lock file names, else
  // this guard's own socket path.
  [[nodiscard]] std::string HolderSocketPath() const;

  int FLockFile = -1;
  // The data folder itself, open for its lock; -1 without one.
  int FFolderLock = -1;
  bool FHoldsDataLock = false;
  std::string FLockPath;
  bool FOwnsSocket = false;
  int FSocket = -1;
  int FWakeRead = -1;
  int FWakeWrite = -1;
  std::string FSocketPath;
  std::string FPidPath;
  std::atomic<bool> FHasLock{false};
  // The lock of the database file, taken with the data folder's; none without a data folder.
  // Let go of when the guard goes, after the database was closed.
  std::unique_ptr<TDatabaseLock> FDatabaseLock;
  // The last DoTryLock found the database file (or its folder) held.
  bool FDatabaseHeld = false;
  // The lock file, socket and pid file are the program's own: no file written for the user
  // replaces them.
  std::vector<TOwnFile> FOwnFiles;
};

// Pid at least 1 names a live process: one that we may not signal lives too, a zombie does not.
[[nodiscard]] bool IsProcessRunning(pid_t pid);

// The folder of the guard's files: $XDG_RUNTIME_DIR when it is a private folder of this
// user, else TmpRoot + "/.AppInstance-<uid>" (created with mode 0700 when missing); empty
// when that folder is not a private folder of this user either.
[[nodiscard]] std::string AppInstanceFolder(const std::string& tmpRoot = "/tmp");

}  // namespace orv
