#include "rtl/program.h"

#include "rtl/cpu.h"
#include "rtl/stream.h"

namespace rtl {
namespace {

constexpr int kExitCodeMask = 0xFF;

struct ProgramState {
  bool closing = false;  // the streams are being (or have been) closed for the way out
};

ProgramState state;

// Flushes and closes the program's streams, once per way out; an exit asked
// for while they are being closed does not start over.
void close_program_streams() {
  if (state.closing) return;
  state.closing = true;
  close_all_streams();
}

// Closes the streams after the entry has ended; returns the exit code.
int finish(int code) {
  try {
    close_program_streams();
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  return code & kExitCodeMask;
}

}  // namespace

void exit(int code) {
  close_program_streams();
  throw ProgramExit{code & kExitCodeMask};
}

int run_program(int (*entry)(int, char**), int argc, char** argv) {
  state = ProgramState{};
  int code = 0;
  try {
    code = entry(argc, argv);
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (...) {
    finish(0);
    throw;
  }
  return finish(code);
}

void reset() {
  if (machine_bound()) close_all_streams();
  discard_all_streams();
  state = ProgramState{};
}

}  // namespace rtl
