// Drop files as a board writes them, for tests.
#pragma once

#include <string>
#include <vector>

namespace karov_test {

// Lines joined with CR LF.
inline std::string lines(const std::vector<std::string>& text) {
  std::string out;
  for (const auto& l : text) out += l + "\r\n";
  return out;
}

// A DOOR.SYS (the first 20 lines) for `name` on `com` ("COM0:" is a local
// session), with an hour left and ANSI on.
inline std::string door_sys(const std::string& com, const std::string& name = "ORLA VESK") {
  return lines({com,  "19200", "8",        "1",      "19200",    "Y",        "N",
                "Y",  "Y",     name,       "TARRAN", "555-0100", "555-0101", "ZEPHYR9",
                "20", "12",    "12/20/26", "3600",   "60",       "GR"});
}

}  // namespace karov_test
