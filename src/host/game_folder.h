// Where local play keeps the game's files: the sysop's own game folder,
// seeded from the data the program ships with.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

// The files without which every caller of the game meets error screens: the
// questions and the configuration.
inline constexpr const char* kGameFiles[] = {"CORVANE.DAT", "KAROV.CFG"};

// The game folder for local play without --dir: $XDG_DATA_HOME/karov, or
// ~/.local/share/karov when XDG_DATA_HOME is unset, empty or not absolute.
// nullopt when neither that nor a home folder is known.
std::optional<std::string> default_game_folder(const char* xdg_data_home, const char* home);

// The folder of shipped data, first found of: `karov_data` ($KAROV_DATA,
// when set and not empty, taken as it is), `installed_data_folder(exe_dir)`,
// `source_data` (the source tree's data folder).
std::optional<std::string> shipped_data_folder(const char* karov_data, const std::string& exe_dir,
                                               const std::string& source_data);

// Where an install puts the shipped files for programs in `exe_dir`
// (<exe_dir>/../share/karov in the usual layout), whatever the prefix. The
// web page is its "web" folder.
std::string installed_data_folder(const std::string& exe_dir);

// The folder of the running program.
std::string executable_folder();

// Creates `folder` (and its parents) if needed and copies into it every
// regular file of `shipped` that it does not have yet; the player's own
// files are never overwritten. Returns the names copied; false with
// `*error` set when a folder or file cannot be made.
bool seed_game_folder(const std::string& folder, const std::string& shipped,
                      std::vector<std::string>* copied, std::string* error);

// The names of `required` that `folder` has no regular file of, in order;
// names match without regard to case, as the game's DOS finds them.
std::vector<std::string> missing_game_files(const std::string& folder,
                                            std::span<const char* const> required);

// "the game folder F lacks A and B", or empty when nothing is missing.
std::string missing_game_files_text(const std::string& folder,
                                    std::span<const char* const> required);

}  // namespace host
