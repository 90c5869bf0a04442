// The board's call log: one line per call (node, caller, how the door ended,
// minutes), a line for each caller turned away, and the door's own messages
// with the node they came from. Each line has the local date and time in
// front. Lines go to a file, to standard error, or to the system log when
// standard error is the caller's connection (as inetd hands it over).
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "board/drop_writer.h"

namespace board {

// How one call went.
struct CallRecord {
  int node = 0;        // 0: the caller left before a node was taken
  std::string caller;  // empty when the caller gave no name
  bool door_ran = false;
  bool exited = false;
  int exit_code = 0;
  int signal = 0;
  long minutes = 0;
  std::optional<PcboardReadBack> pcboard;
  std::string note;  // why the door did not run, or what else happened
};

// The line for a call, without the time stamp: for example
// node 2 caller "JOHN SMITH" exit 0 minutes 3
std::string format_call(const CallRecord& call);

// A line the door wrote, as the log shows it: every control character and
// DEL as \xNN, so no byte of it can forge a line or move a terminal's cursor.
std::string printable(std::string_view text);

// Whole minutes of a call, counting a begun minute.
long call_minutes(std::chrono::steady_clock::duration elapsed);

class CallLog {
 public:
  // Logs to `file` (appended), or to standard error when `file` is empty,
  // or to the system log when standard error is a socket.
  static std::optional<CallLog> open(const std::string& file, std::string* error);
  CallLog(CallLog&& other) noexcept;
  CallLog& operator=(CallLog&&) = delete;
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;
  ~CallLog();

  // Writes one line with the local date and time in front.
  void line(const std::string& text);
  void call(const CallRecord& record) { line(format_call(record)); }
  // A line the door of `node` wrote on its standard error:
  // node 2 door: karov: ...
  void door_line(int node, std::string_view text);
  // The log's descriptor, or -1 for the system log.
  int fd() const { return fd_; }

 private:
  CallLog(int fd, bool owned, bool syslog) : fd_(fd), owned_(owned), syslog_(syslog) {}
  int fd_;
  bool owned_;
  bool syslog_;
};

}  // namespace board
