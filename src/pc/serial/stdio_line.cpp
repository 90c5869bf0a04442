#include "pc/serial/stdio_line.h"

namespace pc {

// Reads the caller from `in_fd` and writes to `out_fd`, both left to their
// owner: a hang-up only stops the line from using them.
StdioLine::StdioLine(Clock& clock, int in_fd, int out_fd, bool telnet)
    : SocketLine(in_fd, out_fd, Ownership::kBoard, telnet, clock) {}

}  // namespace pc
