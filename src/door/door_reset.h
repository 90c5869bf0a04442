// One call that puts every toolkit module back to its start values, as if
// the program had just been loaded (tests run many sessions in one process).
#pragma once

namespace door {

void door_reset_all();

}  // namespace door
