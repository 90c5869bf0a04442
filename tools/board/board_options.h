// karov-board's command line: where callers come from, how many nodes run
// at once, which drop file each node gets, and where the door and its
// folders are.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace board {

constexpr const char* kBoardName = "karov-board";
constexpr const char* kBoardVersion = "1.0.0";

// The drop-file formats a node can be given.
enum class DropKind { kDoorSys, kDoor32Sys, kPcboardSys, kDorinfo, kCallinfo, kGenericSys };

// Where the board listens: a host (a numeric address or a name) and a port.
// Port 0 asks the system for a free one.
struct ListenAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 2323;
  bool operator==(const ListenAddress&) const = default;
};

constexpr int kDefaultNodes = 4;
constexpr int kMostNodes = 99;  // node numbers are two characters in the drop files
constexpr int kDefaultMinutes = 60;
constexpr std::chrono::milliseconds kDefaultHangupGrace{5000};

struct BoardOptions {
  ListenAddress listen;
  std::optional<ListenAddress> web;  // where browser callers load the page
  bool inetd = false;
  int nodes = kDefaultNodes;
  DropKind drop = DropKind::kDoorSys;
  std::string game_dir;   // empty: the current folder
  std::string nodes_dir;  // empty: see default_nodes_dir
  std::string door;       // empty: the karov beside this program
  std::string log_file;   // empty: standard error
  std::string web_dir;    // the page's files; empty: see default_web_dir
  int minutes = kDefaultMinutes;
  std::chrono::milliseconds hangup_grace = kDefaultHangupGrace;
  bool help = false;
  bool version = false;
};

// Parses the argument vector. On a mistake `*error` names it; it is left
// empty on success.
BoardOptions parse_board_options(int argc, char** argv, std::string* error);

// Parses [HOST:]PORT, with an IPv6 host in brackets ([::1]:2323).
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// Parses a --drop name (door.sys, door32.sys, pcboard.sys, dorinfo,
// callinfo, generic; any case).
std::optional<DropKind> parse_drop_kind(std::string_view text);

// The nodes' folder when none is given: under $XDG_STATE_HOME, else under
// ~/.local/state, else beside the game folder. Empty strings stand for unset
// variables.
std::string default_nodes_dir(const std::string& xdg_state_home, const std::string& home,
                              const std::string& game_dir);

// The door when none is given: "karov" in the folder of `own_executable`.
std::string default_door_path(const std::string& own_executable);

// The help text.
const char* board_usage_text();

}  // namespace board
