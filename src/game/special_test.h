// The special education test: the scored test in which the caller buys one
// to five letters before each question's tries, at 200 points each. Every
// place where a bought letter stands in the answer is shown instead of its
// "*". Shares the visit's one test and its question count with the normal
// class test.
#pragma once

#include <cstdint>

namespace game {

// Plays the special education test, or shows its refusal once a test was
// taken.
void special_test();

// The rules of the purchase, kept to a namespace of their own.
namespace special_ed {

constexpr int kMostLettersBought = 5;
constexpr int16_t kLetterPrice = 200;

// The letters asked for, from the one character typed at the purchase
// prompt: its digit's value, or 0 for anything but a digit (Enter alone
// included). Only 1 to kMostLettersBought is a purchase.
int letters_asked(const char* typed);
bool purchase_allowed(int letters);

// What a question is worth at its first try with `letters` bought.
int16_t first_try_points(int letters);
// What is left after a miss at the first or second try: 1000 less while
// more than 1000 remain.
int16_t points_after_miss(int16_t points);

}  // namespace special_ed

}  // namespace game
