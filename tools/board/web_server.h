// The board with its web page: browsers load a page with a terminal and
// call a node over a WebSocket, beside the telnet callers. The board serves
// the page's few files to GET and speaks the WebSocket itself. Each
// WebSocket is relayed to a node process through a socket pair, on which
// the node sees a plain byte stream: the same questions and node limit as a
// telnet call, no telnet, and the door's text in UTF-8 for the page's
// terminal.
#pragma once

#include "board/board_options.h"
#include "board/call_log.h"

namespace board {

// Listens for telnet callers on options.listen and for browsers on
// *options.web until told to stop. The first two lines on standard error
// name the addresses bound. Returns the process's exit code.
int serve_web(const BoardOptions& options, CallLog& log);

}  // namespace board
