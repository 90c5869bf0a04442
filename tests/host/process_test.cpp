// The process-level ring: the host's entry in its own process, with a socket
// pair as the caller's line, running the interrupt-driven echo fixture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/process_harness.h"

namespace {

TEST(ProcessTest, EchoFixtureOverAnInheritedSocket) {
  karov_test::DoorProcess door(KAROV_ECHO_DOOR, {"DOOR.SYS"});
  door.send("ping ");
  EXPECT_NE(door.read_until("ping ").find("ping "), std::string::npos);
  door.send("pong Q");
  door.read_until("Q");
  EXPECT_EQ(door.received(), "ping pong Q");
  EXPECT_EQ(door.wait(), 0);
}

TEST(ProcessTest, HangingUpEndsTheProgramAsACarrierLoss) {
  karov_test::DoorProcess door(KAROV_ECHO_DOOR, {"DOOR.SYS"});
  door.send("x");
  door.read_until("x");
  door.hang_up();
  EXPECT_EQ(door.wait(), 1);
}

TEST(ProcessTest, ADoor32SysHandsTheSocketOverWithoutALineOption) {
  char dir[] = "/tmp/karov_door32_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/door32.sys";
  {
    karov_test::DoorProcess door(KAROV_ECHO_DOOR, karov_test::Door32HandOver{path}, {});
    door.send("\xff ping Q");
    door.read_until("Q");
    EXPECT_EQ(door.received(), "\xff ping Q") << "no telnet on a board's socket";
    EXPECT_EQ(door.wait(), 0);
  }
  ::unlink(path.c_str());
  ::rmdir(dir);
}

}  // namespace
