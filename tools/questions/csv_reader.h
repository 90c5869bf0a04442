// Comma-separated rows as spreadsheets write them: a field in double quotes
// may hold commas, line breaks and doubled quotes ("" for one "). Rows end
// in CR LF or a bare LF.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace questions {

struct CsvRow {
  long line = 0;  // the line the row starts on, 1-based
  std::vector<std::string> fields;
};

// A malformed quote, tied to the line it was found on.
class CsvError : public std::runtime_error {
 public:
  CsvError(long line, const std::string& message) : std::runtime_error(message), line_(line) {}
  long line() const { return line_; }

 private:
  long line_;
};

// Splits `text` into rows. A leading UTF-8 byte-order mark is skipped, and
// so are empty lines. Throws CsvError.
std::vector<CsvRow> read_csv(std::string_view text);

}  // namespace questions
