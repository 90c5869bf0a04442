// Key-to-echo at the menu prompt: the built door with the shipped data on a
// socket pair, a caller who logs in, then types keys one at a time at
// "Your Choice" and times each key until its echo comes back; beside it the
// same caller against `cat` echoing on the same kind of socket.
//
//   echo_bench [KEYS]   (2000)
//
// Each letter is followed by a backspace (untimed) so the prompt's line
// never fills. A second door run with a 16450 (no receive FIFO) shows how
// much of the figure is the 16550A's receive time-out.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door_line.h"
#include "scripted_caller.h"

namespace {

using namespace bench;
using std::chrono::seconds;

struct EchoFigures {
  double p50 = 0, p99 = 0, max = 0;
  int keys = 0;
  bool ok = false;
};

// Types `keys` letters on `fd`, each followed by a backspace whose echo ends
// in `erase_echo`; the letters' key-to-echo times.
EchoFigures type_and_time(int fd, int keys, const std::string& erase_echo) {
  std::string got;
  std::vector<double> us;
  us.reserve(static_cast<size_t>(keys));
  for (int i = 0; i < keys; ++i) {
    const char letter = static_cast<char>('a' + i % 26);
    size_t mark = got.size();
    auto t0 = Clock::now();
    if (!send_all(fd, std::string(1, letter))) return {};
    if (!read_until(fd, got, std::string(1, letter), mark, seconds(5))) return {};
    us.push_back(elapsed_us(t0));
    mark = got.size();
    if (!send_all(fd, "\b") || !read_until(fd, got, erase_echo, mark, seconds(5))) return {};
  }
  std::sort(us.begin(), us.end());
  return {percentile(us, 0.50), percentile(us, 0.99), us.back(), keys, true};
}

EchoFigures door_echo(const std::vector<std::string>& host_options, int keys) {
  ScratchFolder dir("echo");
  Child door = door_at_menu(dir, host_options);
  if (door.pid < 0) return {};
  EchoFigures f = type_and_time(door.fd, keys, "\b \b");
  hang_up(door);
  return f;
}

EchoFigures cat_echo(int keys) {
  Child cat = spawn_cat_echo();
  EchoFigures f = type_and_time(cat.fd, keys, "\b");
  hang_up(cat);
  return f;
}

void print(const char* what, const EchoFigures& f) {
  if (!f.ok) {
    std::printf("%-40s FAILED\n", what);
    return;
  }
  std::printf("%-40s %5d keys  p50 %7.1f us  p99 %7.1f us  max %8.1f us\n", what, f.keys, f.p50,
              f.p99, f.max);
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::printf("key-to-echo at the menu prompt (%d CPUs usable)\n", usable_cpus());
  EchoFigures cat = cat_echo(keys);
  EchoFigures door = door_echo({}, keys);
  EchoFigures no_fifo = door_echo({"--uart=16450"}, keys);
  print("cat on a socket pair", cat);
  print("karov, 16550A (as shipped)", door);
  print("karov, --uart=16450 (no receive FIFO)", no_fifo);
  if (!cat.ok || !door.ok) return 1;
  const double limit = std::min(3 * cat.p99, 1000.0);
  std::printf(
      "karov p99 %.1f us = %.1fx cat's; target: within 3x of cat's (%.1f us) and < 1000 us: %s\n",
      door.p99, door.p99 / cat.p99, 3 * cat.p99, door.p99 <= limit ? "MET" : "MISSED");
  print_figure("echo_p99_us", door.p99);
  print_figure("echo_cat_p99_us", cat.p99);
  print_figure("echo_to_cat", door.p99 / cat.p99);
  return 0;
}
