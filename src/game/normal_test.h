// The normal class test: up to three questions in a row, three tries each,
// 3000, 2000 or 1000 points for a question answered at the first, second or
// third try. A question missed three times earns nothing and ends the test.
// The finished test saves the caller and rewrites the high-score bulletin.
//
// Also what the special education test does the same way: the refusal once
// a test was taken, the round of questions, the verdict of the third miss
// and the test's end.
#pragma once

#include <cstdint>

#include "game/questions.h"

namespace game {

// Plays the normal class test, or shows its refusal once a test was taken.
void normal_test();

namespace room {

// Questions one visit's test asks (both test rooms together).
constexpr int kTestQuestions = 3;

// Whether a test may start. It may not once a test was taken in this
// visit, nor when the cadet's record says another node tested the cadet
// today or is testing the cadet now, which closes the rooms as the daily
// rule does. Shows the room's refusal screen (`first_line` names the room)
// when it may not.
bool test_may_start(const char* first_line);

// The verdict of the third miss on `verdict_row`, "0000" in the points box,
// and the end of the test: no further question is asked.
void show_last_miss(int verdict_row);

// Where a test room reads its guesses and says its verdicts, what a try is
// worth, and what the room says: the two test rooms differ only in these.
struct ScoredTries {
  int guess_row;
  int guess_column;
  int longest_guess;
  int verdict_row;
  int verdict_column;
  int16_t first_try_points;
  int16_t (*after_miss)(int16_t points);
  const char* right_verdict;
  const char* miss_verdict;
};

// The three tries at one question of a test room; returns the points the
// question earned (0 after the third miss).
int16_t play_scored_question(const QuestionRecord& q, int hidden_count, const ScoredTries& room);

// Asks a started test's questions with `ask`, which reports false when the
// test is left early (no question file, nothing bought), until the visit's
// test has asked its three or the third miss ended it. A finished test ends
// with the caller saved, the bulletin rewritten, the pause, and both test
// rooms closed for the visit. The cadet's test claim is given back either way.
void run_test(bool (*ask)());

}  // namespace room

}  // namespace game
