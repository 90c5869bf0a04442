#include "door/sysop_chat.h"

#include "door/session.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "door/time_keeping.h"
#include "rtl/cpu.h"

namespace door {

namespace {

constexpr uint16_t kEscape = 0x1B;
constexpr uint16_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint16_t kCharacterMask = 0x00FF;

// Shows a typed character on both sides; Enter also starts a new line.
void echo_key(uint16_t key) {
  const uint8_t c = static_cast<uint8_t>(key & kCharacterMask);
  door_putc(c);
  if (key == kCarriageReturn) door_putc(kLineFeed);
}

// Takes one key from each side; false when the sysop pressed ESC. `idle`
// tells whether neither side had anything.
bool chat_pass(bool& idle) {
  idle = true;
  if (uint16_t k = remote_getkey()) {
    echo_key(k);
    idle = false;
  }
  input.key_source = 0;
  const uint16_t local = local_key_only();
  if (local == 0) {
    // A sysop key taken in the key poll counts as something done.
    if (input.key_source != 0) idle = false;
    return true;
  }
  idle = false;
  if (local == kEscape) return false;
  // Extended keys the sysop keys left are of no use in a chat.
  if (!input.extended_key_flag) echo_key(local);
  return true;
}

}  // namespace

// Clears both screens, announces the chat, echoes both sides' keys until the
// sysop's ESC or the end of the session, then says when it ended.
void sysop_chat() {
  door_cls();
  read_clock_time(session.current_time);
  door_print_strings("Press (ESC) to end chat mode. ", "Sysop chat active at ",
                     session.current_time, ".", nullptr);
  door_newline();
  for (;;) {
    if (session.terminate_requested == 1) break;
    bool idle = false;
    if (!chat_pass(idle)) break;
    if (idle) rtl::release_time_slice();
  }
  read_clock_time(session.current_time);
  door_cls();
  door_print_strings("\r\nSysop chat ended at ", session.current_time, ".", nullptr);
}

}  // namespace door
