// Local play (--local): the sysop plays at the terminal without a board. The
// host picks and seeds the game folder and writes the drop file a board
// would have written, in a private scratch folder that lasts as long as this
// object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/scratch_folder.h"

namespace host {

class LocalPlay {
 public:
  // Fills in `options->dir` (when not given: the default game folder, made
  // and seeded from the shipped data) and `options->program_args` (the
  // local DOOR.SYS). False with `*error` set when a folder or the file
  // cannot be made.
  bool prepare(Options* options, std::string* error);

  // The shipped files copied into the game folder by prepare.
  const std::vector<std::string>& seeded() const { return seeded_; }

 private:
  bool choose_game_folder(Options* options, std::string* error);

  std::unique_ptr<ScratchFolder> scratch_;
  std::vector<std::string> seeded_;
};

}  // namespace host
