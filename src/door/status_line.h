// The sysop's status line on rows 24-25 of the local screen (caller, help,
// port and blank pages, and the sysop-next letter) and the sysop's keys.
// Nothing of it is ever sent to the caller.
#pragma once

#include <cstdint>

namespace door {

// The pages status_page may name.
constexpr uint16_t kCallerPage = 1;
constexpr uint16_t kHelpPage = 2;
constexpr uint16_t kPortPage = 3;
constexpr uint16_t kSysopNextPage = 5;  // one shot: falls back to the caller page
constexpr uint16_t kBlankPage = 6;

// Which sysop-next flag the last Alt-N (0) or Alt-X (1) asked for; 2 after
// any other extended key except F5, F8, F9 and F10.
constexpr uint16_t kNextChoiceN = 0;
constexpr uint16_t kNextChoiceX = 1;
constexpr uint16_t kNextChoiceNone = 2;

// The BIOS key words of the sysop keys (scan code in the high byte).
constexpr uint16_t kKeyF3 = 0x3D00;
constexpr uint16_t kKeyF4 = 0x3E00;
constexpr uint16_t kKeyF5 = 0x3F00;
constexpr uint16_t kKeyF7 = 0x4100;
constexpr uint16_t kKeyF8 = 0x4200;
constexpr uint16_t kKeyF9 = 0x4300;
constexpr uint16_t kKeyF10 = 0x4400;
constexpr uint16_t kKeyAltH = 0x2300;
constexpr uint16_t kKeyAltX = 0x2D00;
constexpr uint16_t kKeyAltN = 0x3100;

constexpr int kStatusTextSize = 81;

// "N", "X" and blank, indexed by sysop_next_choice.
extern const char sysop_next_letters[3];

// The status line's state; one instance, `status`.
struct StatusLine {
  // Set while the status line writes its rows, so that a character written
  // in column 80 moves to row 25 instead of scrolling.
  uint16_t status_drawing = 0;
  uint16_t sysop_next_choice = kNextChoiceNone;
  // The two rows of the caller page as last drawn.
  char status_row24[kStatusTextSize] = {};
  char status_row25[kStatusTextSize] = {};
  // The application's name and version, shown at the right end of row 25.
  // Empty until the application sets it.
  const char* program_title = "";
};
extern StatusLine status;

// Offers a local extended key (scan code in the high byte) to the sysop
// keys; 1 when taken, 0 when it goes on to the application.
int sysop_key(uint16_t key);
// Draws the page status_page names (the caller clears status_drawing).
void status_draw();
// Shows the caller page again unless the rows are being drawn or the local
// display is off; always clears minute_tick.
void status_refresh();
// Blanks the status rows (without changing status_page) and empties the
// caller page's texts; always clears minute_tick.
void status_clear();

void status_line_reset();

}  // namespace door
