/*
 * Tests the host's log: whether standard error is really the caller's line, and how lines reach
 * the log file and standard error. Both tests swap or capture the process's own descriptors, so
 * they put them back before checking results.
 */
#include "host/host_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/session_harness.h"

namespace host {
namespace {

// Puts descriptors in place of standard input, output and error for a scope.
class StandardFds {
 public:
  // The copies are asked for at descriptor 10 or above, so the dup2 calls onto 0 to 2 cannot
  // overwrite one of them.
  StandardFds(int in, int out, int err) {
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
  }
  ~StandardFds() {
    for (int fd = 0; fd < 3; ++fd) {
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
  }

 private:
  int saved_[3];
};

TEST(HostLog, StandardErrorIsTheCallersOnlyWhenItIsTheStdioLinesOwnFile) {
  int line[2], other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
  ASSERT_EQ(::pipe2(other, O_CLOEXEC), 0);
  // The answers are stored and checked after the scopes end, because a failure printed inside
  // would go into the socket instead of the test output.
  bool all_on_the_line, stdio_line_own_stderr, fd_line;
  {
    StandardFds fds(line[1], line[1], line[1]);
    all_on_the_line = stderr_is_callers_line(true);
    // With the same three descriptors but a line that is not stdio, the answer must be no.
    fd_line = stderr_is_callers_line(false);
  }
  {
    StandardFds fds(line[1], line[1], other[1]);
    stdio_line_own_stderr = stderr_is_callers_line(true);
  }
  EXPECT_TRUE(all_on_the_line);
  EXPECT_FALSE(stdio_line_own_stderr);
  EXPECT_FALSE(fd_line);
  for (int fd : {line[0], line[1], other[0], other[1]}) ::close(fd);
}

// Each line reaches the file at once and standard error too; while held,
// standard error gets nothing until the release, then every line in order.
TEST(HostLog, LinesGoToBothAndWaitForTheTerminalWhileHeld) {
  karov_test::TempDir dir;
  const std::string file = (dir / "karov.log").string();
  std::string error;
  ASSERT_TRUE(open_log(LogSinks{file, true}, &error)) << error;
  ::testing::internal::CaptureStderr();
  log("first %d", 1);
  const std::string before_hold = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  hold_stderr_lines();
  log("second");
  log("third");
  const std::string while_held = ::testing::internal::GetCapturedStderr();
  // The file is read before the release, which proves that holding delays only standard error.
  const std::string file_while_held = dir.read("karov.log");
  ::testing::internal::CaptureStderr();
  release_stderr_lines();
  close_log();
  const std::string released = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(before_hold, "karov: first 1\n");
  EXPECT_EQ(while_held, "");
  // File lines carry a prefix ending in "]: ", whereas standard error gets "karov: ".
  EXPECT_NE(file_while_held.find("]: second\n"), std::string::npos) << file_while_held;
  EXPECT_NE(file_while_held.find("]: third\n"), std::string::npos) << file_while_held;
  EXPECT_EQ(released, "karov: second\nkarov: third\n");
}

}  // namespace
}  // namespace host
