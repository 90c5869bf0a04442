// Feeds arbitrary bytes to the caller's terminal model in pieces: the cursor
// stays on the screen, a sequence cut between two writes renders as if sent
// whole, and a reset gives back a blank screen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "pc/console/terminal_screen.h"

namespace {

using karov_fuzz::expect;
using pc::TerminalScreen;

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kStartAttribute = 0x07;

void expect_cursor_on_screen(const TerminalScreen& t) {
  expect(t.cursor_row() >= 0 && t.cursor_row() < TerminalScreen::kRows && t.cursor_col() >= 0 &&
             t.cursor_col() < TerminalScreen::kCols,
         "caller cursor off screen");
}

bool same_screen(const TerminalScreen& a, const TerminalScreen& b) {
  for (int row = 0; row < TerminalScreen::kRows; ++row) {
    for (int col = 0; col < TerminalScreen::kCols; ++col) {
      if (a.ch(row, col) != b.ch(row, col) || a.attr(row, col) != b.attr(row, col)) return false;
    }
  }
  return a.cursor_row() == b.cursor_row() && a.cursor_col() == b.cursor_col() &&
         a.bells() == b.bells();
}

bool blank_screen(const TerminalScreen& t) {
  for (int row = 0; row < TerminalScreen::kRows; ++row) {
    for (int col = 0; col < TerminalScreen::kCols; ++col) {
      if (t.ch(row, col) != kBlank || t.attr(row, col) != kStartAttribute) return false;
    }
  }
  return t.cursor_row() == 0 && t.cursor_col() == 0 && t.bells() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first byte is the length of every piece but the last.
  const size_t piece = data[0] % 16 + 1;

  TerminalScreen whole;
  whole.feed(bytes);
  expect_cursor_on_screen(whole);

  TerminalScreen pieces;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    pieces.feed(bytes.substr(at, piece));
    expect_cursor_on_screen(pieces);
  }
  expect(same_screen(whole, pieces), "output cut in pieces renders differently");

  whole.reset();
  expect(blank_screen(whole), "reset leaves a mark");
  return 0;
}
