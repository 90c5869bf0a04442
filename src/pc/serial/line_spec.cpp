/*
 * Turns the text that names a caller's connection into a LineSpec, and a LineSpec into an open
 * Line. Parsing only checks the form: it opens nothing and resolves no name, so a well-formed spec
 * can still fail in open_line. Opening picks the backend by the spec's kind, settles whether
 * telnet is spoken on it, and wraps the result when the caller's character set is not CP437. A
 * malformed spec comes back as nullopt, a line that could not be opened as null.
 */
#include "pc/serial/line_spec.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <climits>

#include "pc/serial/socket_line.h"
#include "pc/serial/stdio_line.h"
#include "pc/serial/tty_line.h"

namespace pc {

namespace {

constexpr uint16_t kLowestPort = 1;

// A plain decimal number no greater than `max`: digits only, no sign.
std::optional<uint64_t> parse_number(std::string_view s, uint64_t max) {
  // An empty string must be refused here by name, since all_of is true for it. Leading zeros pass,
  // so "0080" is 80.
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number too long for 64 bits is reported through ec, so it is refused rather than wrapped;
  // 70000 parses but exceeds a port's maximum of 65535.
  if (ec != std::errc() || end != s.data() + s.size() || value > max) return std::nullopt;
  return value;
}

std::optional<uint16_t> parse_port(std::string_view s) {
  std::optional<uint64_t> port = parse_number(s, UINT16_MAX);
  if (!port || *port < kLowestPort) return std::nullopt;
  return static_cast<uint16_t>(*port);
}

struct HostPort {
  std::string host;
  uint16_t port;
};

// HOST:PORT or [IPV6]:PORT; a bare IPv6 address (colons outside brackets) is
// ambiguous and refused.
std::optional<HostPort> parse_host_port(std::string_view s) {
  std::string_view host;
  std::string_view port;
  if (s.starts_with('[')) {
    size_t close = s.find(']');
    // The substr cannot throw: close + 1 is at most the size, where it yields an empty string and
    // the test fails. For "[IPV6]:23" close is 5, the host is the four characters from 1 and the
    // port starts at 7.
    if (close == std::string_view::npos || s.substr(close + 1, 1) != ":") return std::nullopt;
    host = s.substr(1, close - 1);
    port = s.substr(close + 2);
  } else {
    // Splitting at the last colon leaves any other in the host, where the check below finds it:
    // "a:b:80" gives host "a:b" and is refused.
    size_t colon = s.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = s.substr(0, colon);
    port = s.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  std::optional<uint16_t> number = parse_port(port);
  if (host.empty() || !number) return std::nullopt;
  return HostPort{std::string(host), *number};
}

LineSpec of_kind(LineKind kind) {
  LineSpec spec;
  spec.kind = kind;
  return spec;
}

LineSpec with_host_port(LineKind kind, const HostPort& hp) {
  LineSpec spec = of_kind(kind);
  spec.host = hp.host;
  spec.port = hp.port;
  return spec;
}

std::optional<LineSpec> parse_fd(std::string_view rest) {
  std::optional<uint64_t> fd = parse_number(rest, INT_MAX);
  if (!fd) return std::nullopt;
  LineSpec spec = of_kind(LineKind::kFd);
  spec.fd = static_cast<int>(*fd);
  return spec;
}

std::optional<LineSpec> parse_tcp(std::string_view rest) {
  std::optional<HostPort> hp = parse_host_port(rest);
  if (!hp) return std::nullopt;
  return with_host_port(LineKind::kTcp, *hp);
}

// A path: not empty, no NUL.
std::optional<LineSpec> parse_path(LineKind kind, std::string_view rest) {
  // A path with a NUL inside would be cut short wherever it is passed on as a C string.
  if (rest.empty() || rest.find('\0') != std::string_view::npos) return std::nullopt;
  LineSpec spec = of_kind(kind);
  spec.path = std::string(rest);
  return spec;
}

// [HOST:]PORT: a port alone binds to the loopback address.
std::optional<LineSpec> parse_listen(std::string_view rest) {
  // The bare port is tried first because parse_host_port needs a colon. A number out of range,
  // such as "70000", fails here and then there too, for want of one.
  if (std::optional<uint16_t> port = parse_port(rest)) {
    return with_host_port(LineKind::kListen, HostPort{std::string(kDefaultListenHost), *port});
  }
  std::optional<HostPort> hp = parse_host_port(rest);
  if (!hp) return std::nullopt;
  return with_host_port(LineKind::kListen, *hp);
}

}  // namespace

std::optional<LineSpec> parse_line_spec(std::string_view text) {
  if (text == "stdio") return of_kind(LineKind::kStdio);
  // Only the first colon separates the kind, so the rest keeps its own: "tcp:host:23" gives "tcp"
  // and "host:23". "stdio" has no colon and so has to be matched before this.
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view kind = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  if (kind == "fd") return parse_fd(rest);
  if (kind == "tcp") return parse_tcp(rest);
  if (kind == "unix") return parse_path(LineKind::kUnix, rest);
  if (kind == "tty") return parse_path(LineKind::kTty, rest);
  if (kind == "listen") return parse_listen(rest);
  return std::nullopt;
}

// The tty test comes first, so a serial device gets no telnet even with kOn. Without an explicit
// choice only a listening line gets it.
bool telnet_wanted(LineKind kind, TelnetChoice choice) {
  if (kind == LineKind::kTty) return false;
  if (choice == TelnetChoice::kOn) return true;
  if (choice == TelnetChoice::kOff) return false;
  return kind == LineKind::kListen;
}

namespace {

// A serial device by path, or the tty fd the board handed over.
std::unique_ptr<Line> open_tty(const LineSpec& spec, uint32_t speed, std::string* error) {
  TtySettings tty;
  tty.speed = speed;
  // The path wins when both are set; spec.fd counts only while the path is empty, which parse_path
  // does not let through.
  if (!spec.path.empty()) return TtyLine::open(spec.path, tty, error);
  return TtyLine::adopt(spec.fd, tty, error);
}

// The line itself, bytes as they are.
std::unique_ptr<Line> open_plain(const LineSpec& spec, const LineSettings& settings, Clock& clock,
                                 std::string* error) {
  const bool use_telnet = telnet_wanted(spec.kind, settings.telnet);
  switch (spec.kind) {
    case LineKind::kStdio:
      return std::make_unique<StdioLine>(clock, StdioLine::kStdin, StdioLine::kStdout, use_telnet);
    case LineKind::kFd:
      // F_GETFD changes nothing and fails on a number that is not open, so a bad descriptor is
      // reported here before SocketLine adopts it.
      if (spec.fd < 0 || ::fcntl(spec.fd, F_GETFD) < 0) {
        if (error) *error = "fd " + std::to_string(spec.fd) + " is not an open file descriptor";
        return nullptr;
      }
      return SocketLine::adopt(spec.fd, use_telnet, clock);
    case LineKind::kTcp:
      return SocketLine::connect_tcp(spec.host, spec.port, use_telnet, clock, error);
    case LineKind::kUnix:
      return SocketLine::connect_unix(spec.path, use_telnet, clock, error);
    case LineKind::kListen:
      return SocketLine::accept_one(spec.host, spec.port, use_telnet, clock, error);
    case LineKind::kTty:
      return open_tty(spec, settings.tty_speed, error);
  }
  // Reached only when kind holds a value outside the cases above, each of which returns.
  if (error) *error = "unknown line kind";
  return nullptr;
}

}  // namespace

std::unique_ptr<Line> open_line(const LineSpec& spec, const LineSettings& settings, Clock& clock,
                                std::string* error) {
  std::unique_ptr<Line> line = open_plain(spec, settings, clock, error);
  // A failed open returns before the wrapping, so Utf8Line is not built around null and the error
  // text stays as open_plain left it. Otherwise the wrapper takes ownership of the plain line.
  if (!line || settings.charset == Charset::kCp437) return line;
  return std::make_unique<Utf8Line>(std::move(line));
}

std::unique_ptr<Line> open_line(const LineSpec& spec, TelnetChoice telnet, Clock& clock,
                                std::string* error) {
  // Settings other than telnet keep the defaults of LineSettings, the character set and tty speed
  // included.
  LineSettings settings;
  settings.telnet = telnet;
  return open_line(spec, settings, clock, error);
}

}  // namespace pc
