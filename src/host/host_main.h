// The karov command's logic, shared by the door's binary and test programs
// that run their own entry on the same host.
#pragma once

#include <span>

#include "host/pc_board.h"

namespace host {

// Parses the host options, sets up the log and the folder, runs `program`
// on the PC stand-in and returns the process's exit code (2 for a usage
// error, 1 when the host could not start the program). A game folder that
// lacks one of `game_files` is warned of, and the program runs all the same.
int host_main(int argc, char** argv, ProgramEntry program,
              std::span<const char* const> game_files = {});

}  // namespace host
