// The program's entry until the game's menu is built into this binary: it
// says so on the local console and ends.
#include "host/program.h"
#include "rtl/stream.h"

int program_main(int, char**) {
  rtl::puts("KAROV Trivia: this build carries the machine and toolkit only; run karov --help.");
  return 1;
}
