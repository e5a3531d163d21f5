// Runs code in a child process that is killed (SIGKILL) right after one of its system calls
// succeeded, as a kill or a power cut at that moment leaves what it was doing: the child is
// traced (ptrace) and stopped as each call returns, so nothing of it runs after the call.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>

namespace orv::test {

// Runs body in a child that is killed as the count-th successful call (counted from the start
// of body) of any of the system calls numbered calls returns. True when it was killed there;
// false when it ended before. Throws std::runtime_error when the child cannot be traced.
inline bool RunKilledAfterCall(const std::function<void()>& body, const std::set<long>& calls, int count) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) std::_Exit(2);
    ::raise(SIGSTOP);
    try {
      body();
    } catch (...) {
      std::_Exit(1);
    }
    std::_Exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) throw std::runtime_error("the child did not stop");
  // The child goes with this process should the test end first.
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("the child cannot be traced");
  }
  int seen = 0, signal = 0;
  long current = -1;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) throw std::runtime_error("the child cannot be resumed");
    signal = 0;
    if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("the child was lost");
    if (WIFEXITED(status) || WIFSIGNALED(status)) return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal of the child's own: it is delivered as it would be untraced.
      signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) continue;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      current = static_cast<long>(info.entry.nr);
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && calls.contains(current) && !info.exit.is_error &&
               ++seen == count) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return true;
    }
  }
}

}  // namespace orv::test
