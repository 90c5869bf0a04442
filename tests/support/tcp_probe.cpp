/*
 * Finds one side of a loopback connection in the kernel's table of TCP sockets and reads its
 * timer, once or repeatedly until a keepalive timer shows.
 */
#include "support/tcp_probe.h"

#include <poll.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace karov_test {

std::optional<TcpTimer> tcp_timer(uint16_t local_port, uint16_t remote_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char wanted_local[16], wanted_remote[16];
  std::snprintf(wanted_local, sizeof wanted_local, "0100007F:%04X", local_port);
  std::snprintf(wanted_remote, sizeof wanted_remote, "0100007F:%04X", remote_port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer;
    fields >> slot >> local >> remote >> state >> queues >> timer;
    if (local != wanted_local || remote != wanted_remote) continue;
    // Both halves are hexadecimal: 02:000003E8 gives kind 2, due in 1000 hundredths, or ten
    // seconds.
    const size_t colon = timer.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return TcpTimer{std::stoi(timer.substr(0, colon), nullptr, 16),
                    std::stol(timer.substr(colon + 1), nullptr, 16)};
  }
  return std::nullopt;
}

std::optional<TcpTimer> keepalive_timer(uint16_t local_port, uint16_t remote_port) {
  constexpr int kTries = 200;
  constexpr int kPauseMs = 10;
  std::optional<TcpTimer> timer;
  // 200 tries with 10 ms pauses make about two seconds; a missing row is retried like a different
  // timer.
  for (int i = 0; i < kTries; ++i) {
    timer = tcp_timer(local_port, remote_port);
    if (timer && timer->kind == kKeepaliveTimer) break;
    ::poll(nullptr, 0, kPauseMs);
  }
  return timer;
}

}  // namespace karov_test
