#include "door/door_exit.h"

#include <cstring>

#include "door/drop_files.h"
#include "door/serial_port.h"
#include "door/terminal_out.h"
#include "door/users_file.h"
#include "rtl/cpu.h"

namespace door {

namespace {

constexpr char kDefaultReturnMessage[] = "Returning to system, Please wait...      \r\n";
static_assert(sizeof kDefaultReturnMessage == kReturnMessageSize);

constexpr size_t kReturnMessageLen = kReturnMessageSize - 1;
constexpr int kExitReasonCount = 6;

// The modem hangs up when DTR stays low this long; it then needs a moment
// with DTR back up before it takes a command.
constexpr uint32_t kDtrLowMs = 2000;
constexpr uint32_t kDtrSettleMs = 1000;
constexpr char kOffHookCommand[] = "ATH1\r";

// The transmit side is stuck behind flow control: the modem holds CTS low,
// or the last drain gave up.
bool transmission_held() {
  return com.port_open && com.cts_hold;
}

// Throws away what cannot be sent, so closing the line does not wait for it.
void discard_held_output() {
  rtl::InterruptsOff off;
  com_tx_flush();
  com.tx_paused = 0;
}

// The reason shown to a caller still on the line: the sysop's return, then
// the idle time-out, then the time limit, each overriding the one before.
void choose_reason_with_carrier() {
  door_newline();
  if (session.ansi_graphics == 1) door_set_color(session.exit_color);
  session.exit_message_remote = 1;
  if (session.sysop_return == 1) session.exit_reason = EXIT_SYSOP_RETURN;
  if (session.idle_timeout == 1) session.exit_reason = EXIT_KEYBOARD_TIMEOUT;
  if (session.time_expired == 1) session.exit_reason = EXIT_TIME_EXPIRED;
}

// Nobody is on the line any more: the message is for the sysop alone, and
// the modem is hung up when the application asked for it. A line held by
// flow control is not taken for a lost carrier.
void handle_lost_carrier(bool held) {
  session.exit_message_remote = 0;
  if (held) return;
  session.exit_reason = EXIT_CARRIER_LOST;
  session.screen_display = 1;
  if (session.hangup_on_carrier_loss == 1) modem_hangup();
}

// Closes the line with terminate_requested cleared, so the last bytes can
// drain, and leaves the flag as the application knew it.
void close_line() {
  const uint16_t terminate = session.terminate_requested;
  session.terminate_requested = 0;
  com_close();
  session.terminate_requested = terminate;
}

}  // namespace

char return_message[kReturnMessageSize];

namespace {
// The return message starts out as if the program had just been loaded.
struct ExitStartValues {
  ExitStartValues() { door_exit_reset(); }
} start_values;
}  // namespace

const char* const exit_messages[kExitReasonCount] = {
    return_message,
    "\r\n\aCARRIER LOST!!",
    "\r\n\aAutomatic disconnect, Keyboard Timeout!",
    "\r\n\aSysop has requested your return to the board...",
    "\r\n\a Returning to system, time Expired!",
    "Thanks for calling ...                   \r\n",
};

// Copies at most 43 characters of `text` into return_message.
void set_return_message(const char* text) {
  const size_t n = text ? strnlen(text, kReturnMessageLen) : 0;
  if (n) std::memcpy(return_message, text, n);
  return_message[n] = 0;
}

// Ends the session in the order the board expects: files back, reason shown,
// modem hung up when asked, line and vectors restored.
void door_exit() {
  drop_file_close_at_exit();
  users_file_close_at_exit();

  const bool held = transmission_held();
  if (held) discard_held_output();

  if (session.carrier_lost == 0) {
    choose_reason_with_carrier();
  } else {
    handle_lost_carrier(held);
  }

  // The application may have filled the array without set_return_message.
  return_message[kReturnMessageLen] = 0;
  show_exit_message(session.exit_reason, exit_messages);
  close_line();
}

// Drops DTR long enough for the modem to hang up, then puts it off-hook.
void modem_hangup() {
  if (!com.port_open) return;
  com_drop_dtr();
  rtl::delay(kDtrLowMs);
  com_raise_dtr();
  rtl::delay(kDtrSettleMs);
  com_send_raw(kOffHookCommand);
}

// Writes the message of `reason`: to both sides, or to the local screen only
// when the caller is gone. A reason beyond the table shows the return
// message.
void show_exit_message(ExitReason reason, const char* const* table) {
  const char* text = table[reason < kExitReasonCount ? reason : EXIT_RETURN];
  if (session.exit_message_remote == 1) {
    for (const char* p = text; *p; ++p) door_putc(static_cast<uint8_t>(*p));
  } else {
    local_puts(text);
  }
}

void door_exit_reset() {
  std::memcpy(return_message, kDefaultReturnMessage, kReturnMessageSize);
}

}  // namespace door
