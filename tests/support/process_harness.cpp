/*
 * Runs real programs as child processes for the tests and gathers what they send. A DoorProcess
 * joins the test, as the caller, to a door over a socket: start() forks it, send() and
 * read_until() carry the talk, and wait() collects its end. Everything received stays in one
 * growing text, with the time of each read kept beside it for arrival(). run_binary() is the
 * simpler path, running a program to its end with both outputs captured through pipes. Waits are
 * bounded by deadlines on the steady clock, and a child that outlasts its limit in wait() or
 * run_binary() is killed and reaped.
 */
#include "support/process_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace karov_test {

namespace {
using Clock = std::chrono::steady_clock;

// Stops at 0 because poll() takes a negative timeout as a wait without end.
int remaining_ms(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Writes a DOOR32.SYS naming socket `fd` as the caller's line.
bool write_door32(const std::string& path, int fd) {
  // The second line carries the descriptor's number, which must be one the door inherits under the
  // same number.
  const std::string text = "2\r\n" + std::to_string(fd) +
                           "\r\n38400\r\nTest Board 1.0\r\n1\r\nMIRA DAHLGREN\r\nMIRA\r\n"
                           "110\r\n60\r\n1\r\n1\r\n";
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0) return false;
  // A short write counts as a failure, so the door never starts on half a file.
  bool ok = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(out);
  return ok;
}
// A TCP connection over the loopback on a port the system picks: the
// caller's end first, the door's second.
bool loopback_pair(int fds[2]) {
  // One thread can play both ends: the kernel completes the connection into the listener's queue,
  // so connect() returns before accept4() is called.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is left at 0 for the system to choose, and getsockname() writes the choice back into
  // addr, where connect() below reads it.
  const bool listening = listener >= 0 &&
                         ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::listen(listener, 1) == 0 &&
                         ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  fds[0] = listening ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  const bool connected =
      fds[0] >= 0 && ::connect(fds[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  fds[1] = connected ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  // The listener has done its work either way; on failure the caller's end is closed too, so
  // nothing is left for start() to clean up.
  if (listener >= 0) ::close(listener);
  if (fds[1] >= 0) return true;
  if (fds[0] >= 0) ::close(fds[0]);
  return false;
}

}  // namespace

DoorProcess::DoorProcess(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& dir, CallerWire wire, std::optional<RunAs> run_as) {
  start(binary, args, dir, "", wire, run_as);
}

DoorProcess::DoorProcess(const std::string& binary, const Door32HandOver& hand_over,
                         const std::vector<std::string>& args, const std::string& dir) {
  start(binary, args, dir, hand_over.path, CallerWire::kSocketPair);
}

// Forks the door with its end of the wire inherited, handed over by --line,
// or by a DOOR32.SYS when `door32_path` is set.
void DoorProcess::start(const std::string& binary, const std::vector<std::string>& args,
                        const std::string& dir, const std::string& door32_path, CallerWire wire,
                        std::optional<RunAs> run_as) {
  int fds[2];
  // Both ends are close-on-exec, so a program started later does not hold a line open by accident.
  const bool joined = wire == CallerWire::kLoopbackTcp
                          ? loopback_pair(fds)
                          : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
  if (!joined) throw std::runtime_error("cannot join the caller to the door");
  caller_fd_ = fds[0];
  int door_fd = fds[1];
  // Everything the child needs is built before the fork: between fork and
  // exec a child of a threaded test must not allocate.
  const int inherited = ::dup(door_fd);  // without close-on-exec, for the door
  std::vector<std::string> argv_text{binary, "--line=fd:" + std::to_string(inherited),
                                     "--console=none"};
  if (!door32_path.empty()) {
    if (!write_door32(door32_path, inherited)) throw std::runtime_error("cannot write DOOR32.SYS");
    argv_text = {binary, "--console=none", door32_path};
  }
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must not change from here to the exec.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // Groups are changed first and the user last, since a process that has given up root may no
  // longer change its groups. The child leaves with 126 if that is refused, and with 127 if the
  // folder or the program cannot be entered. It uses _exit() so that the test's own exit handlers
  // and buffers are not run twice.
  if (pid_ == 0) {
    // The board's side of the call: the door inherits its end of the line,
    // and its standard error goes where the board keeps it.
    if (run_as && (::setgroups(0, nullptr) != 0 || ::setgid(run_as->gid) != 0 ||
                   ::setuid(run_as->uid) != 0)) {
      ::_exit(126);
    }
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(inherited);
  ::close(door_fd);
  ::close(errors[1]);
  // With this process's copies closed above, a read here can see the end once the door lets go of
  // its own. The pipe is made non-blocking so that errors() can take what is there and return.
  errors_fd_ = errors[0];
  ::fcntl(errors_fd_, F_SETFL, ::fcntl(errors_fd_, F_GETFL) | O_NONBLOCK);
}

// Adds what has arrived since the last call and returns the whole text. wait() does not drain the
// pipe after the door's end, so a call after it fetches the rest.
const std::string& DoorProcess::errors() {
  char buf[4096];
  ssize_t n = 0;
  while (errors_fd_ >= 0 && (n = ::read(errors_fd_, buf, sizeof buf)) > 0) {
    errors_.append(buf, static_cast<size_t>(n));
  }
  return errors_;
}

DoorProcess::~DoorProcess() {
  if (caller_fd_ >= 0) ::close(caller_fd_);
  if (errors_fd_ >= 0) ::close(errors_fd_);
  // wait() sets pid_ to -1 once the child is reaped, which keeps the kill from hitting a later
  // process with the same number.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Reads the kernel's high-water mark for the running door, so it has to be asked before wait() has
// reaped it; afterwards the answer is 0.
long DoorProcess::peak_memory_kb() const {
  if (pid_ <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void DoorProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // One call may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed line into
    // an error instead of a SIGPIPE that would end the test; the rest is then dropped without a
    // report.
    ssize_t n = ::send(caller_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Searches everything received so far, so text that came earlier is found at once. The result is
// the same whole text on success, timeout or a closed line, and the caller has to look for the
// text in it.
std::string DoorProcess::read_until(const std::string& text, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (received_.find(text) == std::string::npos && caller_fd_ >= 0) {
    pollfd p{caller_fd_, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(end)) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(caller_fd_, buf, sizeof buf);
    if (n <= 0) break;
    // Noted before the append, so the size is the offset of this read's first byte.
    reads_.emplace_back(received_.size(), Clock::now());
    received_.append(buf, static_cast<size_t>(n));
  }
  return received_;
}

Clock::time_point DoorProcess::arrival(size_t offset) const {
  // Finds the first read that begins after the offset; the one before it holds the byte. With
  // reads at 0, 100 and 250, offset 120 gives the read at 100. A byte not yet received gives the
  // latest possible time.
  auto after = std::upper_bound(reads_.begin(), reads_.end(), offset,
                                [](size_t at, const auto& read) { return at < read.first; });
  if (offset >= received_.size() || after == reads_.begin()) return Clock::time_point::max();
  return std::prev(after)->second;
}

void DoorProcess::hang_up() {
  if (caller_fd_ >= 0) ::close(caller_fd_);
  // Marks the line as gone, so a second call, the destructor and the reads leave it alone.
  caller_fd_ = -1;
}

// Gives the exit code, 128 plus the signal's number if one ended the door (SIGKILL, 9, gives 137),
// or nothing if the limit passed.
std::optional<int> DoorProcess::wait(std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Taken before the last read of the line, which can last 200 ms and is not part of the
      // door's run.
      ended_at_ = Clock::now();
      pid_ = -1;
      // What the door sent just before it ended may still be on its way:
      // read the line to its end (the door's side is closed now).
      if (caller_fd_ >= 0) read_until("\x01\x02\x03", std::chrono::milliseconds(200));
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + WTERMSIG(status);
    }
    if (remaining_ms(end) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return std::nullopt;
    }
    // Drain what the door sends meanwhile so it never blocks on a full socket.
    errors();
    if (caller_fd_ >= 0) {
      // The marker is not meant to be found: the short limit ends the read and paces the loop.
      read_until("\x01\x02\x03", std::chrono::milliseconds(10));
    } else {
      ::poll(nullptr, 0, 10);
    }
  }
}

namespace {

// Reads what is there on `fd` into `out`; false once the pipe has ended.
bool read_some(int fd, std::string& out) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) out.append(buf, static_cast<size_t>(n));
  // An interrupted or empty read leaves the pipe counted as open; the end, or another error,
  // closes it.
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

}  // namespace

BinaryRun run_binary(const std::string& binary, const std::vector<std::string>& args,
                     const RunSettings& settings) {
  std::vector<std::string> argv_text{binary};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Looked up before the fork, as the child must not allocate. Without root the identity cannot be
  // changed, and the program runs as the present user.
  const passwd* nobody = settings.as_nobody && ::getuid() == 0 ? ::getpwnam("nobody") : nullptr;
  const uid_t uid = nobody ? nobody->pw_uid : 0;
  const gid_t gid = nobody ? nobody->pw_gid : 0;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The folder is entered before root is given up, so it need not be open to the other user.
    if (!settings.dir.empty() && ::chdir(settings.dir.c_str()) != 0) ::_exit(127);
    if (nobody && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(126);
    }
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  BinaryRun run;
  // One deadline covers both the reading and the wait for the exit.
  const auto end = Clock::now() + settings.limit;
  bool out_open = true, err_open = true;
  while ((out_open || err_open) && remaining_ms(end) > 0) {
    // poll() skips a descriptor of -1, so a pipe that has ended does not wake the loop again while
    // the other is still open.
    pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    if (::poll(p, 2, remaining_ms(end)) <= 0) continue;
    if (p[0].revents) out_open = read_some(out[0], run.out);
    if (p[1].revents) err_open = read_some(err[0], run.err);
  }
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  pid_t ended = 0;
  // A program can close its outputs and run on, so the end of both pipes does not mean it has
  // exited.
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && remaining_ms(end) > 0) {
    ::poll(nullptr, 0, 10);
  }
  if (ended != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Returns the output gathered so far, with the code left at its starting value, as it also is
    // after a death by signal.
    return run;
  }
  if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

}  // namespace karov_test
