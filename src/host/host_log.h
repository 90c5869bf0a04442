// The host's own diagnostics (never the program's output): to a log file, to
// standard error, to both or nowhere. Standard error is never used when it is
// the caller's line; while the local screen owns the terminal, the lines for
// standard error wait and are written once the terminal is given back.
#pragma once

#include <string>

namespace host {

// Where diagnostics go.
struct LogSinks {
  std::string file;        // the --log file; empty for none
  bool to_stderr = false;  // standard error as well
};

// Whether standard error is the caller's own line: the caller is on standard
// input and output, and standard error is the same file as one of them (a
// terminal or a socket the board handed over for all three).
bool stderr_is_callers_line(bool line_is_stdio);

// Sends diagnostics to `sinks`. False with `*error` set when the file cannot
// be opened for appending.
bool open_log(const LogSinks& sinks, std::string* error);
// Writes what is held for standard error and closes the file.
void close_log();

// While the local screen is drawn on the terminal, lines for standard error
// are kept (a terminal shows them only once it is restored); release writes
// them in order.
void hold_stderr_lines();
void release_stderr_lines();

// Writes one line of diagnostics (printf format; the newline is added).
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A routine line (the door starting and ending): like log, but not kept for
// the terminal while the local screen holds it.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host
