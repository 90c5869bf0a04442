#include "door/status_line.h"

#include <cstdio>
#include <cstring>

#include "door/dos_shell.h"
#include "door/pcboard_sys.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "door/sysop_chat.h"
#include "door/terminal_out.h"
#include "door/time_keeping.h"
#include "rtl/dos.h"

namespace door {

StatusLine status;
const char sysop_next_letters[3] = {'N', 'X', ' '};

namespace {

// Screen attributes of the status rows.
constexpr uint8_t kBarAttribute = 0x70;      // black on white
constexpr uint8_t kNodeAttribute = 0x0B;     // light cyan on black
constexpr uint8_t kWarningAttribute = 0xF0;  // blinking black on white

constexpr int kFirstStatusRow = 24;
constexpr int kSecondStatusRow = 25;
constexpr int kLastColumn = 80;
constexpr int kSysopNextColumn = 74;

// Where the caller page's fields end.
constexpr size_t kNameFieldEnd = 67;  // minus the node number's length
constexpr size_t kFlagsFieldEnd = 45;
constexpr size_t kSecondRowEnd = 79;  // the last cell stays free: no scroll
constexpr size_t kClockMinutesLen = 5;
constexpr int kSecurityGap = 10;

// Where the port page's fields go.
constexpr int kPortSecondField = 20;
constexpr int kPortLinesField = 50;
constexpr int kPortWarningField = 67;
constexpr int kPortRow25Start = 3;
constexpr size_t kLineDigitA = 6;   // " CTS:   DCD:  ": the 7th character
constexpr size_t kLineDigitB = 13;  // and the 14th

constexpr char kBlank = ' ';

constexpr const char* kHelpRow24 = " Alt ->  N=Next X=DOS H=Com port status";
constexpr const char* kHelpRow25 =
    " F3=Print F4=Page F5=Shell F7=CallAlarm F8=Exit Door F9=Screen F10=Chat";
constexpr const char* kScreenDisplayOn = "<Screen Display On>";

// A row's text built within its 80 columns.
class RowText {
 public:
  explicit RowText(char* buffer) : buffer_(buffer) { buffer_[0] = 0; }
  // Appends as much of `s` as fits.
  RowText& add(const char* s) {
    while (*s && length_ < kLastColumn) buffer_[length_++] = *s++;
    buffer_[length_] = 0;
    return *this;
  }
  // Appends blanks up to `length` characters.
  RowText& pad_to(size_t length) {
    while (length_ < length && length_ < kLastColumn) buffer_[length_++] = kBlank;
    buffer_[length_] = 0;
    return *this;
  }
  size_t length() const { return length_; }

 private:
  char* buffer_;
  size_t length_ = 0;
};

// The formats under which the board-only sysop keys go on to the
// application.
bool is_line_format(DropFormat f) {
  return f == DOOR_SYS || f == CALLINFO_BBS || f == DOOR32_SYS;
}

// The node field is inverse for the formats that carry no colour hint.
uint8_t node_attribute() {
  if (session.drop_format == GENERIC_SYS) return kBarAttribute;
  if (session.drop_format == PCBOARD_SYS && session.pcboard_old_layout) return kBarAttribute;
  return kNodeAttribute;
}

// Writes `text` at a 1-based position in an attribute.
void write_at(int row, int col, uint8_t attr, const char* text) {
  local_set_cursor(row, col);
  local_set_attr(attr);
  local_write(text);
}

// Writes one cell at the cursor without moving it on.
void write_cell_in_place(uint8_t ch, uint8_t attr) {
  rtl::Regs r;
  r.set_ah(rtl::kVideoWriteCell);
  r.set_al(ch);
  r.set_bh(0);
  r.set_bl(attr);
  r.cx = 1;
  rtl::int86(rtl::kVideoInterrupt, r);
}

// The character shown at a 1-based position.
uint8_t shown_at(int row, int col) {
  local_set_cursor(row, col);
  rtl::Regs r;
  r.set_ah(rtl::kVideoReadCell);
  r.set_bh(0);
  rtl::int86(rtl::kVideoInterrupt, r);
  return r.al();
}

// The node number at row 24 column 1, then the bars' attribute.
void draw_node_field() {
  local_set_cursor(kFirstStatusRow, 1);
  local_set_attr(node_attribute());
  local_write(session.node_number);
  if (session.node_number[0]) local_write(" ");
  local_set_attr(kBarAttribute);
}

// --- caller page

// Row 24 after the node field: speed, name, city, the clock and logon times.
void build_caller_row24() {
  RowText t(status.status_row24);
  if (session.drop_format != GENERIC_SYS) {
    t.add("(").add(session.connect_speed);
    t.add(session.error_corrected == 1 && session.local_mode == 0 ? "E) " : ") ");
  }
  t.add(session.user_record_number == 1 ? "SYSOP" : session.user_full_name);
  if (session.user.city[0]) t.add(" - ").add(session.user.city);
  const size_t node_len = std::strlen(session.node_number);
  t.pad_to(node_len < kNameFieldEnd ? kNameFieldEnd - node_len : 0);
  char minutes[kClockMinutesLen + 1];
  std::memcpy(minutes, session.current_time, kClockMinutesLen);
  minutes[kClockMinutesLen] = 0;
  t.add(minutes).add(" ").add(session.logon_time).add(" ");
}

// The security level as the format carries it, or null when it has none.
const char* security_text(char* number, size_t size) {
  switch (session.drop_format) {
    case GENERIC_SYS:
      return nullptr;
    case PCBOARD_SYS:
      if (session.pcboard_old_layout || !session.use_users_file) return nullptr;
      std::snprintf(number, size, "%u", session.user.security_level);
      return number;
    default:
      return session.security_level_text;
  }
}

// Row 25: date, security, the board's toggles, the help hint, the title.
void build_caller_row25() {
  RowText t(status.status_row25);
  t.add(session.current_date);
  char number[8];
  if (const char* level = security_text(number, sizeof number)) t.add("  Sec=").add(level);
  t.pad_to(t.length() + kSecurityGap);
  if (session.drop_format == PCBOARD_SYS || session.drop_format == GENERIC_SYS) {
    if (session.caller_alarm == 1) t.add("(A)");
    if (session.page_bell == 1) t.add("(B)");
    if (session.printer_on == 1) t.add("(P)");
  }
  t.pad_to(kFlagsFieldEnd).add("ALT-H=Help");
  const size_t title_len = std::strlen(status.program_title);
  t.pad_to(title_len < kSecondRowEnd ? kSecondRowEnd - title_len : 0);
  // The title may not reach column 80, or the screen would scroll.
  char title[kSecondRowEnd + 1];
  std::snprintf(title, sizeof title, "%.*s", static_cast<int>(kSecondRowEnd - t.length()),
                status.program_title);
  t.add(title);
}

// True when the sysop-next letter belongs on this screen.
bool shows_sysop_next() {
  return session.screen_display == 1 && session.drop_format == PCBOARD_SYS;
}

// Shows a sysop-next letter at row 24 column 74: blinking unless blank.
void show_sysop_next(uint8_t letter) {
  if (letter == kBlank) {
    write_at(kFirstStatusRow, kSysopNextColumn, kBarAttribute, " ");
  } else if (letter > kBlank) {
    char text[2] = {static_cast<char>(letter), 0};
    write_at(kFirstStatusRow, kSysopNextColumn, kWarningAttribute, text);
  }
}

void draw_caller_page() {
  read_clock_time(session.current_time);
  build_caller_row24();
  build_caller_row25();
  local_write(status.status_row24);  // the wrap after column 80 lands on row 25
  local_write(status.status_row25);
  if (shows_sysop_next()) show_sysop_next(session.drop_image[kPcbSysopNextOffset]);
}

// --- the other pages

void draw_help_page() {
  local_write(kHelpRow24);
  write_at(kSecondStatusRow, kPortRow25Start, kBarAttribute, kHelpRow25);
}

// " CTS:   DCD:  " and the like, with the two line states as digits.
void write_line_pair(int row, const char* pattern, uint16_t a, uint16_t b) {
  char text[16];
  std::snprintf(text, sizeof text, "%s", pattern);
  text[kLineDigitA] = a ? '1' : '0';
  text[kLineDigitB] = b ? '1' : '0';
  write_at(row, kPortLinesField, kBarAttribute, text);
}

const char* uart_name() {
  if (session.connect_speed[0] == 'L') return "N/A";
  return com.tx_burst > kSingleByteBurst ? "16550A FIFO enabled" : "8250/16450";
}

void draw_port_page() {
  if (com.port_open) com_modem_check();
  char text[kStatusTextSize];
  std::snprintf(text, sizeof text, " DTE Baud: %s", session.dte_rate);
  local_write(text);
  std::snprintf(text, sizeof text, " ErrCorr: %s", session.error_corrected ? "Yes" : "No");
  write_at(kFirstStatusRow, kPortSecondField, kBarAttribute, text);
  std::snprintf(text, sizeof text, " Carrier : %s", session.connect_speed);
  write_at(kSecondStatusRow, kPortRow25Start, kBarAttribute, text);
  std::snprintf(text, sizeof text, " Uart   : %s", uart_name());
  write_at(kSecondStatusRow, kPortSecondField, kBarAttribute, text);
  write_line_pair(kFirstStatusRow, " CTS:   DCD:  ", com.cts_hold == 0, com.dcd_state);
  write_line_pair(kSecondStatusRow, " DSR:   DTR:  ", com.dsr_state, com.dtr_state);
  if (com.tx_paused) write_at(kSecondStatusRow, kPortWarningField, kWarningAttribute, "FLOW");
  if (com.tx_refused) {
    write_at(kFirstStatusRow, kPortWarningField, kWarningAttribute, "TQUEUE FULL");
  }
}

// After Alt-N or Alt-X: the chosen letter goes into the image, or a blank
// when the screen already shows it.
void draw_sysop_next_page() {
  if (!shows_sysop_next() || status.sysop_next_choice >= kNextChoiceNone) return;
  const uint8_t chosen = static_cast<uint8_t>(sysop_next_letters[status.sysop_next_choice]);
  const uint8_t letter = shown_at(kFirstStatusRow, kSysopNextColumn) == chosen ? kBlank : chosen;
  session.drop_image[kPcbSysopNextOffset] = letter;
  show_sysop_next(letter);
}

// Both rows blank in the bars' attribute; the last cell is written in place
// so that the screen does not scroll.
void draw_blank_page() {
  char row[kLastColumn + 1];
  std::memset(row, kBlank, kLastColumn);
  row[kLastColumn] = 0;
  write_at(kFirstStatusRow, 1, kBarAttribute, row);
  row[kLastColumn - 1] = 0;
  local_write(row);
  write_cell_in_place(kBlank, kBarAttribute);
}

// Draws one page with the window opened over the status rows; the cursor,
// the attribute and the ANSI flag are given back as they were.
void draw_page(uint16_t page) {
  const uint16_t saved_ansi = session.ansi_graphics;
  session.ansi_graphics = 1;
  const int row = local_cursor_row();
  const int col = local_cursor_col();
  const uint8_t attr = local_get_attr();
  status.status_drawing = 1;
  local_window_full();
  if (page != kBlankPage) draw_node_field();
  switch (page) {
    case kHelpPage:
      draw_help_page();
      break;
    case kPortPage:
      draw_port_page();
      break;
    case kSysopNextPage:
      draw_sysop_next_page();
      session.status_page = kCallerPage;
      break;
    case kBlankPage:
      draw_blank_page();
      break;
    default:
      draw_caller_page();
      session.status_page = kCallerPage;
      break;
  }
  local_window_restore();
  local_set_cursor(row, col);
  local_set_attr(attr);
  session.ansi_graphics = saved_ansi;
}

// Draws the current page and ends the drawing.
void draw_now() {
  status_draw();
  status.status_drawing = 0;
}

// --- the sysop keys

// A board toggle flipped in the drop image and shown.
void toggle_and_refresh(uint16_t& flag, uint16_t offset) {
  flag = toggle_drop_flag(flag, offset);
  status_refresh();
}

void key_printer() {
  toggle_and_refresh(session.printer_on, kPcbPrinterOffset);
}
void key_page_bell() {
  toggle_and_refresh(session.page_bell, kPcbPageBellOffset);
}
void key_caller_alarm() {
  toggle_and_refresh(session.caller_alarm, kPcbCallerAlarmOffset);
}

// F8: the caller goes back to the board.
void key_return_caller() {
  session.sysop_return = 1;
  session.terminate_requested = 1;
}

// F9: the local display off (screen cleared) or on again (rows redrawn).
void key_screen_display() {
  session.screen_display = toggle_drop_flag(session.screen_display, kPcbScreenDisplayOffset);
  if (session.screen_display != 1) {
    local_clear_screen();
    return;
  }
  local_set_cursor(1, 1);
  local_write(kScreenDisplayOn);
  status_clear();
  status_refresh();
}

// Alt-H: the next page, caller → help → port → caller.
void key_next_page() {
  if (status.status_drawing || session.screen_display != 1) return;
  status_clear();
  ++session.status_page;
  draw_now();
}

// Alt-N and Alt-X: the sysop-next letter toggled on row 24.
void choose_sysop_next(uint16_t choice) {
  status.sysop_next_choice = choice;
  if (status.status_drawing) return;
  session.status_page = kSysopNextPage;
  draw_now();
}
void key_next_n() {
  choose_sysop_next(kNextChoiceN);
}
void key_next_x() {
  choose_sysop_next(kNextChoiceX);
}

struct SysopKey {
  uint16_t key;
  bool every_format;  // else not for DOOR.SYS, DOOR32.SYS and CALLINFO.BBS
  bool keeps_choice;  // leaves sysop_next_choice as it was
  void (*action)();
};

constexpr SysopKey kSysopKeys[] = {
    {kKeyF5, true, true, sysop_shell},        {kKeyF8, true, true, key_return_caller},
    {kKeyF9, true, true, key_screen_display}, {kKeyF10, true, true, sysop_chat},
    {kKeyAltH, true, false, key_next_page},   {kKeyAltX, false, true, key_next_x},
    {kKeyAltN, false, true, key_next_n},      {kKeyF3, false, false, key_printer},
    {kKeyF4, false, false, key_page_bell},    {kKeyF7, false, false, key_caller_alarm},
};

const SysopKey* find_sysop_key(uint16_t key) {
  for (const SysopKey& k : kSysopKeys) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

}  // namespace

// Runs the sysop's action for a key of the table; other keys, and the
// board-only keys under DOOR.SYS, DOOR32.SYS and CALLINFO.BBS, go on to the
// application.
int sysop_key(uint16_t key) {
  const SysopKey* k = find_sysop_key(key);
  if (!k || !k->keeps_choice) status.sysop_next_choice = kNextChoiceNone;
  if (!k) return 0;
  if (!k->every_format && is_line_format(session.drop_format)) return 0;
  k->action();
  return 1;
}

// Draws the page status_page names.
void status_draw() {
  draw_page(session.status_page);
}

// Shows the caller page again when the rows may be drawn.
void status_refresh() {
  if (!status.status_drawing && session.screen_display == 1) {
    session.status_page = kCallerPage;
    draw_now();
  }
  session.minute_tick = 0;
}

// Blanks both rows when they may be drawn, keeping the page.
void status_clear() {
  if (session.screen_display == 1 && !status.status_drawing) {
    draw_page(kBlankPage);
    status.status_drawing = 0;
    status.status_row24[0] = 0;
    status.status_row25[0] = 0;
  }
  session.minute_tick = 0;
}

// Back to the start values.
void status_line_reset() {
  status = StatusLine{};
}

}  // namespace door
