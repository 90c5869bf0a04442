// The program's way out: exit codes, closing its streams, and a fresh start
// for the next program run in the same process.
#pragma once

namespace rtl {

// Thrown by rtl::exit to unwind the program; run_program catches it.
struct ProgramExit {
  int code;
};

// Flushes and closes every open stream, then ends the program with `code`.
// Only the low byte counts, as DOS keeps the exit code in AL.
[[noreturn]] void exit(int code);

// Runs a program's entry and returns its exit code (low byte), whether the
// entry returned or called rtl::exit. The program's streams are flushed and
// closed on every way out; any other exception passes on after that.
int run_program(int (*entry)(int, char**), int argc, char** argv);

// Puts the library back to its start state: leftover streams are closed
// through DOS while a machine is bound, and simply forgotten otherwise.
void reset();

}  // namespace rtl
