#include "host/local_play.h"

#include <cstdlib>

#include "host/game_folder.h"
#include "host/local_drop_file.h"
#include "pc/dos/dos_clock.h"

#ifndef KAROV_SOURCE_DATA_DIR
#define KAROV_SOURCE_DATA_DIR ""
#endif

namespace host {
namespace {

constexpr const char* kDropFileName = "DOOR.SYS";

// The moment the DOS clock starts at: --clock, or now.
pc::CivilTime dos_start_time(const Options& options) {
  if (!options.clock) return pc::host_local_time();
  const WallClock& c = *options.clock;
  return pc::CivilTime{c.year, c.month, c.day, c.hour, c.minute, c.second};
}

}  // namespace

// --dir as given (the sysop's own folder, left as it is), else the default
// folder, made and seeded with whatever shipped file it lacks.
bool LocalPlay::choose_game_folder(Options* options, std::string* error) {
  if (!options->dir.empty()) return true;
  std::optional<std::string> folder =
      default_game_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!folder) {
    *error = "no game folder: set HOME or XDG_DATA_HOME, or give --dir";
    return false;
  }
  std::optional<std::string> shipped =
      shipped_data_folder(std::getenv("KAROV_DATA"), executable_folder(), KAROV_SOURCE_DATA_DIR);
  if (!shipped) {
    *error = "cannot find the game's shipped data: set KAROV_DATA to its folder";
    return false;
  }
  if (!seed_game_folder(*folder, *shipped, &seeded_, error)) return false;
  options->dir = *folder;
  return true;
}

bool LocalPlay::prepare(Options* options, std::string* error) {
  if (!choose_game_folder(options, error)) return false;
  scratch_ = std::make_unique<ScratchFolder>(std::getenv("TMPDIR"), error);
  if (scratch_->path().empty()) return false;
  const std::string drop = scratch_->write_file(
      kDropFileName, local_door_sys(local_caller_name(options->name), dos_start_time(*options)),
      error);
  if (drop.empty()) return false;
  options->program_args = {drop};
  return true;
}

}  // namespace host
