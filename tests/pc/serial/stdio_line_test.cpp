/*
 * Runs a StdioLine over two pipes that stand in for the caller's input and output. The fixture
 * makes the pipes before each test, and the line gets the read end of one and the write end of the
 * other. Going in, a test writes to in_[1], pumps so that the line reads, and takes the bytes with
 * receive(); going out, it sends, flushes and reads out_[0].
 */
#include "pc/serial/stdio_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "pc/machine/clock.h"

namespace pc {
namespace {

class StdioLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(in_), 0);
    ASSERT_EQ(::pipe(out_), 0);
  }
  void TearDown() override {
    for (int fd : {in_[0], in_[1], out_[0], out_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close_fd(int& fd) {
    ::close(fd);
    // TearDown() skips -1, so the same number is not closed twice.
    fd = -1;
  }
  std::string read_out() {
    pollfd p{out_[0], POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return "";
    char buf[256];
    ssize_t n = ::read(out_[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }

  VirtualClock clock_;
  int in_[2] = {-1, -1};   // the caller types into in_[1]
  int out_[2] = {-1, -1};  // the caller reads out_[0]
};

TEST_F(StdioLineTest, CarriesBytesAndDropsCarrierAtEndOfInput) {
  StdioLine line(clock_, in_[0], out_[1]);
  EXPECT_FALSE(line.telnet());
  ASSERT_EQ(::write(in_[1], "y\r", 2), 2);
  line.pump(clock_.now());
  EXPECT_EQ(line.receive(), 'y');
  EXPECT_EQ(line.receive(), '\r');
  EXPECT_EQ(line.receive(), std::nullopt);

  const std::string text = "\xff!";
  for (char c : text) line.send(static_cast<uint8_t>(c));
  line.flush();
  EXPECT_EQ(read_out(), text);  // no telnet escaping

  EXPECT_TRUE(line.dcd());
  close_fd(in_[1]);
  // in_[1] was the pipe's one write end, so this pump meets end of file.
  line.pump(clock_.now());
  EXPECT_FALSE(line.dcd());
}

TEST_F(StdioLineTest, DropsCarrierWhenOutputFails) {
  // With the default action, writing to a pipe without a reader would kill the test binary;
  // ignored, the write just fails.
  auto old = std::signal(SIGPIPE, SIG_IGN);  // as the host runs
  StdioLine line(clock_, in_[0], out_[1]);
  close_fd(out_[0]);
  line.send('x');
  line.flush();
  std::signal(SIGPIPE, old);
  EXPECT_FALSE(line.dcd());
}

// The fds belong to whoever started the door: left open and blocking again.
TEST_F(StdioLineTest, GivesTheFdsBackAsItFoundThem) {
  {
    StdioLine line(clock_, in_[0], out_[1]);
    EXPECT_TRUE(::fcntl(in_[0], F_GETFL) & O_NONBLOCK);
    line.pump(clock_.now());  // nothing typed: must not block
    EXPECT_TRUE(line.dcd());
  }
  for (int fd : {in_[0], out_[1]}) {
    int flags = ::fcntl(fd, F_GETFL);
    ASSERT_GE(flags, 0);  // still open
    EXPECT_FALSE(flags & O_NONBLOCK);
  }
}

}  // namespace
}  // namespace pc
