// The real door run as a board runs a socket door: a DOOR32.SYS naming the
// inherited socket, the game folder holding the shipped data, and a
// recording of the caller's stream.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "pc/console/terminal_screen.h"
#include "support/process_harness.h"
#include "support/session_harness.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kNeverSent = "\x01\x02\x03";

void copy_game_data(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(KAROV_DATA_DIR)) {
    fs::copy_file(entry.path(), dir / entry.path().filename());
  }
}

// Waits until the caller's screen, drawn from what arrived since `from`,
// shows `text`.
bool screen_shows(karov_test::DoorProcess& door, size_t from, const std::string& text) {
  pc::TerminalScreen screen;
  const auto end = std::chrono::steady_clock::now() + seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    door.read_until(kNeverSent, milliseconds(100));
    screen.reset();
    screen.feed(door.received().substr(from));
    if (screen.contains(text)) return true;
  }
  ADD_FAILURE() << "never saw \"" << text << "\"; the screen:\n" << screen.text();
  return false;
}

TEST(Door32Process, SocketCallerSeesTheOpeningAndTheMenuAndTheStreamIsRecorded) {
  karov_test::TempDir dir;
  copy_game_data(dir.path());
  const std::string recording = (dir / "call.ans").string();
  karov_test::DoorProcess door(KAROV_BINARY,
                               karov_test::Door32HandOver{(dir / "door32.sys").string()},
                               {"--time-scale=20", "--record=" + recording}, dir.path().string());
  ASSERT_TRUE(screen_shows(door, 0, "Press (Enter) to continue"));  // the opening screen
  size_t mark = door.received().size();
  door.send("\r");
  ASSERT_TRUE(screen_shows(door, mark, "Press (Enter) to continue"));
  mark = door.received().size();
  door.send("\r");
  ASSERT_TRUE(screen_shows(door, mark, "Your Choice"));
  door.send("Q\r");
  EXPECT_EQ(door.wait(seconds(30)), 0);
  door.read_until(kNeverSent, milliseconds(500));  // whatever is still on its way

  const std::string received = door.received();
  EXPECT_NE(received.find("\x1B["), std::string::npos) << "the caller asked for ANSI";
  EXPECT_EQ(dir.read("call.ans"), received + "\x1B[0m");
  EXPECT_NE(dir.read("door32.sys").find("MIRA DAHLGREN"), std::string::npos)
      << "the drop file is left as the board wrote it";
}

}  // namespace
