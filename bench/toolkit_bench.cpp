// The door toolkit over a socket line, as a board runs a door: key-to-echo
// latency through door_input, door_puts throughput, and CPU while door_input
// waits. The program under test is a small one built on the toolkit, run by
// the host's own entry in a child process on one end of a socket pair.
//
//   toolkit_bench echo [KEYS]   key-to-echo p50/p99 over KEYS keys (2000)
//   toolkit_bench puts [BYTES]  door_puts of BYTES (1 MB) to a reading client
//   toolkit_bench idle [SECS]   CPU of a door waiting in door_input (10 s)
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/door_exit.h"
#include "door/door_init.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "host/host_main.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kEndMark = "\x1b[0mEND-OF-BENCH";

// The program: opens the session from the drop file and does what argv[2] says.
int bench_program(int argc, char** argv) {
  door::session.hangup_on_carrier_loss = 0;
  door::door_init(argv[1], nullptr, nullptr);
  std::string mode = argc > 2 ? argv[2] : "";
  char line[128];
  if (mode == "PUTS") {
    size_t total = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000000;
    std::string text(78, 'x');
    text += "\r\n";
    for (size_t sent = 0; sent < total && !door::session.terminate_requested; sent += text.size()) {
      door::door_puts(text.c_str());
    }
    door::door_puts(kEndMark);
  }
  while (!door::session.terminate_requested) door::door_input(line, 100);
  door::door_exit();
  return 0;
}

std::string write_drop_file() {
  auto dir = std::filesystem::temp_directory_path() / ("karov-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const char* lines[] = {"COM1:",  "115200",   "8",        "1",      "115200",
                         "N",      "N",        "N",        "N",      "BENCH CALLER",
                         "HARBOR", "555-0100", "555-0101", "SECRET", "100",
                         "1",      "12/22/26", "59940",    "999",    "GR",
                         "23",     "Y",        "1",        "1",      "12/31/99",
                         "5",      "Z",        "0",        "0",      "0",
                         "9999"};
  std::ofstream out(dir / "DOOR.SYS", std::ios::binary);
  for (const char* l : lines) out << l << "\r\n";
  return (dir / "DOOR.SYS").string();
}

struct Child {
  pid_t pid;
  int fd;
};

Child start_door(const char* self, const std::vector<std::string>& program_args) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  pid_t pid = fork();
  if (pid == 0) {
    int inherited = dup(fds[1]);
    std::vector<std::string> args{self, "--door-child", "--line=fd:" + std::to_string(inherited),
                                  "--console=none"};
    args.insert(args.end(), program_args.begin(), program_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(self, argv.data());
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Reads until `want` bytes more have come (or the mark is seen); false on EOF.
bool read_some(int fd, std::string& got, size_t want, const char* mark = nullptr) {
  size_t target = got.size() + want;
  char buf[65536];
  while (got.size() < target) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
    if (mark && got.find(mark) != std::string::npos) return true;
  }
  return true;
}

double child_cpu_seconds(pid_t pid, int* status) {
  rusage u{};
  wait4(pid, status, 0, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int bench_echo(const char* self, const std::string& drop, int keys) {
  Child c = start_door(self, {drop, "ECHO"});
  std::string got;
  std::vector<double> us;
  for (int i = 0; i < keys; ++i) {
    char key = static_cast<char>('a' + i % 26);
    auto t0 = Clock::now();
    send(c.fd, &key, 1, MSG_NOSIGNAL);
    size_t before = got.size();
    while (got.find(key, before) == std::string::npos) {
      if (!read_some(c.fd, got, 1)) break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (i % 50 == 49) send(c.fd, "\r", 1, MSG_NOSIGNAL);  // a new line before the limit
  }
  close(c.fd);
  int status;
  child_cpu_seconds(c.pid, &status);
  std::sort(us.begin(), us.end());
  std::printf(
      "key-to-echo through door_input: %d keys, p50 %.1f us, p99 %.1f us (target p99 < 1000 us)\n",
      keys, us[us.size() / 2], us[us.size() * 99 / 100]);
  return 0;
}

int bench_puts(const char* self, const std::string& drop, size_t bytes) {
  auto t0 = Clock::now();
  Child c = start_door(self, {drop, "PUTS", std::to_string(bytes)});
  std::string got;
  read_some(c.fd, got, bytes * 2, kEndMark);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  close(c.fd);
  int status;
  child_cpu_seconds(c.pid, &status);
  std::printf("door_puts to a reading client: %zu bytes in %.3f s = %.2f MB/s (target >= 5 MB/s)\n",
              got.size(), s, got.size() / s / 1e6);
  return 0;
}

int bench_idle(const char* self, const std::string& drop, double seconds) {
  Child c = start_door(self, {drop, "IDLE"});
  std::string got;
  read_some(c.fd, got, 1);  // the door is up once it has said something
  auto t0 = Clock::now();
  rusage before{};
  // Wait with the line quiet; the door sits in door_input.
  poll(nullptr, 0, static_cast<int>(seconds * 1000));
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  close(c.fd);
  int status;
  double cpu = child_cpu_seconds(c.pid, &status);
  (void)before;
  std::printf(
      "door_input waiting %.1f s: %.4f s CPU for the whole run = at most %.3f%% of a core (target "
      "< 0.5%%)\n",
      wall, cpu, 100.0 * cpu / wall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--door-child") == 0) {
    argv[1] = argv[0];
    return host::host_main(argc - 1, argv + 1, bench_program);
  }
  std::string mode = argc > 1 ? argv[1] : "echo";
  std::string drop = write_drop_file();
  int rc = 0;
  if (mode == "echo") rc = bench_echo(argv[0], drop, argc > 2 ? std::atoi(argv[2]) : 2000);
  if (mode == "puts")
    rc = bench_puts(argv[0], drop, argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000);
  if (mode == "idle") rc = bench_idle(argv[0], drop, argc > 2 ? std::atof(argv[2]) : 10.0);
  std::filesystem::remove_all(std::filesystem::path(drop).parent_path());
  return rc;
}
