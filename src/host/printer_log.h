// The machine's printer (DOS's PRN) as the host's log: the program prints
// its lines for the sysop there, and each whole line becomes a log line.
#pragma once

#include <functional>
#include <string_view>

namespace host {

// A writer for DosConfig::printer_out that logs each line the program
// prints (CR dropped, LF ends the line; control bytes shown as '?').
std::function<void(std::string_view)> printer_to_log();

}  // namespace host
