// TCP keepalive on a caller's connection. A caller whose network vanished
// sends neither a FIN nor a reset; without probes its connection would look
// open until the door's keyboard time-out. With them an idle connection is
// probed after a minute and dropped within two more when nothing answers,
// and output that nobody acknowledges is given up after the same time.
#pragma once

namespace pc {

constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 6;

// Turns the probes on for a TCP socket. False when `fd` is no TCP socket or
// refuses an option; nothing else changes then, so a caller may ignore it.
bool enable_keepalive(int fd);

}  // namespace pc
