#include "board/door_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "board/board_signals.h"

namespace board {

namespace {

constexpr size_t kRelayChunk = 4096;
// Neither side's buffer grows past this; the other side waits meanwhile.
constexpr size_t kRelayLimit = 64 * 1024;
// After the door has ended, what it sent last is read for at most this long.
constexpr std::chrono::seconds kDrainLimit{1};
constexpr int kExecFailedExit = 127;
constexpr const char kStoppingNotice[] = "\r\n\r\nThe board is shutting down. Goodbye.\r\n";

using Clock = std::chrono::steady_clock;

int millis_until(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Puts `fd` at `target` without close-on-exec.
void place_fd(int fd, int target) {
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);
  } else {
    ::dup2(fd, target);
  }
}

// A close-on-exec copy of `fd` numbered above the door's fixed descriptors.
int above_placed(int fd) {
  constexpr int kFirstFree = kDoorLineFd + 1;
  return fd < 0 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstFree);
}

// A vector of C strings over `texts`, ending in a null pointer, as exec
// takes its arguments and environment.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// In the forked child: becomes the door, with `error_fd` (or /dev/null when
// it is -1) as its standard error. Reports an exec failure's errno on
// `report_fd` (which closes by itself when the exec works). The argument and
// environment vectors are made before the fork.
[[noreturn]] void become_door(const DoorLaunch& launch, char* const* argv, char* const* envp,
                              int line_fd, int error_fd, int report_fd) {
  reset_signals_for_exec();
  ::setpgid(0, 0);
  // Every descriptor moves above the ones being placed first, so that no
  // placement overwrites another's source.
  report_fd = above_placed(report_fd);
  line_fd = above_placed(line_fd);
  const int devnull = above_placed(::open("/dev/null", O_RDWR | O_CLOEXEC));
  error_fd = error_fd >= 0 ? above_placed(error_fd) : devnull;
  place_fd(devnull, STDIN_FILENO);
  place_fd(devnull, STDOUT_FILENO);
  place_fd(error_fd, STDERR_FILENO);
  place_fd(line_fd, kDoorLineFd);
  int failure = 0;
  if (::chdir(launch.work_dir.c_str()) != 0) {
    failure = errno;
  } else {
    ::execve(launch.program.c_str(), argv, envp);
    failure = errno;
  }
  [[maybe_unused]] ssize_t n = ::write(report_fd, &failure, sizeof failure);
  ::_exit(kExecFailedExit);
}

// The door's standard error, cut into lines for the board's log.
class ErrorLines {
 public:
  ErrorLines(int fd, const std::function<void(std::string_view)>& sink) : fd_(fd), sink_(sink) {}
  ~ErrorLines() { close(); }
  ErrorLines(const ErrorLines&) = delete;
  ErrorLines& operator=(const ErrorLines&) = delete;

  int fd() const { return fd_; }
  // Reads what is there; at the end of the stream passes on the last piece.
  void read();
  // Reads until the stream ends or `deadline` passes.
  void drain(Clock::time_point deadline);
  void close();

 private:
  void pass_on_lines();

  int fd_;
  const std::function<void(std::string_view)>& sink_;
  std::string pending_;
};

void ErrorLines::read() {
  char buf[kRelayChunk];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    pending_.append(buf, static_cast<size_t>(n));
    pass_on_lines();
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  close();
}

void ErrorLines::drain(Clock::time_point deadline) {
  while (fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, millis_until(deadline)) <= 0) break;
    read();
  }
  close();
}

void ErrorLines::pass_on_lines() {
  size_t start = 0;
  for (;;) {
    const size_t end = pending_.find('\n', start);
    if (end == std::string::npos) break;
    size_t length = end - start;
    if (length > 0 && pending_[end - 1] == '\r') --length;  // a CR LF line end
    sink_(std::string_view(pending_).substr(start, length));
    start = end + 1;
  }
  while (pending_.size() - start >= kLongestErrorLine) {
    sink_(std::string_view(pending_).substr(start, kLongestErrorLine));
    start += kLongestErrorLine;
  }
  pending_.erase(0, start);
}

void ErrorLines::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (!pending_.empty()) sink_(pending_);
  pending_.clear();
}

// The relay's state while the door runs.
class Relay {
 public:
  Relay(CallerLink& caller, int door_fd, pid_t pid, std::chrono::milliseconds grace,
        ErrorLines& errors)
      : caller_(caller), door_fd_(door_fd), pid_(pid), grace_(grace), errors_(errors) {}

  void run(DoorOutcome& outcome, std::string type_ahead);

 private:
  void on_signals(DoorOutcome& outcome);
  void poll_once();
  void read_caller();
  void write_caller();
  void read_door();
  void write_door();
  void caller_gone();
  void begin_hang_up();
  void escalate();
  void drain_and_flush();
  void close_door_line();
  std::optional<Clock::time_point> next_deadline() const;

  CallerLink& caller_;
  int door_fd_;
  pid_t pid_;
  std::chrono::milliseconds grace_;
  ErrorLines& errors_;
  std::string to_door_, to_caller_;
  bool door_eof_ = false;
  bool exited_ = false;
  int status_ = 0;
  // The hang-up: 0 none, 1 SIGHUP sent, 2 SIGTERM sent, 3 SIGKILL sent.
  int hang_up_stage_ = 0;
  std::optional<Clock::time_point> escalate_at_;
  // The door closed its line but has not ended: it is hung up after a grace.
  std::optional<Clock::time_point> closed_line_at_;
};

void Relay::run(DoorOutcome& outcome, std::string type_ahead) {
  to_door_ = std::move(type_ahead);
  while (!exited_) {
    on_signals(outcome);
    if (exited_) break;
    escalate();
    poll_once();
  }
  if (caller_.gone()) outcome.caller_hung_up = true;
  drain_and_flush();
  close_door_line();
  outcome.exited = WIFEXITED(status_);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status_) : 0;
  outcome.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

void Relay::on_signals(DoorOutcome& outcome) {
  const SignalEvents events = take_signal_events();
  if (events.stop && !outcome.board_stopped) {
    outcome.board_stopped = true;
    caller_.send(kStoppingNotice);
    begin_hang_up();
  }
  // Checked on every pass, not only after SIGCHLD, so a lost wake-up costs
  // at most one poll period.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
}

std::optional<Clock::time_point> Relay::next_deadline() const {
  if (escalate_at_) return escalate_at_;
  return closed_line_at_;
}

void Relay::poll_once() {
  constexpr int kLongestWaitMs = 1000;
  pollfd p[4];
  nfds_t count = 0;
  const int wake = signal_wake_fd();
  p[count++] = {wake, POLLIN, 0};
  int caller_slot = -1, door_slot = -1;
  if (!caller_.gone()) {
    short want = 0;
    if (to_door_.size() < kRelayLimit) want |= POLLIN;
    if (!to_caller_.empty()) want |= POLLOUT;
    caller_slot = static_cast<int>(count);
    p[count++] = {caller_.fd(), want, 0};
  }
  if (door_fd_ >= 0) {
    short want = 0;
    if (!door_eof_ && to_caller_.size() < kRelayLimit) want |= POLLIN;
    if (!to_door_.empty()) want |= POLLOUT;
    door_slot = static_cast<int>(count);
    p[count++] = {door_fd_, want, 0};
  }
  int error_slot = -1;
  if (errors_.fd() >= 0) {
    error_slot = static_cast<int>(count);
    p[count++] = {errors_.fd(), POLLIN, 0};
  }
  int timeout = kLongestWaitMs;
  if (auto deadline = next_deadline()) timeout = std::min(timeout, millis_until(*deadline));
  const int ready = ::poll(p, count, timeout);
  if (ready <= 0) return;
  if (caller_slot >= 0) {
    const short got = p[caller_slot].revents;
    if (got & (POLLIN | POLLHUP | POLLERR)) read_caller();
    if (!caller_.gone() && (got & POLLOUT)) write_caller();
  }
  if (door_slot >= 0 && door_fd_ >= 0) {
    const short got = p[door_slot].revents;
    if (got & (POLLIN | POLLHUP | POLLERR)) read_door();
    if (door_fd_ >= 0 && (got & POLLOUT)) write_door();
  }
  if (error_slot >= 0 && (p[error_slot].revents & (POLLIN | POLLHUP | POLLERR))) errors_.read();
}

void Relay::read_caller() {
  char buf[kRelayChunk];
  const ssize_t n = ::read(caller_.fd(), buf, sizeof buf);
  if (n > 0) {
    to_door_ += caller_.decode(std::string_view(buf, static_cast<size_t>(n)));
    if (caller_.gone()) caller_gone();
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  caller_gone();
}

void Relay::write_caller() {
  const ssize_t n = ::send(caller_.fd(), to_caller_.data(), to_caller_.size(), MSG_NOSIGNAL);
  if (n > 0) {
    to_caller_.erase(0, static_cast<size_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  caller_gone();
}

void Relay::read_door() {
  char buf[kRelayChunk];
  const ssize_t n = ::read(door_fd_, buf, sizeof buf);
  if (n > 0) {
    if (!caller_.gone())
      to_caller_ += caller_.encode(std::string_view(buf, static_cast<size_t>(n)));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  door_eof_ = true;
  if (!closed_line_at_ && hang_up_stage_ == 0) closed_line_at_ = Clock::now() + grace_;
}

void Relay::write_door() {
  const ssize_t n = ::send(door_fd_, to_door_.data(), to_door_.size(), MSG_NOSIGNAL);
  if (n > 0) {
    to_door_.erase(0, static_cast<size_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  to_door_.clear();
}

void Relay::caller_gone() {
  caller_.mark_gone();
  to_caller_.clear();
  begin_hang_up();
}

// The caller's line goes dead for the door and its group hears SIGHUP.
void Relay::begin_hang_up() {
  if (hang_up_stage_ > 0) return;
  close_door_line();
  ::kill(-pid_, SIGHUP);
  hang_up_stage_ = 1;
  escalate_at_ = Clock::now() + grace_;
}

void Relay::escalate() {
  if (closed_line_at_ && hang_up_stage_ == 0 && Clock::now() >= *closed_line_at_) {
    closed_line_at_.reset();
    begin_hang_up();
    return;
  }
  if (!escalate_at_ || Clock::now() < *escalate_at_) return;
  if (hang_up_stage_ == 1) {
    ::kill(-pid_, SIGTERM);
    hang_up_stage_ = 2;
    escalate_at_ = Clock::now() + grace_;
  } else if (hang_up_stage_ == 2) {
    ::kill(-pid_, SIGKILL);
    hang_up_stage_ = 3;
    escalate_at_.reset();
  }
}

// What the door sent before it ended still reaches a caller who is there,
// and what it wrote last on its standard error reaches the log.
void Relay::drain_and_flush() {
  const auto deadline = Clock::now() + kDrainLimit;
  while (door_fd_ >= 0 && !door_eof_ && !caller_.gone()) {
    pollfd p{door_fd_, POLLIN, 0};
    if (::poll(&p, 1, millis_until(deadline)) <= 0) break;
    char buf[kRelayChunk];
    const ssize_t n = ::read(door_fd_, buf, sizeof buf);
    if (n <= 0) break;
    to_caller_ += caller_.encode(std::string_view(buf, static_cast<size_t>(n)));
  }
  if (!caller_.gone() && !to_caller_.empty()) caller_.send_wire(to_caller_);
  to_caller_.clear();
  errors_.drain(deadline);
}

void Relay::close_door_line() {
  if (door_fd_ < 0) return;
  ::close(door_fd_);
  door_fd_ = -1;
}

}  // namespace

std::vector<std::string> door_arguments(const std::string& program, CallerCharset charset,
                                        const std::string& drop_path) {
  std::vector<std::string> argv{program, "--line=fd:" + std::to_string(kDoorLineFd)};
  if (charset == CallerCharset::kUtf8) argv.push_back("--charset=utf8");
  argv.push_back("--");
  argv.push_back(drop_path);
  return argv;
}

std::vector<std::string> door_environment(const char* const* board_environment) {
  std::vector<std::string> out;
  for (const char* name : kDoorEnvironment) {
    const std::string_view wanted(name);
    for (const char* const* e = board_environment; e && *e; ++e) {
      const std::string_view entry(*e);
      if (entry.size() > wanted.size() && entry.starts_with(wanted) &&
          entry[wanted.size()] == '=') {
        out.emplace_back(entry);
        break;
      }
    }
  }
  return out;
}

DoorOutcome run_door(CallerLink& caller, const DoorLaunch& launch, std::string type_ahead,
                     std::chrono::milliseconds grace) {
  DoorOutcome outcome;
  int pair[2], report[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    outcome.error = std::string("socketpair: ") + std::strerror(errno);
    return outcome;
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    outcome.error = std::string("pipe: ") + std::strerror(errno);
    ::close(pair[0]);
    ::close(pair[1]);
    return outcome;
  }
  int error_pipe[2] = {-1, -1};
  if (launch.on_error_line && ::pipe2(error_pipe, O_CLOEXEC) != 0) {
    error_pipe[0] = error_pipe[1] = -1;  // the door runs, its standard error unread
  }
  ErrorLines errors(error_pipe[0], launch.on_error_line);
  std::vector<char*> argv = c_strings(launch.argv);
  std::vector<char*> envp = c_strings(launch.environment);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) become_door(launch, argv.data(), envp.data(), pair[1], error_pipe[1], report[1]);
  ::close(pair[1]);
  ::close(report[1]);
  if (error_pipe[1] >= 0) ::close(error_pipe[1]);
  if (pid < 0) {
    outcome.error = std::string("fork: ") + std::strerror(errno);
    ::close(pair[0]);
    ::close(report[0]);
    return outcome;
  }
  ::setpgid(pid, pid);  // also here, so the group exists before any signal
  int failure = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    outcome.error = "cannot run " + launch.program + ": " + std::strerror(failure);
    ::close(pair[0]);
    ::waitpid(pid, nullptr, 0);
    return outcome;
  }
  outcome.started = true;
  set_nonblocking(pair[0]);
  if (errors.fd() >= 0) set_nonblocking(errors.fd());
  Relay relay(caller, pair[0], pid, grace, errors);
  relay.run(outcome, std::move(type_ahead));
  outcome.elapsed = Clock::now() - start;
  return outcome;
}

}  // namespace board
