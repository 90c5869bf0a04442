#include "pc/dos/dos_exec.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <string>

#include "pc/dos/dos_errors.h"

extern char** environ;

namespace pc {

namespace {

constexpr std::string_view kComspec = "COMSPEC";
constexpr std::string_view kShell = "SHELL";
constexpr std::string_view kTerminalType = "TERM=ansi";
constexpr unsigned short kChildRows = 25;
constexpr unsigned short kChildColumns = 80;
constexpr size_t kReadChunk = 4096;
// On a virtual clock machine time does not pass with the host's, so each
// pass of the wait also lets the child run this long in host time.
constexpr int kVirtualWaitMs = 10;
// How long, in host time, a child whose terminal was hung up may take to
// end before it is killed, and how often it is looked at meanwhile.
constexpr int kHangupGraceMs = 300;
constexpr int kHangupLookMs = 5;

constexpr uint8_t kAhWrite = 0x40;
constexpr uint16_t kStdout = 1;
constexpr uint8_t kDosInterrupt = 0x21;

constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kAsciiBackspace = 0x08;
constexpr uint8_t kExtendedPrefix = 0xE0;

constexpr std::array<std::string_view, 9> kShellNames = {"sh",   "bash", "dash", "zsh", "ksh",
                                                         "mksh", "ash",  "yash", "posh"};

// The grey keys a shell's line editor understands, by scan code.
struct KeySequence {
  uint8_t scan;
  std::string_view bytes;
};
constexpr KeySequence kKeySequences[] = {
    {0x47, "\x1b[H"}, {0x48, "\x1b[A"}, {0x4B, "\x1b[D"},  {0x4D, "\x1b[C"},
    {0x4F, "\x1b[F"}, {0x50, "\x1b[B"}, {0x53, "\x1b[3~"},
};

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_front(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

// A tail as DOS hands it may end in CR; that is not part of the command.
std::string_view strip_tail_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (is_blank(c) && !quoted) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Closes every inherited fd but the standard three and `keep`.
void close_other_fds(int keep) {
  if (::close_range(3, keep - 1, 0) == 0 && ::close_range(keep + 1, UINT_MAX, 0) == 0) return;
  long max = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < max; ++fd)
    if (fd != keep) ::close(fd);
}

// In the child: plain signal state, only the terminal, then the program.
[[noreturn]] void exec_child(const char* path, char** argv, char** envp, int status_fd) {
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP, SIGTERM})
    ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  close_other_fds(status_fd);
  ::execve(path, argv, envp);
  int err = errno;
  (void)!::write(status_fd, &err, sizeof err);
  ::_exit(127);
}

uint8_t exec_error(int err) {
  switch (err) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
      return dos_error::kPathNotFound;
    case ENOEXEC:
      return dos_error::kBadFormat;
    case ENOMEM:
    case EAGAIN:
      return dos_error::kInsufficientMemory;
    default:
      return dos_error::kAccessDenied;
  }
}

uint16_t return_code_of(int status) {
  if (WIFEXITED(status))
    return static_cast<uint16_t>(kEndNormal << 8 | (WEXITSTATUS(status) & 0xFF));
  return static_cast<uint16_t>(kEndBreak << 8);
}

}  // namespace

// The pty master as a host edge of the machine: its output wakes a wait and
// is collected here until the exec loop passes it on.
class DosExec::PtyPump : public HostIo {
 public:
  explicit PtyPump(int fd) : fd_(fd) {}
  void pump(Nanos) override { drain(); }
  void add_poll_fds(std::vector<pollfd>& fds) override {
    if (!closed_) fds.push_back({fd_, POLLIN, 0});
  }
  // Reads whatever the child has written so far.
  void drain() {
    char buf[kReadChunk];
    while (!closed_) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        output_.append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // EAGAIN: nothing more now; EIO or 0: every holder of the terminal is gone.
        if (n == 0 || errno != EAGAIN) closed_ = true;
        return;
      }
    }
  }
  std::string take() { return std::exchange(output_, {}); }
  bool closed() const { return closed_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool closed_ = false;
  std::string output_;
};

DosEnvironment::DosEnvironment(const std::vector<std::string>& entries) {
  for (const auto& e : entries) {
    size_t eq = e.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    vars_.emplace(e.substr(0, eq), e.substr(eq + 1));
  }
  if (vars_.find(kComspec) == vars_.end()) {
    auto shell = vars_.find(kShell);
    if (shell != vars_.end() && !shell->second.empty())
      vars_.emplace(std::string(kComspec), shell->second);
  }
}

std::vector<std::string> DosEnvironment::host_entries() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> DosEnvironment::get(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> DosEnvironment::entries() const {
  std::vector<std::string> out;
  for (const auto& [name, value] : vars_) out.push_back(name + "=" + value);
  return out;
}

bool is_posix_shell(std::string_view program) {
  size_t slash = program.find_last_of('/');
  std::string base(slash == std::string_view::npos ? program : program.substr(slash + 1));
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view name : kShellNames)
    if (base == name) return true;
  return false;
}

std::vector<std::string> child_argv(const std::string& program, std::string_view tail) {
  std::vector<std::string> argv{program};
  tail = trim_front(strip_tail_end(tail));
  bool command_switch = tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'c' || tail[1] == 'C') &&
                        (tail.size() == 2 || is_blank(tail[2]));
  if (command_switch && is_posix_shell(program)) {
    argv.emplace_back("-c");
    argv.emplace_back(trim_front(tail.substr(2)));
    return argv;
  }
  for (auto& w : split_words(tail)) argv.push_back(std::move(w));
  return argv;
}

std::string key_bytes(uint16_t key_word, uint8_t backspace) {
  uint8_t ascii = key_word & 0xFF;
  uint8_t scan = key_word >> 8;
  if (ascii == kAsciiBackspace && scan == kScanBackspace) return std::string(1, char(backspace));
  if (ascii != 0 && !(ascii == kExtendedPrefix && scan != 0)) return std::string(1, char(ascii));
  for (const KeySequence& k : kKeySequences)
    if (k.scan == scan) return std::string(k.bytes);
  return {};
}

DosExec::DosExec(Machine& machine, ExecConfig config)
    : machine_(machine), config_(std::move(config)) {}

uint16_t DosExec::take_return_code() {
  return std::exchange(return_code_, 0);
}

// Passes the child's output to handle 1 through the DOS vector.
void DosExec::forward_output(PtyPump& pump) {
  std::string out = pump.take();
  for (size_t at = 0; at < out.size(); at += UINT16_MAX) {
    size_t n = std::min<size_t>(UINT16_MAX, out.size() - at);
    Regs r;
    r.set_ah(kAhWrite);
    r.bx = kStdout;
    r.cx = static_cast<uint16_t>(n);
    r.ptr = out.data() + at;
    machine_.int86(kDosInterrupt, r);
  }
}

// Types the sysop's waiting keys into the child's terminal.
void DosExec::type_keys(int master) {
  if (!config_.read_key) return;
  uint16_t key;
  while (config_.read_key(key)) {
    std::string bytes = key_bytes(key, config_.backspace);
    if (!bytes.empty()) (void)!::write(master, bytes.data(), bytes.size());
  }
}

bool DosExec::reaped(pid_t pid) {
  int status = 0;
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid) {
    return_code_ = return_code_of(status);
    return true;
  }
  if (r < 0 && errno != EINTR) {
    return_code_ = 0;
    return true;  // not ours to wait for any more
  }
  return false;
}

// The host hung up: the child's terminal goes too, as a modem's hang-up
// ends a login session. A child that ignores SIGHUP is killed after the
// grace; either way it is reaped here.
void DosExec::hang_up_child(pid_t pid) {
  ::kill(-pid, SIGHUP);
  ::kill(-pid, SIGCONT);
  for (int waited = 0; waited < kHangupGraceMs; waited += kHangupLookMs) {
    if (reaped(pid)) return;
    ::poll(nullptr, 0, kHangupLookMs);
  }
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return_code_ = return_code_of(status);
}

uint8_t DosExec::run(const std::string& program, std::string_view tail, uint8_t rows) {
  if (::access(program.c_str(), X_OK) != 0) return exec_error(errno);
  std::vector<std::string> args = child_argv(program, tail);
  std::vector<std::string> env = config_.environment;
  env.emplace_back(kTerminalType);
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = c_strings(env);

  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return dos_error::kInsufficientMemory;
  const unsigned short height = rows == 0 || rows > kChildRows ? kChildRows : rows;
  winsize size{height, kChildColumns, 0, 0};
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) exec_child(program.c_str(), argv.data(), envp.data(), status_pipe[1]);
  ::close(status_pipe[1]);
  if (pid < 0) {
    ::close(status_pipe[0]);
    return dos_error::kInsufficientMemory;
  }
  int child_errno = 0;
  ssize_t got;
  do got = ::read(status_pipe[0], &child_errno, sizeof child_errno);
  while (got < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  if (got > 0) {
    ::close(master);
    int status;
    ::waitpid(pid, &status, 0);
    return exec_error(child_errno);
  }

  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  PtyPump pump(master);
  machine_.add_host_io(pump);
  for (;;) {
    pump.drain();
    forward_output(pump);
    type_keys(master);
    if (reaped(pid)) break;
    if (config_.hung_up && config_.hung_up()) {
      hang_up_child(pid);
      break;
    }
    if (machine_.clock().is_virtual()) {
      pollfd p{master, POLLIN, 0};
      ::poll(&p, pump.closed() ? 0 : 1, kVirtualWaitMs);
    }
    machine_.release_time_slice();
  }
  pump.drain();
  forward_output(pump);
  machine_.remove_host_io(pump);
  ::close(master);
  return 0;
}

}  // namespace pc
