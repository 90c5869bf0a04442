#include "door/door_init.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "door/drop_files.h"
#include "door/file_display.h"
#include "door/local_message.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/sysop_log.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "door/time_keeping.h"
#include "door/users_file.h"
#include "rtl/dos.h"
#include "rtl/program.h"

namespace door {

namespace {

constexpr uint8_t kStartAttribute = 0x07;  // light grey on black
constexpr int kStartupFailure = 1;

constexpr char kOpenFailure[] = "\a\r\nERROR: Unable to open: ";
constexpr char kPortUsage[] = "Error in \"PORT\" usage: PORT:03F8:4\n";
constexpr char kNoMemory[] = "Unable to allocate memory\n";
constexpr int kNamePromptLen = sizeof kNamePrompt - 1;

// The PORT option: PORT:hhhh:i, looked for in a 15-character copy of an
// argument.
constexpr size_t kPortScratchLen = 15;
constexpr char kPortKeyword[] = "PORT";
constexpr size_t kPortAddressAt = 5;  // just after "PORT:"
constexpr int kPortColons = 2;
constexpr size_t kPortAddressDigits = 4;
constexpr size_t kPortIrqDigits = 2;
constexpr int kHighestIrq = 7;  // the first 8259 has eight inputs

constexpr size_t kFirstNameFromFull = 14;
constexpr int kFirstComPort = 1;
constexpr int kLastComPort = 4;

// The file display reads through this buffer for the rest of the run; it is
// taken once and kept, so a second session in the same process reuses it.
std::unique_ptr<uint8_t[]> file_buffer;

// Says why on the local screen (the line is not open yet) and ends the run;
// the caller has already told the sysop's log.
[[noreturn]] void fail_startup(const char* local_text) {
  local_message(local_text);
  rtl::exit(kStartupFailure);
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void upper_case_in_place(char* text) {
  for (char* p = text; *p; ++p) *p = upper(*p);
}

// The value of one hexadecimal digit, or -1 for any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads up to `max_digits` digits of base `base` (digits only, at least one);
// false for an empty field or a character that is not a digit.
bool read_digits(const char* text, size_t max_digits, int base, int& value) {
  const size_t n = strnlen(text, max_digits);
  if (n == 0) return false;
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0 || digit >= base) return false;
    value = value * base + digit;
  }
  return true;
}

// The port option may come in either argument; the second is looked at first.
void take_port_options(const char* option_a, const char* option_b) {
  for (const char* argument : {option_b, option_a}) {
    const PortOption found = take_port_option(argument);
    if (found == PortOption::kMalformed) {
      sysop_log(
          "the PORT option \"%s\" is malformed: it is PORT:hhhh:i, as in PORT:03F8:4 "
          "(the base address in hexadecimal, the IRQ 0 to 7)",
          argument);
      fail_startup(kPortUsage);
    }
    if (found == PortOption::kTaken) return;
  }
}

void read_drop_file(const char* path) {
  const int failed =
      session.drop_format == PCBOARD_SYS ? read_pcboard_sys(path) : read_line_drop_file(path);
  if (failed) rtl::exit(kStartupFailure);
}

void give_file_display_buffer() {
  if (!file_buffer) file_buffer.reset(new (std::nothrow) uint8_t[kFileBufferSize]);
  if (!file_buffer) {
    sysop_log("no memory for the file display's buffer");
    fail_startup(kNoMemory);
  }
  file_display_set_buffer(file_buffer.get());
}

void read_clock() {
  read_clock_date(session.current_date);
  read_clock_time(session.current_time);
  std::memcpy(session.session_start_time, session.current_time, sizeof session.current_time);
}

// GENERIC.SYS carries no name, so the caller types it: the first 25
// characters are the full name, its first word (at most 14 characters) the
// first name.
void ask_caller_name() {
  door_newline();
  door_puts(kNamePrompt);
  door_read_command_erase(kNamePromptLen);
  const size_t full = strnlen(input.command_buffer, kFullNameLen);
  std::memcpy(session.user_full_name, input.command_buffer, full);
  session.user_full_name[full] = 0;
  size_t first = 0;
  while (first < kFirstNameFromFull && session.user_full_name[first] &&
         session.user_full_name[first] != ' ')
    ++first;
  std::memcpy(session.user_first_name, session.user_full_name, first);
  session.user_first_name[first] = 0;
}

// Whether this PC has a display for a local session. A BIOS without the
// display-combination call (AL does not come back as 1Ah) has one anyway.
bool local_display_attached() {
  rtl::Regs r;
  r.set_ah(rtl::kVideoDisplayCombination);
  r.set_al(rtl::kDisplayCombinationRead);
  rtl::int86(rtl::kVideoInterrupt, r);
  return r.al() != rtl::kDisplayCombinationDone || r.bl() != rtl::kDisplayNone;
}

// A local session is played at this PC's own screen and keyboard. A PC
// without a display (the host runs headless) has nobody there, and such a
// session would wait for keys that never come; the only one who can play is
// the caller on the line, which is what a sysop who started a headless door
// expects. So the session is served on the line, as a PORT option would have
// it: on the port the drop file names, else COM1.
void serve_local_caller_on_the_line() {
  if (session.com_port < kFirstComPort || session.com_port > kLastComPort) {
    session.com_port = kFirstComPort;
  }
  session.com_port_text[0] = static_cast<char>('0' + session.com_port);
  session.com_port_text[1] = 0;
  session.local_mode = 0;
  sysop_log(
      "the drop file says the caller is local, and this PC has no display: "
      "the caller is served on COM%d",
      session.com_port);
}

void draw_status_line() {
  status_clear();
  input.command_buffer[0] = 0;
  status_refresh();
}

}  // namespace

// Examines one argument for the PORT option and, when it is well formed,
// hands the port's address and IRQ to the serial driver.
PortOption take_port_option(const char* argument) {
  if (!argument) return PortOption::kAbsent;
  char scratch[kPortScratchLen + 1] = {};
  std::strncpy(scratch, argument, kPortScratchLen);
  upper_case_in_place(scratch);
  if (!std::strstr(scratch, kPortKeyword)) return PortOption::kAbsent;

  // Each colon ends a field; the IRQ field follows the second one.
  int colons = 0;
  const char* irq_text = nullptr;
  for (char* p = scratch; *p; ++p) {
    if (*p != ':') continue;
    *p = 0;
    if (++colons == kPortColons) irq_text = p + 1;
  }
  if (colons != kPortColons) return PortOption::kMalformed;

  // The address field sits at a fixed place, right after "PORT:". Both
  // fields must hold digits and nothing else, so a slip such as PORT:3G8:4
  // or PORT:3F8: is refused rather than read as some other port.
  int base = 0;
  int irq = 0;
  if (!read_digits(scratch + kPortAddressAt, kPortAddressDigits, 16, base))
    return PortOption::kMalformed;
  if (!read_digits(irq_text, kPortIrqDigits, 10, irq) || irq > kHighestIrq)
    return PortOption::kMalformed;

  com_set_port_option(static_cast<uint16_t>(base), irq);
  session.port_option_given = 1;
  session.local_mode = 0;
  return PortOption::kTaken;
}

// Turns the board's drop file and the command line into a running session.
void door_init(char* drop_path, const char* option_a, const char* option_b) {
  local_set_attr(kStartAttribute);
  // With no path there is no drop file to open; say so as for any other
  // file that cannot be opened.
  if (!drop_path || !*drop_path) {
    sysop_log("no drop file was named on the command line");
    fail_startup(kOpenFailure);
  }
  upper_case_in_place(drop_path);

  select_drop_format(drop_path);
  read_drop_file(drop_path);
  if (session.use_users_file && !read_users_record(option_a ? option_a : ""))
    rtl::exit(kStartupFailure);

  session.local_mode = std::strchr(session.connect_speed, 'L') != nullptr;
  take_port_options(option_a, option_b);
  if (session.local_mode && !local_display_attached()) serve_local_caller_on_the_line();
  give_file_display_buffer();
  read_clock();
  com_open(session.com_port);

  if (session.drop_format == GENERIC_SYS) ask_caller_name();
  draw_status_line();
  apply_event_adjustment();
  door_newline();
  if (session.drop_format == PCBOARD_SYS && session.pcboard_old_layout) old_layout_minutes_left();
}

}  // namespace door
