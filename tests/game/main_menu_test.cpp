/*
 * Runs the whole program from a DOOR.SYS drop file and checks what the caller was sent, the exit
 * code and the globals left behind. Each test first queues the caller's replies, each tied to a
 * text that must have been sent, and then calls run(), which plays them out on the machine's
 * clock. The door and game globals keep their values after the program ends, so a test can read
 * them until the next reset. Tests that loop over cases call fresh() for each case, which replaces
 * the session and clears those globals.
 */
#include "game/main_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/door_exit.h"
#include "door/door_reset.h"
#include "door/file_display.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/terminal_out.h"
#include "game/game_screen.h"
#include "game/game_state.h"
#include "game/players.h"
#include "game/program_entry.h"
#include "support/session_harness.h"

namespace game {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPause = " Press (Enter) to continue: ";
constexpr const char* kMenuPrompt = "Your Choice ?? >>  ";
constexpr const char* kToday = "12/22/26";  // the harness clock's start date
constexpr const char* kCaller = "ORLA VESK";

std::string lines(const std::vector<std::string>& text) {
  std::string out;
  for (const auto& l : text) out += l + "\r\n";
  return out;
}

// A DOOR.SYS for a caller on COM1; `graphics` is "GR" (ANSI) or "NG".
std::string door_sys(const std::string& graphics = "GR", const std::string& minutes = "60") {
  return lines({"COM1:", "19200", "8",        "1",      "19200",    "Y",        "N",
                "Y",     "Y",     kCaller,    "TARRAN", "555-0100", "555-0101", "ZEPHYR9",
                "20",    "12",    "12/20/26", "3600",   minutes,    graphics,   "23"});
}

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa".
size_t occurrences(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// A whole visit: the shipped game data, a caller on COM1, the program run
// from the board's drop file.
class MainMenu : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override {
    door::door_reset_all();
    game_reset();
  }
  // The old session is destroyed before the new one is built, so two never exist side by side.
  // DOOR.SYS comes last, since it belongs in the new session's folder.
  void fresh(const std::string& graphics = "GR") {
    s_.reset();
    karov_test::SessionConfig config;
    config.with_game_data = true;
    s_ = std::make_unique<karov_test::Session>(config);
    door::door_reset_all();
    game_reset();
    s_->dir().write("DOOR.SYS", door_sys(graphics));
  }
  // The caller gets past the opening screen and the welcome.
  void reach_menu() {
    caller().type_when_output_contains(kPause, "\r");
    caller().type_when_output_contains(kPause, "\r");
  }
  // Once `text` has been sent, the caller types `keys`.
  void then(const std::string& text, const std::string& keys) {
    caller().type_when_output_contains(text, keys);
  }
  // Once the caller has been sent `text`, the sysop presses `key` (looked
  // for every 10 ms of machine time).
  void sysop_presses_when_sent(const std::string& text, uint16_t key) {
    // The watcher is a member because it schedules itself again through this object; a local
    // function would be gone by the time the machine calls it. It searches everything sent since
    // the start, so a text that was already sent triggers the key at once. After the key press
    // nothing is scheduled and the watch ends.
    sysop_watch_ = [this, text, key] {
      if (sent().find(text) != std::string::npos) return s_->press(key);
      s_->machine().schedule_in(10 * pc::kMilli, [this] { sysop_watch_(); });
    };
    s_->machine().schedule_in(0, [this] { sysop_watch_(); });
  }
  // A record for the caller dated today: every room is closed this visit.
  void caller_played_today() {
    // The record's last character is its newline, which is left off and written as CR LF, the way
    // the file stores it.
    char record[kPlayerRecordChars];
    player_new_record(kCaller, 1, kToday, record);
    s_->dir().write("KARVUSER.FIL", std::string(record, kPlayerRecordChars - 1) + "\r\n");
  }
  int run() { return s_->run(program_main, {"DOOR.SYS"}); }
  std::string sent() const { return s_->caller().output(); }
  pc::TestLine& caller() { return s_->caller(); }

  std::unique_ptr<karov_test::Session> s_;
  std::function<void()> sysop_watch_;
};

TEST_F(MainMenu, QuitReturnsToTheBoardNamedInTheConfiguration) {
  const struct {
    const char* name;
    std::string board;
    std::string message;
  } cases[] = {
      {"short name", "Juniper Hollow BBS", "Returning to Juniper Hollow BBS ...."},
      // A name longer than the message holds is cut before the dots.
      {"long name", "The Very Long Name Of Juniper Hollow BBS",
       "Returning to The Very Long Name Of Juni...."},
  };
  // The short name is followed by the blank that the configuration adds, hence the gap before the
  // dots. The long name has 40 characters: the configuration keeps 36 of them and the message only
  // the first 26, up to "Juni", so no blank is left there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    s_->dir().write("KAROV.CFG", c.board + "\r\nOdell Varga\r\n");
    reach_menu();
    then(kMenuPrompt, "Quit\r");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(door::session.exit_reason, door::EXIT_RETURN);
    EXPECT_EQ(std::string(door::return_message), c.message);
    EXPECT_THAT(sent(), HasSubstr(c.message));
  }
}

TEST_F(MainMenu, CarrierLostAtThePromptEndsWithCodeOneOverTheMenuScreen) {
  reach_menu();
  // Types nothing, but makes the script wait for the prompt, so that the carrier drops with the
  // menu already drawn.
  then(kMenuPrompt, "");
  caller().drop_carrier_at(0);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(door::session.exit_reason, door::EXIT_CARRIER_LOST);

  // Nothing reaches the caller after the carrier went, so the menu stays.
  const pc::TerminalScreen& screen = caller().screen();
  // Takes rows and columns counted from 1, whereas row_text, attr and substr below count from 0.
  // So at(6, 7) and attr(5, 6) are the same cell, the H of HELP.
  const auto at = [&screen](int row, int col) { return screen.ch(row - 1, col - 1); };
  EXPECT_EQ(at(3, 2), 0xC9);    // ╔
  EXPECT_EQ(at(3, 78), 0xBB);   // ╗
  EXPECT_EQ(at(22, 2), 0xC8);   // ╚
  EXPECT_EQ(at(22, 78), 0xBC);  // ╝
  EXPECT_EQ(at(15, 2), 0xBA);   // ║
  EXPECT_EQ(screen.row_text(2).substr(12, 3), "2.1");
  EXPECT_EQ(screen.row_text(2).substr(32, 7), "Corvane");
  // The four letters stand one below the other in column 7, on every second row.
  EXPECT_EQ(std::string({char(at(6, 7)), char(at(8, 7)), char(at(10, 7)), char(at(12, 7))}),
            "HELP");
  EXPECT_EQ(screen.attr(5, 6), 0xB4);  // blinking red on cyan
  EXPECT_EQ(screen.row_text(0).substr(16), "(C) 2026 The KAROV Trivia Team");
  EXPECT_EQ(screen.row_text(8).substr(13, 54),
            " K   Dravikor - [Normal Class Test] or Special Ed Test");
  EXPECT_EQ(screen.row_text(17).substr(13, 36), " Q   Quit back to Juniper Hollow BBS");
}

TEST_F(MainMenu, ASessionEndedAtThePromptGivesOneAndInARoomZero) {
  // F8, the idle time-out and the end of the caller's time, each at the
  // menu's prompt and at the training room's guess.
  constexpr const char* kGuess = "Enter your guess";
  enum class End { kSysopF8, kIdle, kTimeUp };
  const struct {
    const char* name;
    End end;
    bool in_room;
    int code;
    door::ExitReason reason;
  } cases[] = {
      {"F8 at the prompt", End::kSysopF8, false, 1, door::EXIT_SYSOP_RETURN},
      {"idle at the prompt", End::kIdle, false, 1, door::EXIT_KEYBOARD_TIMEOUT},
      {"time up at the prompt", End::kTimeUp, false, 1, door::EXIT_TIME_EXPIRED},
      {"F8 in a room", End::kSysopF8, true, 0, door::EXIT_SYSOP_RETURN},
      {"idle in a room", End::kIdle, true, 0, door::EXIT_KEYBOARD_TIMEOUT},
      {"time up in a room", End::kTimeUp, true, 0, door::EXIT_TIME_EXPIRED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // Replaces the file that fresh() wrote with one that grants a single minute; it must be in
    // place before the program starts and reads it.
    if (c.end == End::kTimeUp) s_->dir().write("DOOR.SYS", door_sys("GR", "1"));
    reach_menu();
    if (c.in_room) {
      then(kMenuPrompt, "A\r");
      then(kPause, "\r");  // past the room's opening screen
    }
    // Only the sysop's key has to be arranged. In the other cases the caller simply types nothing
    // more, and the machine's clock runs on until the idle limit or the end of the caller's time.
    if (c.end == End::kSysopF8)
      sysop_presses_when_sent(c.in_room ? kGuess : kMenuPrompt, door::kKeyF8);
    EXPECT_EQ(run(), c.code);
    EXPECT_EQ(static_cast<int>(door::session.exit_reason), static_cast<int>(c.reason));
    // Makes sure the session ended in the intended place: the guess is asked for in the room cases
    // and never in the prompt cases.
    EXPECT_EQ(occurrences(sent(), kGuess) > 0, c.in_room);
  }
}

TEST_F(MainMenu, EmptyLineAsksAgainWithoutRedrawing) {
  reach_menu();
  then(kMenuPrompt, "\r");
  then(kMenuPrompt, "q\r");
  EXPECT_EQ(run(), 0);
  const std::string out = sent();
  // Cuts out what was sent between the end of the first prompt and the start of the second. Only a
  // cursor move to row 21, column 14 and a colour may stand there; a redrawn menu would add far
  // more.
  const size_t first = out.find(kMenuPrompt) + std::string(kMenuPrompt).size();
  const std::string between = out.substr(first, out.find(kMenuPrompt, first) - first);
  EXPECT_EQ(between, std::string("\x1b[21;14H") + game_colors[27]);
}

TEST_F(MainMenu, UnknownCommandIsRefusedAndDropsTheRestOfTheLine) {
  reach_menu();
  // The blank separates two commands. If the q survived the refusal of XY, the program would quit
  // without asking again, and the menu and its prompt would be counted once instead of twice.
  then(kMenuPrompt, "xy q\r");
  then(kMenuPrompt, "q\r");
  EXPECT_EQ(run(), 0);
  const std::string out = sent();
  EXPECT_THAT(out, HasSubstr(std::string("\r\n\r\n") + door::color_table[5] +
                             "(XY) is not allowed!  Try again:"));
  // The stacked Q was dropped: the menu came back and asked again.
  EXPECT_EQ(occurrences(out, "Academy Training Facility"), 2u);
  EXPECT_EQ(occurrences(out, kMenuPrompt), 2u);
}

TEST_F(MainMenu, StackedCommandsRunOneAfterTheOtherWithoutTheMenu) {
  caller_played_today();  // the training room only refuses, which keeps the line
  reach_menu();
  then(kMenuPrompt, "a;b\r");
  then(kPause, "\r");  // the refusal
  then(kPause, "\r");  // the briefing
  then(kMenuPrompt, "q\r");
  EXPECT_EQ(run(), 0);
  const std::string out = sent();
  const size_t refusal = out.find("only 1 visit per day");
  const size_t briefing = out.find("TOP RANKED CADETS");
  // Both positions must be real before they are used below, because substr throws when it starts
  // at npos.
  ASSERT_NE(refusal, std::string::npos);
  ASSERT_NE(briefing, std::string::npos);
  EXPECT_LT(refusal, briefing);
  EXPECT_THAT(out.substr(refusal, briefing - refusal), Not(HasSubstr(kMenuPrompt)));
}

TEST_F(MainMenu, BriefingShowsTheBulletinOrSaysItIsMissing) {
  const struct {
    const char* name;
    bool bulletin;
    std::string expected;
  } cases[] = {
      {"bulletin", true, "\r\nTOP CADETS OF THE ACADEMY\r\n"},
      {"no bulletin", false,
       "\r\n\a\a\a\n HIGH SCORE File NOT Found !?!\r\n" + std::string(kPause)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.bulletin) {
      s_->dir().write("KAROV.HS", "TOP CADETS OF THE ACADEMY\r\n");
    } else {
      // The missing case must hold whatever the shipped data contains; removing a file that is not
      // there is no error.
      std::filesystem::remove(s_->dir() / "KAROV.HS");
    }
    reach_menu();
    then(kMenuPrompt, "b\r");
    then(kPause, "\r");
    then(kMenuPrompt, "q\r");
    EXPECT_EQ(run(), 0);
    const std::string out = sent();
    EXPECT_THAT(out, HasSubstr(std::string("\x1b[11;25H") + c.expected));
    EXPECT_EQ(occurrences(out, "NOT Found"), c.bulletin ? 0u : 1u);
    // The text for a missing file is shared by the door's file displays, so it must be empty after
    // either case and not turn up with another file.
    EXPECT_EQ(door::file_display.show_file_missing_text[0], '\0');
  }
}

TEST_F(MainMenu, SpecialEducationChoiceSelectsTheTest) {
  const struct {
    const char* name;
    std::string answer;
    bool error;
    const char* label;
  } cases[] = {
      {"yes", "y", false, "Dravikor - Normal Class Test or [Special Ed Test]"},
      {"no", "N", false, "Dravikor - [Normal Class Test] or Special Ed Test"},
      {"enter alone", "", true, "Dravikor - [Normal Class Test] or Special Ed Test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    reach_menu();
    then(kMenuPrompt, "s\r");
    then("[Y]es or [N]o", c.answer + "\r");
    // Only the invalid answer brings an extra pause. An Enter queued for the other cases would
    // wait for a pause that belongs to no step of theirs.
    if (c.error) then(kPause, "\r");
    then(kMenuPrompt, "q\r");
    EXPECT_EQ(run(), 0);
    const std::string out = sent();
    // The menu was already drawn once before the question, with the label of the default choice.
    // Searching from the question on makes sure that the label found comes from the menu drawn
    // after the answer.
    const std::string after_box = out.substr(out.find("[Y]es or [N]o"));
    EXPECT_EQ(occurrences(after_box, "ERROR: Invalid Answer!  Assuming NO."), c.error ? 1u : 0u);
    EXPECT_THAT(after_box, HasSubstr(c.label));
    EXPECT_EQ(special_ed_chosen(), c.answer == "y");
  }
}

TEST_F(MainMenu, CallerWithoutAnsiConfirmsItOrGoesBack) {
  const struct {
    const char* name;
    std::string answer;
    bool plays;
  } cases[] = {
      {"c", "c", true},
      {"continue", "Continue", true},
      {"enter alone", "", false},
      {"other key", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh("NG");
    then(kPause, "\r");  // after the plain opening screen
    then("any other key to Quit >> ", c.answer + "\r");
    // A caller who declines never sees the welcome or the menu, so those replies are queued only
    // for one who goes on. Confirming also turns ansi_graphics from 0 to 1.
    if (c.plays) {
      then(kPause, "\r");  // the welcome
      then(kMenuPrompt, "q\r");
    }
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(door::session.exit_reason, door::EXIT_RETURN);
    EXPECT_EQ(door::session.ansi_graphics, c.plays ? 1 : 0);
    EXPECT_EQ(occurrences(sent(), "Academy Training Facility"), c.plays ? 1u : 0u);
  }
}

}  // namespace
}  // namespace game
