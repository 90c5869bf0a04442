// The parameter block of DOS load-and-execute (function 4Bh, ES:BX), as a
// program hands it over.
#pragma once

#include <cstdint>

namespace pc {

// The command tail as a NUL-terminated text, without DOS's length byte (a
// trailing CR is allowed and ignored). A null tail is an empty one.
// `screen_rows` is how many rows of the screen, from the top, the program
// may use: a program that keeps rows of its own (a status line) hands its
// child a terminal of that height. 0, or more than the screen has, is the
// whole screen.
struct ExecParams {
  const char* command_tail = nullptr;
  uint8_t screen_rows = 0;
};

}  // namespace pc
