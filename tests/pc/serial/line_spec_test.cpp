/*
 * Checks the path from a line option's text to a working line. Parsing is tested on its own
 * against a table of accepted and rejected texts, and the telnet decision against the kinds of
 * line. The remaining tests parse a spec, open it and move bytes through real sockets: a socket
 * pair, a Unix socket and TCP on loopback. Each holds the far end itself, so it sees what the line
 * put on the wire. A failed open must give a null line and an error naming its target.
 */
#include "pc/serial/line_spec.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pc/machine/clock.h"
#include "pc/serial/socket_line.h"

namespace pc {
namespace {

// Builds an expected spec with all five fields spelled out. The table passes -1, 0 or an empty
// string for a field its kind does not use, so a parser that left something there could be caught.
LineSpec spec(LineKind kind, int fd, std::string host, uint16_t port, std::string path) {
  LineSpec s;
  s.kind = kind;
  s.fd = fd;
  s.host = std::move(host);
  s.port = port;
  s.path = std::move(path);
  return s;
}

TEST(LineSpec, ParsesTheLineOptions) {
  struct Case {
    const char* text;
    std::optional<LineSpec> want;
  };
  // The accepted texts pin how colons are read: a Unix path keeps all that follows the first one,
  // while an IPv6 host needs brackets, which are stripped, so "tcp:[::1]:23" gives host "::1" and
  // port 23. A bare listen port means loopback. Ports run from 1 to 65535; 0 and 65536 are both
  // refused.
  const Case cases[] = {
      {"stdio", spec(LineKind::kStdio, -1, "", 0, "")},
      {"fd:0", spec(LineKind::kFd, 0, "", 0, "")},
      {"fd:17", spec(LineKind::kFd, 17, "", 0, "")},
      {"tcp:bbs.example:2323", spec(LineKind::kTcp, -1, "bbs.example", 2323, "")},
      {"tcp:[::1]:23", spec(LineKind::kTcp, -1, "::1", 23, "")},
      {"tcp:10.0.0.1:65535", spec(LineKind::kTcp, -1, "10.0.0.1", 65535, "")},
      {"unix:/run/node1.sock", spec(LineKind::kUnix, -1, "", 0, "/run/node1.sock")},
      {"unix:rel:with:colons", spec(LineKind::kUnix, -1, "", 0, "rel:with:colons")},
      {"listen:2323", spec(LineKind::kListen, -1, "127.0.0.1", 2323, "")},
      {"listen:0.0.0.0:1", spec(LineKind::kListen, -1, "0.0.0.0", 1, "")},
      {"listen:[::]:2323", spec(LineKind::kListen, -1, "::", 2323, "")},
      {"tty:/dev/ttyS0", spec(LineKind::kTty, -1, "", 0, "/dev/ttyS0")},
      {"tty:ttyUSB0", spec(LineKind::kTty, -1, "", 0, "ttyUSB0")},
      // rejected
      {"", std::nullopt},
      {"stdio:", std::nullopt},
      {"STDIO", std::nullopt},
      {"fd:", std::nullopt},
      {"fd:-1", std::nullopt},
      {"fd:+3", std::nullopt},
      {"fd:3x", std::nullopt},
      {"fd:99999999999", std::nullopt},
      {"tcp:host", std::nullopt},
      {"tcp::23", std::nullopt},
      {"tcp:host:0", std::nullopt},
      {"tcp:host:65536", std::nullopt},
      {"tcp:host:-5", std::nullopt},
      {"tcp:host:", std::nullopt},
      {"tcp:::1:23", std::nullopt},
      {"tcp:[::1]23", std::nullopt},
      {"tcp:[]:23", std::nullopt},
      {"unix:", std::nullopt},
      {"listen:", std::nullopt},
      {"listen:0", std::nullopt},
      {"listen:host:99999", std::nullopt},
      {"tty:", std::nullopt},
      {"serial:/dev/ttyS0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_line_spec(c.text), c.want) << c.text;
}

TEST(LineSpec, TelnetIsOnByDefaultOnlyForAnAcceptedCaller) {
  // The tty kind is left out of this loop because it breaks the rule for kOn: it refuses telnet
  // even when asked.
  for (LineKind kind :
       {LineKind::kStdio, LineKind::kFd, LineKind::kTcp, LineKind::kUnix, LineKind::kListen}) {
    EXPECT_EQ(telnet_wanted(kind, TelnetChoice::kDefault), kind == LineKind::kListen);
    EXPECT_TRUE(telnet_wanted(kind, TelnetChoice::kOn));
    EXPECT_FALSE(telnet_wanted(kind, TelnetChoice::kOff));
  }
  EXPECT_FALSE(telnet_wanted(LineKind::kTty, TelnetChoice::kOn)) << "a modem speaks no telnet";
}

TEST(LineSpec, OpenLineTranslatesForAUtf8Caller) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  VirtualClock clock;
  std::string error;
  LineSettings settings;
  settings.charset = Charset::kUtf8;
  auto line = open_line(*parse_line_spec("fd:" + std::to_string(fds[0])), settings, clock, &error);
  ASSERT_NE(line, nullptr) << error;
  // 0xC4 is the horizontal box line in code page 437, U+2500, which takes three bytes in UTF-8. CR
  // and LF pass unchanged, so five bytes should arrive.
  for (char c : std::string("\xC4\r\n")) line->send(static_cast<uint8_t>(c));
  line->flush();
  char buf[16];
  ssize_t n = ::recv(fds[1], buf, sizeof buf, 0);
  // A failed recv gives -1, which would turn into a huge length if cast unchecked; it becomes an
  // empty string and a plain mismatch instead.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "\u2500\r\n");
  // The line goes first, while the descriptor it was opened on is still open.
  line.reset();
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LineSpec, OpenLineReportsWhatCannotBeOpened) {
  VirtualClock clock;
  std::string error;
  EXPECT_EQ(open_line(*parse_line_spec("fd:987654"), TelnetChoice::kDefault, clock, &error),
            nullptr);
  EXPECT_NE(error.find("987654"), std::string::npos) << error;

  // Emptied so that the second check can be met only by the second failure's message.
  error.clear();
  EXPECT_EQ(open_line(*parse_line_spec("unix:/nonexistent/karov.sock"), TelnetChoice::kDefault,
                      clock, &error),
            nullptr);
  EXPECT_NE(error.find("/nonexistent/karov.sock"), std::string::npos) << error;
}

TEST(LineSpec, OpenLineConnectsToAUnixSocket) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/karov_line_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/node.sock";
  int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // string::copy adds no terminator; the zeroed address and the byte held back supply it.
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // With a backlog the kernel completes the connection before accept is called, so one thread can
  // play both ends in turn.
  ASSERT_EQ(::listen(server, 1), 0);

  VirtualClock clock;
  std::string error;
  auto line = open_line(*parse_line_spec("unix:" + path), TelnetChoice::kDefault, clock, &error);
  ASSERT_NE(line, nullptr) << error;
  int peer = ::accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  line->send('\xff');
  line->flush();
  char buf[8];
  EXPECT_EQ(::recv(peer, buf, sizeof buf, 0), 1);  // plain bytes: no offer, no escaping
  EXPECT_EQ(buf[0], '\xff');

  ::close(peer);
  ::close(server);
  ::unlink(path.c_str());
  ::rmdir(dir);
}

TEST(LineSpec, OpenLineConnectsOverTcpWithTelnetWhenAsked) {
  std::string error;
  // Port 0 lets the system pick a free port, which the listener then reports for the target spec.
  auto listener = LineListener::open("127.0.0.1", 0, &error);
  ASSERT_TRUE(listener) << error;
  VirtualClock clock;
  LineSpec target = *parse_line_spec("tcp:127.0.0.1:" + std::to_string(listener->port()));
  auto door = open_line(target, TelnetChoice::kOn, clock, &error);
  ASSERT_NE(door, nullptr) << error;
  auto caller = listener->accept(false, clock, &error);
  ASSERT_NE(caller, nullptr) << error;

  door->send('\xff');
  door->flush();
  std::string got;
  // TCP may deliver the bytes in pieces, so they are gathered until 17 are in. The wait is bounded
  // at 100 passes of up to 20 ms, about two seconds, after which the size check fails instead of
  // hanging.
  for (int pass = 0; pass < 100 && got.size() < 17; ++pass) {
    std::vector<pollfd> fds;
    caller->add_poll_fds(fds);
    ::poll(fds.data(), fds.size(), 20);
    caller->pump(clock.now());
    while (auto b = caller->receive()) got.push_back(static_cast<char>(*b));
  }
  // The door's offer (five commands) and then the escaped 255.
  ASSERT_EQ(got.size(), 17u);
  // Five commands of three bytes fill offsets 0 to 14, so the data starts at 15. Telnet doubles a
  // 255 in the data to tell it from the start of a command.
  EXPECT_EQ(got.substr(15), "\xff\xff");
}

}  // namespace
}  // namespace pc
