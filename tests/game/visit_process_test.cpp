// Whole visits through the built door, run as a board runs it: the caller on
// one end of a socket pair, the game folder holding the shipped data.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/drop_fixture.h"
#include "support/game_files.h"
#include "support/screen_caller.h"
#include "support/session_harness.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

using karov_test::copy_game_data;
using karov_test::read_file;

// One caller's side of a visit: renders what the door sends and answers.
class Caller : public karov_test::ScreenCaller {
 public:
  Caller(const fs::path& dir, const std::string& drop)
      : ScreenCaller(karov_test::CallerPace{std::chrono::milliseconds(100), true}, KAROV_BINARY,
                     std::vector<std::string>{"--time-scale=20", drop}, dir.string()) {}
};

TEST(VisitProcess, TrainingRoomThenQuitLeavesTheCallersRecord) {
  karov_test::TempDir dir;
  copy_game_data(dir.path());
  dir.write("DOOR.SYS", karov_test::door_sys("COM1:", "NELL ODARA"));
  Caller c(dir.path(), "DOOR.SYS");
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));  // the opening screen
  ASSERT_TRUE(c.when("WELCOME To ZEPHRANE ACADEMY", ""));
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(c.when("Your Choice", "A\r"));
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));  // the room's introduction
  ASSERT_TRUE(c.answer());
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(c.when("Your Choice", "Q\r"));
  EXPECT_EQ(c.door().wait(seconds(30)), 0);
  EXPECT_NE(c.door().received().find("Returning to Juniper Hollow BBS"), std::string::npos);

  std::string players = read_file(dir / "KARVUSER.FIL");
  ASSERT_EQ(players.size(), 81u);
  EXPECT_EQ(players.substr(0, 10), "NELL ODARA");
  EXPECT_EQ(players.substr(73, 1), "0");  // training is not saved
  EXPECT_EQ(players.substr(78, 3), "Q\r\n");
}

TEST(VisitProcess, HangingUpAtTheMenuEndsWithExitCodeOne) {
  karov_test::TempDir dir;
  copy_game_data(dir.path());
  dir.write("DOOR.SYS", karov_test::door_sys("COM1:", "NELL ODARA"));
  Caller c(dir.path(), "DOOR.SYS");
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(c.wait_for("Your Choice"));
  c.door().hang_up();
  EXPECT_EQ(c.door().wait(seconds(30)), 1);
}

// Several nodes take the normal test in one folder at once: every cadet keeps
// one intact record with the points won, and the ranking lists them all.
TEST(VisitProcess, FourNodesAtOnceKeepEveryRecordAndTheRanking) {
  karov_test::TempDir dir;
  copy_game_data(dir.path());
  const std::vector<std::string> names = {"AVA ONE", "BRAM TWO", "CORA THREE", "DAX FOUR"};
  std::vector<std::unique_ptr<Caller>> callers;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string drop = "DOOR" + std::to_string(i) + ".SYS";
    dir.write(drop, karov_test::door_sys("COM1:", names[i]));
    callers.push_back(std::make_unique<Caller>(dir.path(), drop));
  }
  for (auto& c : callers) ASSERT_TRUE(c->when("Press (Enter) to continue", "\r"));
  for (auto& c : callers) ASSERT_TRUE(c->when("Press (Enter) to continue", "\r"));
  for (auto& c : callers) ASSERT_TRUE(c->when("Your Choice", "K\r"));
  for (auto& c : callers) ASSERT_TRUE(c->when("Press (Enter) to continue", "\r"));
  for (int q = 0; q < 3; ++q) {
    for (auto& c : callers) ASSERT_TRUE(c->answer()) << "question " << q;
  }
  for (auto& c : callers) ASSERT_TRUE(c->when("Press (Enter) to continue", "\r"));  // ranked
  for (auto& c : callers) ASSERT_TRUE(c->when("Your Choice", "Q\r"));
  for (auto& c : callers) EXPECT_EQ(c->door().wait(seconds(30)), 0);

  std::string players = read_file(dir / "KARVUSER.FIL");
  ASSERT_EQ(players.size(), 81u * names.size());
  std::string ranking = read_file(dir / "index.hs");
  for (size_t r = 0; r < names.size(); ++r) {
    std::string record = players.substr(81 * r, 81);
    EXPECT_EQ(record.substr(26, 1), std::to_string(r + 1));  // its own position
    EXPECT_EQ(record.substr(40, 4), "9000") << record;
    EXPECT_EQ(record.substr(79, 2), "\r\n");
    std::string name = record.substr(0, record.find('\0'));
    EXPECT_NE(ranking.find(name), std::string::npos) << name;
  }
}

}  // namespace
