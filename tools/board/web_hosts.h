// The names by which browsers reach the board's web page. A WebSocket is
// only taken when its Host field names the board: a page elsewhere whose
// name was made to resolve to this machine (DNS rebinding) names itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace board {

struct BoardHosts {
  std::vector<std::string> names;  // lower case; IPv6 addresses in brackets
  uint16_t port = 0;
};

// The names for a page the board serves on `listener`, bound as `given` (a
// name or a numeric address, as --web has it): that, the numeric address
// bound, and "localhost" when that is the loopback. Bound to every address
// (0.0.0.0 or ::), each address of this machine and its host name count.
BoardHosts board_hosts(const std::string& given, int listener);

// Whether a Host field ("name:port", "[v6]:port", or a name alone for port
// 80) names the board.
bool host_names_board(std::string_view host, const BoardHosts& hosts);

}  // namespace board
