// The PC stand-in the sysop's tool works on: the game's files reached
// through DOS as a node reaches them, with the same sharing modes and
// region locks, so that the tool and the nodes playing at the same moment
// keep out of each other's way.
#pragma once

#include <functional>
#include <string>

namespace players {

// Runs `work` as the program of a PC of its own on the host's clock, with
// `folder` as the current folder, and returns its result; the current
// folder is given back afterwards. Each line the game prints for the sysop
// (on PRN) is handed to `sysop_line` as UTF-8. False, with `*error` set,
// when the folder cannot be entered.
bool run_in_game_folder(const std::string& folder, const std::function<void()>& work,
                        const std::function<void(const std::string&)>& sysop_line,
                        std::string* error);

}  // namespace players
