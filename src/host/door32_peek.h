// The host's look at a DOOR32.SYS before the door starts: its first two
// lines say how the board hands the caller over (local, a serial handle or a
// socket handle), which decides the line the host attaches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class Door32Comm { kLocal = 0, kSerial = 1, kSocket = 2 };

struct Door32Line {
  Door32Comm comm = Door32Comm::kLocal;
  int handle = -1;  // the inherited fd (unused for kLocal)
  bool operator==(const Door32Line&) const = default;
};

// Whether a drop-file path names a DOOR32.SYS (its last component, in any
// case).
bool is_door32_path(std::string_view path);

// Parses the first two lines of a DOOR32.SYS (CR LF or bare LF). nullopt
// with `*error` set when the comm type is not 0, 1 or 2 or a serial or
// socket handle is missing, negative or not a number.
std::optional<Door32Line> parse_door32_head(std::string_view text, std::string* error);

// Checks that the handle is what the comm type says: an open socket for type
// 2, an open terminal device for type 1. False with `*error` set otherwise.
bool check_door32_handle(const Door32Line& line, std::string* error);

// Reads the file at `path`, parses its head and checks the handle.
std::optional<Door32Line> peek_door32(const std::string& path, std::string* error);

}  // namespace host
