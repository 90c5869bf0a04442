// A fixture for the game's file modules: a fresh machine with real DOS on a
// virtual clock, in a folder of its own, and a way to run a piece of test
// code as the program, so that rtl file calls reach DOS.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "door/session.h"
#include "game/game_state.h"
#include "support/session_harness.h"

namespace game_test {

using namespace std::string_literals;

constexpr const char* kToday = "12/22/26";  // the harness clock's start date
constexpr const char* kYesterday = "12/21/26";

constexpr uint16_t kEnterScan = 0x1C00;
constexpr uint16_t kLetterScan = 0x1E00;  // any scan code: the door reads the character

class GameFilesTest : public ::testing::Test {
 public:
  // Runs `body` as the program of session `s`, in that session's folder.
  static void run_in(karov_test::Session& s, const std::function<void()>& body) {
    s.run_code(body);
  }

 protected:
  void SetUp() override {
    door::session_reset();
    game::game_reset();
    std::strcpy(door::session.current_date, kToday);
    door::session.screen_display = 1;  // the sysop watches the local screen
    door::session.ansi_graphics = 1;
    door::session.minutes_left_at_start = 60;  // the caller has time to type
    door::session.time_allowed = 60;
    std::strcpy(door::session.session_start_time, "14:00:00");  // the harness clock's start
  }
  void TearDown() override {
    door::session_reset();
    game::game_reset();
  }

  // Runs `body` as the program, with the session's folder as its current one.
  void run(const std::function<void()>& body) { run_in(session_, body); }

  // Types a text on the sysop's keyboard (Enter is "\r").
  void type(const std::string& keys) {
    for (char c : keys)
      session_.press(static_cast<uint8_t>(c) | (c == '\r' ? kEnterScan : kLetterScan));
  }
  // One row of the local screen, 1-based like the game's positions.
  std::string row(int r) const { return session_.local_row(r - 1); }

  const karov_test::TempDir& dir() const { return session_.dir(); }
  uint64_t now_ms() { return session_.machine().now() / 1'000'000; }

  karov_test::Session session_;
};

}  // namespace game_test
