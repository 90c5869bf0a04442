// One call that puts every game module back to its start values, as if the
// program had just been loaded (tests run many visits in one process).
#pragma once

namespace game {

void game_reset();

}  // namespace game
