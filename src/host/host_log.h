// The host's own diagnostics (never the program's output): to standard
// error, to a log file, or nowhere when standard error may be the caller's.
#pragma once

#include <string>

namespace host {

enum class LogTarget { kNone, kStderr, kFile };

// Where diagnostics go: the --log file when one is named; otherwise standard
// error, unless that is the caller's line (the stdio line) or the terminal
// the local screen is drawn on.
LogTarget choose_log_target(bool log_file_named, bool line_is_stdio, bool stderr_under_console);

// Sends diagnostics to `target` (`path` for kFile). False with `*error` set
// when the file cannot be opened for appending.
bool open_log(LogTarget target, const std::string& path, std::string* error);
void close_log();

// Writes one line of diagnostics (printf format; the newline is added).
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host
