#include "game/special_test.h"

#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/game_screen.h"
#include "game/normal_test.h"
#include "game/players.h"
#include "game/questions.h"
#include "game/training_room.h"

namespace game {

using namespace room;
using namespace special_ed;

namespace {

constexpr int kColorPurchase = 15;  // toolkit colour: bright white on black

constexpr const char* kIntroFile = "SPECIAL.RM";
constexpr const char* kRefusalFirstLine =
    " As you approach the Special Ed Class, you realize that you";
// The room's own positions: its frame starts three rows lower, and four
// blank lines more than the other rooms' after the rules leave room for the
// purchase above it.
constexpr const char* kSpecialRulesClosing = ")\n\n\n\n\n\r";
constexpr int kFirstFrameRow = 11;
constexpr int kLetterBoxRow = 13;
constexpr int kSpecialQuestionRow = 15;
constexpr int kSpecialHiddenRow = 17;
constexpr int kSpecialAnswerColumn = 8;
constexpr int kSpecialGuessRow = 19;
constexpr int kLongestSpecialGuess = 30;
constexpr int kSpecialVerdictRow = 21;
constexpr int kVerdictColumn = 10;
constexpr int kCountRow = 9;
constexpr int kCountColumn = 70;  // between the parentheses of the prompt

// The five letter boxes: their edges and the cell a letter is typed in.
struct LetterBox {
  int left;
  int right;
  int entry;
};
constexpr LetterBox kLetterBoxes[kMostLettersBought] = {
    {5, 14, 9}, {19, 28, 23}, {33, 42, 37}, {47, 56, 51}, {62, 71, 65},
};
// The frame and its boxes: the five letter boxes and the points.
constexpr Box kBoxes[] = {
    {12, 14, kLetterBoxes[0].left, kLetterBoxes[0].right},
    {12, 14, kLetterBoxes[1].left, kLetterBoxes[1].right},
    {12, 14, kLetterBoxes[2].left, kLetterBoxes[2].right},
    {12, 14, kLetterBoxes[3].left, kLetterBoxes[3].right},
    {12, 14, kLetterBoxes[4].left, kLetterBoxes[4].right},
    {19, 21, 60, 69},
};
constexpr ScreenText kLabels[] = {
    {11, 34, {}, "SPECIAL ED"},
    {18, 57, {}, "Points Possible"},
};
constexpr QuestionScreen kScreen{
    kSpecialRulesClosing, {kFirstFrameRow, kLastFrameRow, 31, 46, kBoxes}, kLabels};

// Asks how many letters the caller buys; 0 after the error line when the
// answer is no purchase.
int ask_letter_count() {
  door::door_gotoxy(8, 9);
  game_color(kGameReset);
  door::door_set_color(kColorPurchase);
  door::door_puts("You may guess up to FIVE (5) letters which will cost you");
  door::door_gotoxy(9, 9);
  door::door_puts("200 points for each letter!!  How many do you want to guess ( )");
  door::door_gotoxy(kCountRow, kCountColumn);
  char typed[2];
  door::door_input(typed, 1);
  const int letters = letters_asked(typed);
  if (purchase_allowed(letters)) return letters;
  door::door_puts("\n\r       ERROR: MUST be 1-5   ");
  door::door_pause();
  return 0;
}

// Reads the bought letters into the first `letters` slots, upper-cased;
// Enter alone leaves its slot empty.
void read_bought_letters(int letters, char bought[kBoughtSlots]) {
  for (int k = 0; k < letters; ++k) {
    door::door_gotoxy(kLetterBoxRow, kLetterBoxes[k].entry);
    char typed[2];
    door::door_input(typed, 1);
    const char c = typed[0];
    bought[k] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

constexpr room::ScoredTries kSpecialTries{kSpecialGuessRow,
                                          kSpecialAnswerColumn,
                                          kLongestSpecialGuess,
                                          kSpecialVerdictRow,
                                          kVerdictColumn,
                                          0,  // the first try's worth depends on the purchase
                                          points_after_miss,
                                          "Your future is looking BRIGHTER",
                                          "That's Disgraceful, Try Again"};

// One question with its own purchase, from a fresh screen. False when the
// test ends early: the question file is missing or nothing was bought.
bool ask_special_question() {
  draw_question_screen(kScreen);
  QuestionRecord q;
  if (!draw_next_question(&q)) return false;
  game_color(kColorQuestion);
  text_at(kSpecialQuestionRow, kQuestionColumn, q.question_text);
  const int letters = ask_letter_count();
  if (letters == 0) return false;
  char bought[kBoughtSlots] = {};  // empty slots match nothing
  read_bought_letters(letters, bought);
  const int hidden_count =
      draw_hidden_answer(q.answer_text, kSpecialHiddenRow, kSpecialAnswerColumn, bought);
  room::ScoredTries tries = kSpecialTries;
  tries.first_try_points = first_try_points(letters);
  const int16_t points = room::play_scored_question(q, hidden_count, tries);
  ++visit.test_questions_asked;
  current_player.points += static_cast<int32_t>(points);
  return true;
}

}  // namespace

namespace special_ed {

int letters_asked(const char* typed) {
  const char c = typed[0];
  return (c >= '0' && c <= '9') ? c - '0' : 0;
}

bool purchase_allowed(int letters) {
  return letters >= 1 && letters <= kMostLettersBought;
}

int16_t first_try_points(int letters) {
  return static_cast<int16_t>(kFirstTryPoints - kLetterPrice * letters);
}

int16_t points_after_miss(int16_t points) {
  return points > kMissPenalty ? static_cast<int16_t>(points - kMissPenalty) : points;
}

}  // namespace special_ed

void special_test() {
  if (!room::test_may_start(kRefusalFirstLine)) return;
  show_room_intro(kIntroFile);
  room::run_test(ask_special_question);
}

}  // namespace game
