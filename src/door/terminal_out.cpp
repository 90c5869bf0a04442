#include "door/terminal_out.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "door/serial_irq.h"
#include "door/session.h"
#include "door/status_line.h"
#include "rtl/dos.h"

namespace door {

LocalWindow local_window;

// The colours a door can ask for; entries 1-15 show as PC attributes 1-15.
const char* const color_table[kColorCount] = {
    "\x1b[0m",       "\x1b[34;40;40m", "\x1b[0;32;40m", "\x1b[0;36;40m", "\x1b[0;31;40m",
    "\x1b[0;35;40m", "\x1b[0;33;40m",  "\x1b[0;37;40m", "\x1b[1;30;40m", "\x1b[1;34;40m",
    "\x1b[1;32;40m", "\x1b[1;36;40m",  "\x1b[1;31;40m", "\x1b[1;35;40m", "\x1b[1;33;40m",
    "\x1b[1;37;40m", "\x1b[0;30;47m",  "\x1b[0;31;47m",
};

namespace {

// Device information word: a character device, and the console's output.
constexpr uint16_t kInfoIsDevice = 0x0080;
constexpr uint16_t kInfoConsoleOutput = 0x0002;

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7F;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;

constexpr uint8_t kLastColumn = 79;     // 0-based
constexpr uint8_t kFullBottomRow = 24;  // 0-based: screen row 25
constexpr int kLastScreenRow = 25;      // 1-based
constexpr int kLastScreenColumn = 80;   // 1-based
constexpr int kLastWindowRow = 23;      // 1-based: the row above the status line
constexpr uint8_t kBlankAttribute = 0x07;
constexpr int kDefaultColor = 7;
constexpr int kCursorSequenceSize = 16;
constexpr int kPrintfBufferSize = 84;

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kClearScreen = "\x1b[2J";
constexpr const char* kClearToEndOfLine = "\x1b[K";
constexpr const char* kFormFeed = "\x0c";
constexpr const char* kEraseStep = "\b \b";

// --- calls the door makes through the vectors, so the hooks see them

// One video BIOS call through vector 10h.
void video(rtl::Regs& r) {
  rtl::int86(rtl::kVideoInterrupt, r);
}

// Reads the cursor (0-based) through vector 10h.
void read_cursor(uint8_t& row, uint8_t& col) {
  rtl::Regs r;
  r.set_ah(rtl::kVideoReadCursor);
  r.set_bh(0);
  video(r);
  row = r.dh();
  col = r.dl();
}

// Moves the cursor (0-based) through vector 10h.
void set_cursor(int row, int col) {
  rtl::Regs r;
  r.set_ah(rtl::kVideoSetCursor);
  r.set_bh(0);
  r.set_dh(static_cast<uint8_t>(row));
  r.set_dl(static_cast<uint8_t>(col));
  video(r);
}

// Teletype output of one byte, page 0.
void teletype(uint8_t c) {
  rtl::Regs r;
  r.set_ah(rtl::kVideoTeletype);
  r.set_al(c);
  r.set_bh(0);
  video(r);
}

// Moves the cursor on after a character was written in place: to the next
// column, or past column 80 to the next line (row 25 while the status line
// draws itself, so its rows never scroll).
void advance_cursor() {
  uint8_t row, col;
  read_cursor(row, col);
  if (col + 1 <= kLastColumn) {
    set_cursor(row, col + 1);
  } else if (status.status_drawing) {
    set_cursor(kFullBottomRow, 0);
  } else {
    teletype(kCarriageReturn);
    teletype(kLineFeed);
  }
}

// --- the hooks' own calls go straight to the handlers they replaced

// Passes a video call to the handler the hook replaced.
void previous_video(rtl::Regs& r) {
  local_window.previous_video_handler(r);
}

// Passes a DOS call to the handler the hook replaced.
void previous_dos(rtl::Regs& r) {
  local_window.previous_dos_handler(r);
}

// The cursor row (0-based), read past the hook.
uint8_t hook_cursor_row() {
  rtl::Regs r;
  r.set_ah(rtl::kVideoReadCursor);
  r.set_bh(0);
  previous_video(r);
  return r.dh();
}

// Scrolls the window up one line, the new line blank in light grey.
void scroll_window() {
  rtl::Regs r;
  r.set_ah(rtl::kVideoScrollUp);
  r.set_al(1);
  r.set_bh(kBlankAttribute);
  r.set_ch(local_window.top);
  r.set_cl(local_window.left);
  r.set_dh(local_window.bottom);
  r.set_dl(local_window.right);
  previous_video(r);
}

// A line feed on the window's last row scrolls the window instead of the
// screen; true when it did, and the line feed is then used up. Out of line:
// the hooks' usual calls need none of it.
[[gnu::noinline]] bool line_feed_scrolled_window() {
  if (hook_cursor_row() < local_window.bottom) return false;
  scroll_window();
  return true;
}

// Passes a call on with DH replaced, handing the caller its own DH back.
// Out of line, like the scroll below: the hook's usual calls pass straight
// on and need none of their work.
[[gnu::noinline]] void previous_video_with_row(rtl::Regs& r, uint8_t row) {
  const uint8_t asked = r.dh();
  r.set_dh(row);
  previous_video(r);
  r.set_dh(asked);
}

// A cursor move below the window scrolls the window and lands on its
// bottom row.
[[gnu::noinline]] void set_cursor_below_window(rtl::Regs& r) {
  scroll_window();
  previous_video_with_row(r, local_window.bottom);
}

// A teletype line feed or a scroll, kept inside the window. Out of line, so
// that the video hook's usual calls need only their function number.
[[gnu::noinline]] void hook_teletype_or_scroll(rtl::Regs& r) {
  if (r.ah() == rtl::kVideoTeletype) {
    if (r.al() == kLineFeed && line_feed_scrolled_window()) return;
  } else if (r.dh() >= local_window.bottom) {
    return previous_video_with_row(r, local_window.bottom);
  }
  previous_video(r);
}

// A line feed by display output, kept inside the window. Out of line, so
// that display output's other bytes pass straight on.
[[gnu::noinline]] void hook_display_line_feed(rtl::Regs& r) {
  if (line_feed_scrolled_window()) {
    r.set_al(kLineFeed);  // as DOS reports the character it wrote
    return;
  }
  previous_dos(r);
}

// DOS display output of DL, keeping a line feed inside the window.
void hook_display_output(rtl::Regs& r) {
  if (r.dl() == kLineFeed) return hook_display_line_feed(r);
  previous_dos(r);
}

// True when the handle writes to the console device.
bool writes_to_console(uint16_t handle) {
  rtl::Regs r;
  r.set_ah(rtl::kDosIoctl);
  r.set_al(rtl::kIoctlGetDeviceInfo);
  r.bx = handle;
  previous_dos(r);
  if (r.carry()) return false;
  return (r.dx & kInfoIsDevice) && (r.dx & kInfoConsoleOutput);
}

// Standard output and standard error are taken over while they reach the
// console; display output goes to standard output, so that must be the
// console too. A handle redirected to a file or another device is left to
// DOS, so a shelled program's redirected output still reaches its file.
// Out of line, as the write below: the DOS hook's usual call is display
// output, which needs neither.
[[gnu::noinline]] bool is_console_write(uint16_t handle) {
  if (handle != rtl::kStdoutHandle && handle != rtl::kStderrHandle) return false;
  if (!writes_to_console(handle)) return false;
  return handle == rtl::kStdoutHandle || writes_to_console(rtl::kStdoutHandle);
}

// Writes CX bytes at DS:DX as display output, one at a time, and answers
// as a successful handle write.
[[gnu::noinline]] void hook_console_write(rtl::Regs& r) {
  const auto* bytes = static_cast<const uint8_t*>(r.ptr);
  for (uint16_t i = 0; i < r.cx; ++i) {
    rtl::Regs out;
    out.set_ah(rtl::kDosDisplayOutput);
    out.set_dl(bytes[i]);
    hook_display_output(out);
  }
  r.ax = r.cx;
  r.set_carry(false);
}

// A handle write: to the console as display output, else on to DOS.
[[gnu::noinline]] void hook_dos_write(rtl::Regs& r) {
  if (r.ptr && is_console_write(r.bx)) return hook_console_write(r);
  previous_dos(r);
}

}  // namespace

// --- both sides

// Plain text: the local console (when shown), then the caller.
void door_puts(const char* s) {
  local_puts(s);
  remote_puts(s);
}

// Text with ANSI sequences: the local console's driver (when shown), then
// the caller.
void door_ansi_puts(const char* s) {
  if (session.screen_display == 1) local_ansi_puts(s);
  remote_puts(s);
}

// One character to both sides; the caller's copy is dropped when the
// transmit queue is full, and nothing goes out once the carrier is gone.
void door_putc(uint8_t c) {
  if (session.screen_display == 1) local_putc(c);
  if (!session.carrier_lost) remote_putc(c);
}

// Formats into an 84-byte buffer, cutting what does not fit, then door_puts.
void door_printf(const char* fmt, ...) {
  char buffer[kPrintfBufferSize];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  door_puts(buffer);
}

// door_puts of each string up to a null pointer.
void door_print_strings(const char* first, ...) {
  va_list args;
  va_start(args, first);
  for (const char* s = first; s; s = va_arg(args, const char*)) door_puts(s);
  va_end(args);
}

// A line end on both sides.
void door_newline() {
  door_puts(kLineEnd);
}

// Erases n characters to the left of the cursor on both sides.
void door_erase_chars(int n) {
  for (int i = 0; i < n; ++i) door_puts(kEraseStep);
}

// Selects a colour of the table. A caller without ANSI gets nothing, and the
// local console goes back to the default colour.
void door_set_color(int index) {
  if (session.ansi_graphics == 0 || index < 0 || index >= kColorCount) index = kDefaultColor;
  local_window.attribute = static_cast<uint8_t>(index);
  if (session.ansi_graphics) {
    door_ansi_puts(color_table[index]);
  } else {
    local_ansi_puts(color_table[kDefaultColor]);
  }
}

// Moves the cursor on both sides (1-based); only with ANSI, only on screen.
void door_gotoxy(int row, int col) {
  if (!session.ansi_graphics) return;
  if (row < 1 || row > kLastScreenRow || col < 1 || col > kLastScreenColumn) return;
  char sequence[kCursorSequenceSize];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, col);
  door_ansi_puts(sequence);
}

// Clears both screens; a caller without ANSI gets a form feed, and the local
// console is cleared whatever the display toggle says.
void door_cls() {
  if (session.terminate_requested) return;
  if (session.ansi_graphics) {
    door_ansi_puts(kClearScreen);
    return;
  }
  remote_puts(kFormFeed);
  local_ansi_puts(kClearScreen);
}

// Clears to the end of the line on both sides (ANSI only).
void door_clr_eol() {
  if (session.ansi_graphics) door_ansi_puts(kClearToEndOfLine);
}

// Clears one row on both sides (ANSI only).
void door_clear_row(int row) {
  if (!session.ansi_graphics) return;
  door_gotoxy(row, 1);
  door_clr_eol();
}

// --- the caller's side

// Queues a string for the caller unless the carrier is gone.
void remote_puts(const char* s) {
  if (!session.carrier_lost) com_write(s);
}

// --- the local console

// One character on the local screen: printable ones in the current
// attribute, then the cursor moves on; control and graphic bytes by
// teletype, which keeps the attribute the cell already had.
void local_putc(uint8_t c) {
  if (c < kFirstPrintable || c > kLastPrintable) {
    teletype(c);
    return;
  }
  rtl::Regs r;
  r.set_ah(rtl::kVideoWriteCell);
  r.set_al(c);
  r.set_bh(0);
  r.set_bl(local_window.attribute);
  r.cx = 1;
  video(r);
  advance_cursor();
}

// Plain text on the local screen when it is shown.
void local_puts(const char* s) {
  if (session.screen_display == 1) local_write(s);
}

// Plain text on the local screen whatever the display toggle says.
void local_write(const char* s) {
  for (const char* p = s; *p; ++p) local_putc(static_cast<uint8_t>(*p));
}

// Text through DOS display output, where the console driver interprets the
// ANSI sequences, whatever the display toggle says.
void local_ansi_puts(const char* s) {
  for (const char* p = s; *p; ++p) rtl::dos_display_output(static_cast<uint8_t>(*p));
}

// Moves the local cursor (1-based).
void local_set_cursor(int row, int col) {
  set_cursor(row - 1, col - 1);
}

// The local cursor's row, 1-based.
int local_cursor_row() {
  uint8_t row, col;
  read_cursor(row, col);
  return row + 1;
}

// The local cursor's column, 1-based.
int local_cursor_col() {
  uint8_t row, col;
  read_cursor(row, col);
  return col + 1;
}

// Sets the attribute local text is written in.
void local_set_attr(uint8_t attr) {
  local_window.attribute = attr;
}

// The attribute local text is written in.
uint8_t local_get_attr() {
  return local_window.attribute;
}

// Opens the window over the whole screen (for the status line and the
// shell) and parks the cursor on the window's usual last row.
void local_window_full() {
  {
    rtl::InterruptsOff off;
    local_window.bottom = kFullBottomRow;
  }
  local_set_cursor(kLastWindowRow, 1);
}

// Closes the window above the status line again: it ends at the cursor's
// row, which is first brought up out of the status rows.
void local_window_restore() {
  int row = local_cursor_row();
  if (row > kLastWindowRow) {
    local_set_cursor(kLastWindowRow, local_cursor_col());
    row = kLastWindowRow;
  }
  rtl::InterruptsOff off;
  local_window.bottom = static_cast<uint8_t>(row - 1);
}

// Blanks the whole local screen, status rows included, and asks for the
// status line to be drawn again at the next check.
void local_clear_screen() {
  local_window_full();
  local_set_cursor(1, 1);
  rtl::Regs r;
  r.set_ah(rtl::kVideoScrollUp);
  r.set_al(0);
  r.set_bh(kBlankAttribute);
  r.set_ch(0);
  r.set_cl(0);
  r.set_dh(kFullBottomRow);
  r.set_dl(kLastColumn);
  video(r);
  session.minute_tick = 1;
}

// --- the hooks

namespace {

// The video hook's action for a character written in place: its attribute
// becomes the window's.
void hook_write_cell(rtl::Regs& r) {
  local_window.attribute = r.bl();
  previous_video(r);
}

// The video hook's action for a cursor move: one below the window scrolls it.
void hook_set_cursor(rtl::Regs& r) {
  if (r.dh() > local_window.bottom) return set_cursor_below_window(r);
  previous_video(r);
}

// What the video hook does with each function (AH), built at compile time:
// a call finds its action with one load, where testing for the functions
// the hook keeps an eye on took a comparison each (three for every glyph
// the console shows).
using VideoHookAction = void (*)(rtl::Regs&);
constexpr std::array<VideoHookAction, 256> kVideoHookActions = [] {
  std::array<VideoHookAction, 256> action{};
  action.fill(&previous_video);
  action[rtl::kVideoWriteCell] = &hook_write_cell;
  action[rtl::kVideoSetCursor] = &hook_set_cursor;
  action[rtl::kVideoTeletype] = &hook_teletype_or_scroll;
  action[rtl::kVideoScrollUp] = &hook_teletype_or_scroll;
  return action;
}();

}  // namespace

// Interrupt 10h: keeps every line feed, scroll and cursor move inside the
// window, and follows the attribute of every character written in place.
void window_video_hook(rtl::Regs& r) {
  kVideoHookActions[r.ah()](r);
}

// Interrupt 21h: keeps display output's line feeds inside the window and
// turns console writes to standard output and error into display output.
void window_dos_hook(rtl::Regs& r) {
  switch (r.ah()) {
    case rtl::kDosDisplayOutput:
      return hook_display_output(r);
    case rtl::kDosWrite:
      return hook_dos_write(r);
    default:
      break;
  }
  previous_dos(r);
}

// Back to the start values.
void terminal_out_reset() {
  local_window = LocalWindow{};
}

}  // namespace door
