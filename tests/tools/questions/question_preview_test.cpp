/*
 * Compares the preview of a question record with what the game itself reads and sends. The first
 * tests check the plain text: the question, the hidden answer and the beginning a guess must have.
 * The fixture tests write a question file into a session folder, run the real game code there and
 * hold its result against read_record_as_game and question_bytes. The game keeps global state, so
 * it is reset around each of those tests.
 */
#include "questions/question_preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "door/door_exit.h"
#include "door/door_init.h"
#include "door/door_reset.h"
#include "door/session.h"
#include "game/game_state.h"
#include "game/players.h"
#include "game/training_room.h"
#include "questions/question_build.h"
#include "rtl/stream.h"
#include "support/drop_fixture.h"
#include "support/game_files.h"
#include "support/session_harness.h"

namespace {

using questions::question_record;
using questions::read_record_as_game;

std::string shipped_questions() {
  return karov_test::read_file(KAROV_DATA_DIR "/CORVANE.DAT");
}

// The game's state back at its start, before and after each test.
class GameRunTest : public ::testing::Test {
 protected:
  // Reset on both sides, so a test neither inherits state from an earlier one nor leaves its own
  // behind.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    door::door_reset_all();
    game::game_reset();
  }
  // Runs `body` as the program in the session's folder.
  void run(const std::function<void()>& body) { session_.run_code(body); }
  karov_test::Session session_;
};

TEST(QuestionPreview, ShowsAShippedRecordAsTheCallerMeetsIt) {
  const std::string file = shipped_questions();
  const auto q = read_record_as_game(file, 4);
  ASSERT_TRUE(q);
  // Letters are hidden as *, digits as #, and punctuation stays, so SD-3 shows as **-#.
  EXPECT_EQ(questions::preview_text(*q, 4, 307),
            "Record 4 of 307\n"
            "Question: What model sounder does Ghest carry?\n"
            "Hidden:   **-#\n"
            "Answer:   SD-3\n"
            "A guess is right when it begins with \"SD-\" (3 characters).\n");
}

TEST(QuestionPreview, TellsWhatAGuessMustBeginWith) {
  struct Case {
    const char* answer;
    const char* hidden;
    const char* begins;
  };
  // In the cases tested here the required beginning is three quarters of the answer's length,
  // rounded down: 12 characters give 9, 4 give 3 and 2 give 1. Blanks and punctuation count too.
  const Case cases[] = {
      {"JOHN T. DALE", "**** *. ****", "\"JOHN T. D\" (9 characters)"},
      {"?!", "?!", "\"?\" (1 character)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto q = read_record_as_game(question_record("Who?", c.answer), 1);
    ASSERT_TRUE(q);
    const std::string text = questions::preview_text(*q, 1, 1);
    EXPECT_NE(text.find(std::string("Hidden:   ") + c.hidden + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.begins), std::string::npos) << text;
  }
}

// The reading agrees with the game's own, byte for byte, on files that are
// laid out wrongly: a record the game cannot read is one it wraps past.
class ReadAsGameTest : public GameRunTest {};

TEST_F(ReadAsGameTest, ReadsEveryRecordAsTheGameDoes) {
  const std::string good = question_record("First?", "ONE") + question_record("Second?", "TWO") +
                           question_record("Third?", "THREE");
  std::string cr_inside = good;
  // Byte 85 is offset 5 of the second 80-byte record, inside its question.
  cr_inside[85] = '\r';
  std::string ctrl_z_inside = good;
  // Byte 100 is offset 20 of the second record. The fourth file, cut to 200 of 240 bytes, ends 40
  // bytes into the third.
  ctrl_z_inside[100] = '\x1a';
  for (const std::string& file : {good, cr_inside, ctrl_z_inside, good.substr(0, 200)}) {
    session_.dir().write("CORVANE.DAT", file);
    for (long n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      game::QuestionRecord from_game;
      // The game is given the number before the wanted one and moves it on as it reads, so asking
      // for record n starts from n - 1.
      int16_t number = static_cast<int16_t>(n - 1);
      run([&] {
        rtl::File* f = rtl::fopen("CORVANE.DAT", "r");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(game::read_question(f, &number, &from_game));
        rtl::fclose(f);
      });
      const auto ours = read_record_as_game(file, n);
      // read_question succeeds even when record n is unreadable, because it goes on to another;
      // only number tells. It equals n just when record n itself was read, and then our reader
      // must return a value too.
      ASSERT_EQ(ours.has_value(), number == n);
      if (!ours) continue;
      EXPECT_EQ(std::string(ours->question_text), from_game.question_text);
      EXPECT_EQ(std::string(ours->answer_text), from_game.answer_text);
    }
  }
}

// The --ansi bytes are the ones the training room sends for its question.
TEST_F(ReadAsGameTest, TheAnsiBytesAreWhatTheRoomSends) {
  const std::string file = question_record("Which gate guards the belt?", "VOLK-7 (OUTER)");
  session_.dir().write("DOOR.SYS", karov_test::door_sys("COM1:", "KIRA VALE"));
  session_.dir().write("CORVANE.DAT", file);
  session_.dir().write("TRAINING.RM", "The training hall hums.\r\n");
  pc::TestLine& caller = session_.caller();
  caller.type_when_output_contains("Press (Enter) to continue", "\r");
  // Replies are queued before the program runs. X does not begin the answer VOLK-7 (OUTER), so all
  // three guesses are wrong and the room runs to its end.
  for (int i = 0; i < 3; ++i) caller.type_when_output_contains("Enter your guess", "X\r");
  caller.type_when_output_contains("Press (Enter) to continue", "\r");
  run([] {
    char drop[] = "DOOR.SYS";
    door::door_init(drop, nullptr, nullptr);
    std::strcpy(game::current_player.name, "KIRA VALE");
    game::current_player.record_number = 1;
    game::training_room();
    door::door_exit();
  });
  const auto q = read_record_as_game(file, 1);
  ASSERT_TRUE(q);
  const std::string bytes = questions::question_bytes(*q);
  EXPECT_NE(caller.output().find(bytes), std::string::npos);
  // The answer starts at column 10 of row 13, so its fifth character, the hyphen, is at column 14
  // and the 7 shows as # at 15. The blank at column 16 gets a cursor move but no character.
  EXPECT_NE(bytes.find("\x1b[13;14H-\x1b[13;15H#\x1b[13;16H\x1b[13;17H(\x1b[13;18H"),
            std::string::npos);
  const std::string framed = questions::preview_ansi(*q);
  // ESC [2J clears the screen; the preview puts it before the question's own bytes.
  EXPECT_EQ(framed.substr(0, 4), "\x1b[2J");
  EXPECT_NE(framed.find(bytes), std::string::npos);
}

}  // namespace
