// Terminal input: one stream of keys from the sysop's keyboard and the
// caller's line, the line editor, stacked commands and the fixed prompts.
#pragma once

#include <cstdint>

namespace door {

constexpr int kCommandBufferSize = 128;
extern char command_buffer[kCommandBufferSize];
extern char command_word[kCommandBufferSize];
extern uint16_t command_stacked;
extern uint16_t last_local_key;
extern uint16_t key_source;  // 0 none, 1 local keyboard, 2 caller
extern uint16_t extended_key_flag;
extern uint16_t remote_nul_prefix;
// Ctrl-K state shared with the file display and the receive interrupt.
extern volatile uint16_t output_aborted;
extern uint16_t abort_check;

// --- key sources
int local_getkey();
uint16_t remote_getkey();
uint16_t door_getkey();
uint16_t local_key_only();
int door_key_is(uint16_t key);
int door_enter_pressed();
int door_abort_pressed();
void reset_idle();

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
