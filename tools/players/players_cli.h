// The karov-players command line: the sysop's tool for the game's player
// file and its bulletins.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace players {

constexpr const char* kToolName = "karov-players";
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;  // nothing to do, a change refused, or files that disagree
constexpr int kExitUsage = 2;   // a bad command line or no game folder

// Runs one command (`args` without the program name); reports go to `out`,
// errors and the game's own lines for the sysop to `err`. Returns the exit
// code.
int run_players(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace players
