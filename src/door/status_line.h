// The sysop's status line on rows 24-25 and the sysop's function keys.
#pragma once

#include <cstdint>

namespace door {

// Set while the status line writes its rows, so that a character written in
// column 80 moves to row 25 instead of scrolling.
extern uint16_t status_drawing;

// Offers a local extended key (scan code in the high byte) to the sysop
// keys; 1 when taken.
int sysop_key(uint16_t key);
// Redraws the status line (and clears minute_tick).
void status_refresh();
// Blanks the status area.
void status_clear();

void status_line_reset();

}  // namespace door
