#include "game/main_menu.h"

#include <cstring>

#include "door/door_exit.h"
#include "door/file_display.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/bulletin.h"
#include "game/game_config.h"
#include "game/game_screen.h"
#include "game/normal_test.h"
#include "game/special_test.h"
#include "game/training_room.h"
#include "rtl/program.h"

namespace game {

MenuState menu;

namespace {

// Game colours the menu screens use.
constexpr GameColor kWhiteOnBlue{14};
constexpr GameColor kFrame{20};
constexpr GameColor kLabel{27};
constexpr GameColor kBlinkingKey{30};

// Toolkit colours.
constexpr int kNotAllowedColor = 5;
constexpr int kBriefingColor = 11;
constexpr int kNoticeColor = 15;

constexpr int kExitNormal = 0;
constexpr int kExitSessionOver = 1;

// The maker's notice on the menu's top row.
constexpr const char* kMakersNotice = "(C) 2026 The KAROV Trivia Team";
constexpr int kNoticeRow = 1;
constexpr int kNoticeColumn = 17;

// The title-and-menu frame: 77 cells from column 2, rows 3 to 22.
constexpr int kFrameColumn = 2;
constexpr int kFrameTopRow = 3;
constexpr int kFrameBottomRow = 22;
constexpr int kFrameCells = 77;
// Column 7 of the frame's sides spells the help key under the blinking H.
constexpr int kHelpColumn = 7;
constexpr int kHelpRow = 6;
struct HelpLetter {
  int row;
  char letter;
};
constexpr HelpLetter kHelpLetters[] = {{8, 'E'}, {10, 'L'}, {12, 'P'}};

constexpr int kKeyColumn = 14;
constexpr int kLabelColumn = 19;
struct MenuEntry {
  int row;
  const char* key;
};
constexpr MenuEntry kMenuKeys[] = {{6, " A "}, {9, " K "}, {12, " B "}, {15, " S "}, {18, " Q "}};
constexpr int kTrainingRow = 6;
constexpr int kTestRow = 9;
constexpr int kBriefingRow = 12;
constexpr int kSpecialRow = 15;
constexpr int kQuitRow = 18;

constexpr const char* kTrainingLabel = "Academy Training Facility";
constexpr const char* kNormalChosenLabel = "Dravikor - [Normal Class Test] or Special Ed Test";
constexpr const char* kSpecialChosenLabel = "Dravikor - Normal Class Test or [Special Ed Test]";
constexpr const char* kBriefingLabel = "Briefing Room - See how you rate with the COMMANDANT";
constexpr const char* kSpecialLabel = "Special Education Class";
constexpr const char* kQuitLabel = "Quit back to ";

constexpr int kVersionColumn = 13;
constexpr const char* kVersion = "2.1";
constexpr int kSeriesColumn = 33;
constexpr const char* kSeries = "Corvane";

constexpr int kPromptRow = 21;
constexpr int kPromptColumn = 14;
constexpr const char* kPrompt = "Your Choice ?? >>  ";
constexpr const char* kNotAllowed = ") is not allowed!  Try again:";

constexpr const char* kHelpFile = "KAROV.HLP";
constexpr int kHelpPauseRow = 22;
constexpr int kHelpPauseColumn = 17;

constexpr const char kBulletinMissing[] = "\a\a\a\n HIGH SCORE File NOT Found !?!";
static_assert(sizeof kBulletinMissing <= door::kMissingTextSize, "the notice fits its room");
constexpr int kBriefingRowAt = 11;
constexpr int kBriefingColumnAt = 25;

// The special education box: 67 cells from column 2, rows 9 to 11.
constexpr int kBoxColumn = 2;
constexpr int kBoxTopRow = 9;
constexpr int kBoxCells = 67;
constexpr int kBoxTitleColumn = 13;
constexpr const char* kBoxTitle = "\xB5       Special Education Class           \xC6";
constexpr const char* kBoxQuestion =
    "\xBA       Enter Special Education Class - ( ) [Y]es or [N]o         \xBA";
constexpr int kAnswerRow = 10;
constexpr int kAnswerColumn = 43;
constexpr const char* kInvalidAnswer = " ERROR: Invalid Answer!  Assuming NO. \n\n\r";
constexpr int kInvalidAnswerNewlines = 4;

constexpr const char* const kNonAnsiNotice[] = {
    "\n\nYou are in NON Graphics mode -\n\r\n\r",
    "    This DOOR uses **Extensive ANSI** Calls\n\r",
    "    If you have ANSI.SYS loaded or if you have ANSI Capabilities\n\r",
    "    then please continue by pressing (C) \n\r",
    "    or press any other key to return to BBS...\n\r\n\r",
    "    Your Choice >> (C)=continue / any other key to Quit >> ",
};

// The frame's top row with the version and title gaps.
FrameLine frame_top() {
  FrameLine line = frame_line(kFrameCells);
  put_edge(line, 1, kFrameCells, kDoubleTop);
  put_edge(line, 6, 15, kTitleGap);
  put_text(line, 7, "Ver:");
  put_edge(line, 29, 71, kTitleGap);
  return line;
}

// A row of the frame of `cells` cells.
FrameLine frame_row(int cells, const FrameEdge& edge) {
  FrameLine line = frame_line(cells);
  put_edge(line, 1, cells, edge);
  return line;
}

// The frame, row by row, with E, L and P in the sides' column 7.
void draw_frame() {
  text_at(kFrameTopRow, kFrameColumn, frame_top().cells);
  for (int row = kFrameTopRow + 1; row < kFrameBottomRow; ++row) {
    FrameLine side = frame_row(kFrameCells, kDoubleSides);
    for (const HelpLetter& h : kHelpLetters) {
      if (h.row == row) put_cell(side, kHelpColumn - kFrameColumn + 1, h.letter);
    }
    text_at(row, kFrameColumn, side.cells);
  }
  text_at(kFrameBottomRow, kFrameColumn, frame_row(kFrameCells, kDoubleBottom).cells);
}

// The menu keys and what each one does.
void draw_menu_entries() {
  game_color(kGameReset);
  game_color(kWhiteOnBlue);
  for (const MenuEntry& e : kMenuKeys) text_at(e.row, kKeyColumn, e.key);
  game_color(kLabel);
  text_at(kTrainingRow, kLabelColumn, kTrainingLabel);
  text_at(kTestRow, kLabelColumn, special_ed_chosen() ? kSpecialChosenLabel : kNormalChosenLabel);
  text_at(kBriefingRow, kLabelColumn, kBriefingLabel);
  text_at(kSpecialRow, kLabelColumn, kSpecialLabel);
  text_at(kQuitRow, kLabelColumn, kQuitLabel);
  door::door_ansi_puts(game_config.board_name);
}

// Asks for a menu line until one is typed or the session is over.
void read_menu_line() {
  do {
    door::door_gotoxy(kPromptRow, kPromptColumn);
    game_color(kLabel);
    door::door_puts(kPrompt);
    door::door_read_command();
  } while (door::session.terminate_requested == 0 && door::input.command_buffer[0] == '\0');
}

// Ends the session and the program, the caller going back to the board.
[[noreturn]] void return_to_board() {
  door::door_cls();
  door::session.exit_reason = door::EXIT_RETURN;
  door::door_exit();
  rtl::exit(kExitNormal);
}

// Answers a key the menu does not know and drops what else was typed.
void not_allowed() {
  door::door_newline();
  door::door_set_color(kNotAllowedColor);
  door::door_print_strings("(", door::input.command_word, kNotAllowed, nullptr);
  door::input.command_buffer[0] = '\0';
}

// Runs the action of one menu command; only its first character counts.
void run_command(char key) {
  switch (key) {
    case 'A':
      training_room();
      break;
    case 'K':
      if (special_ed_chosen()) {
        special_test();
      } else {
        normal_test();
      }
      break;
    case 'B':
      show_briefing();
      break;
    case 'S':
      special_ed_prompt();
      break;
    case 'H':
      show_help();
      break;
    case 'Q':
      return_to_board();
    default:
      not_allowed();
      break;
  }
}

// True for an answer the special education box accepts.
bool valid_special_ed_answer(char c) {
  return c == 'Y' || c == 'y' || c == 'N' || c == 'n';
}

}  // namespace

// True when the caller chose the special education test.
bool special_ed_chosen() {
  return menu.special_ed_choice[0] == 'Y' || menu.special_ed_choice[0] == 'y';
}

// Draws the title-and-menu screen.
void draw_main_menu() {
  game_color(kGameReset);
  door::door_cls();
  door::door_newline();
  game_color(kFrame);
  draw_frame();
  door::door_gotoxy(kNoticeRow, kNoticeColumn);
  door::door_set_color(kNoticeColor);
  door::door_ansi_puts(kMakersNotice);
  game_color(kLabel);
  text_at(kFrameTopRow, kVersionColumn, kVersion);
  text_at(kFrameTopRow, kSeriesColumn, kSeries);
  game_color(kBlinkingKey);
  text_at(kHelpRow, kHelpColumn, "H");
  draw_menu_entries();
  game_color(kGameReset);
}

// The command loop: a line is read only when the last one is used up, and
// its commands run one after the other.
void main_menu() {
  while (door::session.terminate_requested == 0) {
    if (door::input.command_buffer[0] == '\0') {
      draw_main_menu();
      read_menu_line();
    }
    game_color(kGameReset);
    if (door::session.terminate_requested != 0) {
      door::door_exit();
      rtl::exit(kExitSessionOver);
    }
    if (!door::door_next_command()) continue;
    door::door_newline();
    run_command(door::input.command_word[0]);
  }
}

// Asks a caller without ANSI to confirm it can show it.
void ansi_notice() {
  door::input.command_buffer[0] = '\0';
  door::door_cls();
  for (const char* line : kNonAnsiNotice) door::door_puts(line);
  door::door_read_command();
  if (door::input.command_buffer[0] != 'C') return_to_board();
  door::session.ansi_graphics = 1;
}

// The special education box and its one-character answer.
void special_ed_prompt() {
  door::door_cls();
  game_color(kWhiteOnBlue);
  FrameLine top = frame_row(kBoxCells, kDoubleTop);
  put_text(top, kBoxTitleColumn, kBoxTitle);
  text_at(kBoxTopRow, kBoxColumn, top.cells);
  text_at(kBoxTopRow + 1, kBoxColumn, kBoxQuestion);
  text_at(kBoxTopRow + 2, kBoxColumn, frame_row(kBoxCells, kDoubleBottom).cells);
  door::door_gotoxy(kAnswerRow, kAnswerColumn);
  door::door_input(menu.special_ed_choice, kSpecialEdChoiceLen);
  if (!valid_special_ed_answer(menu.special_ed_choice[0])) {
    for (int i = 0; i < kInvalidAnswerNewlines; ++i) door::door_newline();
    door::door_set_color(kNoticeColor);
    door::door_puts(kInvalidAnswer);
    door::door_pause();
  }
  game_color(kGameReset);
}

// The briefing room: the high-score bulletin, or word that there is none.
void show_briefing() {
  door::door_set_color(kBriefingColor);
  door::door_cls();
  door::door_gotoxy(kBriefingRowAt, kBriefingColumnAt);
  std::strcpy(door::file_display.show_file_missing_text, kBulletinMissing);
  recover_bulletin_files();
  if (door::door_show_file(kBulletinFile)) {
    door::door_newline();
    report_bulletin_unreadable();
  }
  door::file_display.show_file_missing_text[0] = '\0';
  door::door_pause();
}

// The help screen.
void show_help() {
  door::door_cls();
  door::door_show_file(kHelpFile);
  door::door_gotoxy(kHelpPauseRow, kHelpPauseColumn);
  door::door_pause();
}

// Back to the start values.
void main_menu_reset() {
  menu = MenuState{};
}

}  // namespace game
