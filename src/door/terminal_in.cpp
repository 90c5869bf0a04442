#include "door/terminal_in.h"

#include <cstring>

#include "door/serial_irq.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/terminal_out.h"
#include "door/time_keeping.h"
#include "rtl/dos.h"

namespace door {

namespace {

constexpr uint16_t kScanCodeMask = 0xFF00;
constexpr uint16_t kCharacterMask = 0x00FF;

constexpr uint16_t kSourceNone = 0;
constexpr uint16_t kSourceLocal = 1;
constexpr uint16_t kSourceCaller = 2;

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kCtrlKKey = 0x0B;
constexpr uint8_t kEnter = 0x0D;
// After a NUL from the caller's terminal, this scan code is skipped.
constexpr uint8_t kSkippedScanCode = 0x0E;
constexpr uint8_t kFirstTyped = 0x20;
constexpr uint8_t kLastTyped = 0x7F;  // Delete is typed text, not an erase key

constexpr int kCommandMax = kCommandBufferSize - 1;
// The paging prompt's two texts take 44 cells; this many erase steps clear
// them and what was typed after them.
constexpr int kMorePromptErase = 61;
constexpr int kPauseErase = 28;

constexpr const char* kBell = "\a";
constexpr const char* kPausePrompt = " Press (Enter) to continue: ";
constexpr const char* kMoreText = "More: ";
constexpr const char* kMoreChoices = " (Enter) or (Y)es, (N)o, (NS)nonstop? ";
constexpr const char* kEnterYes = "(Enter=yes) ";
constexpr const char* kEnterNo = "(Enter=no) ";
constexpr const char* kEnterNone = "(Enter=none)? ";
constexpr const char* kAnsiEraseStep = " \x1b[2D";
constexpr const char* kPlainEraseStep = " \b\b";

constexpr int kPromptColor = 14;  // yellow
constexpr int kChoiceColor = 10;  // light green

constexpr int kMoreNonstop = 0;
constexpr int kMoreContinue = 1;
constexpr int kMoreStop = 2;

// Blanks and semicolons separate stacked commands.
bool is_separator(char c) {
  return c == ' ' || c == ';';
}

// True when the last key was a local extended key the sysop keys left.
bool untaken_local_extended_key() {
  return input.key_source == kSourceLocal && input.extended_key_flag == 1;
}

// Appends a typed character to the line and echoes it, or rings the bell
// when the line is full.
void take_typed(char* buffer, int max, int& length, uint8_t c) {
  if (length == max) {
    door_puts(kBell);
    return;
  }
  buffer[length++] = static_cast<char>(c);
  const char echo[2] = {static_cast<char>(c), '\0'};
  door_puts(echo);
}

// Removes the last character of the line, on the screen too.
void take_backspace(char* buffer, int& length) {
  if (length == 0) return;
  door_erase_chars(1);
  buffer[--length] = '\0';
}

// Ends the stacked commands of the line: nothing is left in it.
int no_more_commands() {
  input.command_word[0] = '\0';
  input.command_stacked = 0;
  input.command_buffer[0] = '\0';
  return 0;
}

// Reads the key the keyboard BIOS holds (a peek found one); as local_getkey.
int read_local_key() {
  rtl::Regs read;
  read.set_ah(rtl::kKeyRead);
  rtl::int86(rtl::kKeyboardInterrupt, read);
  reset_idle();
  if (read.al() != kNul) {
    input.last_local_key = read.al();
    return 1;
  }
  input.extended_key_flag = 1;
  const uint16_t key = read.ax & kScanCodeMask;
  if (sysop_key(key)) {
    input.extended_key_flag = 0;
    input.last_local_key = 0;
    input.key_source = kSourceLocal;
    return 0;
  }
  input.last_local_key = key;
  return 2;
}

// local_getkey. Every key poll starts with the keyboard BIOS's peek (a file
// display polls before each byte), so the peek is built into the polls.
[[gnu::always_inline]] inline int poll_local_key() {
  if (!detail::peek_local_key()) return 0;
  return read_local_key();
}

}  // namespace

TerminalInput::TerminalInput() {
  std::memcpy(command_buffer, kNamePrompt, sizeof kNamePrompt);
  std::memset(command_buffer + sizeof kNamePrompt, 0, sizeof command_buffer - sizeof kNamePrompt);
}

TerminalInput input;

// --- key sources

// Reads a key from the local keyboard: 0 none (or taken by the sysop keys),
// 1 an ordinary key, 2 an extended key; the key is in last_local_key.
int local_getkey() {
  return poll_local_key();
}

// Takes one key from the caller's receive queue, or 0. Every key a terminal
// sends after a NUL (cursor and function keys) counts as Enter.
uint16_t remote_getkey() {
  if (com_rx_count() == 0) return 0;
  input.key_source = kSourceCaller;
  const uint8_t b = com_get();
  if (input.remote_nul_prefix) {
    if (b == kSkippedScanCode) return 0;
    input.remote_nul_prefix = 0;
    return kEnter;
  }
  if (b == kNul) {
    input.remote_nul_prefix = 1;
    return 0;
  }
  return b;
}

// One key from either keyboard, the sysop's first; 0 when none is waiting.
uint16_t door_getkey() {
  input.key_source = kSourceNone;
  if (poll_local_key()) {
    input.key_source = kSourceLocal;
    return input.last_local_key;
  }
  return remote_getkey();
}

// One key from the local keyboard only, or 0.
uint16_t local_key_only() {
  if (!poll_local_key()) return 0;
  input.key_source = kSourceLocal;
  return input.last_local_key;
}

// Reads one key (consumed either way); 1 when it is `key`.
int door_key_is(uint16_t key) {
  return door_getkey() == key ? 1 : 0;
}

// Reads one key; 1 when it is Enter.
int door_enter_pressed() {
  return door_key_is(kEnter);
}

namespace detail {

// As door_getkey from its local poll on, given what the peek found, then
// door_abort_pressed's answer.
int abort_key_after_peek(bool local_key_waiting) {
  uint16_t key;
  if (local_key_waiting && read_local_key()) {
    input.key_source = kSourceLocal;
    key = input.last_local_key;
  } else {
    key = remote_getkey();
  }
  if (key == kCtrlKKey) return 1;
  return input.output_aborted;
}

}  // namespace detail

// A key proves someone is there: the idle counters start again.
void reset_idle() {
  rtl::InterruptsOff off;
  timer.idle_seconds = 0;
  timer.idle_minutes = 0;
}

// --- lines and commands

// Edits one line of at most `max` characters into `buffer`, echoing on both
// sides, until Enter (or a local extended key the sysop keys left) or the
// end of the session.
void door_input(char* buffer, int max) {
  if (max < 0) max = 0;
  input.command_stacked = 0;
  std::memset(buffer, 0, static_cast<size_t>(max) + 1);
  int length = 0;
  session.minute_tick = 0;
  while (session.terminate_requested != 1) {
    uint16_t k = door_getkey();
    if (untaken_local_extended_key()) k = kEnter;
    if (k == kEnter) break;
    door_check_time();
    if (session.minute_tick) status_refresh();
    const uint8_t c = k & kCharacterMask;
    if (c == kBackspace) {
      take_backspace(buffer, length);
    } else if (c >= kFirstTyped && c <= kLastTyped) {
      take_typed(buffer, max, length, c);
    } else if (input.key_source == kSourceNone) {
      rtl::release_time_slice();  // nothing came from either side
    }
  }
}

// Reads a line into command_buffer and upper-cases its letters.
void door_read_command() {
  door_input(input.command_buffer, kCommandMax);
  for (char* p = input.command_buffer; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

// Reads a line, then erases it and the `n` characters before it.
void door_read_command_erase(int n) {
  door_read_command();
  door_erase_chars(static_cast<int>(std::strlen(input.command_buffer)) + n);
}

// Reads a line; a line ended by a local extended key the sysop keys left is
// thrown away and read again.
void door_read_reply() {
  for (;;) {
    door_read_command();
    if (session.terminate_requested == 1 || !untaken_local_extended_key()) return;
    input.command_buffer[0] = '\0';
    input.command_buffer[1] = '\0';
  }
}

// Takes the next command of the line in command_buffer into command_word:
// commands are separated by runs of blanks and semicolons. 0 when none is
// left, which also empties command_buffer.
int door_next_command() {
  if (input.command_buffer[0] == '\0') return 0;
  int p = input.command_stacked ? input.token_position : 0;
  while (p < kCommandMax && is_separator(input.command_buffer[p])) ++p;
  if (p >= kCommandMax || input.command_buffer[p] == '\0') return no_more_commands();
  const int start = p;
  while (p < kCommandMax && input.command_buffer[p] != '\0' &&
         !is_separator(input.command_buffer[p]))
    ++p;
  const int length = p - start;
  if (p < kCommandMax && input.command_buffer[p] != '\0') {
    input.command_buffer[p] = '\0';
    ++p;
  }
  input.token_position = p;
  std::memcpy(input.command_word, input.command_buffer + start, static_cast<size_t>(length));
  input.command_word[length] = '\0';
  input.command_stacked = 1;
  input.command_buffer[0] = 0x01;  // not empty while commands may remain
  return 1;
}

// A file display starts: Ctrl-K from the caller now stops output.
void door_abort_check_on() {
  input.abort_check = 1;
}

// The file display ended: Ctrl-K is forgotten.
void door_abort_check_off() {
  input.abort_check = 0;
  input.output_aborted = 0;
}

// --- prompts

// Writes a prompt in yellow and its choices in light green, then goes back
// to the local attribute that was in use.
void door_prompt(const char* text1, const char* text2) {
  const uint8_t saved = local_get_attr();
  door_set_color(kPromptColor);
  door_puts(text1);
  door_set_color(kChoiceColor);
  door_puts(text2);
  door_set_color(saved);
}

// A prompt, then a reply into command_buffer.
void door_ask(const char* text1, const char* text2) {
  door_prompt(text1, text2);
  door_read_reply();
}

// A question with its default shown; the reply is left in command_buffer.
void door_yes_no(const char* text, int default_yes) {
  door_prompt(text, default_yes ? kEnterYes : kEnterNo);
  door_read_reply();
}

// A prompt that an empty reply answers with "none".
void door_ask_none(const char* text1, const char* text2) {
  door_prompt(text1, text2);
  door_puts(kEnterNone);
  door_read_reply();
}

// As above, with "(Enter=none)? " as the choices.
void door_ask_none(const char* text) {
  door_prompt(text, kEnterNone);
  door_read_reply();
}

// The paging prompt: 0 non-stop, 1 go on, 2 stop.
int door_more_prompt() {
  door_prompt(kMoreText, kMoreChoices);
  door_read_reply();
  door_erase_chars(static_cast<int>(std::strlen(input.command_buffer)) + kMorePromptErase);
  if (input.command_buffer[0] == 'N' && input.command_buffer[1] == 'S') return kMoreNonstop;
  if (!door_next_command()) return kMoreContinue;
  if (input.command_word[0] == 'N') return kMoreStop;
  return input.output_aborted ? kMoreStop : kMoreContinue;
}

// "Press (Enter)": waits for Enter (other keys are dropped) or the end of
// the session, then erases the prompt.
void door_pause() {
  door_puts(kPausePrompt);
  while (session.terminate_requested != 1) {
    if (door_enter_pressed()) break;
    if (input.key_source == kSourceNone) rtl::release_time_slice();
  }
  for (int i = 0; i < kPauseErase; ++i) {
    if (session.ansi_graphics) {
      door_ansi_puts(kAnsiEraseStep);
    } else {
      door_puts(kPlainEraseStep);
    }
  }
}

// Back to the start values, which are also the values at load.
void terminal_in_reset() {
  input = TerminalInput{};
}

}  // namespace door
