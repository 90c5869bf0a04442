// Running the door for one call. The door gets one end of a socket pair as
// its caller's line (plain bytes, no telnet) on a fixed descriptor; the board
// relays between the other end and the caller's telnet connection, decoding
// and encoding telnet on the way. The door runs in its own process group in
// the game's folder. When the caller hangs up, the door's line closes and its
// group gets SIGHUP, then SIGTERM after the grace time, then SIGKILL after it
// again. What the door writes on its standard error is read line by line
// while it runs, for the board's log.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/caller_link.h"
#include "board/name_prompt.h"

namespace board {

// The descriptor on which the door finds its caller's line.
constexpr int kDoorLineFd = 3;

// The variables of the board's environment that a door gets, each when the
// board has it: where programs are, the home folder, the language and the
// terminal, the time zone of the door's clock, and the command shell (the
// door's DOS shell runs COMSPEC, else SHELL). Nothing else of the board's
// environment reaches a door.
constexpr const char* kDoorEnvironment[] = {"PATH", "HOME",    "LANG", "TERM",
                                            "TZ",   "COMSPEC", "SHELL"};

// The door's environment taken from `board_environment` (NAME=value
// entries, ending in a null pointer).
std::vector<std::string> door_environment(const char* const* board_environment);

struct DoorLaunch {
  std::string program;                   // the door's path
  std::vector<std::string> argv;         // argv[0] first
  std::vector<std::string> environment;  // NAME=value entries
  std::string work_dir;                  // the game's folder
  // Takes each line the door writes on its standard error (without its line
  // end; a very long one comes in pieces). None: the door's standard error
  // is /dev/null.
  std::function<void(std::string_view)> on_error_line;
};

// The longest piece of a line of the door's standard error passed on at once.
constexpr size_t kLongestErrorLine = 1024;

// The door's argument vector: the line, the character set when the caller
// asked for UTF-8, and the drop file's path, which is always the last
// argument and never read as an option.
std::vector<std::string> door_arguments(const std::string& program, CallerCharset charset,
                                        const std::string& drop_path);

struct DoorOutcome {
  bool started = false;  // the door program was running
  std::string error;     // why it was not
  bool exited = false;   // it ended with exit_code
  int exit_code = 0;
  int signal = 0;  // it was ended by this signal
  bool caller_hung_up = false;
  bool board_stopped = false;  // the board was told to stop during the call
  std::chrono::steady_clock::duration elapsed{};
};

// Runs the door and relays the call until the door has ended. `type_ahead`
// is what the caller typed before the door started.
DoorOutcome run_door(CallerLink& caller, const DoorLaunch& launch, std::string type_ahead,
                     std::chrono::milliseconds grace);

}  // namespace board
