// How much of a core the machine uses while a program only gives up its
// time slice (a door waiting at a prompt), on the real clock.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pc/machine/machine.h"

namespace {
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  pc::RealClock clock;
  pc::Machine machine(clock);
  double cpu0 = cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  auto end = t0 + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) machine.release_time_slice();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = cpu_seconds() - cpu0;
  std::printf(
      "machine idle: %.1f s wall, %.4f s CPU, %.3f%% of one core (target < 0.5%%), %llu ticks\n",
      wall, cpu, 100.0 * cpu / wall, static_cast<unsigned long long>(machine.ticks_raised()));
  return 0;
}
