// The sqlite3 shell as another program on a database file, as a user runs one beside Orvanta
// (to look at the file, or as a backup tool does): statements are sent to it a batch at a
// time, and each batch is waited for by reading the shell's output up to a mark it prints
// after the batch, so a lock the batch takes is held by the time Run returns.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace orv::test {

class TSQLiteShell {
public:
  explicit TSQLiteShell(const std::filesystem::path& database) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the sqlite3 shell");
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error("no pipe for the sqlite3 shell");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::string program = "/usr/bin/sqlite3", batch = "-batch", file = database.string();
    char* argv[] = {program.data(), batch.data(), file.data(), nullptr};
    char* envp[] = {nullptr};
    const int spawned = ::posix_spawn(&Pid, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    FInput = in[1];
    FOutput = out[0];
    if (spawned != 0) {
      Pid = -1;
      throw std::runtime_error("the sqlite3 shell did not start");
    }
  }
  ~TSQLiteShell() {
    try {
      Quit();
    } catch (const std::exception&) {
    }
    if (FOutput >= 0) ::close(FOutput);
  }
  TSQLiteShell(const TSQLiteShell&) = delete;
  TSQLiteShell& operator=(const TSQLiteShell&) = delete;

  // Runs statements (SQL and dot-commands, one or more lines) and returns what the shell
  // printed for them, errors included. Throws when the shell ends or says nothing more
  // within the limit.
  std::string Run(const std::string& statements, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const std::string mark = "-- batch " + std::to_string(++FBatches) + " done --";
    Send(statements + "\nSELECT '" + mark + "';\n");
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const size_t at = FRead.find(mark + "\n"); at != std::string::npos) {
        std::string said = FRead.substr(0, at);
        FRead.erase(0, at + mark.size() + 1);
        return said;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw std::runtime_error("the sqlite3 shell did not finish: " + FRead);
      pollfd p{FOutput, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(FOutput, buffer, sizeof buffer);
      if (got <= 0) throw std::runtime_error("the sqlite3 shell ended: " + FRead);
      FRead.append(buffer, static_cast<size_t>(got));
    }
  }
  // Sends statements without waiting for them. A shell that has ended fails the write, and
  // the SIGPIPE that comes with it is taken here rather than end the tests.
  void Send(const std::string& statements) {
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    bool written = true;
    for (size_t done = 0; written && done < statements.size();) {
      const ssize_t n = ::write(FInput, statements.data() + done, statements.size() - done);
      written = n > 0;
      if (written) done += static_cast<size_t>(n);
    }
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!written) throw std::runtime_error("the sqlite3 shell takes no more input");
  }
  // Ends the shell as its user does (the end of its input); a transaction still open is rolled
  // back by SQLite. Killed when it has not ended within 20 s.
  void Quit() {
    if (FInput >= 0) {
      ::close(FInput);
      FInput = -1;
    }
    if (Pid <= 0) return;
    for (int i = 0; i < 2000; ++i) {
      if (::waitpid(Pid, nullptr, WNOHANG) == Pid) {
        Pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }

  pid_t Pid = -1;

private:
  int FInput = -1, FOutput = -1;
  int FBatches = 0;
  std::string FRead;
};

}  // namespace orv::test
