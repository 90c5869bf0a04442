// The spine of the game: the state a whole run keeps, the
// title-and-menu screen with its command loop, and the small screens behind
// the menu keys (help, briefing room, special education choice), plus the
// notice that asks a caller without ANSI to confirm it.
#pragma once

#include <cstdint>

namespace game {

constexpr int kSpecialEdChoiceLen = 1;

// The menu's state for the whole run; one instance, `menu`.
struct MenuState {
  // The session's page length as it stood before door_init (the toolkit's
  // default), put back after a full-screen file was shown without paging.
  uint8_t saved_page_length = 0;
  // The caller's answer in the special education box: "Y" or "y" sends key
  // K to the special education test, anything else to the normal class test.
  char special_ed_choice[kSpecialEdChoiceLen + 1] = {};
};
extern MenuState menu;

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
