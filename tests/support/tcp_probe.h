// What the kernel shows of a TCP connection on this machine's loopback, for
// tests that check a socket option from outside the process that set it.
#pragma once

#include <cstdint>
#include <optional>

namespace karov_test {

// The timer the kernel runs on one side of a connection: its kind and when
// it fires, in hundredths of a second.
struct TcpTimer {
  int kind;  // 0 none, 1 retransmit, 2 keepalive, ...
  long due;
};
constexpr int kKeepaliveTimer = 2;

// The timer of the IPv4 loopback connection from `local_port` to
// `remote_port` (as /proc/net/tcp shows it); nullopt when there is none.
std::optional<TcpTimer> tcp_timer(uint16_t local_port, uint16_t remote_port);

// The same once the connection's keepalive timer runs, or as last seen when
// it has not come within a couple of seconds (a retransmit timer runs until
// the peer has acknowledged what was sent).
std::optional<TcpTimer> keepalive_timer(uint16_t local_port, uint16_t remote_port);

}  // namespace karov_test
