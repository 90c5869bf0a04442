/*
 * Plays the normal test as a caller and checks the screens, the cadet's points, the player file
 * and the ranking in index.hs. The replies are queued first with enter() and guess(), then visit()
 * runs the room, and the screens kept for each try are examined afterwards. A question starts at
 * 3000 points and loses 1000 with each miss. The expected totals include the 4000 points the cadet
 * already has when the visit starts.
 */
#include "game/normal_test.h"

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
#include "game/special_test.h"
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

class NormalTestTest : public room_test::RoomVisitTest {
 protected:
  void SetUp() override {
    RoomVisitTest::SetUp();
    // Four questions are stored although a test asks three at most, so a test that stops after the
    // third does so by its own rule and not because the file ran out.
    dir().write("CORVANE.DAT", question("Which moon hides the reserve fleet?", "TESSERA IV") +
                                   question("Who drills the cadet wing?", "MARA OSSEN") +
                                   question("What year did the Corvane first sail?", "2291") +
                                   question("Which gate guards the inner belt?", "VOLK-7"));
    dir().write("TESTING.RM", "The testing hall is silent.\r\n");
    dir().write("index.hs", "");
  }
};

TEST_F(NormalTestTest, ThreeRightAnswersEarn9000AndRankTheCadet) {
  enter();
  // Typed in small letters although the file holds capitals: the case of a guess does not matter.
  guess("tessera iv");
  guess("MARA OSSEN");
  guess("2291");
  enter();
  enter();  // the refusal of a second normal test
  enter();  // and of the special test
  visit([] {
    game::normal_test();
    EXPECT_EQ(game::visit.tested_today, 1);
    game::normal_test();
    game::special_test();
  });
  const auto tries = screens_at_each_try();
  ASSERT_EQ(tries.size(), 3u);
  for (const auto& s : tries) EXPECT_EQ(points_box(s), "3000");
  EXPECT_EQ(utf8(tries[0].row_text(7)),
            " ╔" + rep("═", 28) + "[DRAVIKOR" + std::string(6, ' ') + "]" + rep("═", 28) + "╗");
  EXPECT_EQ(utf8(tries[2].row_text(12)),
            " ║   │   ####" + std::string(31, ' ') + "│     Answer to Question      ║");
  EXPECT_NE(caller().output().find("\x1b[17;10H\x1b[1;37;44mThe STARS are lining up for you!"),
            std::string::npos);

  // 4000 from before and three times 3000 make 13000.
  EXPECT_EQ(game::current_player.points, 13000);
  EXPECT_EQ(game::current_player.question_number, 3);
  const std::string saved = dir().read("KARVUSER.FIL");
  // In the stored record the date starts at byte 31, the points at byte 40 and the question number
  // at byte 73. Eight characters of date, a blank and five digits make the 14 compared here.
  EXPECT_EQ(saved.substr(31, 14), game_test::kToday + " 13000"s);
  EXPECT_EQ(saved.substr(73, 5), "3\0  \0"s);
  EXPECT_EQ(dir().read("index.hs"), "013000" + std::string(27, ' ') + kCaller + "\r\n\r");
  const std::string& out = caller().output();
  // The first and the last place of the notice are the same, so it was not sent twice: the two
  // refused tests save nothing.
  EXPECT_EQ(out.find("Please wait while I update"), out.rfind("Please wait while I update"));

  // Both test rooms are closed for the rest of the visit.
  EXPECT_NE(out.find(" As you approach the Testing Room, you realize that you"), std::string::npos);
  EXPECT_EQ(screen_row(10), "        As you approach the Special Ed Class, you realize that you");
  EXPECT_EQ(screen_row(13),
            "        direction knowing that tomorrow you can make another attempt.");
  EXPECT_EQ(screens_at_each_try().size(), 3u);
}

TEST_F(NormalTestTest, AQuestionMissedThreeTimesEndsTheTest) {
  enter();
  // Part of an answer is not enough, and the empty guess below counts as a miss like any other.
  guess("VOLK");
  guess("TESSERA IV");  // right at the second try
  guess("MARA");
  guess("OSSEN");
  guess("");
  enter();
  visit([] { game::normal_test(); });
  const auto tries = screens_at_each_try();
  ASSERT_EQ(tries.size(), 5u);
  // The first question is answered at its second try, when it is worth 2000. The second drops from
  // 3000 to 1000 and is lost at the third miss, which leaves 0000 in the box.
  const char* const shown[] = {"3000", "2000", "3000", "2000", "1000"};
  for (size_t i = 0; i < tries.size(); ++i) EXPECT_EQ(points_box(tries[i]), shown[i]) << i;
  EXPECT_EQ(utf8(tries[1].row_text(16)),
            " ║       That's Disgraceful, Try Again!" + std::string(35, ' ') + "║");
  const pc::TerminalScreen last = screen_before("\x1b[23;10H");
  EXPECT_EQ(utf8(last.row_text(16)),
            " ║    Incorrect for the LAST time!  You NEED to study!!" + std::string(19, ' ') + "║");
  EXPECT_EQ(points_box(last), "0000");
  EXPECT_NE(caller().output().find("\x1b[5;31;44m\x1b[17;41HNEED\x1b[20;63H0000\x1b[0m"),
            std::string::npos);

  // No third question; the test still ends with the save and the ranking.
  EXPECT_EQ(game::current_player.question_number, 2);
  // 4000 and the 2000 of the first question; the lost question adds nothing and takes nothing
  // away.
  EXPECT_EQ(game::current_player.points, 6000);
  EXPECT_EQ(dir().read("KARVUSER.FIL").substr(31, 13), game_test::kToday + " 6000"s);
  EXPECT_EQ(dir().read("index.hs"), "006000" + std::string(27, ' ') + kCaller + "\r\n\r");
  EXPECT_EQ(game::visit.tested_today, 1);
}

TEST_F(NormalTestTest, AMissingQuestionFileLeavesTheTestOpenAndUnsaved) {
  std::filesystem::remove(dir() / "CORVANE.DAT");
  enter();
  enter();
  visit([] { game::normal_test(); });
  EXPECT_TRUE(room_screen().contains("Question file NOT found"));
  // The room stays open because no question was put, and neither the player file nor the ranking
  // may change.
  EXPECT_EQ(game::visit.tested_today, 0);
  EXPECT_EQ(game::visit.test_questions_asked, 0);
  EXPECT_EQ(dir().read("KARVUSER.FIL"), player_file_);
  EXPECT_EQ(dir().read("index.hs"), "");
}

TEST_F(NormalTestTest, ALostCarrierEndsTheTestAndSavesWhatWasWon) {
  enter();
  guess("TESSERA IV");
  caller().type_when_output_contains("Enter your guess", "");
  caller().drop_carrier_at(0);
  uint64_t left_at_ms = 0;
  visit([&] {
    game::normal_test();
    // Taken inside the visit, right after the test returns, so that nothing the program does later
    // counts. It is the machine's clock itself, not a span from the start of the test.
    left_at_ms = now_ms();
  });
  EXPECT_EQ(door::session.carrier_lost, 1);
  EXPECT_LT(left_at_ms, 30'000u);
  // The second question counts as used although it was never answered, while the 3000 points of
  // the first are kept: 4000 + 3000 = 7000.
  EXPECT_EQ(game::current_player.question_number, 2);
  EXPECT_EQ(dir().read("KARVUSER.FIL").substr(31, 13), game_test::kToday + " 7000"s);
  EXPECT_EQ(dir().read("index.hs"), "007000" + std::string(27, ' ') + kCaller + "\r\n\r");
}

}  // namespace
