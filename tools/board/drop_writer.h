// The drop files the board writes for a node: who the caller is, the node,
// the time allowed and the line, in each of the formats a door may want. The
// caller's name is only ever data in them.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "board/board_options.h"

namespace board {

// What the board knows of a call when the door starts.
struct CallInfo {
  int node = 1;
  std::string name;  // normalized: two or more words, at most 25 characters
  int minutes = kDefaultMinutes;
  std::tm start{};  // local time the door starts
  int line_fd = 3;  // the door's descriptor of the caller's line
};

// The drop file's name in the node's folder (DORINFOn.DEF carries the node).
std::string drop_file_name(DropKind kind, int node);

// The drop file's bytes. Line-oriented formats end every line with CR LF.
std::string render_drop_file(DropKind kind, const CallInfo& call);

// Writes the bytes as a new file at `path` (no link followed). False with
// `error` set when that fails.
bool write_drop_file(const std::string& path, const std::string& bytes, std::string* error);

// What the door left in PCBOARD.SYS for the board.
struct PcboardReadBack {
  bool logged_off = false;  // the caller area was blanked: the caller logged off
  int minutes_left = 0;
  bool operator==(const PcboardReadBack&) const = default;
};

// Reads PCBOARD.SYS back after the door; nullopt when it cannot be read.
std::optional<PcboardReadBack> read_back_pcboard(const std::string& path);

}  // namespace board
