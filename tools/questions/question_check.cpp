#include "questions/question_check.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace questions {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kFirstNonAscii = 0x80;
constexpr std::string_view kLineEnd = "\r\n";

// How a byte is named in a message: a printable character in quotes, the
// two line-end bytes and Ctrl-Z by name, anything else in hex.
std::string describe(uint8_t c) {
  if (c == kCarriageReturn) return "a carriage return";
  if (c == kLineFeed) return "a line feed";
  if (c == kCtrlZ) return "a Ctrl-Z";
  if (c >= kFirstPrintable && c < kDelete) return std::string("'") + static_cast<char>(c) + "'";
  char hex[sizeof "byte 0xFF"];
  std::snprintf(hex, sizeof hex, "byte 0x%02X", c);
  return hex;
}

bool is_control(uint8_t c) {
  return c < kFirstPrintable || c == kDelete;
}
bool is_blank(std::string_view field) {
  return field.find_first_not_of(' ') == field.npos;
}

// "question column 7 holds 'x'", the start of every message about one byte.
std::string at(const char* field, size_t index, uint8_t c) {
  return std::string(field) + " column " + std::to_string(index + 1) + " holds " + describe(c);
}

// What the two bytes that upset the record layout do, or empty for others.
std::string layout_fault(uint8_t c) {
  if (c == kCtrlZ) {
    return ", which ends the data: the game reads neither this record nor any after it, and "
           "starts again at record 1 when their turn comes";
  }
  if (c == kCarriageReturn) {
    return ", which the game skips, so it reads this record one byte out of place";
  }
  return {};
}

// The fault of one byte of the question, or empty when it shows as it is.
std::string question_byte_fault(size_t i, uint8_t c) {
  if (!is_control(c)) return {};
  const std::string layout = layout_fault(c);
  if (!layout.empty()) return at("question", i, c) + layout;
  return at("question", i, c) + ", a control character that upsets the caller's screen";
}

// The fault of one byte of the answer, or empty when the hidden answer
// shows it (or it is a blank) and the caller can type it.
std::string answer_byte_fault(size_t i, uint8_t c) {
  const std::string layout = layout_fault(c);
  if (!layout.empty()) return at("answer", i, c) + layout;
  if (c >= 'a' && c <= 'z') {
    return at("answer", i, c) + ", lower case: a guess is upper-cased, so it never matches";
  }
  if (c == ' ' || game::hidden_cell(c) != game::HiddenCell::BLANK) return {};
  if (is_control(c) || c >= kFirstNonAscii) {
    return at("answer", i, c) + ", which the caller can neither see nor type";
  }
  return at("answer", i, c) +
         ", which the hidden answer shows as a blank although it must be typed";
}

// The two bytes after the fields, if they are not CR LF.
std::string line_end_fault(std::string_view record) {
  const std::string_view end = record.substr(kLineEndAt);
  if (end == kLineEnd) return {};
  return "does not end in CR LF (it ends in " + describe(static_cast<uint8_t>(end[0])) + " and " +
         describe(static_cast<uint8_t>(end[1])) + ")";
}

// Adds the field faults of one record, whole or cut short at the end.
void check_fields(long number, std::string_view record, CheckReport& report) {
  const std::string_view question = record.substr(0, kQuestionWidth);
  const std::string_view answer = record.substr(kQuestionWidth, kAnswerWidth);
  for (std::string& message : field_problems(question, answer)) {
    report.problems.push_back({number, std::move(message)});
  }
}

// A file written with bare LF line ends: every record is a byte short, so
// one message stands for all of them.
bool has_bare_line_feeds(std::string_view bytes) {
  return bytes.find('\r') == bytes.npos && bytes.find('\n') != bytes.npos;
}

// What follows the last whole record: a record without its line end, a
// Ctrl-Z end-of-file mark, or garbage.
void check_tail(std::string_view tail, long whole, CheckReport& report) {
  if (tail.empty()) return;
  const long after = whole + 1;
  if (tail.size() >= kLineEndAt) {
    report.problems.push_back(
        {after, "is " + std::to_string(tail.size()) +
                    " bytes of 80 at the end of the file: its CR LF line end is missing or cut "
                    "short"});
    check_fields(after, tail, report);
    return;
  }
  const std::string where = whole ? "after record " + std::to_string(whole) : "before any record";
  if (tail.size() == 1 && static_cast<uint8_t>(tail[0]) == kCtrlZ) {
    report.problems.push_back({0, "a Ctrl-Z end-of-file mark " + where +
                                      ": the game stops there, but the mark is "
                                      "not part of the question file"});
    return;
  }
  report.problems.push_back({0, std::to_string(tail.size()) + " bytes of trailing garbage " +
                                    where + ": the game never shows them"});
}

}  // namespace

std::vector<std::string> field_problems(std::string_view question, std::string_view answer) {
  std::vector<std::string> problems;
  if (is_blank(question)) problems.push_back("the question is empty");
  for (size_t i = 0; i < question.size(); ++i) {
    std::string fault = question_byte_fault(i, static_cast<uint8_t>(question[i]));
    if (!fault.empty()) problems.push_back(std::move(fault));
  }
  if (is_blank(answer)) {
    problems.push_back("the answer is empty");
    return problems;
  }
  if (answer[0] == ' ') {
    problems.push_back(
        "the answer begins with a blank, which the caller cannot tell must be typed");
  }
  for (size_t i = 0; i < answer.size(); ++i) {
    std::string fault = answer_byte_fault(i, static_cast<uint8_t>(answer[i]));
    if (!fault.empty()) problems.push_back(std::move(fault));
  }
  return problems;
}

CheckReport check_question_file(std::string_view bytes) {
  CheckReport report;
  report.records = static_cast<long>(bytes.size() / kRecordBytes);
  if (bytes.empty()) {
    report.problems.push_back({0, "the file is empty: the game treats it as missing"});
    return report;
  }
  if (has_bare_line_feeds(bytes)) {
    report.problems.push_back(
        {0, "the file has bare line feeds for line ends; every record must end in CR LF"});
    return report;
  }
  for (long n = 1; n <= report.records; ++n) {
    const std::string_view record = bytes.substr((n - 1) * kRecordBytes, kRecordBytes);
    check_fields(n, record, report);
    const std::string fault = line_end_fault(record);
    if (!fault.empty()) report.problems.push_back({n, fault});
  }
  check_tail(bytes.substr(report.records * kRecordBytes), report.records, report);
  if (report.records == 0) {
    report.problems.push_back({0, "the file holds no whole record: the game treats it as missing"});
  }
  if (report.records > kLastSavedRecord) {
    report.problems.push_back(
        {kLastSavedRecord + 1,
         "lies past 9999, the last question number the player file keeps: a caller saved "
         "beyond it starts again at record 1"});
  }
  return report;
}

}  // namespace questions
