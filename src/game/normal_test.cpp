#include "game/normal_test.h"

#include <cstdint>

#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/bulletin.h"
#include "game/game_screen.h"
#include "game/players.h"
#include "game/questions.h"
#include "game/training_room.h"

namespace game {

using namespace room;

namespace {

constexpr int kColorRefusal = 14;  // toolkit colour: bright yellow

constexpr const char* kIntroFile = "TESTING.RM";
constexpr const char* kRefusalFirstLine = " As you approach the Testing Room, you realize that you";
constexpr int kLongestTestGuess = 29;
constexpr int kVerdictColumn = 10;

// The frame and its boxes: the hidden answer and the points.
constexpr Box kBoxes[] = {{12, 14, 6, 45}, {19, 21, 60, 69}};
constexpr ScreenText kLabels[] = {
    {8, 32, {}, "DRAVIKOR"},
    {13, 51, {}, "Answer to Question"},
    {18, 57, {}, "Points Possible"},
};
constexpr QuestionScreen kScreen{
    kRulesClosing, {kFrameTopRow, kLastFrameRow, 31, 46, kBoxes}, kLabels};

// A miss in the normal test costs a thousand points.
int16_t normal_after_miss(int16_t points) {
  return static_cast<int16_t>(points - kMissPenalty);
}

constexpr ScoredTries kNormalTries{kGuessRow,
                                   kAnswerColumn,
                                   kLongestTestGuess,
                                   kVerdictRow,
                                   kVerdictColumn,
                                   kFirstTryPoints,
                                   normal_after_miss,
                                   "The STARS are lining up for you!",
                                   "That's Disgraceful, Try Again!  "};

// One question of the test, from a fresh screen. False when the question
// file is missing, which ends the test without its end.
bool ask_test_question() {
  draw_question_screen(kScreen);
  QuestionRecord q;
  if (!draw_next_question(&q)) return false;
  game_color(kColorQuestion);
  text_at(kQuestionRow, kQuestionColumn, q.question_text);
  const int hidden_count = draw_hidden_answer(q.answer_text, kHiddenRow, kAnswerColumn, nullptr);
  const int16_t points = play_scored_question(q, hidden_count, kNormalTries);
  ++visit.test_questions_asked;
  current_player.points += static_cast<int32_t>(points);
  return true;
}

}  // namespace

namespace room {

int16_t play_scored_question(const QuestionRecord& q, int hidden_count, const ScoredTries& room) {
  int16_t points_possible = room.first_try_points;
  int tries = 0;
  char guess[kLongestGuess + 1];
  while (tries < kTriesPerQuestion) {
    game_color(kColorPoints);
    door::door_gotoxy(kPointsRow, kPointsColumn);
    show_points(points_possible);
    read_guess(room.guess_row, room.guess_column, room.longest_guess, guess);
    const bool right = guess_matches(q.answer_text, guess, hidden_count);
    ++tries;
    door::door_gotoxy(room.verdict_row, room.verdict_column);
    if (right) {
      game_color(kColorRight);
      door::door_ansi_puts(room.right_verdict);
      tries = kTriesPerQuestion;
    } else if (tries < kTriesPerQuestion) {
      game_color(kColorMiss);
      door::door_ansi_puts(room.miss_verdict);
      points_possible = room.after_miss(points_possible);
    } else {
      show_last_miss(room.verdict_row);
      points_possible = 0;  // three misses earn nothing
    }
    end_of_try();
  }
  return points_possible;
}

namespace {

// The refusal screen of a test room; `first_line` names the room.
void show_test_refusal(const char* first_line) {
  game_color(kGameReset);
  door::door_cls();
  door::door_set_color(kColorRefusal);
  const char* const lines[] = {
      first_line,
      " are allowed only 1 visit per day.  Not wishing to look",
      " as foolish as you now feel, you turn and head a different",
      " direction knowing that tomorrow you can make another attempt.",
  };
  int row = 10;
  for (const char* line : lines) {
    door::door_gotoxy(row++, 8);
    door::door_puts(line);
  }
  door::door_gotoxy(20, 3);
  door::door_pause();
}

// The end of a finished test: the caller saved, the bulletin rewritten, the
// pause, and both test rooms closed for the visit.
void finish_test() {
  door::door_gotoxy(23, 10);
  update_bulletin();
  door::door_pause();
  visit.tested_today = 1;
}

}  // namespace

bool test_may_start(const char* first_line) {
  if (!visit.tested_today) {
    if (player_begin_test()) return true;
    // Tested on another node: the visit is closed as the daily rule closes it.
    visit.trained_today = 1;
    visit.tested_today = 1;
  }
  show_test_refusal(first_line);
  return false;
}

void run_test(bool (*ask)()) {
  bool asked = false;
  do {
    asked = ask();
  } while (asked && visit.test_questions_asked < kTestQuestions);
  if (asked) finish_test();
  player_end_test();
}

void show_last_miss(int verdict_row) {
  game_color(kColorAnswer);
  text_at(verdict_row, 7, "Incorrect for the LAST time!  You      to study!!");
  game_color(kColorBlinkingRed);
  text_at(verdict_row, 41, "NEED");
  text_at(kPointsRow, kPointsColumn, "0000");
  game_color(kGameReset);
  visit.test_questions_asked = kTestQuestions;
}

}  // namespace room

void normal_test() {
  if (!test_may_start(kRefusalFirstLine)) return;
  show_room_intro(kIntroFile);
  run_test(ask_test_question);
}

}  // namespace game
