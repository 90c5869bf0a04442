// What the room tests share: the caller's drop file, question records as
// stored, and screen rows written the way they look.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "door/door_exit.h"
#include "door/door_init.h"
#include "door/door_reset.h"
#include "door/session.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game_files_fixture.h"
#include "pc/console/terminal_screen.h"
#include "rtl/cpu.h"
#include "support/drop_fixture.h"

namespace room_test {

using namespace std::string_literals;

inline constexpr const char* kCaller = "KIRA VALE";

// A DOOR.SYS for the caller on COM1.
inline std::string door_sys() {
  return karov_test::door_sys("COM1:", kCaller);
}

// A question record as stored.
inline std::string question(const std::string& text, const std::string& answer) {
  return text + std::string(50 - text.size(), ' ') + answer + std::string(28 - answer.size(), ' ') +
         "\r\n";
}

inline std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A screen row with its frame and shading characters as UTF-8, to compare
// with rows written as they look.
inline std::string utf8(const std::string& row) {
  static const std::pair<uint8_t, const char*> kGlyphs[] = {
      {0xC9, "╔"}, {0xBB, "╗"}, {0xC8, "╚"}, {0xBC, "╝"}, {0xCD, "═"}, {0xBA, "║"}, {0xDA, "┌"},
      {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"}, {0xC4, "─"}, {0xB3, "│"}, {0xB0, "░"}};
  std::string out;
  for (char c : row) {
    const char* glyph = nullptr;
    for (const auto& [code, text] : kGlyphs) {
      if (static_cast<uint8_t>(c) == code) glyph = text;
    }
    out += glyph ? glyph : std::string(1, c);
  }
  return out;
}

// A room test's session: the caller on COM1 with a record from yesterday,
// a visit that runs rooms between start-up and the end, and views of what
// the caller saw. Each room's test adds its question file and screens.
class RoomVisitTest : public game_test::GameFilesTest {
 protected:
  void SetUp() override {
    GameFilesTest::SetUp();
    door::door_reset_all();
    game::game_reset();
    dir().write("DOOR.SYS", door_sys());
    char record[game::kPlayerRecordChars];
    game::player_new_record(kCaller, 1, game_test::kYesterday, record);
    player_file_ = std::string(record, game::kPlayerRecordChars - 1) + "\r\n";
    dir().write("KARVUSER.FIL", player_file_);
  }

  // A visit: start-up, the caller's record as log-in leaves it, `rooms`, the end.
  void visit(const std::function<void()>& rooms) {
    run([&] {
      game::menu.saved_page_length = door::session.page_length;
      char drop[] = "DOOR.SYS";
      door::door_init(drop, nullptr, nullptr);
      std::strcpy(game::current_player.name, kCaller);
      game::current_player.record_number = 1;
      game::current_player.points = 4000;
      rooms();
      rtl::delay(1000);  // the caller has seen the room's last byte
      room_end_ = caller().output_mark();
      door::door_exit();
    });
  }
  pc::TestLine& caller() { return session_.caller(); }
  void guess(const std::string& text) {
    caller().type_when_output_contains("Enter your guess", text + "\r");
  }
  void enter() { caller().type_when_output_contains("Press (Enter) to continue", "\r"); }

  // The caller's screen as it stood when the guess field was drawn for each try.
  std::vector<pc::TerminalScreen> screens_at_each_try() {
    std::vector<pc::TerminalScreen> screens;
    const std::string& out = caller().output();
    for (size_t at = out.find("Enter your guess"); at != std::string::npos;
         at = out.find("Enter your guess", at + 1)) {
      screens.emplace_back();
      screens.back().feed(std::string_view(out).substr(0, at + 16));
    }
    return screens;
  }
  // The caller's screen as the rooms left it, before the exit message.
  pc::TerminalScreen room_screen() {
    pc::TerminalScreen s;
    s.feed(std::string_view(caller().output()).substr(0, room_end_));
    return s;
  }
  // The caller's screen just before `text` was first sent.
  pc::TerminalScreen screen_before(const std::string& text) {
    pc::TerminalScreen s;
    s.feed(std::string_view(caller().output()).substr(0, caller().output().find(text)));
    return s;
  }
  std::string screen_row(int r) { return utf8(room_screen().row_text(r - 1)); }
  static std::string points_box(const pc::TerminalScreen& s) {
    return s.row_text(19).substr(62, 4);
  }

  std::string player_file_;
  size_t room_end_ = 0;
};

}  // namespace room_test
