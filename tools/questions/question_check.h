// Checking a question file the way the game will read it: every record laid
// out as 50 bytes of question, 28 of answer and CR LF, and every answer one
// that a caller can see the shape of and type.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "game/questions.h"

namespace questions {

constexpr size_t kRecordBytes = static_cast<size_t>(game::kQuestionRecordBytes);
constexpr size_t kQuestionWidth = game::kQuestionLen;
constexpr size_t kAnswerWidth = game::kAnswerLen;
constexpr size_t kLineEndAt = kQuestionWidth + kAnswerWidth;  // where CR LF stands
// The player file keeps four digits of a caller's question number; a larger
// one is saved as 0, so the caller starts again at record 1 on the next visit.
constexpr long kLastSavedRecord = 9999;

// One fault found, tied to a record (1-based) or, with record 0, to the file.
struct Problem {
  long record = 0;
  std::string message;
  bool operator==(const Problem&) const = default;
};

struct CheckReport {
  long records = 0;  // whole 80-byte records
  std::vector<Problem> problems;
};

// The faults of one record's question and answer fields, each as a sentence.
std::vector<std::string> field_problems(std::string_view question, std::string_view answer);

// Checks a whole question file held in memory.
CheckReport check_question_file(std::string_view bytes);

}  // namespace questions
