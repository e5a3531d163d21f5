/* Preloaded (LD_PRELOAD) into the program by a test that must see it fail to start another
 * program: every posix_spawn and posix_spawnp fails as when the system has no room for
 * another process (EAGAIN), and nothing is started. */
#define _GNU_SOURCE
#include <errno.h>
#include <spawn.h>

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  (void)pid;
  (void)path;
  (void)actions;
  (void)attributes;
  (void)argv;
  (void)envp;
  return EAGAIN;
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  return posix_spawn(pid, file, actions, attributes, argv, envp);
}
