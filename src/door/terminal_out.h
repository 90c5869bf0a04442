// Terminal output: every text goes to the local console (where the sysop
// watches) and to the caller through the serial driver.
#pragma once

#include <cstdint>

#include "rtl/dos.h"

namespace door {

// The handler a hook passes calls on to. It is never empty: until a handler
// is given, and in place of an empty one, it does nothing, so that the
// hooks' usual calls pass on without a test.
class ChainedHandler {
 public:
  ChainedHandler& operator=(const rtl::Handler& h) {
    handler_ = h ? h : rtl::Handler(&pass_nowhere);
    return *this;
  }
  void operator()(rtl::Regs& r) const { handler_(r); }

 private:
  static void pass_nowhere(rtl::Regs&) {}
  rtl::Handler handler_{&pass_nowhere};
};

// The local scroll window (rows 0-22 while the status line is shown), the
// current local text attribute, and the handlers the window's video and DOS
// hooks pass calls on to (set by com_open when it hooks).
struct LocalWindow {
  uint8_t top = 0;
  uint8_t left = 0;
  uint8_t bottom = 22;
  uint8_t right = 79;
  uint8_t attribute = 0;
  ChainedHandler previous_video_handler;
  ChainedHandler previous_dos_handler;
};
extern LocalWindow local_window;

constexpr int kColorCount = 18;
extern const char* const color_table[kColorCount];

// --- both sides
void door_puts(const char* s);
void door_ansi_puts(const char* s);
void door_putc(uint8_t c);
// Formats into an 84-byte buffer (what does not fit is cut), then door_puts.
void door_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// door_puts of each string up to a null pointer.
void door_print_strings(const char* first, ...);
void door_newline();
void door_erase_chars(int n);
void door_set_color(int index);
void door_gotoxy(int row, int col);
void door_cls();
void door_clr_eol();
void door_clear_row(int row);

// --- the caller's side
void remote_puts(const char* s);

// --- the local console
void local_putc(uint8_t c);
void local_puts(const char* s);
void local_write(const char* s);
void local_ansi_puts(const char* s);
void local_set_cursor(int row, int col);
int local_cursor_row();
int local_cursor_col();
void local_set_attr(uint8_t attr);
uint8_t local_get_attr();
void local_window_full();
void local_window_restore();
void local_clear_screen();

// --- the hooks installed by com_open (interrupts 10h and 21h)
void window_video_hook(rtl::Regs& r);
void window_dos_hook(rtl::Regs& r);

// Back to the start values (tests run several sessions in one process).
void terminal_out_reset();

}  // namespace door
