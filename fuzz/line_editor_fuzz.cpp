// Feeds arbitrary caller bytes to the line editor on a whole PC with the
// caller on COM1: one line into a buffer of exactly its size, then commands
// line after line until the caller hangs up. Lines and command words end
// within their buffers, and the cursor stays on both screens.
//
// Input: the first line's longest length, then the caller's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "door/door_reset.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "door/time_keeping.h"
#include "fuzz_check.h"
#include "rtl/cpu.h"
#include "support/session_harness.h"

namespace {

using karov_fuzz::expect;

// The caller hangs up this long after typing, which ends the session.
constexpr pc::Nanos kHangUpAfter = 2 * pc::kSecond;
// Should the hang-up go unnoticed, the session is ended this late instead.
constexpr pc::Nanos kEndAfter = 10 * pc::kSecond;
// Each line takes at least one key, so this bounds the commands read.
constexpr int kMostLines = 100000;

void expect_on_screen(int row, int col, const char* what) {
  expect(row >= 0 && row < 25 && col >= 0 && col < 80, what);
}

// Puts the door's port and hooks on a PC with a caller on COM1.
void open_session(karov_test::Session& s) {
  rtl::bind_machine(&s.machine());
  door::door_reset_all();
  door::session.screen_display = 1;
  door::session.com_port = 1;
  door::session.ansi_graphics = 1;
  door::read_clock_time(door::session.session_start_time);
  door::session.minutes_left_at_start = 60;
  s.pc().uarts()[0]->set_speed(0);
  door::com_open(1);
  door::local_window.attribute = 7;
}

// One line into a buffer of exactly max + 1 bytes.
void read_one_line(int max) {
  auto line = std::make_unique<char[]>(static_cast<size_t>(max) + 1);
  door::door_input(line.get(), max);
  expect(std::memchr(line.get(), 0, static_cast<size_t>(max) + 1) != nullptr,
         "line runs off its buffer");
}

// Commands line after line, as the menus read them, until the session ends.
void read_commands() {
  for (int n = 0; n < kMostLines && door::session.terminate_requested != 1; ++n) {
    door::door_read_reply();
    karov_fuzz::expect_text(door::input.command_buffer, "input.command_buffer");
    while (door::door_next_command())
      karov_fuzz::expect_text(door::input.command_word, "input.command_word");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int max = data[0] % door::kCommandBufferSize;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  karov_test::Session s;
  open_session(s);
  s.caller().type_at(0, bytes);
  s.caller().drop_carrier_at(kHangUpAfter);
  s.machine().schedule_in(kEndAfter, [] { door::session.terminate_requested = 1; });

  read_one_line(max);
  read_commands();
  karov_fuzz::expect_session_intact(door::session);
  expect_on_screen(s.pc().video().cursor_row(), s.pc().video().cursor_col(),
                   "local cursor off screen");
  const pc::TerminalScreen& caller = s.caller().screen();
  expect_on_screen(caller.cursor_row(), caller.cursor_col(), "caller cursor off screen");
  door::com_close();
  rtl::bind_machine(nullptr);
  return 0;
}
