/*
 * Plays the training room's single practice question and provides screen steps that the special
 * education test uses too. Control runs from the intro file through the rules and frame to the
 * caller's next question, then into the tries, each judged with the hidden count that drawing the
 * answer returned. The points are for show: nothing here adds them to current_player, though
 * drawing the question does move its question number on. A finished question sets
 * visit.trained_today, which turns later entries in the visit into the refusal.
 */
#include "game/training_room.h"

#include <cstring>

#include "door/file_display.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/game_screen.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game/questions.h"
#include "rtl/cpu.h"
#include "rtl/format.h"

namespace game {

using namespace room;

namespace {

// Toolkit colours of the refusal.
constexpr int kColorYellow = 14;
constexpr int kColorWhite = 15;

constexpr const char* kIntroFile = "TRAINING.RM";
constexpr int kLongestTrainingGuess = 29;
constexpr int kVerdictColumn = 16;
constexpr int kRevealRow = 19;
constexpr int kPointsShown = 4;  // the box holds four digits

// The frame and its boxes: the hidden answer, the revealed answer, the points.
constexpr Box kBoxes[] = {{12, 14, 6, 45}, {18, 20, 6, 45}, {19, 21, 60, 69}};
constexpr ScreenText kLabels[] = {
    {8, 32, {}, " ACADEMY CLASS"},
    {13, 51, {}, "Answer to Question"},
    {17, 5, {}, "RESULTS:"},
    {18, 57, {}, "Points Possible"},
};
constexpr QuestionScreen kScreen{
    kRulesClosing, {kFrameTopRow, kLastFrameRow, 31, 47, kBoxes}, kLabels};

// What a caller who has trained today sees instead of the room.
constexpr ScreenText kRefusal[] = {
    {0, 0, toolkit_ink(kColorYellow)},
    {9, 8, {}, "The COMMANDANT frowns as he looks at you and says, ", true},
    {0, 0, toolkit_ink(kColorWhite)},
    {11, 10, {}, "\"I'm sorry, but you are allowed only 1 visit per day!\"", true},
    {12, 10, {}, "\"Please come back tomorrow\"", true},
    {0, 0, toolkit_ink(kColorYellow)},
    {14, 8, {}, "The COMMANDANT the turns and walks away, leaving you ", true},
    {15, 8, {}, "standing outside feeling like a fool for even trying, since ", true},
    {16, 8, {}, " you know that becoming a ZEPHRANE Captain takes time and patience.", true},
    {20, 3},
};

void show_refusal() {
  game_color(kGameReset);
  door::door_cls();
  draw_screen(kRefusal);
  door::door_pause();
}

// After the third miss: the correct answer in the lower box.
void reveal_answer(const QuestionRecord& q) {
  // Gives the caller time to read the third verdict before the answer replaces the labels;
  // end_of_try then pauses a second time, on the answer itself.
  rtl::delay(kVerdictPauseMs);
  game_color(kColorLabel);
  text_at(17, 5, "You were incorrect three times! Here is the correct answer:");
  game_color(kColorAnswer);
  text_at(kRevealRow, kAnswerColumn, q.answer_text);
  game_color(kColorLabel);
  text_at(21, 6, "Unfortunately, you would have failed miserably!");
  game_color(kColorBlinkingRed);
  // Written as text because show_points would pad a zero to "0   " instead of filling the four
  // digits.
  text_at(kPointsRow, kPointsColumn, "0000");
  game_color(kGameReset);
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
      // The nine trailing blanks bring this to the 38 characters of the miss verdict, so a right
      // guess after a miss leaves none of the old text behind.
      door::door_ansi_puts("You may yet, reach the stars!         ");
      // Ends the loop without a break, so end_of_try still runs and the verdict stays up for its
      // pause.
      tries = kTriesPerQuestion;
    } else {
      game_color(kColorMiss);
      door::door_ansi_puts("You will NOT reach the STARS This way!");
      points_possible = static_cast<int16_t>(points_possible - kMissPenalty);
      // The try was counted before this check, so the answer appears on the third miss and not on
      // the second.
      if (tries == kTriesPerQuestion) reveal_answer(q);
    }
    end_of_try();
  }
}

}  // namespace

namespace room {

void show_room_intro(const char* file) {
  game_color(kGameReset);
  door::door_cls();
  door::session.page_length = 0;
  door::door_show_file(file);
  door::door_pause();
  // The length comes back from the menu's saved copy, not from its value on entry, so program_main
  // must have filled that copy first.
  door::session.page_length = menu.saved_page_length;
}

namespace {

constexpr int kFrameCells = 76;
constexpr int kFrameLeft = 2;
constexpr int kFrameRight = 75;

// The frame's line on `row`.
FrameLine room_frame_line(const RoomFrame& f, int row) {
  FrameLine line = frame_line(kFrameCells);
  if (row == f.top_row) {
    put_edge(line, kFrameLeft, kFrameRight, kDoubleTop);
    put_edge(line, f.open_bracket, f.close_bracket, {'[', ' ', ']'});
    return line;
  }
  if (row == f.bottom_row) {
    put_edge(line, kFrameLeft, kFrameRight, kDoubleBottom);
    return line;
  }
  put_edge(line, kFrameLeft, kFrameRight, kDoubleSides);
  // Boxes may share a row, each adding its own edges to the line: in the training room, row 19
  // takes the sides of the box on rows 18-20 and the top of the one on rows 19-21.
  for (const Box& b : f.boxes) {
    if (row < b.top_row || row > b.bottom_row) continue;
    const FrameEdge& edge = row == b.top_row      ? kSingleTop
                            : row == b.bottom_row ? kSingleBottom
                                                  : kSingleSides;
    put_edge(line, b.left, b.right, edge);
  }
  return line;
}

// Writes the frame line by line from the cursor's row, which is its top row.
void write_room_frame(const RoomFrame& frame) {
  for (int row = frame.top_row; row <= frame.bottom_row; ++row) {
    write_frame_line(room_frame_line(frame, row));
  }
}

}  // namespace

void draw_question_screen(const QuestionScreen& screen) {
  game_color(kGameReset);
  door::door_cls();
  // The closing text must leave the cursor on the frame's top row, because write_room_frame starts
  // wherever the cursor stands.
  show_answer_rules(screen.rules_closing);
  game_color(kColorFrame);
  write_room_frame(screen.frame);
  game_color(kColorLabel);
  // Labels come after the frame because they lie on its rows, and the frame lines would overwrite
  // them.
  draw_screen(screen.labels);
}

void show_points(int16_t points) {
  char text[16];
  // Left-justified and padded to four places, so 500 prints as "500 " and wipes the last digit of
  // an earlier four-digit value.
  rtl::format_text(text, sizeof text, "%-*d", kPointsShown, points);
  door::door_ansi_puts(text);
}

void end_of_try() {
  door::input.command_buffer[0] = '\0';
  rtl::delay(kVerdictPauseMs);
}

}  // namespace room

void training_room() {
  if (visit.trained_today) {
    show_refusal();
    return;
  }
  show_room_intro(kIntroFile);
  draw_question_screen(kScreen);
  QuestionRecord q;
  // Leaving here keeps trained_today at 0, so a missing question file does not use up the visit's
  // training.
  if (!draw_next_question(&q)) return;
  game_color(kColorQuestion);
  text_at(kQuestionRow, kQuestionColumn, q.question_text);
  const int hidden_count = draw_hidden_answer(q.answer_text, kHiddenRow, kAnswerColumn, nullptr);
  play_training_question(q, hidden_count);
  door::door_gotoxy(23, 20);
  door::door_pause();
  visit.trained_today = 1;
}

}  // namespace game
