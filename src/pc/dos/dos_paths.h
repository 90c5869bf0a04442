// DOS path names resolved to host paths: drive letters, either slash, case
// folded against what is on disk.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pc {

// Drive letter (upper case) → host folder that stands for its root.
using DriveMap = std::map<char, std::string>;

// Where a DOS path lands on the host. `error` is non-zero when the path
// cannot be followed (a missing directory, ".." above a root); otherwise
// `host` is the host path and `exists` tells whether the last component was
// found. A missing last component keeps the spelling the program gave, so a
// create makes the file under that name.
struct ResolvedPath {
  std::string host;
  bool exists = false;
  uint8_t error = 0;
  // When it exists: the host's file mode bits of what the path names (links
  // followed), as resolving found them.
  mode_t mode = 0;
};

// Resolves DOS paths. `\` and `/` both separate components. A mapped drive
// letter roots the path in its folder, and ".." never climbs above that
// folder; an unmapped letter is dropped and the rest is a host path (relative
// to the current folder unless it starts with a separator). Every component is
// matched case-insensitively against the directory entries that exist, an
// exact match winning over a folded one, and the folder on the way to the
// current one over other foldings. The result is only ever used as a path:
// nothing in it is interpreted further.
class DosPaths {
 public:
  explicit DosPaths(DriveMap drives = {});
  ResolvedPath resolve(std::string_view dos_path) const;

 private:
  DriveMap drives_;
};

// Parses a drive option of the form "C:PATH" into its upper-case letter and
// folder.
std::optional<std::pair<char, std::string>> parse_drive_option(std::string_view text);

}  // namespace pc
