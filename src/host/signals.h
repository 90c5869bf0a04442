// The host's signals: a board hangs up with SIGHUP or SIGTERM, the sysop's
// terminal interrupts with SIGINT, a closed connection raises SIGPIPE, and a
// crash must still give the sysop's terminal back.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine/host_io.h"

namespace host {

// Installs the handlers: SIGHUP and SIGTERM mark the caller as gone, SIGINT
// asks for a Ctrl-Break, SIGPIPE is caught and dropped (so writes to a closed
// connection fail with EPIPE, and programs the door runs get the default
// back). Each one also writes to a wake pipe, so that a sleeping poll() ends
// at once. False with `*error` set when the pipe cannot be made.
bool install_signal_handlers(std::string* error);
// Puts the previous handlers back, closes the wake pipe and forgets the flags.
void restore_signal_handlers();

namespace detail {
// Set by the SIGHUP and SIGTERM handler.
extern volatile sig_atomic_t hangup_flag;
}  // namespace detail

// True once SIGHUP or SIGTERM arrived. Asked for every byte the caller's
// line carries, so it is a load.
inline bool hangup_signalled() {
  return detail::hangup_flag != 0;
}
// True once for every run of SIGINTs since the last call.
bool take_break_request();
// The read end of the wake pipe (-1 when not installed).
int signal_wake_fd();

// Runs `cleanup` (which must be async-signal-safe) when the process dies of
// SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, then dies of that signal as it
// would have. nullptr takes the cleanup away again.
void set_fatal_cleanup(void (*cleanup)());

// The signals as the machine sees them: wakes its waits and turns SIGINT
// into the machine's Ctrl-Break.
class SignalWatch : public pc::HostIo {
 public:
  // `on_hangup` runs once, at the first pump after SIGHUP or SIGTERM.
  explicit SignalWatch(std::function<void()> on_break, std::function<void()> on_hangup = {})
      : on_break_(std::move(on_break)), on_hangup_(std::move(on_hangup)) {}
  // Empties the wake pipe, reports a pending SIGINT and a new hang-up.
  void pump(pc::Nanos now) override;
  void add_poll_fds(std::vector<pollfd>& fds) override;
  void polled(const pollfd* fds, size_t count) override;

 private:
  std::function<void()> on_break_;
  std::function<void()> on_hangup_;
  bool hangup_reported_ = false;
  // The last wait saw the wake-up pipe readable: its byte is read at the
  // next pump. Otherwise the pipe is left alone (the flags say what came).
  bool pipe_ready_ = false;
};

}  // namespace host
