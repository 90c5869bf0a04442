/*
 * Reads one record out of a question file with the quirks of a text-mode read, then renders it as
 * plain text or as terminal bytes. read_record_as_game yields the NUL-ended question and answer
 * that the other functions take. Both views get the hidden answer through shape_of, so they agree
 * on its shape, and preview_ansi merely frames what question_bytes returns. No state is kept
 * between calls.
 */
#include "questions/question_preview.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "game/game_screen.h"
#include "pc/console/cp437.h"
#include "questions/question_check.h"

namespace questions {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kCtrlZ = '\x1A';
constexpr const char* kClearScreen = "\x1b[2J";
constexpr int kResetColor = 0;
constexpr int kRowAfterPreview = kHiddenRow + 3;

// The door's cursor move to (row, column), both 1-based.
std::string cursor_to(int row, int column) {
  // Room for a two-digit row and column plus the NUL; snprintf would cut a longer sequence short
  // and lose its final H.
  char sequence[sizeof "\x1b[25;80H"];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  return sequence;
}

// A field without its blank padding on the right.
std::string_view trimmed(const char* field) {
  std::string_view text(field);
  const size_t end = text.find_last_not_of(' ');
  return end == text.npos ? std::string_view() : text.substr(0, end + 1);
}

// The hidden shape of `answer` and its hidden count, as the game draws it.
int shape_of(const char* answer, char shape[game::kHiddenCells + 1]) {
  return game::hidden_shape(answer, nullptr, shape);
}

}  // namespace

std::optional<game::QuestionRecord> read_record_as_game(std::string_view file, long number) {
  if (number < 1) return std::nullopt;
  file = file.substr(0, file.find(kCtrlZ));  // nothing behind the first Ctrl-Z is there
  // The offset counts raw bytes, carriage returns included, so record 3 starts at byte 160. Only
  // the loop below skips them: one inside a field pulls the later characters forward a place. A
  // start past the data fails on the first character.
  size_t at = static_cast<size_t>(number - 1) * kRecordBytes;
  char text[game::kQuestionRecordChars];
  for (int i = 0; i < game::kQuestionRecordChars; ++i) {
    while (at < file.size() && file[at] == kCarriageReturn) ++at;
    if (at >= file.size()) return std::nullopt;
    text[i] = file[at++];
  }
  game::QuestionRecord q;
  std::memcpy(q.question_text, text, game::kQuestionLen);
  q.question_text[game::kQuestionLen] = '\0';
  std::memcpy(q.answer_text, text + game::kQuestionLen, game::kAnswerLen);
  q.answer_text[game::kAnswerLen] = '\0';
  return q;
}

std::string preview_text(const game::QuestionRecord& q, long number, long records) {
  char shape[game::kHiddenCells + 1];
  const int hidden = shape_of(q.answer_text, shape);
  // A hidden count of 0 still compares one character. With a count of 5 and the answer PARIS, the
  // text below quotes PARIS.
  const size_t compared = static_cast<size_t>(hidden > 0 ? hidden : 1);
  const std::string_view answer(q.answer_text);
  std::string out = "Record " + std::to_string(number) + " of " + std::to_string(records) + "\n";
  out += "Question: " + pc::cp437_to_utf8(trimmed(q.question_text)) + "\n";
  out += "Hidden:   " + std::string(trimmed(shape)) + "\n";
  out += "Answer:   " + pc::cp437_to_utf8(trimmed(q.answer_text)) + "\n";
  out += "A guess is right when it begins with \"" + pc::cp437_to_utf8(answer.substr(0, compared)) +
         "\" (" + std::to_string(compared) + (compared == 1 ? " character" : " characters") +
         ").\n";
  return out;
}

std::string question_bytes(const game::QuestionRecord& q) {
  std::string out = game::game_colors[kQuestionColor];
  out += cursor_to(kQuestionRow, kQuestionColumn);
  out += q.question_text;  // as the door writes it: up to its NUL
  char shape[game::kHiddenCells + 1];
  shape_of(q.answer_text, shape);
  for (int i = 0; i < game::kHiddenCells; ++i) {
    out += cursor_to(kHiddenRow, kHiddenColumn + i);  // every cell, drawn or not
    // Colour is sent only before a star; any other visible character keeps the last colour sent,
    // which is the question's until a star has been drawn.
    if (shape[i] == '*') out += game::game_colors[kLetterColor];
    if (shape[i] != ' ') out += shape[i];
  }
  return out;
}

std::string preview_ansi(const game::QuestionRecord& q) {
  return kClearScreen + question_bytes(q) + game::game_colors[kResetColor] +
         cursor_to(kRowAfterPreview, 1);
}

}  // namespace questions
