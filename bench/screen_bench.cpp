// Screen throughput: a 1 MB ANSI screen (the shipped opening screen repeated)
// shown non-stop as the menu's help file to a caller who only reads, beside
// the same bytes sent by `cat` down the same kind of socket.
//
//   screen_bench [BYTES]   (1000000)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door_line.h"
#include "scripted_caller.h"

namespace {

using namespace bench;
using std::chrono::seconds;

// The opening screen's bytes repeated to at least `bytes`.
std::string big_screen(size_t bytes) {
  const std::string one = read_file(shipped_data() / "KAROV.OPG");
  std::string all;
  all.reserve(bytes + one.size());
  while (all.size() < bytes) all += one;
  return all;
}

// Reads until `text` has come after `from`, looking only at what is new;
// false on time-out or the end of the line.
bool read_to_mark(int fd, std::string& got, const std::string& text, size_t from,
                  std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  size_t look_from = from;
  for (;;) {
    if (got.find(text, look_from) != std::string::npos) return true;
    look_from = got.size() > text.size() ? std::max(from, got.size() - text.size()) : from;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || !read_some(fd, got, static_cast<int>(left))) return false;
  }
}

struct Run {
  double seconds = 0;
  size_t bytes = 0;
  bool ok = false;
};

// The door shows the big screen as its help (H, stacked NS for non-stop).
Run door_run(const std::string& screen) {
  ScratchFolder dir("screen");
  Child door = door_at_menu(dir, {});
  if (door.pid < 0) return {};
  write_file(dir.path() / "KAROV.HLP", screen);
  std::string got;
  auto t0 = Clock::now();
  send_all(door.fd, "H NS\r");
  bool ok = read_to_mark(door.fd, got, kPausePrompt, 0, seconds(120));
  Run r{std::chrono::duration<double>(Clock::now() - t0).count(), got.size(), ok};
  hang_up(door);
  return r;
}

// `cat` sends the file down its socket; timed from the spawn to the end.
Run cat_run(const fs::path& file) {
  auto t0 = Clock::now();
  Child cat = spawn_cat_file(file);
  std::string got;
  while (read_some(cat.fd, got, 10000)) {
  }
  Run r{std::chrono::duration<double>(Clock::now() - t0).count(), got.size(), true};
  hang_up(cat);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::string screen = big_screen(bytes);
  ScratchFolder files("screen-file");
  write_file(files.path() / "BIG.ANS", screen);
  // cat is quick enough for its figure to be the best of a few runs.
  Run cat = cat_run(files.path() / "BIG.ANS");
  for (int i = 0; i < 4; ++i) {
    Run again = cat_run(files.path() / "BIG.ANS");
    if (again.seconds < cat.seconds) cat = again;
  }
  Run door = door_run(screen);
  if (!door.ok) {
    std::printf("screen throughput: the door never finished the screen\n");
    return 1;
  }
  std::printf("screen throughput, %zu-byte ANSI file (%d CPUs usable):\n", screen.size(),
              usable_cpus());
  std::printf("  cat          %9zu bytes in %8.4f s = %8.2f MB/s\n", cat.bytes, cat.seconds,
              cat.bytes / cat.seconds / 1e6);
  std::printf("  karov (H NS) %9zu bytes in %8.4f s = %8.2f MB/s\n", door.bytes, door.seconds,
              door.bytes / door.seconds / 1e6);
  const double rate = door.bytes / door.seconds / 1e6;
  std::printf("karov %.2f MB/s, %.1fx cat's time; target >= 20 MB/s: %s\n", rate,
              door.seconds / cat.seconds, rate >= 20 ? "MET" : "MISSED");
  print_figure("screen_mb_s", rate);
  print_figure("screen_cat_mb_s", cat.bytes / cat.seconds / 1e6);
  print_figure("screen_bytes", static_cast<double>(door.bytes));
  return 0;
}
