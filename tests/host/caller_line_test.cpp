/*
 * Checks how the caller's line is chosen and then opened. route_caller() turns the options, and a
 * DOOR32.SYS if one is named, into a route, and open_caller_line() turns that route into a line.
 * An empty route means failure with a message, while a route without a spec means local play. The
 * fixture supplies a temporary folder for the drop file and a socket pair whose descriptors stand
 * for handles passed on by the board.
 */
#include "host/caller_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "pc/serial/tty_line.h"
#include "pc/serial/utf8_line.h"

namespace host {
namespace {

class CallerLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/karov_caller_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    door32_ = dir_ + "/DOOR32.SYS";
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets_), 0);
  }
  void TearDown() override {
    ::unlink(door32_.c_str());
    ::rmdir(dir_.c_str());
    ::close(sockets_[0]);
    ::close(sockets_[1]);
  }
  // The head supplies the first two lines, the comm type and the handle. Each call overwrites the
  // same file, so a set of options must be routed before the next call is made.
  Options door32_options(const std::string& head) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is routed.
    std::ofstream(door32_, std::ios::binary) << head << "38400\r\nBoard\r\n";
    Options o;
    o.program_args = {door32_};
    return o;
  }

  std::string dir_;
  std::string door32_;
  int sockets_[2] = {-1, -1};
};

TEST_F(CallerLineTest, RoutesTheCallerFromTheOptionsAndTheDoor32Sys) {
  std::string error;
  Options local;
  local.local = true;
  std::optional<CallerRoute> route = route_caller(local, &error);
  ASSERT_TRUE(route) << error;
  EXPECT_FALSE(route->spec);

  // With neither a line option nor a DOOR32.SYS, the caller is taken to be on standard input and
  // output.
  Options stdio_door;
  stdio_door.program_args = {"DOOR.SYS"};
  route = route_caller(stdio_door, &error);
  ASSERT_TRUE(route && route->spec) << error;
  EXPECT_EQ(route->spec->kind, pc::LineKind::kStdio);

  Options socket = door32_options("2\r\n" + std::to_string(sockets_[1]) + "\r\n");
  route = route_caller(socket, &error);
  ASSERT_TRUE(route && route->spec) << error;
  EXPECT_EQ(route->spec->kind, pc::LineKind::kFd);
  EXPECT_EQ(route->spec->fd, sockets_[1]);

  route = route_caller(door32_options("0\r\n-1\r\n"), &error);
  ASSERT_TRUE(route) << error;
  EXPECT_FALSE(route->spec) << "comm type 0 is local";

  // Comm type 2 with handle -1 is refused when the file decides, so success here shows that the
  // given line takes precedence.
  Options explicit_line = door32_options("2\r\n-1\r\n");
  explicit_line.line = "tcp:bbs.example:23";
  explicit_line.line_given = true;
  route = route_caller(explicit_line, &error);
  ASSERT_TRUE(route && route->spec) << "--line wins over the file: " << error;
  EXPECT_EQ(route->spec->kind, pc::LineKind::kTcp);
}

TEST_F(CallerLineTest, RefusesADoor32SysWithoutAUsableHandle) {
  struct Case {
    std::string head;
    const char* error_mentions;
  };
  // The pipe is opened before the spare number is made below, since pipe() takes the lowest free
  // numbers and could otherwise be given that one.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  int closed = ::dup(sockets_[0]);  // a number nothing else holds now
  ::close(closed);
  const Case cases[] = {
      {"2\r\n-1\r\n", "no socket handle"},
      {"2\r\n" + std::to_string(closed) + "\r\n", "not open"},
      {"2\r\n" + std::to_string(pipe_fds[0]) + "\r\n", "not a socket"},
      {"1\r\n" + std::to_string(sockets_[0]) + "\r\n", "not a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    std::string error;
    EXPECT_FALSE(route_caller(door32_options(c.head), &error));
    EXPECT_NE(error.find(c.error_mentions), std::string::npos) << error;
    EXPECT_NE(error.find(door32_), std::string::npos) << error;
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// A pseudo-terminal plays the serial port: the test holds the master end as the modem and passes
// the other end as the board's handle. grantpt() and unlockpt() must come before that other end is
// opened.
TEST_F(CallerLineTest, OpensTheBoardsSerialHandleAsATtyLine) {
  int modem = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(modem, 0);
  ASSERT_EQ(::grantpt(modem), 0);
  ASSERT_EQ(::unlockpt(modem), 0);
  int device = ::open(::ptsname(modem), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  Options o = door32_options("1\r\n" + std::to_string(device) + "\r\n");
  o.charset = Charset::kUtf8;
  std::string error;
  std::optional<CallerRoute> route = route_caller(o, &error);
  ASSERT_TRUE(route) << error;
  pc::VirtualClock clock;
  std::unique_ptr<pc::Line> line = open_caller_line(*route, o, clock, &error);
  ASSERT_NE(line, nullptr) << error;
  auto* utf8 = dynamic_cast<pc::Utf8Line*>(line.get());
  ASSERT_NE(utf8, nullptr) << "--charset=utf8 not applied";
  EXPECT_NE(dynamic_cast<pc::TtyLine*>(&utf8->inner()), nullptr);
  // 0xDB is the full block in code page 437. As UTF-8 it is U+2588, the three bytes E2 96 88,
  // which is why one byte sent is read back as three.
  line->send(0xDB);
  line->flush();
  char buf[8];
  EXPECT_EQ(::read(modem, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "\u2588");
  // Destroying the line must leave the descriptor it was given open. F_GETFD succeeds only on an
  // open descriptor.
  line.reset();
  EXPECT_GE(::fcntl(device, F_GETFD), 0) << "the board's handle was closed";
  ::close(device);
  ::close(modem);
}

TEST_F(CallerLineTest, LocalPlayOpensNoLine) {
  Options local;
  local.local = true;
  // Local play and failure both give a null line, so the error text tells them apart. It starts
  // out filled to show that old text is cleared.
  std::string error = "stale";
  pc::VirtualClock clock;
  EXPECT_EQ(open_caller_line(*route_caller(local, &error), local, clock, &error), nullptr);
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace host
