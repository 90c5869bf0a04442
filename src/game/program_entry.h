// The entry of the program that runs on the machine: the door and its game.
#pragma once

// Called through the run-time library with the program's own argument vector
// (argv[0] the program's name, argv[1] the drop file's path, …). Returns the
// program's exit code.
int program_main(int argc, char** argv);
