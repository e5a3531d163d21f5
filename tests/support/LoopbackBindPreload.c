/* Preloaded (LD_PRELOAD) into test peers that cannot be told where to listen, such as
 * gnutls-serv, which binds every address: IPv4 sockets are bound to 127.0.0.1 whatever
 * address the program asked for, and IPv6 binds fail, so that nothing a test starts is
 * reachable from outside the machine. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

typedef int (*TBindFunction)(int, const struct sockaddr*, socklen_t);

int bind(int fd, const struct sockaddr* addr, socklen_t len) {
  static TBindFunction next;
  if (!next) next = (TBindFunction)dlsym(RTLD_NEXT, "bind");
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  if (addr && addr->sa_family == AF_INET && len >= (socklen_t)sizeof(struct sockaddr_in)) {
    struct sockaddr_in loopback;
    memcpy(&loopback, addr, sizeof loopback);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return next(fd, (const struct sockaddr*)&loopback, sizeof loopback);
  }
  if (addr && addr->sa_family == AF_INET6) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  return next(fd, addr, len);
}
