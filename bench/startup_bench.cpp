// Start-up: from the board's exec of the built door (with the shipped data)
// to the first byte on the caller's line, over many runs; beside it the same
// measure for `cat` sending one byte, the floor that process start-up sets.
//
//   startup_bench [RUNS]   (50)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door_line.h"

namespace {

using namespace bench;

// Microseconds from the spawn to the first byte, -1 when none came. The
// child is then killed: it has written nothing yet, and a door hung up on at
// its opening screen takes seconds to end, which is not what is measured.
double first_byte_us(Child c, Clock::time_point started) {
  std::string got;
  double us = read_some(c.fd, got, 5000) ? elapsed_us(started) : -1;
  if (c.pid > 0) kill(c.pid, SIGKILL);
  hang_up(c);
  return us;
}

struct Figures {
  double p50 = 0, p90 = 0, min = 0;
  int runs = 0;
};

Figures summarise(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {percentile(us, 0.5), percentile(us, 0.9), us.front(), static_cast<int>(us.size())};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  ScratchFolder dir("startup");
  copy_shipped_data(dir.path());
  write_file(dir.path() / "DOOR.SYS", door_sys("BENCH CALLER"));
  write_file(dir.path() / "ONE.TXT", "x");
  std::vector<double> door_us, cat_us;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    double us = first_byte_us(spawn_door({"DOOR.SYS"}, dir.path()), t0);
    if (us < 0) {
      std::fprintf(stderr, "startup_bench: run %d sent nothing\n", i);
      return 1;
    }
    door_us.push_back(us);
    t0 = Clock::now();
    cat_us.push_back(first_byte_us(spawn_cat_file(dir.path() / "ONE.TXT"), t0));
  }
  Figures door = summarise(door_us), cat = summarise(cat_us);
  std::printf("start-up to the first byte (%d CPUs usable), %d runs each:\n", usable_cpus(), runs);
  std::printf("  cat of one byte      median %8.1f us  p90 %8.1f us  min %8.1f us\n", cat.p50,
              cat.p90, cat.min);
  std::printf("  karov, shipped data  median %8.1f us  p90 %8.1f us  min %8.1f us\n", door.p50,
              door.p90, door.min);
  std::printf("karov median %.2f ms; target < 10 ms: %s\n", door.p50 / 1000,
              door.p50 < 10000 ? "MET" : "MISSED");
  print_figure("startup_ms", door.p50 / 1000);
  return 0;
}
