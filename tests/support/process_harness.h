// The process-level ring: a built binary run as a board runs a door, with
// one end of a socket pair handed over as its caller's line (--line=fd:N).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace karov_test {

class DoorProcess {
 public:
  // Starts `binary` with `--line=fd:N --console=none` followed by `args`,
  // in `dir` (the current folder when empty).
  DoorProcess(const std::string& binary, const std::vector<std::string>& args,
              const std::string& dir = "");
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Sends bytes as the caller.
  void send(const std::string& bytes);
  // Reads what the door sent until `text` has been seen or the time is up;
  // returns everything received so far.
  std::string read_until(const std::string& text,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));
  const std::string& received() const { return received_; }
  // The caller hangs up (closes its end).
  void hang_up();
  // Waits for the process to end; its exit code, or nullopt on time-out
  // (the process is then killed).
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
  int caller_fd_ = -1;
  std::string received_;
};

}  // namespace karov_test
