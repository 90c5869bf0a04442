// Terminal input: one stream of keys from the sysop's keyboard and the
// caller's line, the line editor, stacked commands and the fixed prompts.
#pragma once

#include <cstdint>

#include "door/serial_irq.h"
#include "rtl/dos.h"

namespace door {

constexpr int kCommandBufferSize = 128;
// What command_buffer holds at load: the name prompt door_init writes for a
// drop file that does not name the caller.
inline constexpr char kNamePrompt[] = "Please enter first and last name (MAX 25) -> ";

// The state of terminal input; one instance, `input`. Built afresh it holds
// the start values, which are also the values at load.
struct TerminalInput {
  TerminalInput();  // command_buffer holds kNamePrompt

  char command_buffer[kCommandBufferSize];
  char command_word[kCommandBufferSize] = {};
  uint16_t command_stacked = 0;
  uint16_t last_local_key = 0;
  uint16_t key_source = 0;  // 0 none, 1 local keyboard, 2 caller
  uint16_t extended_key_flag = 0;
  uint16_t remote_nul_prefix = 0;
  // Ctrl-K state shared with the file display and the receive interrupt
  // (`volatile` marks what the interrupt handlers change).
  volatile uint16_t output_aborted = 0;
  uint16_t abort_check = 0;
  int token_position = 0;  // where door_next_command goes on in command_buffer
};
extern TerminalInput input;

// --- key sources
int local_getkey();
uint16_t remote_getkey();
uint16_t door_getkey();
uint16_t local_key_only();
int door_key_is(uint16_t key);
int door_enter_pressed();
void reset_idle();

namespace detail {
// The keyboard BIOS's peek that starts every key poll; true when a local key
// is waiting (it is left in the buffer), else last_local_key is 0.
[[gnu::always_inline]] inline bool peek_local_key() {
  input.extended_key_flag = 0;
  rtl::Regs peek;
  peek.set_ah(rtl::kKeyPeek);
  rtl::int86(rtl::kKeyboardInterrupt, peek);
  if (!peek.zero()) return true;
  input.last_local_key = 0;
  return false;
}
// The rest of door_abort_pressed once the peek has run: the local key it
// found, if any, else the caller's.
int abort_key_after_peek(bool local_key_waiting);
}  // namespace detail

// Reads one key (consumed either way); 1 when it is Ctrl-K or a Ctrl-K
// already stopped output. A file display asks before every byte it shows
// and almost always finds no key on either side, so that answer is given
// here, after the same peek door_getkey makes.
inline int door_abort_pressed() {
  input.key_source = 0;  // none yet
  const bool local_key_waiting = detail::peek_local_key();
  if (!local_key_waiting && com_rx_count() == 0) [[likely]]
    return input.output_aborted;
  return detail::abort_key_after_peek(local_key_waiting);
}

// --- lines and commands
void door_input(char* buffer, int max);
void door_read_command();
void door_read_command_erase(int n);
void door_read_reply();
int door_next_command();
void door_abort_check_on();
void door_abort_check_off();

// --- prompts
void door_prompt(const char* text1, const char* text2);
void door_ask(const char* text1, const char* text2);
void door_yes_no(const char* text, int default_yes);
void door_ask_none(const char* text1, const char* text2);
void door_ask_none(const char* text);
int door_more_prompt();
void door_pause();

void terminal_in_reset();

}  // namespace door
