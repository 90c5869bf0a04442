// The board's calls: one caller from answer to hang-up, the listener that
// takes callers and serves each one in a process of its own, and the inetd
// mode that serves the one caller on standard input.
#pragma once

#include <string>

#include "board/board_options.h"
#include "board/call_log.h"

namespace board {

constexpr const char kAllNodesBusy[] = "\r\nAll nodes are busy. Please call again later.\r\n";

// Fills in the defaults (game folder, nodes folder, door) as absolute paths
// and makes the nodes folder. False with `error` set when the board cannot
// run with these options.
bool resolve_board_options(BoardOptions& options, const std::string& own_executable,
                           std::string* error);

// Serves one caller on a connected socket (taken over and closed): claims a
// node, asks the name and character set, writes the drop file, runs the door
// and logs the call.
void serve_call(int fd, const BoardOptions& options, CallLog& log);

// Serves the caller on standard input. Returns the process's exit code.
int serve_inetd(const BoardOptions& options, CallLog& log);

// Listens and serves callers until told to stop. The first line on standard
// error names the address and port bound. Returns the process's exit code.
int serve_listen(const BoardOptions& options, CallLog& log);

}  // namespace board
