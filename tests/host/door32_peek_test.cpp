/*
 * Checks the reading of a DOOR32.SYS in its separate stages: recognising the path, parsing the
 * first two lines, and testing that the handle is the kind of descriptor the comm type calls for.
 * The last test runs the parsing and the handle check together through peek_door32() on a real
 * file. A refusal must always come with an error that says why, and the tests match only a telling
 * part of it.
 */
#include "host/door32_peek.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace host {
namespace {

// Only the last part of the path counts, after either kind of slash, and it must match as a whole.
// An added ending, a letter in front or a trailing slash is enough to fail.
TEST(Door32Peek, RecognisesTheFileByItsNameInAnyCase) {
  EXPECT_TRUE(is_door32_path("DOOR32.SYS"));
  EXPECT_TRUE(is_door32_path("/bbs/node3/door32.sys"));
  EXPECT_TRUE(is_door32_path("C:\\BBS\\Door32.Sys"));
  EXPECT_FALSE(is_door32_path("DOOR.SYS"));
  EXPECT_FALSE(is_door32_path("/bbs/DOOR32.SYS.bak"));
  EXPECT_FALSE(is_door32_path("XDOOR32.SYS"));
  EXPECT_FALSE(is_door32_path("/bbs/door32.sys/"));
}

// The first line is the comm type (0 local, 1 serial, 2 socket) and the second the handle. Bare
// line feeds and spaces around a number are accepted. A handle that is absent, negative or not a
// number is refused for types 1 and 2, whereas type 0 may leave it out and gets -1.
TEST(Door32Peek, ReadsTheCommTypeAndHandle) {
  struct Case {
    const char* text;
    std::optional<Door32Line> want;
    const char* error_mentions;
  };
  const Case cases[] = {
      {"2\r\n7\r\n38400\r\nBoard 1.0\r\n", Door32Line{Door32Comm::kSocket, 7}, ""},
      {"2\n12\n0\n", Door32Line{Door32Comm::kSocket, 12}, ""},
      {"1\r\n4\r\n", Door32Line{Door32Comm::kSerial, 4}, ""},
      {"0\r\n-1\r\n0\r\n", Door32Line{Door32Comm::kLocal, -1}, ""},
      {"0\r\n", Door32Line{Door32Comm::kLocal, -1}, ""},
      {" 2 \r\n 5 \r\n", Door32Line{Door32Comm::kSocket, 5}, ""},
      {"2\r\n-1\r\n", std::nullopt, "no socket handle"},
      {"1\r\n-1\r\n", std::nullopt, "no serial handle"},
      {"2\r\n", std::nullopt, "no socket handle"},
      {"2\r\nsix\r\n", std::nullopt, "no socket handle"},
      {"3\r\n5\r\n", std::nullopt, "comm type"},
      {"telnet\r\n5\r\n", std::nullopt, "comm type"},
      {"", std::nullopt, "comm type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_EQ(parse_door32_head(c.text, &error), c.want);
    // Accepted cases have an empty string here, which is found in any text, so the check matters
    // only for refusals.
    EXPECT_NE(error.find(c.error_mentions), std::string::npos) << error;
  }
}

class Door32HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets_), 0);
    ASSERT_EQ(::pipe(pipe_), 0);
    pty_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty_, 0);
  }
  void TearDown() override {
    for (int fd : {sockets_[0], sockets_[1], pipe_[0], pipe_[1], pty_}) ::close(fd);
  }
  // An fd number that is certainly not open.
  int closed_fd() {
    // The number stays free only until something else is opened, so nothing may open a descriptor
    // between this call and the check that uses it.
    int fd = ::dup(pipe_[0]);
    ::close(fd);
    return fd;
  }
  // The descriptors start at -1 because TearDown runs even when an ASSERT stops SetUp halfway.
  // close(-1) just fails, while an unset value could close a descriptor that belongs to something
  // else.
  int sockets_[2] = {-1, -1};
  int pipe_[2] = {-1, -1};
  int pty_ = -1;
};

TEST_F(Door32HandleTest, TheHandleMustBeWhatTheCommTypeSays) {
  struct Case {
    const char* name;
    Door32Comm comm;
    int fd;
    const char* error_mentions;  // nullptr: accepted
  };
  // The descriptors are real ones, and each wrong pairing uses one that is open but of another
  // kind, so that "not a socket" and "not a terminal" are told apart from "not open". The master
  // end of a pseudo-terminal counts as a terminal here.
  const Case cases[] = {
      {"socket", Door32Comm::kSocket, sockets_[0], nullptr},
      {"terminal device", Door32Comm::kSerial, pty_, nullptr},
      {"local needs no handle", Door32Comm::kLocal, -1, nullptr},
      {"closed socket handle", Door32Comm::kSocket, closed_fd(), "not open"},
      {"pipe as a socket", Door32Comm::kSocket, pipe_[0], "not a socket"},
      {"terminal as a socket", Door32Comm::kSocket, pty_, "not a socket"},
      {"socket as a serial port", Door32Comm::kSerial, sockets_[0], "not a terminal"},
      {"closed serial handle", Door32Comm::kSerial, closed_fd(), "not open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    bool ok = check_door32_handle(Door32Line{c.comm, c.fd}, &error);
    EXPECT_EQ(ok, c.error_mentions == nullptr) << error;
    if (c.error_mentions) {
      EXPECT_NE(error.find(c.error_mentions), std::string::npos) << error;
    }
  }
}

TEST_F(Door32HandleTest, PeeksAFileAndNamesItInErrors) {
  char dir[] = "/tmp/karov_door32_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/door32.sys";
  // The handle is the live number of one end of the socket pair, since the peek checks the
  // descriptor as well as the text.
  std::ofstream(path, std::ios::binary) << "2\r\n" << sockets_[1] << "\r\n0\r\n";
  std::string error;
  EXPECT_EQ(peek_door32(path, &error), (Door32Line{Door32Comm::kSocket, sockets_[1]})) << error;

  // Opening the file again empties it first, so only the pipe's number is left to be read.
  std::ofstream(path, std::ios::binary) << "2\r\n" << pipe_[1] << "\r\n";
  EXPECT_EQ(peek_door32(path, &error), std::nullopt);
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;

  ::unlink(path.c_str());
  EXPECT_EQ(peek_door32(path, &error), std::nullopt);
  EXPECT_NE(error.find("cannot read the drop file"), std::string::npos) << error;

  // A FIFO in the file's place is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A plain open of a FIFO for reading blocks until a writer comes, and none ever does here, so a
  // peek that waited would hang the test. The error is the same as for an absent file.
  EXPECT_EQ(peek_door32(path, &error), std::nullopt);
  EXPECT_NE(error.find("cannot read the drop file"), std::string::npos) << error;
  ::unlink(path.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace host
