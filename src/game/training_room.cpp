#include "game/training_room.h"

#include <cstring>

#include "door/file_display.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game/questions.h"
#include "rtl/cpu.h"
#include "rtl/format.h"

namespace game {

using namespace room;

namespace {

// Frame characters of code page 437.
constexpr char kDoubleCornerTopLeft = '\xC9';      // ╔
constexpr char kDoubleCornerTopRight = '\xBB';     // ╗
constexpr char kDoubleCornerBottomLeft = '\xC8';   // ╚
constexpr char kDoubleCornerBottomRight = '\xBC';  // ╝
constexpr char kDoubleHorizontal = '\xCD';         // ═
constexpr char kDoubleVertical = '\xBA';           // ║
constexpr char kCornerTopLeft = '\xDA';            // ┌
constexpr char kCornerTopRight = '\xBF';           // ┐
constexpr char kCornerBottomLeft = '\xC0';         // └
constexpr char kCornerBottomRight = '\xD9';        // ┘
constexpr char kHorizontal = '\xC4';               // ─
constexpr char kVertical = '\xB3';                 // │
constexpr int kFrameLeft = 2;
constexpr int kFrameRight = 75;

// Game colours.
constexpr int kColorReset = 0;
constexpr int kColorQuestion = 13;
constexpr int kColorFrame = 14;
constexpr int kColorLabel = 15;
constexpr int kColorPoints = 9;
constexpr int kColorMiss = 10;
constexpr int kColorAnswer = 16;
constexpr int kColorBlinkingRed = 40;
// Toolkit colours of the refusal.
constexpr int kColorYellow = 14;
constexpr int kColorWhite = 15;

constexpr const char* kIntroFile = "TRAINING.RM";
constexpr const char* kRulesClosing = ")\n\n\r";
constexpr int kLastFrameRow = 22;
constexpr int kQuestionRow = 10;
constexpr int kQuestionColumn = 9;
constexpr int kHiddenRow = 13;
constexpr int kAnswerColumn = 10;
constexpr int kGuessRow = 15;
constexpr int kLongestTrainingGuess = 29;
constexpr int kVerdictRow = 17;
constexpr int kVerdictColumn = 16;
constexpr int kRevealRow = 19;
constexpr int kPointsShown = 4;  // the box holds four digits

// The inner boxes: the hidden answer, the revealed answer, the points.
constexpr int kAnswerBoxLeft = 6;
constexpr int kAnswerBoxRight = 45;
constexpr int kPointsBoxLeft = 60;
constexpr int kPointsBoxRight = 69;

// Sets one cell of a frame line; columns count from 1.
void put(FrameLine& line, int column, char c) {
  line.cells[column - 1] = c;
}

// Fills columns `from` to `to` of a frame line.
void fill(FrameLine& line, int from, int to, char c) {
  for (int column = from; column <= to; ++column) put(line, column, c);
}

// The training room's frame line for `row`.
FrameLine training_frame_line(int row) {
  if (row == kFrameTopRow) return frame_top(31, 47);
  if (row == kLastFrameRow) return frame_bottom();
  FrameLine line = frame_sides();
  switch (row) {
    case 12:
    case 18:
      box_top(line, kAnswerBoxLeft, kAnswerBoxRight);
      break;
    case 13:
      box_sides(line, kAnswerBoxLeft, kAnswerBoxRight);
      break;
    case 14:
      box_bottom(line, kAnswerBoxLeft, kAnswerBoxRight);
      break;
    case 19:
      box_sides(line, kAnswerBoxLeft, kAnswerBoxRight);
      box_top(line, kPointsBoxLeft, kPointsBoxRight);
      break;
    case 20:
      box_bottom(line, kAnswerBoxLeft, kAnswerBoxRight);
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

// Writes `text` at (row, column) as plain text.
void plain_at(int row, int column, const char* text) {
  door::door_gotoxy(row, column);
  door::door_puts(text);
}

// What a caller who has trained today sees instead of the room.
void show_refusal() {
  game_color(kColorReset);
  door::door_cls();
  door::door_set_color(kColorYellow);
  plain_at(9, 8, "The COMMANDANT frowns as he looks at you and says, ");
  door::door_set_color(kColorWhite);
  plain_at(11, 10, "\"I'm sorry, but you are allowed only 1 visit per day!\"");
  plain_at(12, 10, "\"Please come back tomorrow\"");
  door::door_set_color(kColorYellow);
  plain_at(14, 8, "The COMMANDANT the turns and walks away, leaving you ");
  plain_at(15, 8, "standing outside feeling like a fool for even trying, since ");
  plain_at(16, 8, " you know that becoming a ZEPHRANE Captain takes time and patience.");
  door::door_gotoxy(20, 3);
  door::door_pause();
}

// The rules, the frame and its labels.
void draw_training_screen() {
  game_color(kColorReset);
  door::door_cls();
  show_answer_rules(kRulesClosing);
  game_color(kColorFrame);
  for (int row = kFrameTopRow; row <= kLastFrameRow; ++row) {
    write_frame_line(training_frame_line(row));
  }
  game_color(kColorLabel);
  text_at(8, 32, " ACADEMY CLASS");
  text_at(13, 51, "Answer to Question");
  text_at(17, 5, "RESULTS:");
  text_at(18, 57, "Points Possible");
}

// After the third miss: the correct answer in the lower box.
void reveal_answer(const QuestionRecord& q) {
  rtl::delay(kVerdictPauseMs);
  game_color(kColorLabel);
  text_at(17, 5, "You were incorrect three times! Here is the correct answer:");
  game_color(kColorAnswer);
  text_at(kRevealRow, kAnswerColumn, q.answer_text);
  game_color(kColorLabel);
  text_at(21, 6, "Unfortunately, you would have failed miserably!");
  game_color(kColorBlinkingRed);
  text_at(kPointsRow, kPointsColumn, "0000");
  game_color(kColorReset);
}

// The three tries at the question.
void play_training_question(const QuestionRecord& q, int hidden_count) {
  int16_t points_possible = kFirstTryPoints;
  int tries = 0;
  char guess[kLongestGuess + 1];
  while (tries < kTriesPerQuestion) {
    door::door_gotoxy(kPointsRow, kPointsColumn);
    game_color(kColorPoints);
    show_points(points_possible);
    read_guess(kGuessRow, kAnswerColumn, kLongestTrainingGuess, guess);
    const bool right = guess_matches(q.answer_text, guess, hidden_count);
    ++tries;
    door::door_gotoxy(kVerdictRow, kVerdictColumn);
    if (right) {
      game_color(kColorFrame);
      door::door_ansi_puts("You may yet, reach the stars!         ");
      tries = kTriesPerQuestion;
    } else {
      game_color(kColorMiss);
      door::door_ansi_puts("You will NOT reach the STARS This way!");
      points_possible = static_cast<int16_t>(points_possible - kMissPenalty);
      if (tries == kTriesPerQuestion) reveal_answer(q);
    }
    end_of_try();
  }
}

}  // namespace

namespace room {

void game_color(int n) {
  door::door_ansi_puts(game_colors[n]);
}

void show_room_intro(const char* file) {
  game_color(kColorReset);
  door::door_cls();
  door::session.page_length = 0;
  door::door_show_file(file);
  door::door_pause();
  door::session.page_length = saved_page_length;
}

FrameLine frame_sides() {
  FrameLine line;
  std::memset(line.cells, ' ', kFrameCells);
  line.cells[kFrameCells] = '\0';
  put(line, kFrameLeft, kDoubleVertical);
  put(line, kFrameRight, kDoubleVertical);
  return line;
}

FrameLine frame_top(int open_bracket, int close_bracket) {
  FrameLine line = frame_sides();
  put(line, kFrameLeft, kDoubleCornerTopLeft);
  fill(line, kFrameLeft + 1, open_bracket - 1, kDoubleHorizontal);
  put(line, open_bracket, '[');
  put(line, close_bracket, ']');
  fill(line, close_bracket + 1, kFrameRight - 1, kDoubleHorizontal);
  put(line, kFrameRight, kDoubleCornerTopRight);
  return line;
}

FrameLine frame_bottom() {
  FrameLine line = frame_sides();
  put(line, kFrameLeft, kDoubleCornerBottomLeft);
  fill(line, kFrameLeft + 1, kFrameRight - 1, kDoubleHorizontal);
  put(line, kFrameRight, kDoubleCornerBottomRight);
  return line;
}

void box_top(FrameLine& line, int left, int right) {
  put(line, left, kCornerTopLeft);
  fill(line, left + 1, right - 1, kHorizontal);
  put(line, right, kCornerTopRight);
}

void box_sides(FrameLine& line, int left, int right) {
  put(line, left, kVertical);
  put(line, right, kVertical);
}

void box_bottom(FrameLine& line, int left, int right) {
  put(line, left, kCornerBottomLeft);
  fill(line, left + 1, right - 1, kHorizontal);
  put(line, right, kCornerBottomRight);
}

void write_frame_line(const FrameLine& line) {
  char text[kFrameCells + sizeof "\n\r"];
  std::memcpy(text, line.cells, kFrameCells);
  std::strcpy(text + kFrameCells, "\n\r");
  door::door_ansi_puts(text);
}

void show_points(int16_t points) {
  char text[16];
  rtl::format_text(text, sizeof text, "%-*d", kPointsShown, points);
  door::door_ansi_puts(text);
}

void end_of_try() {
  door::command_buffer[0] = '\0';
  rtl::delay(kVerdictPauseMs);
}

}  // namespace room

void training_room() {
  if (trained_today) {
    show_refusal();
    return;
  }
  show_room_intro(kIntroFile);
  draw_training_screen();
  QuestionRecord q;
  if (!draw_next_question(&q)) return;
  game_color(kColorQuestion);
  text_at(kQuestionRow, kQuestionColumn, q.question_text);
  const int hidden_count = draw_hidden_answer(q.answer_text, kHiddenRow, kAnswerColumn, nullptr);
  play_training_question(q, hidden_count);
  door::door_gotoxy(23, 20);
  door::door_pause();
  trained_today = 1;
}

}  // namespace game
