// Which line the caller comes on, as the host option names it:
//   stdio | fd:N | tcp:HOST:PORT | unix:PATH | listen:[HOST:]PORT
// An IPv6 address is written in brackets: tcp:[::1]:2323.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pc/machine/clock.h"
#include "pc/serial/line.h"

namespace pc {

enum class LineKind {
  kStdio,   // standard input and output
  kFd,      // a connected fd inherited from the board
  kTcp,     // a TCP connection the door makes
  kUnix,    // a Unix socket connection the door makes
  kListen,  // one TCP caller the door accepts
};

struct LineSpec {
  LineKind kind = LineKind::kStdio;
  int fd = -1;        // kFd
  std::string host;   // kTcp, kListen
  uint16_t port = 0;  // kTcp, kListen
  std::string path;   // kUnix
  bool operator==(const LineSpec&) const = default;
};

// Where listen: binds when no host is given: only this machine may call.
inline constexpr std::string_view kDefaultListenHost = "127.0.0.1";

enum class TelnetChoice { kDefault, kOn, kOff };

// Parses a line option; nullopt for anything malformed (unknown kind, empty
// host or path, a port outside 1-65535, a negative or non-numeric fd).
std::optional<LineSpec> parse_line_spec(std::string_view text);

// Whether telnet is spoken on a line: on by default only for a caller the
// door accepts itself; a board that hands over a connection strips telnet.
bool telnet_wanted(LineKind kind, TelnetChoice choice);

// Opens the line (connecting or accepting as needed, which may block).
// nullptr with `error` set when that fails.
std::unique_ptr<Line> open_line(const LineSpec& spec, TelnetChoice telnet, Clock& clock,
                                std::string* error);

}  // namespace pc
