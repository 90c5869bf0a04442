// Feeds arbitrary bytes to the local console's ANSI driver on a real 80x25
// video BIOS, and the same bytes to the caller's terminal model: the cursor
// stays on the screen, the keyboard buffer holds no more than it can, and
// both screens end up showing the same cells.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "pc/console/ansi_console.h"
#include "pc/console/keyboard_bios.h"
#include "pc/console/terminal_screen.h"
#include "pc/console/video_bios.h"
#include "pc/machine/clock.h"
#include "pc/machine/machine.h"

namespace {

using karov_fuzz::expect;

// The BIOS and the console of a PC, fresh for each input.
struct LocalConsole {
  pc::VirtualClock clock;
  pc::Machine machine{clock};
  pc::VideoBios video{machine};
  pc::KeyboardBios keyboard{machine};
  pc::AnsiConsole console{machine, keyboard};

  LocalConsole() {
    video.install();
    keyboard.install();
  }
};

void expect_on_screen(int row, int col, const char* what) {
  expect(row >= 0 && row < pc::VideoBios::kRows && col >= 0 && col < pc::VideoBios::kCols, what);
}

// The sysop's cells and the caller's cells are the same, cursor included.
void expect_same_screens(const pc::VideoBios& video, const pc::TerminalScreen& terminal) {
  for (int row = 0; row < pc::VideoBios::kRows; ++row) {
    for (int col = 0; col < pc::VideoBios::kCols; ++col) {
      const pc::Cell cell = video.cell(row, col);
      expect(cell.ch == terminal.ch(row, col), "local and caller screens differ in a character");
      expect(cell.attr == terminal.attr(row, col),
             "local and caller screens differ in an attribute");
    }
  }
  expect(video.cursor_row() == terminal.cursor_row() && video.cursor_col() == terminal.cursor_col(),
         "local and caller cursors differ");
  expect(video.bell_count() == terminal.bells(), "local and caller bells differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LocalConsole local;
  pc::TerminalScreen terminal;
  // Byte by byte, checking the cursor after each one.
  for (char c : bytes) {
    local.console.write(static_cast<uint8_t>(c));
    expect_on_screen(local.video.cursor_row(), local.video.cursor_col(), "local cursor off screen");
    expect(local.keyboard.size() <= pc::KeyboardBios::kCapacity, "keyboard buffer overfilled");
  }
  terminal.feed(bytes);
  expect_on_screen(terminal.cursor_row(), terminal.cursor_col(), "caller cursor off screen");
  expect_same_screens(local.video, terminal);
  return 0;
}
