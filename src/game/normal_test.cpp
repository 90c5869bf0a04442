#include "game/normal_test.h"

#include <cstdint>

#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/bulletin.h"
#include "game/players.h"
#include "game/questions.h"
#include "game/training_room.h"

namespace game {

using namespace room;

namespace {

// Game colours.
constexpr int kColorReset = 0;
constexpr int kColorQuestion = 13;
constexpr int kColorFrame = 14;
constexpr int kColorLabel = 15;
constexpr int kColorPoints = 9;
constexpr int kColorRight = 14;
constexpr int kColorMiss = 10;
constexpr int kColorLastMiss = 16;
constexpr int kColorBlinkingRed = 40;
constexpr int kColorRefusal = 14;  // toolkit colour: bright yellow

constexpr const char* kIntroFile = "TESTING.RM";
constexpr const char* kRefusalFirstLine = " As you approach the Testing Room, you realize that you";
constexpr const char* kRulesClosing = ")\n\n\r";
constexpr int kLastFrameRow = 22;
constexpr int kQuestionRow = 10;
constexpr int kQuestionColumn = 9;
constexpr int kHiddenRow = 13;
constexpr int kAnswerColumn = 10;
constexpr int kGuessRow = 15;
constexpr int kLongestTestGuess = 29;
constexpr int kVerdictRow = 17;
constexpr int kVerdictColumn = 10;

constexpr int kAnswerBoxLeft = 6;
constexpr int kAnswerBoxRight = 45;
constexpr int kPointsBoxLeft = 60;
constexpr int kPointsBoxRight = 69;

// The test's frame line for `row`.
FrameLine test_frame_line(int row) {
  if (row == kFrameTopRow) return frame_top(31, 46);
  if (row == kLastFrameRow) return frame_bottom();
  FrameLine line = frame_sides();
  switch (row) {
    case 12:
      box_top(line, kAnswerBoxLeft, kAnswerBoxRight);
      break;
    case 13:
      box_sides(line, kAnswerBoxLeft, kAnswerBoxRight);
      break;
    case 14:
      box_bottom(line, kAnswerBoxLeft, kAnswerBoxRight);
      break;
    case 19:
      box_top(line, kPointsBoxLeft, kPointsBoxRight);
      break;
    case 20:
      box_sides(line, kPointsBoxLeft, kPointsBoxRight);
      break;
    case 21:
      box_bottom(line, kPointsBoxLeft, kPointsBoxRight);
      break;
    default:
      break;
  }
  return line;
}

// Writes `text` at (row, column).
void text_at(int row, int column, const char* text) {
  door::door_gotoxy(row, column);
  door::door_ansi_puts(text);
}

// The rules, the frame and its labels.
void draw_test_screen() {
  game_color(kColorReset);
  door::door_cls();
  show_answer_rules(kRulesClosing);
  game_color(kColorFrame);
  for (int row = kFrameTopRow; row <= kLastFrameRow; ++row) write_frame_line(test_frame_line(row));
  game_color(kColorLabel);
  text_at(8, 32, "DRAVIKOR");
  text_at(13, 51, "Answer to Question");
  text_at(18, 57, "Points Possible");
}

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
  draw_test_screen();
  QuestionRecord q;
  if (!draw_next_question(&q)) return false;
  game_color(kColorQuestion);
  text_at(kQuestionRow, kQuestionColumn, q.question_text);
  const int hidden_count = draw_hidden_answer(q.answer_text, kHiddenRow, kAnswerColumn, nullptr);
  const int16_t points = play_scored_question(q, hidden_count, kNormalTries);
  ++test_questions_asked;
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
  game_color(kColorReset);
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
  tested_today = 1;
}

}  // namespace

bool test_may_start(const char* first_line) {
  if (!tested_today) {
    if (player_begin_test()) return true;
    // Tested on another node: the visit is closed as the daily rule closes it.
    trained_today = 1;
    tested_today = 1;
  }
  show_test_refusal(first_line);
  return false;
}

void run_test(bool (*ask)()) {
  bool asked = false;
  do {
    asked = ask();
  } while (asked && test_questions_asked < kTestQuestions);
  if (asked) finish_test();
  player_end_test();
}

void show_last_miss(int verdict_row) {
  game_color(kColorLastMiss);
  text_at(verdict_row, 7, "Incorrect for the LAST time!  You      to study!!");
  game_color(kColorBlinkingRed);
  text_at(verdict_row, 41, "NEED");
  text_at(kPointsRow, kPointsColumn, "0000");
  game_color(kColorReset);
  test_questions_asked = kTestQuestions;
}

}  // namespace room

void normal_test() {
  if (!test_may_start(kRefusalFirstLine)) return;
  show_room_intro(kIntroFile);
  run_test(ask_test_question);
}

}  // namespace game
