// Session start-up from the board's drop file and the command line.
#pragma once

namespace door {

// Returns only on success; a failure ends the program with exit code 1.
void door_init(char* drop_path, const char* option_a, const char* option_b);

}  // namespace door
