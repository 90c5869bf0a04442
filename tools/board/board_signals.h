// The board's signals, turned into bytes on a pipe that its poll loops watch:
// a child ended (SIGCHLD), or the board is asked to stop (SIGTERM, SIGINT,
// SIGHUP). SIGPIPE is ignored: a caller who has gone is seen on the write.
#pragma once

namespace board {

struct SignalEvents {
  bool child_ended = false;
  bool stop = false;
};

// Installs the handlers with a fresh pipe. A process forked to serve a call
// calls it again, so that it does not share the pipe with the listener.
void install_board_signals();

// Readable when a signal has arrived.
int signal_wake_fd();

// Takes what has arrived since the last call. `stop` stays set once a stop
// signal came.
SignalEvents take_signal_events();

// In a forked child about to run another program: every signal back to its
// default and none blocked.
void reset_signals_for_exec();

}  // namespace board
