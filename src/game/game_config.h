// The game's configuration: the board's name and the sysop's name, taken
// from the first two lines of KAROV.CFG in the current folder.
#pragma once

#include <cstddef>
#include <string_view>

namespace game {

// Characters of text each name keeps; the stored value adds one blank.
constexpr size_t kBoardNameLen = 36;
constexpr size_t kCfgSysopNameLen = 29;

struct GameConfig {
  char board_name[kBoardNameLen + 2];  // text, one blank, NUL
  char cfg_sysop_name[kCfgSysopNameLen + 2];
};

// Filled once by read_config; empty until then and when the file is missing.
extern GameConfig game_config;

// Takes the two names apart from the configuration text as read in text mode
// (CRs already dropped). A line longer than its name's room is cut there; a
// line that is not in the text at all leaves its name empty, without the blank.
void parse_config(std::string_view text, GameConfig& config);

// Reads KAROV.CFG into game_config, or says it is missing and waits 2 seconds.
void read_config();

// Back to the start values (both names empty).
void game_config_reset();

}  // namespace game
