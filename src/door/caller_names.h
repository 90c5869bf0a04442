// The names a drop file hands the door, as the door keeps them: without
// control characters. A name reaches other callers (the ranking, the
// bulletin, the welcome screens), so an escape sequence, a bell or a line
// end in it must never reach their terminals or split a line of a file.
#pragma once

#include "door/session.h"

namespace door {

// Takes every control character (below 20h, and 7Fh) out of a text in
// place; the letters and signs of code page 437 from 80h on stay.
void strip_control_chars(char* text);

// Strips the names a drop file filled in: the caller's full and first name,
// the alias, the sysop's name and the board's name.
void clean_drop_names(DoorSession& s);

}  // namespace door
