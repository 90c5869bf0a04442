// Building a question file from a CSV of question,answer rows: text taken
// from UTF-8 into the PC's code page 437, answers upper-cased, and every
// record checked as the game will read it before anything is written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace questions {

// A row that cannot become a record, by its CSV line (0 for the whole CSV).
struct BuildError {
  long line = 0;
  std::string message;
};

struct BuildResult {
  std::string bytes;  // the question file; empty when there are errors
  long records = 0;
  std::vector<BuildError> errors;
};

// Lays out one record: question and answer padded with blanks, then CR LF.
// Both must already fit their fields.
std::string question_record(std::string_view question, std::string_view answer);

// Builds the file from CSV text. A first row "question,answer" (in any
// case) is a heading and is skipped; blanks around a field are dropped.
BuildResult build_question_file(std::string_view csv);

}  // namespace questions
