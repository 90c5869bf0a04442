// The question file CORVANE.DAT and the machinery every question room
// shares: drawing the caller's next question, the rules text, the hidden
// answer that shows the answer's shape, the guess field, and the judging of
// a guess.
//
// A question record is 80 bytes: 50 of question, 28 of answer (upper case,
// blank padded) and CR LF. Record n starts at byte (n - 1) * 80.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl/stream.h"

namespace game {

constexpr size_t kQuestionLen = 50;
constexpr size_t kAnswerLen = 28;
constexpr long kQuestionRecordBytes = 80;
constexpr int kQuestionRecordChars = 79;  // read in text mode: the CR is dropped
constexpr int kHiddenCells = 29;          // the answer and its NUL
constexpr int kBoughtSlots = 5;
constexpr int kLongestGuess = 30;

struct QuestionRecord {
  char question_text[kQuestionLen + 1];
  char answer_text[kAnswerLen + 1];
};

// What one cell of the hidden answer shows.
enum class HiddenCell : uint8_t {
  BLANK,   // nothing is drawn; the room's blank stays
  LETTER,  // "*" in bright white on blue
  DIGIT,   // "#"
  SYMBOL,  // the character itself
};
HiddenCell hidden_cell(uint8_t c);

// Reads the record after `*number` from an open question file and moves
// `*number` on, starting again at record 1 after the last whole record (or
// when the number lies outside the file). Returns false, `*number` unchanged,
// when the file holds no whole record at all.
bool read_question(rtl::File* f, int16_t* number, QuestionRecord* q);

// Draws the caller's next question (current_player.question_number moves on).
// Returns false after showing the missing-file message when the file cannot
// be opened or holds no whole question.
bool draw_next_question(QuestionRecord* q);

// The rules text from row 2, ended by `closing`.
void show_answer_rules(const char* closing);

// The shape of the answer as the hidden answer draws it: one character per
// cell ("*", "#", the symbol, a bought letter, or a blank for a cell left as
// it is). Returns the hidden count, the cells drawn as "*" or "#".
// `answer` is a whole field, kHiddenCells bytes with its terminating NUL; a
// NUL inside it is one more cell that draws nothing, and the cells behind it
// are drawn and counted as stored.
// `bought` holds kBoughtSlots characters, NUL for an empty slot, or is null.
int hidden_shape(const char* answer, const char* bought, char shape[kHiddenCells + 1]);

// Draws the 29 cells of the hidden answer from (row, column), as
// hidden_shape shows them; returns the hidden count.
int draw_hidden_answer(const char* answer, int row, int column, const char* bought);

// Draws the shaded guess field at (row, column) and reads a guess of at most
// `longest` characters into `guess` (room for longest + 1), upper-cased.
void read_guess(int row, int column, int longest, char* guess);

// True when the guess equals the answer over the first `hidden_count`
// characters (at least one); a guess shorter than that is wrong.
bool guess_matches(const char* answer, const char* guess, int hidden_count);

}  // namespace game
