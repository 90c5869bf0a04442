// The caller on a pair of host fds, standard input and output by default: the
// way a board runs a door through a pipe or a pty. Carrier falls at the end of
// input or when output fails. Telnet is off unless asked for.
#pragma once

#include "pc/serial/socket_line.h"

namespace pc {

class StdioLine : public SocketLine {
 public:
  static constexpr int kStdin = 0;
  static constexpr int kStdout = 1;

  // The fds stay open when the line is done with them; only their blocking
  // mode is changed while in use and put back at the end.
  explicit StdioLine(Clock& clock, int in_fd = kStdin, int out_fd = kStdout, bool telnet = false);
};

}  // namespace pc
