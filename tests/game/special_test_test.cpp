/*
 * Plays whole visits to the special_test room with a scripted caller, and checks its price rules
 * on their own. The keystrokes are queued before visit() runs, and each waits for its prompt to
 * appear in the output, so they must be queued in the order the room asks. Afterwards the tests
 * rebuild the caller's screen from the recorded output and compare the points, the player file and
 * index.hs with what the visit should have left.
 */
#include "game/special_test.h"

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

class SpecialTestTest : public room_test::RoomVisitTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: it resets the door and game state and writes the drop
    // file and the player record that visit() relies on.
    RoomVisitTest::SetUp();
    // The hidden counts decide how the guesses below are judged: DALE has 4 letters, TESSERA IV
    // has 9, and VOLK-7 has 5 letters and digits.
    dir().write("CORVANE.DAT", question("Which cadet first mapped the drift?", "DALE") +
                                   question("Which moon hides the reserve fleet?", "TESSERA IV") +
                                   question("Which gate guards the inner belt?", "VOLK-7"));
    dir().write("SPECIAL.RM", "Special education, third deck.\r\n");
    dir().write("index.hs", "");
  }
  // Types the purchase once its prompt shows: the count and the letters.
  void buy(const std::string& keys) {
    // The keys hold the count and then the letters, with Enter after each one.
    caller().type_when_output_contains("How many do you want to guess", keys);
  }
};

TEST(SpecialEdRules, EachLetterCostsTwoHundredAndAMissAThousandWhileMoreRemain) {
  const struct {
    int letters;
    int16_t first, second, third;
  } table[] = {
      {1, 2800, 1800, 800}, {2, 2600, 1600, 600},  {3, 2400, 1400, 400},
      {4, 2200, 1200, 200}, {5, 2000, 1000, 1000},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.letters);
    // The first try is worth 3000 less 200 for each letter: 3 letters give 2400.
    const int16_t first = game::special_ed::first_try_points(row.letters);
    const int16_t second = game::special_ed::points_after_miss(first);
    EXPECT_EQ(first, row.first);
    EXPECT_EQ(second, row.second);
    // A miss takes 1000 only while more than 1000 is left. With 5 letters the points go from 2000
    // to 1000 and then stay there, while with 4 they go 2200, 1200, 200.
    EXPECT_EQ(game::special_ed::points_after_miss(second), row.third);
  }
}

TEST(SpecialEdRules, OnlyADigitFromOneToFiveIsAPurchase) {
  const struct {
    const char* typed;
    int letters;
    bool allowed;
  } table[] = {
      {"1", 1, true},  {"5", 5, true}, {"0", 0, false}, {"6", 6, false},
      {"9", 9, false}, {"", 0, false}, {"x", 0, false}, {"-", 0, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.typed);
    // Input that is not a digit counts as 0, which purchase_allowed then turns down just like a
    // typed 0.
    EXPECT_EQ(game::special_ed::letters_asked(row.typed), row.letters);
    EXPECT_EQ(game::special_ed::purchase_allowed(row.letters), row.allowed);
  }
}

TEST_F(SpecialTestTest, BoughtLettersShowInTheAnswerAndCostTheirPoints) {
  enter();
  // Leaves D and L hidden, so two characters are compared. "DO" fails against "DA", and "dax"
  // passes because it is upper-cased and its third character is ignored.
  buy("2\ra\rE\r");
  guess("DO");    // two letters are hidden: only the D and the A are compared
  guess("dax");   // right at the second try: 2600 less 1000
  buy("1\rz\r");  // a letter not in the answer still costs 200
  // Nine characters are compared here. This guess has only seven, and the next one differs at the
  // ninth, V against I.
  guess("TESSERA");
  guess("TESSERA V");
  guess("TESSERA IV");  // right at the third try: 800
  // Four of the five slots are filled and the last gets Enter alone, yet all five are charged: the
  // first try is worth 2000.
  buy("5\rv\ro\r7\r-\r\r");
  guess("LK");  // only V and O are left to compare
  guess("");
  guess("VK");
  enter();
  visit([] { game::special_test(); });

  const auto tries = screens_at_each_try();
  // Two tries for the first question and three for each of the others, so tries[2] and tries[5]
  // are the opening screens of the second and third questions.
  ASSERT_EQ(tries.size(), 8u);
  // The box is four characters wide, hence the blank behind 800. The last two values are equal
  // because a miss at 1000 takes nothing more.
  const char* const shown[] = {"2600", "1600", "2800", "1800", "800 ", "2000", "1000", "1000"};
  for (size_t i = 0; i < tries.size(); ++i) EXPECT_EQ(points_box(tries[i]), shown[i]) << i;

  // The first question's screen.
  const pc::TerminalScreen& first = tries[0];
  // row_text counts from 0, so this is the eighth row of the screen.
  EXPECT_EQ(first.row_text(7),
            std::string(8, ' ') + "You may guess up to FIVE (5) letters which will cost you");
  EXPECT_EQ(
      first.row_text(8),
      std::string(8, ' ') + "200 points for each letter!!  How many do you want to guess (2)");
  EXPECT_EQ(utf8(first.row_text(10)),
            " ╔" + rep("═", 28) + "[  SPECIAL ED  ]" + rep("═", 28) + "╗");
  const std::string box_top = "┌" + rep("─", 8) + "┐";
  EXPECT_EQ(utf8(first.row_text(11)), " ║  " + box_top + "    " + box_top + "    " + box_top +
                                          "    " + box_top + "     " + box_top + "   ║");
  const std::string empty_box = "│        │";
  // The boxes keep the letters in the case they were typed, while the answer line below shows them
  // in capitals.
  EXPECT_EQ(utf8(first.row_text(12)), " ║  │   a    │    │   E    │    " + empty_box + "    " +
                                          empty_box + "     " + empty_box + "   ║");
  EXPECT_EQ(utf8(first.row_text(14)),
            " ║      Which cadet first mapped the drift?" + std::string(31, ' ') + "║");
  EXPECT_EQ(first.row_text(16).substr(7, 5), "*A*E ");
  // The message about the first miss is still on the screen when the second try begins.
  EXPECT_EQ(utf8(tries[1].row_text(20)).substr(0, 45),
            " ║       That's Disgraceful, Try Again     ");
  // The bought Z does not occur in the answer, so no letter is uncovered.
  EXPECT_EQ(tries[2].row_text(16).substr(7, 11), "******* ** ");
  EXPECT_EQ(tries[5].row_text(16).substr(7, 7), "VO**-7 ");
  EXPECT_EQ(tries[5].row_text(12).substr(8, 1), "v");  // the new purchase's first box

  EXPECT_EQ(
      utf8(screen_before("\x1b[23;10H").row_text(20)),
      " ║    Incorrect for the LAST time!  You NEED to study!!    └" + rep("─", 8) + "┘     ║");
  EXPECT_NE(caller().output().find("Your future is looking BRIGHTER"), std::string::npos);

  // 1600 + 800 + 0, saved and ranked once at the end.
  EXPECT_EQ(game::current_player.points, 6400);
  EXPECT_EQ(game::current_player.question_number, 3);
  // Thirteen characters cover the eight of the date, a blank and the four digits of the points.
  EXPECT_EQ(dir().read("KARVUSER.FIL").substr(31, 13), game_test::kToday + " 6400"s);
  // The points are written with leading zeros to six digits.
  EXPECT_EQ(dir().read("index.hs"), "006400" + std::string(27, ' ') + kCaller + "\r\n\r");
  EXPECT_EQ(game::visit.tested_today, 1);
}

TEST_F(SpecialTestTest, ACountOutsideOneToFiveLeavesTheRoomAndUsesUpTheQuestion) {
  // The prompts are answered in the order they come up: the way in, the count, the error, and then
  // the same again for the second entry.
  enter();
  buy("6\r");
  enter();
  enter();
  buy("\r");  // Enter alone
  enter();
  visit([] {
    game::special_test();
    game::special_test();  // entering again is allowed
  });
  const std::string& out = caller().output();
  const std::string error = "\n\r       ERROR: MUST be 1-5    Press (Enter) to continue: ";
  const size_t first = out.find("6" + error);
  ASSERT_NE(first, std::string::npos);
  pc::TerminalScreen at_error;
  // The extra 1 is the echoed digit in front of the error text, so the screen is taken right after
  // the prompt.
  at_error.feed(std::string_view(out).substr(0, first + 1 + error.size()));
  EXPECT_EQ(at_error.row_text(9), "       ERROR: MUST be 1-5    Press (Enter) to continue:");
  EXPECT_NE(out.find(error, first + 1), std::string::npos);
  EXPECT_TRUE(screens_at_each_try().empty());

  // Two entries drew two questions although neither was answered. The advance is in memory only,
  // as the unchanged player file below shows.
  EXPECT_EQ(game::current_player.question_number, 2);
  EXPECT_EQ(game::visit.tested_today, 0);
  EXPECT_EQ(game::current_player.points, 4000);
  EXPECT_EQ(dir().read("KARVUSER.FIL"), player_file_);
  EXPECT_EQ(dir().read("index.hs"), "");
}

TEST_F(SpecialTestTest, ACadetWhoTestedTodayIsRefusedAtOnce) {
  char record[game::kPlayerRecordChars];
  // Replaces the record dated yesterday from the set-up with one dated today.
  game::player_new_record(kCaller, 1, game_test::kToday, record);
  dir().write("KARVUSER.FIL", std::string(record, game::kPlayerRecordChars - 1) + "\r\n");
  enter();  // the welcome back
  enter();
  visit([] {
    // The other visits skip the log-in. This one needs it, because the date in the player file has
    // to be read before the room can refuse.
    game::player_login();
    game::special_test();
  });
  EXPECT_EQ(screen_row(10), "        As you approach the Special Ed Class, you realize that you");
  EXPECT_EQ(screen_row(11), "        are allowed only 1 visit per day.  Not wishing to look");
  EXPECT_NE(caller().output().find("\x1b[20;3H Press (Enter) to continue: "), std::string::npos);
  // The title of the room's frame was never sent, so the refusal came before any question was
  // drawn on the screen.
  EXPECT_EQ(caller().output().find("SPECIAL ED"), std::string::npos);
}

TEST_F(SpecialTestTest, ALostCarrierAtThePurchaseLeavesWithoutSaving) {
  enter();
  caller().type_when_output_contains("How many do you want to guess", "");
  caller().drop_carrier_at(0);
  uint64_t left_at_ms = 0;
  visit([&] {
    game::special_test();
    // Taken inside the visit, because visit() itself adds a second of delay and the door's exit
    // afterwards.
    left_at_ms = now_ms();
  });
  EXPECT_EQ(door::session.carrier_lost, 1);
  // The room must give up within 30 seconds of session time and not sit waiting at the purchase
  // prompt.
  EXPECT_LT(left_at_ms, 30'000u);
  EXPECT_EQ(game::visit.tested_today, 0);
  // Both files must still be as the set-up wrote them, since no test was completed.
  EXPECT_EQ(dir().read("KARVUSER.FIL"), player_file_);
  EXPECT_EQ(dir().read("index.hs"), "");
}

}  // namespace
