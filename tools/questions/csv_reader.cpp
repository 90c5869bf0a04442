#include "questions/csv_reader.h"

namespace questions {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kQuote = '"';
constexpr char kComma = ',';

// Walks the text once; `line` follows every line feed, quoted ones included.
class CsvParser {
 public:
  explicit CsvParser(std::string_view text) : text_(text) {}

  std::vector<CsvRow> rows() {
    if (text_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
    while (at_ < text_.size()) read_row();
    return std::move(rows_);
  }

 private:
  // One row up to its line end (or the end of the text).
  void read_row() {
    CsvRow row;
    row.line = line_;
    for (;;) {
      row.fields.push_back(peek() == kQuote ? quoted_field() : plain_field());
      if (at_ >= text_.size()) break;
      if (peek() == kComma) {
        ++at_;
        continue;
      }
      skip_line_end();
      break;
    }
    const bool empty_line = row.fields.size() == 1 && row.fields[0].empty() && !quoted_last_;
    if (!empty_line) rows_.push_back(std::move(row));
  }

  // A field up to the next comma or line end.
  std::string plain_field() {
    quoted_last_ = false;
    const size_t start = at_;
    while (at_ < text_.size() && !ends_field(text_[at_])) {
      if (text_[at_] == kQuote) throw CsvError(line_, "a quote inside a field that is not quoted");
      ++at_;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  // A quoted field: everything up to the lone closing quote.
  std::string quoted_field() {
    quoted_last_ = true;
    const long opened = line_;
    std::string field;
    ++at_;
    for (;;) {
      if (at_ >= text_.size()) throw CsvError(opened, "a quoted field is never closed");
      const char c = text_[at_++];
      if (c == kQuote && peek() == kQuote) {
        field += kQuote;
        ++at_;
      } else if (c == kQuote) {
        break;
      } else {
        if (c == '\n') ++line_;
        field += c;
      }
    }
    if (at_ < text_.size() && !ends_field(peek())) {
      throw CsvError(line_, "text after the closing quote of a field");
    }
    return field;
  }

  // Steps over CR LF, LF or a lone CR.
  void skip_line_end() {
    if (peek() == '\r') ++at_;
    if (peek() == '\n') ++at_;
    ++line_;
  }

  static bool ends_field(char c) { return c == kComma || c == '\r' || c == '\n'; }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  std::string_view text_;
  size_t at_ = 0;
  long line_ = 1;
  bool quoted_last_ = false;
  std::vector<CsvRow> rows_;
};

}  // namespace

std::vector<CsvRow> read_csv(std::string_view text) {
  return CsvParser(text).rows();
}

}  // namespace questions
