// Which line the caller comes on, as the host option names it:
//   stdio | fd:N | tcp:HOST:PORT | unix:PATH | listen:[HOST:]PORT | tty:PATH
// An IPv6 address is written in brackets: tcp:[::1]:2323.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pc/machine/clock.h"
#include "pc/serial/line.h"
#include "pc/serial/utf8_line.h"

namespace pc {

enum class LineKind {
  kStdio,   // standard input and output
  kFd,      // a connected fd inherited from the board
  kTcp,     // a TCP connection the door makes
  kUnix,    // a Unix socket connection the door makes
  kListen,  // one TCP caller the door accepts
  kTty,     // a serial device with a modem: by path, or a tty fd handed over
};

struct LineSpec {
  LineKind kind = LineKind::kStdio;
  int fd = -1;        // kFd; kTty without a path
  std::string host;   // kTcp, kListen
  uint16_t port = 0;  // kTcp, kListen
  std::string path;   // kUnix, kTty
  bool operator==(const LineSpec&) const = default;
};

// Where listen: binds when no host is given: only this machine may call.
inline constexpr std::string_view kDefaultListenHost = "127.0.0.1";

enum class TelnetChoice { kDefault, kOn, kOff };

// How an opened line is run.
struct LineSettings {
  TelnetChoice telnet = TelnetChoice::kDefault;  // not spoken on a serial device
  uint32_t tty_speed = 0;                        // kTty: 0 leaves the device's speed
  Charset charset = Charset::kCp437;
};

// Parses a line option; nullopt for anything malformed (unknown kind, empty
// host or path, a port outside 1-65535, a negative or non-numeric fd).
std::optional<LineSpec> parse_line_spec(std::string_view text);

// Whether telnet is spoken on a line: on by default only for a caller the
// door accepts itself; a board that hands over a connection strips telnet.
// Never on a serial device: a modem speaks no telnet.
bool telnet_wanted(LineKind kind, TelnetChoice choice);

// Opens the line (connecting or accepting as needed, which may block),
// translated for a UTF-8 terminal when the settings ask for it. nullptr with
// `error` set when that fails.
std::unique_ptr<Line> open_line(const LineSpec& spec, const LineSettings& settings, Clock& clock,
                                std::string* error);
// The same with the other settings at their defaults.
std::unique_ptr<Line> open_line(const LineSpec& spec, TelnetChoice telnet, Clock& clock,
                                std::string* error);

}  // namespace pc
