// The program's entry: the door session started from the board's drop file,
// the game's configuration, the opening screen, the caller's log-in, the
// menu, and the return to the board.
#include "game/program_entry.h"

#include <cstring>
#include <string>

#include "door/door_exit.h"
#include "door/door_init.h"
#include "door/file_display.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/game_config.h"
#include "game/game_screen.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "rtl/program.h"

namespace {

// Toolkit options the game asks for before the session starts.
constexpr uint16_t kHangupOnCarrierLoss = 1;
constexpr uint16_t kNoUsersFile = 0;
constexpr uint16_t kExitColor = 15;

constexpr int kExitNormal = 0;

constexpr const char* kPlainOpening = "KAROV.OP";
constexpr const char* kAnsiOpening = "KAROV.OPG";

constexpr const char* kReturnLead = "Returning to ";
constexpr const char* kReturnTail = "....";
// The board's name is cut so that the dots still fit the return message.
constexpr size_t kReturnNameRoom = door::kReturnMessageSize - 1 -
                                   std::char_traits<char>::length(kReturnLead) -
                                   std::char_traits<char>::length(kReturnTail);

// "Returning to " and the board's name, as door_exit shows it at the end.
void set_return_to_board() {
  std::string text = kReturnLead;
  text.append(game::game_config.board_name, strnlen(game::game_config.board_name, kReturnNameRoom));
  text += kReturnTail;
  door::set_return_message(text.c_str());
}

// The opening screen: the ANSI one in full, or the plain one and the notice
// that asks the caller to confirm ANSI.
void show_opening() {
  door::door_cls();
  if (door::session.ansi_graphics == 0) {
    door::door_show_file(kPlainOpening);
    door::door_newline();
    door::door_pause();
    game::ansi_notice();
    return;
  }
  door::session.page_length = 0;
  door::door_show_file(kAnsiOpening);
  door::session.page_length = game::menu.saved_page_length;
  door::door_pause();
}

}  // namespace

// Runs one caller's visit from the board's drop file to the return.
int program_main(int argc, char** argv) {
  door::session.hangup_on_carrier_loss = kHangupOnCarrierLoss;
  door::session.use_users_file = kNoUsersFile;
  door::session.exit_color = kExitColor;
  door::status.program_title = game::program_title;
  game::menu.saved_page_length = door::session.page_length;

  door::door_init(argc > 1 ? argv[1] : nullptr, argc > 2 ? argv[2] : nullptr, nullptr);
  game::read_config();
  set_return_to_board();
  show_opening();

  game::game_color(game::kGameReset);
  game::player_login();
  game::game_color(game::kGameReset);
  game::main_menu();

  door::door_exit();
  rtl::exit(kExitNormal);
}
