#include "door/dos_shell.h"

#include <cstring>

#include "door/serial_irq.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/terminal_out.h"
#include "rtl/dos.h"

namespace door {

namespace {

constexpr int kFailed = -1;

// A DOS command tail holds at most 126 characters.
constexpr size_t kCommandTailMax = 126;
constexpr const char* kCommandSwitch = "/C ";
constexpr size_t kPathSize = 256;

constexpr const char* kExitedText = "Sysop has exited to DOS, please standby ...";
constexpr const char* kReturnedText = "Sysop has returned. Thanks for waiting, ";

// What shell_prepare keeps for shell_restore.
struct ShellState {
  uint8_t saved_attribute = 0;
  bool have_comspec = false;
  char comspec[kPathSize] = {};
};
ShellState shell;

// Runs the interpreter with a command tail and waits for it; its exit code,
// or -1 when it could not be started.
int run_interpreter(const char* tail) {
  rtl::ExecParams params;
  params.command_tail = tail;
  // The interpreter's terminal is as high as the window it writes into, so
  // a full-screen program keeps off the status rows.
  params.screen_rows = static_cast<uint8_t>(local_window.bottom - local_window.top + 1);
  rtl::Regs r;
  r.set_ah(rtl::kDosExec);
  r.set_al(rtl::kExecLoadAndRun);
  r.ptr = shell.comspec;
  r.ptr2 = &params;
  // While the interpreter runs, Ctrl-Break is its own business, not a
  // reason to end the caller's session.
  rtl::Handler door_break = rtl::getvect(rtl::kBreakInterrupt);
  rtl::setvect(rtl::kBreakInterrupt, [](rtl::Regs&) {});
  rtl::int86(rtl::kDosInterrupt, r);
  rtl::setvect(rtl::kBreakInterrupt, door_break);
  if (r.carry()) return kFailed;
  rtl::Regs rc;
  rc.set_ah(rtl::kDosReturnCode);
  rtl::int86(rtl::kDosInterrupt, rc);
  return rc.al();
}

// True when the driver runs the UART with its FIFO.
bool fifo_in_use() {
  return com.tx_burst > kSingleByteBurst;
}

}  // namespace

// Looks `name` up in the environment block that comes with the program's
// prefix: "NAME=value" texts, each NUL-terminated, and an empty one last.
bool dos_getenv(const char* name, char* value, int size) {
  rtl::Regs r;
  r.set_ah(rtl::kDosGetPrefix);
  rtl::int86(rtl::kDosInterrupt, r);
  if (r.carry() || !r.ptr || size <= 0) return false;
  const size_t name_len = std::strlen(name);
  for (const char* e = static_cast<const char*>(r.ptr); *e; e += std::strlen(e) + 1) {
    if (std::strncmp(e, name, name_len) != 0 || e[name_len] != '=') continue;
    const char* v = e + name_len + 1;
    if (std::strlen(v) >= static_cast<size_t>(size)) return false;
    std::strcpy(value, v);
    return true;
  }
  return false;
}

// Suspends the tick, parks the cursor at the bottom of the window above the
// status rows (the interpreter's output scrolls rows 1-23 and the status
// line stays), remembers the attribute and looks up the interpreter.
void shell_prepare() {
  door_newline();
  timer_suspend();
  local_window_full();
  local_window_restore();
  shell.saved_attribute = local_get_attr();
  shell.have_comspec = dos_getenv("COMSPEC", shell.comspec, sizeof shell.comspec);
}

// The attribute back, the FIFO on again and the tick working (in one
// stretch without interrupts), then the status rows redrawn.
void shell_restore() {
  local_set_attr(shell.saved_attribute);
  {
    rtl::InterruptsOff off;
    if (com.port_open && fifo_in_use()) {
      uart_out(kUartIir, kFifoEnableOnly);
    }
    timer_resume();
  }
  status_clear();
  status_refresh();
  door_newline();
}

// F5: the interpreter with an empty command line; one that cannot be
// started is passed over and the sysop is back at once.
void sysop_shell() {
  door_newline();
  door_puts(kExitedText);
  shell_prepare();
  if (shell.have_comspec) run_interpreter("");
  shell_restore();
  door_print_strings(kReturnedText, session.user_first_name, ".", nullptr);
  door_newline();
}

// One command through the interpreter, as "/C command".
int door_system(const char* command) {
  shell_prepare();
  int result = kFailed;
  const size_t switch_len = std::strlen(kCommandSwitch);
  if (shell.have_comspec && std::strlen(command) + switch_len <= kCommandTailMax) {
    char tail[kCommandTailMax + 1];
    std::strcpy(tail, kCommandSwitch);
    std::strcat(tail, command);
    result = run_interpreter(tail);
  }
  shell_restore();
  return result;
}

}  // namespace door
