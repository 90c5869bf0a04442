// The caller's side: an 80x25 ANSI terminal that renders the byte stream the
// door sends, for tests and recordings. Shares the ANSI parser with the
// local console driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pc {

class TerminalScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  TerminalScreen();
  // Renders bytes as a terminal does: text, CR, LF, BS, BEL (counted), and
  // the ANSI sequences of the local console driver.
  void feed(std::string_view bytes);
  void reset();

  // 0-based positions.
  uint8_t ch(int row, int col) const;
  uint8_t attr(int row, int col) const;
  int cursor_row() const;
  int cursor_col() const;
  // Row text with trailing blanks removed (bytes as code page 437).
  std::string row_text(int row) const;
  // All rows joined with '\n'.
  std::string text() const;
  bool contains(std::string_view s) const;
  int bells() const;

 private:
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl*) const;
  };
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace pc
