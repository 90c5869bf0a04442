/*
 * Resets configuration, players and menu by calling each module's own reset.
 */
#include "game/game_state.h"

#include "game/game_config.h"
#include "game/main_menu.h"
#include "game/players.h"

namespace game {

void game_reset() {
  game_config_reset();
  players_reset();
  main_menu_reset();
}

}  // namespace game
