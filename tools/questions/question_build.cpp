/*
 * Builds the question file in memory from CSV text, as fixed-width records in code page 437.
 * build_question_file reads the rows, passes over a heading and gives the others to add_row, which
 * converts, checks and appends them. Errors in rows are gathered rather than stopping the work,
 * and a single one empties the result, so a caller gets a complete file or the reasons against it.
 */
#include "questions/question_build.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "pc/console/cp437.h"
#include "questions/csv_reader.h"
#include "questions/question_check.h"

namespace questions {

namespace {

constexpr size_t kFieldsPerRow = 2;

// Converts a UTF-8 field to code page 437; on failure says why in `error`.
std::string to_cp437(std::string_view text, const char* name, std::string* error) {
  // An empty field also converts to an empty string, so callers must tell failure by `error`, not
  // by the result.
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> cp = pc::next_utf8_code_point(text, &at);
    if (!cp) {
      *error = std::string("the ") + name + " is not valid UTF-8";
      return {};
    }
    const std::optional<uint8_t> b = pc::unicode_to_cp437(*cp);
    if (!b) {
      // Room for the longest code point and its end mark; the euro sign gives U+20AC.
      char code[sizeof "U+10FFFF"];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*cp));
      *error = std::string("the ") + name + " holds " + code +
               ", which code page 437 has no character for";
      return {};
    }
    out += static_cast<char>(*b);
  }
  return out;
}

// A field without the blanks around it.
std::string_view strip(std::string_view field) {
  // For "  yes " the first kept character is at 2 and the last at 4, so the length is 3. A field
  // of blanks alone returns early, which is why the second search must find something. The result
  // points into `field`.
  const size_t first = field.find_first_not_of(" \t");
  if (first == field.npos) return {};
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool is_heading(const CsvRow& row) {
  // Both words must match, so a first row with "question" beside a real answer is kept as a
  // question.
  return row.fields.size() == kFieldsPerRow &&
         equals_ignoring_case(strip(row.fields[0]), "question") &&
         equals_ignoring_case(strip(row.fields[1]), "answer");
}

void upper_case(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// "the answer is 31 characters, longer than 28", or empty when it fits.
std::string too_long(const std::string& text, const char* name, size_t width) {
  // The text is already in code page 437, one byte a character, so its size is the count of
  // characters.
  if (text.size() <= width) return {};
  return std::string("the ") + name + " is " + std::to_string(text.size()) +
         " characters, longer than " + std::to_string(width);
}

// Turns one row into a record, adding its errors to `result`.
void add_row(const CsvRow& row, BuildResult& result) {
  auto fail = [&](std::string message) { result.errors.push_back({row.line, std::move(message)}); };
  if (row.fields.size() != kFieldsPerRow) {
    fail("expected two fields, question and answer, but found " +
         std::to_string(row.fields.size()));
    return;
  }
  std::string error;
  const std::string question = to_cp437(strip(row.fields[0]), "question", &error);
  // The answer is converted only when the question was, so the first reason is not overwritten.
  std::string answer = error.empty() ? to_cp437(strip(row.fields[1]), "answer", &error) : "";
  if (!error.empty()) return fail(error);
  upper_case(answer);
  // Both lengths are taken before either is reported, so a row with two long fields gets two
  // errors.
  const std::string long_question = too_long(question, "question", kQuestionWidth);
  const std::string long_answer = too_long(answer, "answer", kAnswerWidth);
  if (!long_question.empty()) fail(long_question);
  if (!long_answer.empty()) fail(long_answer);
  // Must come before question_record, whose resizing would silently cut a long question.
  if (!long_question.empty() || !long_answer.empty()) return;
  // The fields are checked as they lie in the finished record, with their padding.
  const std::string record = question_record(question, answer);
  const std::vector<std::string> faults =
      field_problems(std::string_view(record).substr(0, kQuestionWidth),
                     std::string_view(record).substr(kQuestionWidth, kAnswerWidth));
  for (const std::string& fault : faults) fail(fault);
  if (faults.empty()) {
    result.bytes += record;
    ++result.records;
  }
}

}  // namespace

std::string question_record(std::string_view question, std::string_view answer) {
  // Both texts must fit already: resize pads a short one with blanks but cuts a long one.
  std::string record(question);
  record.resize(kQuestionWidth, ' ');
  record += answer;
  record.resize(kLineEndAt, ' ');
  return record + "\r\n";
}

BuildResult build_question_file(std::string_view csv) {
  BuildResult result;
  std::vector<CsvRow> rows;
  try {
    rows = read_csv(csv);
  } catch (const CsvError& e) {
    // A malformed quote leaves the row borders in doubt, so no row is checked.
    result.errors.push_back({e.line(), e.what()});
    return result;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    // read_csv drops empty lines, so a heading is found even below some.
    if (i == 0 && is_heading(rows[i])) continue;
    add_row(rows[i], result);
  }
  if (result.errors.empty() && result.records == 0) {
    result.errors.push_back({0, "the CSV holds no questions"});
  }
  if (result.records > kLastSavedRecord) {
    result.errors.push_back(
        {0, "more than 9999 questions: the player file keeps question numbers up to 9999"});
  }
  if (!result.errors.empty()) {
    result.bytes.clear();
    result.records = 0;
  }
  return result;
}

}  // namespace questions
