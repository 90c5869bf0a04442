// The process-level ring: a built binary run as a board runs a door, with
// one end of a socket pair handed over as its caller's line (--line=fd:N).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace karov_test {

// A hand-over through a DOOR32.SYS instead of --line: the board writes the
// file at `path` naming the inherited socket (comm type 2).
struct Door32HandOver {
  std::string path;
};

// An ordinary user to run a door as, for a test that runs as root but must
// see permissions as a board's unprivileged account does.
struct RunAs {
  uid_t uid;
  gid_t gid;
};

// What joins the caller to the door: a socket pair, or a TCP connection on
// this machine's loopback, as a board's caller arrives.
enum class CallerWire { kSocketPair, kLoopbackTcp };

class DoorProcess {
 public:
  // Starts `binary` with `--line=fd:N --console=none` followed by `args`,
  // in `dir` (the current folder when empty), joined to the caller by `wire`,
  // as `run_as` when given.
  DoorProcess(const std::string& binary, const std::vector<std::string>& args,
              const std::string& dir = "", CallerWire wire = CallerWire::kSocketPair,
              std::optional<RunAs> run_as = std::nullopt);
  // Starts `binary` with `--console=none`, the DOOR32.SYS path and `args`;
  // the file, written just before, names the socket the door inherits.
  DoorProcess(const std::string& binary, const Door32HandOver& hand_over,
              const std::vector<std::string>& args, const std::string& dir = "");
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // The caller's end of the line, for a test that drives it itself.
  int caller_fd() const { return caller_fd_; }
  // The most memory the door has held so far (its peak resident set), in
  // kilobytes; 0 once it has ended.
  long peak_memory_kb() const;

  // Sends bytes as the caller.
  void send(const std::string& bytes);
  // Reads what the door sent until `text` has been seen or the time is up;
  // returns everything received so far.
  std::string read_until(const std::string& text,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));
  const std::string& received() const { return received_; }
  // When the byte at `offset` of received() was read (the end of time when
  // it has not come yet).
  std::chrono::steady_clock::time_point arrival(size_t offset) const;
  // When wait() saw the process end.
  std::chrono::steady_clock::time_point ended_at() const { return ended_at_; }
  // The door's process id (-1 once it has been waited for).
  pid_t pid() const { return pid_; }
  // What the door wrote on its standard error so far.
  const std::string& errors();
  // The caller hangs up (closes its end).
  void hang_up();
  // Waits for the process to end; its exit code, or nullopt on time-out
  // (the process is then killed).
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  void start(const std::string& binary, const std::vector<std::string>& args,
             const std::string& dir, const std::string& door32_path, CallerWire wire,
             std::optional<RunAs> run_as = std::nullopt);

  pid_t pid_ = -1;
  int caller_fd_ = -1;
  int errors_fd_ = -1;
  std::string received_;
  std::string errors_;
  // Where each read began in received_, and when it was made.
  std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> reads_;
  std::chrono::steady_clock::time_point ended_at_{};
};

// How run_binary runs a program.
struct RunSettings {
  std::string dir;  // the working folder; the current one when empty
  std::chrono::milliseconds limit = std::chrono::seconds(20);
  // Run as the unprivileged user nobody (when the test runs as root), so
  // that file permissions count.
  bool as_nobody = false;
};

// What a program left: its exit code (nullopt when it had to be killed at
// the limit) and what it wrote on standard output and standard error.
struct BinaryRun {
  std::optional<int> code;
  std::string out;
  std::string err;
};

// Runs `binary` with `args`, standard input from /dev/null, standard output
// and error on pipes of their own, until it ends.
BinaryRun run_binary(const std::string& binary, const std::vector<std::string>& args,
                     const RunSettings& settings = {});

}  // namespace karov_test
