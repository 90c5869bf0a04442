/*
 * Raises real signals in the test process and checks the flags and the wake descriptor that the
 * handlers set. SIGHUP and SIGTERM mark the caller gone, SIGINT becomes a break request that
 * SignalWatch delivers when pumped, and SIGPIPE does neither. The handlers' state is process-wide,
 * so each test installs them first and restores them afterwards.
 */
#include "host/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace host {
namespace {

class SignalsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(install_signal_handlers(&error)) << error;
  }
  void TearDown() override { restore_signal_handlers(); }

  static bool wake_fd_ready() {
    // The zero timeout makes this a look at the descriptor, not a wait.
    pollfd p{signal_wake_fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
};

TEST_F(SignalsTest, HangupAndTermMarkTheCallerGoneAndWakeThePoll) {
  for (int signo : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signo);
    // Clears what SetUp or the previous signal left, so SIGTERM is not judged by SIGHUP's flag.
    restore_signal_handlers();
    std::string error;
    ASSERT_TRUE(install_signal_handlers(&error));
    EXPECT_FALSE(hangup_signalled());
    EXPECT_FALSE(wake_fd_ready());
    ::raise(signo);
    EXPECT_TRUE(hangup_signalled());
    EXPECT_TRUE(wake_fd_ready());
    EXPECT_FALSE(take_break_request());
  }
}

TEST_F(SignalsTest, InterruptBecomesOneBreakAtTheNextPump) {
  int breaks = 0;
  SignalWatch watch([&] { ++breaks; });
  std::vector<pollfd> fds;
  watch.add_poll_fds(fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].fd, signal_wake_fd());

  ::raise(SIGINT);
  ::raise(SIGINT);
  EXPECT_TRUE(wake_fd_ready());
  watch.pump(0);
  EXPECT_EQ(breaks, 1);
  EXPECT_FALSE(wake_fd_ready());  // drained, so the next wait sleeps again
  watch.pump(0);
  EXPECT_EQ(breaks, 1);
  EXPECT_FALSE(hangup_signalled());
}

TEST_F(SignalsTest, BrokenPipeNeitherKillsNorWakes) {
  ::raise(SIGPIPE);
  EXPECT_FALSE(wake_fd_ready());
  EXPECT_FALSE(hangup_signalled());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  char byte = 'x';
  // With the reading end closed, SIGPIPE's default action would end the process here.
  EXPECT_EQ(::write(fds[1], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
}

TEST_F(SignalsTest, RestoringForgetsTheFlags) {
  ::raise(SIGHUP);
  // TearDown restores once more, so a second call must do no harm.
  restore_signal_handlers();
  EXPECT_FALSE(hangup_signalled());
  EXPECT_EQ(signal_wake_fd(), -1);
}

}  // namespace
}  // namespace host
