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

#include "pc/console/terminal_screen.h"
#include "support/drop_fixture.h"
#include "support/process_harness.h"
#include "support/session_harness.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr size_t kRecordBytes = 80;
constexpr size_t kQuestionWidth = 50;
constexpr size_t kAnswerWidth = 28;
constexpr const char* kNeverSent = "\x01\x02\x03";

// The shipped question file as question text → answer.
std::map<std::string, std::string> shipped_answers() {
  std::ifstream in(fs::path(KAROV_DATA_DIR) / "CORVANE.DAT", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> answers;
  auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  for (size_t at = 0; at + kRecordBytes <= all.size(); at += kRecordBytes) {
    answers[trim(all.substr(at, kQuestionWidth))] =
        trim(all.substr(at + kQuestionWidth, kAnswerWidth));
  }
  return answers;
}

void copy_game_data(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(KAROV_DATA_DIR)) {
    fs::copy_file(entry.path(), dir / entry.path().filename());
  }
}

// One caller's side of a visit: renders what the door sends and answers.
class Caller {
 public:
  Caller(const fs::path& dir, const std::string& drop)
      : door_(KAROV_BINARY, std::vector<std::string>{"--time-scale=20", drop}, dir.string()) {}

  // Waits until the screen shows `text`, then types `keys`.
  bool when(const std::string& text, const std::string& keys) {
    if (!wait_for(text)) return false;
    if (keys.empty()) return true;
    mark_ = door_.received().size();
    door_.send(keys);
    return true;
  }
  bool wait_for(const std::string& text) {
    auto end = std::chrono::steady_clock::now() + seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      door_.read_until(kNeverSent, std::chrono::milliseconds(100));  // whatever has come
      screen_.reset();
      screen_.feed(door_.received().substr(mark_));
      if (screen_.contains(text)) return true;
    }
    ADD_FAILURE() << "never saw \"" << text << "\"; the screen:\n" << screen_.text();
    return false;
  }
  // Answers the question on screen from the shipped file.
  bool answer(const std::map<std::string, std::string>& answers) {
    if (!wait_for("Enter your guess")) return false;
    for (const auto& [question, reply] : answers) {
      if (screen_.contains(question)) return when("Enter your guess", reply + "\r");
    }
    return false;
  }
  karov_test::DoorProcess& door() { return door_; }

 private:
  karov_test::DoorProcess door_;
  pc::TerminalScreen screen_;
  size_t mark_ = 0;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
  ASSERT_TRUE(c.answer(shipped_answers()));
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
  auto answers = shipped_answers();
  for (auto& c : callers) ASSERT_TRUE(c->when("Press (Enter) to continue", "\r"));
  for (auto& c : callers) ASSERT_TRUE(c->when("Press (Enter) to continue", "\r"));
  for (auto& c : callers) ASSERT_TRUE(c->when("Your Choice", "K\r"));
  for (auto& c : callers) ASSERT_TRUE(c->when("Press (Enter) to continue", "\r"));
  for (int q = 0; q < 3; ++q) {
    for (auto& c : callers) ASSERT_TRUE(c->answer(answers)) << "question " << q;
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
