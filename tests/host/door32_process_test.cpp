// The real door run as a board runs a socket door: a DOOR32.SYS naming the
// inherited socket, the game folder holding the shipped data, and a
// recording of the caller's stream.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/game_files.h"
#include "support/screen_caller.h"
#include "support/session_harness.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kNeverSent = "\x01\x02\x03";

using karov_test::copy_game_data;

TEST(Door32Process, SocketCallerSeesTheOpeningAndTheMenuAndTheStreamIsRecorded) {
  karov_test::TempDir dir;
  copy_game_data(dir.path());
  const std::string recording = (dir / "call.ans").string();
  karov_test::ScreenCaller caller(
      karov_test::CallerPace{milliseconds(100), true}, KAROV_BINARY,
      karov_test::Door32HandOver{(dir / "door32.sys").string()},
      std::vector<std::string>{"--time-scale=20", "--record=" + recording}, dir.path().string());
  karov_test::DoorProcess& door = caller.door();
  ASSERT_TRUE(caller.when("Press (Enter) to continue", "\r"));  // the opening screen
  ASSERT_TRUE(caller.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(caller.when("Your Choice", "Q\r"));
  EXPECT_EQ(door.wait(seconds(30)), 0);
  door.read_until(kNeverSent, milliseconds(500));  // whatever is still on its way

  const std::string received = door.received();
  EXPECT_NE(received.find("\x1B["), std::string::npos) << "the caller asked for ANSI";
  EXPECT_EQ(dir.read("call.ans"), received + "\x1B[0m");
  EXPECT_NE(dir.read("door32.sys").find("MIRA DAHLGREN"), std::string::npos)
      << "the drop file is left as the board wrote it";
}

}  // namespace
