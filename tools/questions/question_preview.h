// A record of the question file as the caller meets it: read the way the
// game reads it, and shown either as plain text for the sysop or as the
// bytes the door sends to draw the question and its hidden answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "game/questions.h"

namespace questions {

// Where the training room and the normal class test put the question and
// its hidden answer, and the game colours they use.
constexpr int kQuestionRow = 10;
constexpr int kQuestionColumn = 9;
constexpr int kHiddenRow = 13;
constexpr int kHiddenColumn = 10;
constexpr int kQuestionColor = 13;
constexpr int kLetterColor = 14;

// Reads record `number` (1-based) as the game does: in text mode from the
// record's offset, carriage returns skipped and a Ctrl-Z ending the data.
// Empty when the data ends before the record is whole; the game then starts
// again at record 1.
std::optional<game::QuestionRecord> read_record_as_game(std::string_view file, long number);

// The sysop's view: the question, its hidden shape, the answer and what a
// guess must begin with. The question's bytes are shown as UTF-8.
std::string preview_text(const game::QuestionRecord& q, long number, long records);

// The bytes the door sends to draw the question and its hidden answer,
// from the question's colour to the last cell.
std::string question_bytes(const game::QuestionRecord& q);

// question_bytes framed for a terminal: a cleared screen before, and after
// it the colours reset and the cursor below the answer.
std::string preview_ansi(const game::QuestionRecord& q);

}  // namespace questions
