// TPosixAppInstance: the single-instance guard over a Unix-domain socket (it stands in for
// TMacOSAppInstance of unit AppInstance.MacOS).
//
// Files ".AppInstance-<identifier>.sock" and ".AppInstance-<identifier>.pid" live in a
// folder only this user can reach: $XDG_RUNTIME_DIR when it is one, else
// /tmp/.AppInstance-<uid>, created with mode 0700 and used only while it is a real folder
// of ours that nobody else can enter. Without such a folder there is no safe guard and the
// process simply runs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/AppInstance.h"

namespace orv {

class TPosixAppInstance : public TAppInstance {
public:
  // Files in the folder AppInstanceFolder() picks.
  explicit TPosixAppInstance(std::string identifier);
  // Files in Folder; an empty Folder (or one too long for a socket address) means no guard.
  TPosixAppInstance(std::string identifier, const std::string& folder);
  ~TPosixAppInstance() override;

  bool DoTryLock() override;
  bool DoSendToFirstInstance(const TAppInstanceParams& params) override;
  void StopThread() override;

  // DoTryLock has succeeded: the socket and pid file are this process's.
  [[nodiscard]] bool HasLock() const { return FHasLock.load(); }
  [[nodiscard]] const std::string& SocketPath() const { return FSocketPath; }
  [[nodiscard]] const std::string& PidPath() const { return FPidPath; }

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

  int FSocket = -1;
  int FWakeRead = -1;
  int FWakeWrite = -1;
  std::string FSocketPath;
  std::string FPidPath;
  std::atomic<bool> FHasLock{false};
};

// Pid at least 1 names a live process: one that we may not signal lives too, a zombie does not.
[[nodiscard]] bool IsProcessRunning(pid_t pid);

// The folder of the guard's files: $XDG_RUNTIME_DIR when it is a private folder of this
// user, else TmpRoot + "/.AppInstance-<uid>" (created with mode 0700 when missing); empty
// when that folder is not a private folder of this user either.
[[nodiscard]] std::string AppInstanceFolder(const std::string& tmpRoot = "/tmp");

}  // namespace orv
