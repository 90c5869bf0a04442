// The karov command: the door on a PC stand-in.
#include "game/program_entry.h"
#include "host/game_folder.h"
#include "host/host_main.h"

int main(int argc, char** argv) {
  return host::host_main(argc, argv, &program_main, host::kGameFiles);
}
