// CPU of a door that waits at its menu prompt: the built door with the
// shipped data, logged in over a socket pair, then left alone. The kernel's
// count of the child's CPU time is read before and after the window.
//
//   idle_bench [SECONDS]   (60)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door_line.h"
#include "scripted_caller.h"

namespace {

using namespace bench;

// The child's voluntary context switches so far: one per wake-up and sleep.
long wake_ups_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::strtol(line.c_str() + std::strlen("voluntary_ctxt_switches:"), nullptr, 10);
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  ScratchFolder dir("idle");
  Child door = door_at_menu(dir, {});
  if (door.pid < 0) return 1;
  const double cpu0 = cpu_seconds_of(door.pid);
  const long wake0 = wake_ups_of(door.pid);
  const auto t0 = Clock::now();
  const auto end = t0 + std::chrono::duration<double>(seconds);
  // The line stays quiet; whatever the door says meanwhile is read and counted.
  std::string said;
  while (Clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{door.fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) > 0 &&
        read_waiting(door.fd, said) == 0) {
      break;
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpu_seconds_of(door.pid) - cpu0;
  const long wakes = wake_ups_of(door.pid) - wake0;
  hang_up(door);
  const double share = 100.0 * cpu / wall;
  std::printf(
      "idle at the menu (%d CPUs usable): %.1f s wall, %.4f s CPU = %.3f%% of a core, "
      "%.1f wake-ups/s, %zu bytes sent meanwhile; target < 0.1%%: %s\n",
      usable_cpus(), wall, cpu, share, wakes / wall, said.size(), share < 0.1 ? "MET" : "MISSED");
  print_figure("idle_percent", share);
  return 0;
}
