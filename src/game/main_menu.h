// The spine of the game: its colour table, the state a whole run keeps, the
// title-and-menu screen with its command loop, and the small screens behind
// the menu keys (help, briefing room, special education choice), plus the
// notice that asks a caller without ANSI to confirm it.
#pragma once

#include <cstdint>

namespace game {

// The game's own ANSI colour strings, written with door_ansi_puts so they
// reach the caller whatever the session's ANSI flag says.
constexpr int kGameColorCount = 41;
inline constexpr const char* game_colors[kGameColorCount] = {
    "\x1b[0m",          // 0
    "\x1b[1;5;31m",     // 1
    "\x1b[1;5;34m",     // 2
    "\x1b[1;5;32m",     // 3
    "\x1b[1;5;33m",     // 4
    "\x1b[1;5;37m",     // 5
    "\x1b[1;5;30m",     // 6
    "\x1b[1;5;36m",     // 7
    "\x1b[1;5;35m",     // 8
    "\x1b[1;36;44m",    // 9
    "\x1b[1;31;44m",    // 10
    "\x1b[1;31;46m",    // 11
    "\x1b[1;34;43m",    // 12
    "\x1b[1;35;44m",    // 13
    "\x1b[1;37;44m",    // 14
    "\x1b[1;33;44m",    // 15
    "\x1b[1;32;44m",    // 16
    "\x1b[1;43m",       // 17
    "\x1b[1;44m",       // 18
    "\x1b[1;42m",       // 19
    "\x1b[1;46m",       // 20
    "\x1b[1;31;43m",    // 21
    "\x1b[1;33;46m",    // 22
    "\x1b[1;32;46m",    // 23
    "\x1b[1;35;46m",    // 24
    "\x1b[1;34;46m",    // 25
    "\x1b[1;30;46m",    // 26
    "\x1b[0;30;46m",    // 27
    "\x1b[0;34;46m",    // 28
    "\x1b[0;31;46m",    // 29
    "\x1b[0;5;31;46m",  // 30
    "\x1b[0;31m",       // 31
    "\x1b[1;33m",       // 32
    "\x1b[1;34m",       // 33
    "\x1b[1;36m",       // 34
    "\x1b[1;32m",       // 35
    "\x1b[1;31m",       // 36
    "\x1b[1;37m",       // 37
    "\x1b[1;35m",       // 38
    "\x1b[0;30;44m",    // 39
    "\x1b[5;31;44m",    // 40
};

// The session's page length as it stood before door_init (the toolkit's
// default), put back after a full-screen file was shown without paging.
extern uint8_t saved_page_length;

// The caller's answer in the special education box: "Y" or "y" sends key K
// to the special education test, anything else to the normal class test.
constexpr int kSpecialEdChoiceLen = 1;
extern char special_ed_choice[kSpecialEdChoiceLen + 1];

// True when the caller chose the special education test.
bool special_ed_chosen();

// The door's name and version as the sysop's status line shows it.
inline constexpr const char* program_title = "KAROV Trivia ver 2.1";

// Draws the title-and-menu screen and runs the command loop until the
// session is found over after an action. Key Q, and a session found over at
// the prompt, end the program from inside.
void main_menu();

// Draws the title-and-menu screen.
void draw_main_menu();

// Asks a caller without ANSI to confirm it: "C" switches ANSI on and returns,
// anything else returns the caller to the board (exit code 0).
void ansi_notice();

// Key S: asks whether the caller wants the special education test.
void special_ed_prompt();

// Key B: the high-score bulletin, or a notice that it is missing.
void show_briefing();

// Key H: the help screen.
void show_help();

// Back to the start values (tests run many visits in one process).
void main_menu_reset();

}  // namespace game
