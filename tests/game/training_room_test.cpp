/*
 * Plays scripted visits to the training room and checks both what the caller sees and what the
 * game keeps. A test queues the caller's keys with enter() and guess() in the order the room will
 * ask for them, and only then runs the room inside visit(). Afterwards it reads the screens
 * captured at each try, the final screen, the timed output and the game's own globals. The points
 * box counts down as guesses miss, while the player's real points must stay at 4000.
 */
#include "game/training_room.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/door_exit.h"
#include "door/door_init.h"
#include "door/door_reset.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game_files_fixture.h"
#include "pc/console/terminal_screen.h"
#include "room_fixture.h"
#include "rtl/cpu.h"

namespace {

using game_test::GameFilesTest;
using namespace std::string_literals;

using room_test::door_sys;
using room_test::kCaller;
using room_test::question;
using room_test::rep;
using room_test::utf8;

class TrainingRoomTest : public room_test::RoomVisitTest {
 protected:
  void SetUp() override {
    RoomVisitTest::SetUp();
    // The first question is the one each visit draws, so the tests below guess against TESSERA IV.
    // A test may still replace or remove the file, as long as it does so before visit().
    dir().write("CORVANE.DAT", question("Which moon hides the reserve fleet?", "TESSERA IV") +
                                   question("Who drills the cadet wing?", "MARA OSSEN"));
    dir().write("TRAINING.RM", "The training hall hums.\r\n");
  }
};

// The first enter() answers the pause before the question and the last one the pause after the
// reveal. The three guesses miss in different ways: too short, a wrong ending, and an empty line,
// which costs a try like any other.
TEST_F(TrainingRoomTest, ThreeMissesRevealTheAnswerAndScoreNothing) {
  enter();
  guess("tessera");
  guess("TESSERA 4");
  guess("");
  enter();
  visit([] {
    std::strcpy(door::input.command_buffer, "K B");  // typed ahead on the menu line
    game::training_room();
    // The room must leave the buffer empty, so that the rest of a typed-ahead line is not still
    // waiting when it returns.
    EXPECT_EQ(door::input.command_buffer[0], '\0');
  });

  // Each screen is taken as a try begins, so it shows the box before that guess is judged: 3000,
  // 2000, then 1000. The drop to 0000 can only be seen on the final screen.
  const auto tries = screens_at_each_try();
  ASSERT_EQ(tries.size(), 3u);
  EXPECT_EQ(points_box(tries[0]), "3000");
  EXPECT_EQ(points_box(tries[1]), "2000");
  EXPECT_EQ(points_box(tries[2]), "1000");
  // The question screen as the first try found it.
  EXPECT_EQ(utf8(tries[0].row_text(7)),
            " ╔" + rep("═", 28) + "[ ACADEMY CLASS ]" + rep("═", 27) + "╗");
  EXPECT_EQ(utf8(tries[0].row_text(9)),
            " ║      Which moon hides the reserve fleet?" + std::string(31, ' ') + "║");
  // The answer is masked cell by cell: TESSERA IV becomes seven asterisks, a blank and two
  // asterisks. These 10 cells, with 3 blanks before and 25 after, fill the 38 columns of the
  // frame.
  EXPECT_EQ(utf8(tries[0].row_text(12)),
            " ║   │   ******* **" + std::string(25, ' ') + "│     Answer to Question      ║");
  EXPECT_EQ(utf8(tries[0].row_text(18)), " ║   │" + std::string(38, ' ') + "│" +
                                             std::string(14, ' ') + "┌" + rep("─", 8) + "┐     ║");
  EXPECT_EQ(utf8(tries[0].row_text(21)), " ╚" + rep("═", 72) + "╝");

  // The reveal, a second after the third verdict.
  EXPECT_EQ(screen_row(17), " ║  You were incorrect three times! Here is the correct answer:" +
                                std::string(11, ' ') + "║");
  EXPECT_EQ(screen_row(19), " ║   │   TESSERA IV" + std::string(25, ' ') + "│" +
                                std::string(14, ' ') + "┌" + rep("─", 8) + "┐     ║");
  EXPECT_EQ(screen_row(21), " ║   Unfortunately, you would have failed miserably!" +
                                std::string(7, ' ') + "└" + rep("─", 8) + "┘     ║");
  EXPECT_EQ(points_box(room_screen()), "0000");
  const std::string& out = caller().output();
  // The same verdict is sent after more than one miss, so the search runs from the end to find the
  // last one. The reveal appears once and is searched from the front.
  const size_t third_verdict = out.rfind("You will NOT reach the STARS This way!");
  const size_t reveal = out.find("You were incorrect three times!");
  ASSERT_NE(reveal, std::string::npos);
  // Output times are in nanoseconds, so the difference must be at least one full second.
  EXPECT_GE(caller().output_time(reveal) - caller().output_time(third_verdict), 1'000'000'000);
  // The screen rows compared above hold text without colour, so the blink is checked in the raw
  // bytes: attribute 5 is blink, 31 a red foreground and 44 a blue background, with the cursor
  // then sent to row 20, column 63.
  EXPECT_NE(out.find("\x1b[5;31;44m\x1b[20;63H0000"), std::string::npos);  // blinking

  // Nothing is won or lost, and nothing is saved; the next question is drawn.
  EXPECT_EQ(game::current_player.points, 4000);
  EXPECT_EQ(game::current_player.question_number, 1);
  EXPECT_EQ(dir().read("KARVUSER.FIL"), player_file_);
  EXPECT_EQ(game::visit.trained_today, 1);
}

// The second guess is in lower case and runs on past the answer, yet it counts as right: case is
// ignored and so is text after the answer. One miss before it leaves 2000 in the box.
TEST_F(TrainingRoomTest, ARightGuessEndsTheQuestionWithoutAReveal) {
  enter();
  guess("wrong");
  guess("tessera iv and more");
  enter();
  visit([] { game::training_room(); });
  const auto tries = screens_at_each_try();
  ASSERT_EQ(tries.size(), 2u);
  EXPECT_EQ(screen_row(17),
            " ║  RESULTS:   You may yet, reach the stars!" + std::string(30, ' ') + "║");
  EXPECT_EQ(points_box(room_screen()), "2000");
  EXPECT_EQ(caller().output().find("incorrect three times"), std::string::npos);
  EXPECT_EQ(game::current_player.points, 4000);
  EXPECT_EQ(game::visit.trained_today, 1);
}

// The s suffix on the answer keeps the bytes after the NUL, where a plain literal would end at
// VEX. The answer is thus 8 cells long and is masked as three asterisks, a blank, two asterisks, a
// space and a # for the digit.
TEST_F(TrainingRoomTest, ANulInTheAnswerIsABlankCellAndTheCellsBehindItStillCount) {
  // Six letters and digits hidden, so the NUL lies within the compared
  // length and no typed guess can hold it: the answer is never matched.
  dir().write("CORVANE.DAT", question("Which gate stays shut?", "VEX\0OR 9"s));
  enter();
  guess("vex");
  // This guess puts a space where the NUL shows as a blank, and the next one leaves that cell out.
  // Neither may match.
  guess("VEX OR 9");
  guess("VEXOR 9");
  enter();
  visit([] { game::training_room(); });
  const auto tries = screens_at_each_try();
  ASSERT_EQ(tries.size(), 3u);
  EXPECT_EQ(utf8(tries[0].row_text(12)),
            " ║   │   *** ** #" + std::string(27, ' ') + "│     Answer to Question      ║");
  EXPECT_EQ(points_box(tries[1]), "2000");  // "vex" was a miss
  EXPECT_NE(caller().output().find("You were incorrect three times!"), std::string::npos);
}

TEST_F(TrainingRoomTest, ASecondEntryTheSameVisitIsRefused) {
  enter();
  guess("TESSERA IV");
  enter();
  enter();
  visit([] {
    game::training_room();
    game::training_room();
  });
  EXPECT_EQ(screen_row(9), "       The COMMANDANT frowns as he looks at you and says,");
  EXPECT_EQ(screen_row(11), "         \"I'm sorry, but you are allowed only 1 visit per day!\"");
  EXPECT_EQ(screen_row(12), "         \"Please come back tomorrow\"");
  EXPECT_EQ(screen_row(16),
            "        you know that becoming a ZEPHRANE Captain takes time and patience.");
  // The refusal's pause stood at (20, 3).
  const std::string& out = caller().output();
  EXPECT_NE(out.find("\x1b[20;3H Press (Enter) to continue: "), std::string::npos);
  // One try over both entries shows that the refused entry never reached a guess prompt.
  EXPECT_EQ(screens_at_each_try().size(), 1u);
  EXPECT_EQ(game::current_player.question_number, 1);  // no second question drawn
}

TEST_F(TrainingRoomTest, AMissingQuestionFileLeavesTheRoomOpen) {
  std::filesystem::remove(dir() / "CORVANE.DAT");
  enter();
  enter();
  visit([] { game::training_room(); });
  EXPECT_TRUE(room_screen().contains("Question file NOT found"));
  // The visit is not used up when no question could be asked, so the once-a-day refusal does not
  // apply.
  EXPECT_EQ(game::visit.trained_today, 0);
  EXPECT_EQ(game::current_player.question_number, 0);
}

TEST_F(TrainingRoomTest, ALostCarrierEndsTheRoomAtOnce) {
  enter();
  // The step answers the prompt with an empty string, so the caller never types a guess.
  caller().type_when_output_contains("Enter your guess", "");
  caller().drop_carrier_at(0);
  uint64_t left_at_ms = 0;
  visit([&] {
    game::training_room();
    // Read inside the visit, right after the room returns, so that only the room's own time and
    // what came before it are measured.
    left_at_ms = now_ms();
  });
  EXPECT_EQ(door::session.carrier_lost, 1);
  // Three empty tries and the reveal's wait, not the caller's idle time.
  EXPECT_LT(left_at_ms, 30'000u);
  EXPECT_EQ(game::current_player.points, 4000);
}

}  // namespace
