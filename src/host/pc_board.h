// The PC the door runs on, built from the host's options.
#pragma once

#include "host/options.h"

namespace host {

// A program's entry, as the run-time library calls it.
using ProgramEntry = int (*)(int argc, char** argv);

// Builds the machine and its devices, opens the caller's line, brings up the
// local screen when wanted, runs `entry` with the program's arguments and
// returns its exit code. A host part that cannot be set up (the line, the
// signal pipe) is reported by a std::runtime_error.
int run_door(const Options& options, ProgramEntry entry);

}  // namespace host
