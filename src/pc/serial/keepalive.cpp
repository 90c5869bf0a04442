/*
 * Sets a socket's probe timings and its limit on unacknowledged output, then switches the probes
 * on.
 */
#include "pc/serial/keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace pc {

namespace {

constexpr unsigned kMillisPerSecond = 1000;

bool set_option(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

bool enable_keepalive(int fd) {
  // (60 + 10 * 6) * 1000 is 120000: TCP_USER_TIMEOUT counts in milliseconds, the keepalive timings
  // in seconds.
  const unsigned give_up_ms =
      (kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes) * kMillisPerSecond;
  // The chain stops at the first refusal, and SO_KEEPALIVE comes last so that it waits for the
  // timings.
  return set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds) &&
         set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds) &&
         set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes) &&
         set_option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(give_up_ms)) &&
         set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
}

}  // namespace pc
