// The board's side of a call, for the process-level benchmarks: the built
// door (or `cat`, the yardstick) started on one end of a Unix socket pair,
// the caller on the other, and what the kernel says about the child's CPU
// time and memory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/game_files.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The number the door's end of the line gets in the child (--line=fd:N).
constexpr int kDoorLineFd = 3;

// The built door: $KAROV_BENCH_DOOR, else the one built beside the benchmarks.
inline std::string door_binary() {
  if (const char* p = std::getenv("KAROV_BENCH_DOOR")) return p;
  return KAROV_BINARY;
}

// The shipped game data: $KAROV_BENCH_DATA, else the source tree's data/.
inline fs::path shipped_data() {
  if (const char* p = std::getenv("KAROV_BENCH_DATA")) return p;
  return KAROV_DATA_DIR;
}

inline double elapsed_us(Clock::time_point since) {
  return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

// The value below which a share `p` (0..1) of the sorted samples lie
// (nearest rank).
inline double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t rank = static_cast<size_t>(p * static_cast<double>(sorted.size()) + 0.999999);
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// A child process and the caller's end of its line.
struct Child {
  pid_t pid = -1;
  int fd = -1;
};

// A folder of its own under the system's temporary folder, removed with it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& what) {
    path_ = fs::temp_directory_path() /
            ("karov-" + what + "-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    if (std::getenv("KAROV_BENCH_KEEP")) {
      std::fprintf(stderr, "kept %s\n", path_.c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path path_;
};

using karov_test::read_file;
using karov_test::write_file;

// A game folder holding a copy of the shipped data.
inline void copy_shipped_data(const fs::path& dir) {
  karov_test::copy_folder(shipped_data(), dir);
}

// A DOOR.SYS as a board writes it for `name` on COM1 at 115200 bps, ANSI on,
// two hours left.
inline std::string door_sys(const std::string& name) {
  const char* fields[] = {"COM1:",  "115200",   "8",        "1",       "115200",
                          "Y",      "N",        "Y",        "Y",       nullptr,
                          "TARRAN", "555-0100", "555-0101", "ZEPHYR9", "20",
                          "12",     "12/20/26", "7200",     "120",     "GR"};
  std::string text;
  for (const char* f : fields) text += std::string(f ? f : name.c_str()) + "\r\n";
  return text;
}

// Starts `argv` in `dir` with the child's end of a new socket pair: as fd
// kDoorLineFd (`as_stdio` false) or as its standard input and output. With
// `stdin_file`, standard input is that file instead. The caller's end is
// non-blocking.
inline Child spawn_on_socket(const std::vector<std::string>& argv_text, const fs::path& dir,
                             bool as_stdio, const std::string& stdin_file = "") {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  // The child's end must not already sit on the number it is given.
  if (fds[1] == kDoorLineFd) std::swap(fds[0], fds[1]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  if (as_stdio) {
    if (stdin_file.empty()) {
      posix_spawn_file_actions_adddup2(&fa, fds[1], STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, stdin_file.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], kDoorLineFd);
    // The host's own notes on standard error only when asked for.
    if (!std::getenv("KAROV_BENCH_VERBOSE")) {
      posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
  }
  std::vector<std::string> text = argv_text;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  if (posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  c.fd = fds[0];
  return c;
}

// Starts the door as a board does: --line=fd:N, no sysop console, then `args`
// (host options first, the drop file's path last).
inline Child spawn_door(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> argv{door_binary(), "--line=fd:" + std::to_string(kDoorLineFd),
                                "--console=none"};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_on_socket(argv, dir, false);
}

// Starts `cat` echoing whatever comes on its socket back down it.
inline Child spawn_cat_echo() {
  return spawn_on_socket({"cat"}, "", true);
}

// Starts `cat` sending `file` down its socket.
inline Child spawn_cat_file(const fs::path& file) {
  return spawn_on_socket({"cat"}, "", true, file.string());
}

// Sends all of `bytes` (the socket is non-blocking; waits while it is full).
inline bool send_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
  }
  return true;
}

// Appends what is waiting on `fd`; the count read, 0 at the end of the line,
// -1 when nothing is waiting.
inline ssize_t read_waiting(int fd, std::string& got) {
  char buf[65536];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) got.append(buf, static_cast<size_t>(n));
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
  return n;
}

// Waits up to `ms` for bytes, then appends them; false at the end of the
// line or when none came in time.
inline bool read_some(int fd, std::string& got, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  return read_waiting(fd, got) > 0;
}

// Reads until `text` has come after offset `from`; false on time-out or the
// end of the line.
inline bool read_until(int fd, std::string& got, std::string_view text, size_t from,
                       std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (got.find(text, from) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || !read_some(fd, got, static_cast<int>(left))) return false;
  }
  return true;
}

// CPU time the process has used so far, in seconds: the scheduler's
// nanosecond count, or user and system ticks where that is missing.
inline double cpu_seconds_of(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (sched >> ns) return static_cast<double>(ns) / 1e9;
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (char ch : stat.substr(close_paren + 2)) {
    if (ch == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += ch;
    }
  }
  // After the name: state is field 0, utime field 11, stime field 12.
  constexpr size_t kUtime = 11, kStime = 12;
  if (fields.size() <= kStime) return -1;
  return (std::stod(fields[kUtime]) + std::stod(fields[kStime])) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's peak resident memory so far (VmHWM), in KiB; -1 when gone.
inline long peak_rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// One figure (KiB) of the process's memory summary (smaps_rollup); 0 when gone.
inline long rollup_kib(pid_t pid, const std::string& label) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(label, 0) == 0) return std::strtol(line.c_str() + label.size(), nullptr, 10);
  }
  return 0;
}

// Waits up to `limit` for the child to end, then kills it; its exit code,
// 128 + the signal when a signal ended it, -1 when it had to be killed.
inline int reap(pid_t pid, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (Clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    poll(nullptr, 0, 2);
  }
}

// Hangs up on the child (closes the caller's end) and reaps it.
inline int hang_up(Child& c, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  return c.pid > 0 ? reap(c.pid, limit) : -1;
}

// The CPUs this process may run on (and its children with it).
inline int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

// One figure as a line that bench/run_all.sh gathers over its runs:
// "figure NAME VALUE".
inline void print_figure(const char* name, double value) {
  std::printf("figure %s %.6g\n", name, value);
}

}  // namespace bench
