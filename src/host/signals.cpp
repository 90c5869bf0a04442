/*
 * Turns asynchronous signals into flags that ordinary code acts on later. The host handler sets a
 * flag and writes a byte to a non-blocking pipe; SignalWatch gives the pipe's read end to the
 * poll, then drains it and runs the callbacks from pump, outside the handler. Flags and pipe are
 * shared by the whole process. Fatal signals go another way: cleanup, then the same signal raised
 * again.
 */
#include "host/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace host {

volatile sig_atomic_t detail::hangup_flag = 0;

namespace {

volatile sig_atomic_t g_break = 0;
int g_wake_read = -1;
int g_wake_write = -1;
void (*volatile g_fatal_cleanup)() = nullptr;

struct SavedAction {
  int signo;
  struct sigaction action;
};

constexpr std::array<int, 4> kHostSignals = {SIGHUP, SIGTERM, SIGINT, SIGPIPE};
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::array<SavedAction, kHostSignals.size()> g_saved{};
bool g_installed = false;

// Pokes the wake pipe; a full pipe already wakes the poll.
void wake() {
  if (g_wake_write < 0) return;
  char byte = 0;
  ssize_t ignored = ::write(g_wake_write, &byte, 1);
  (void)ignored;
}

void on_host_signal(int signo) {
  // The write in wake() may change errno, which the interrupted code may be about to read.
  int saved_errno = errno;
  if (signo == SIGHUP || signo == SIGTERM) detail::hangup_flag = 1;
  if (signo == SIGINT) g_break = 1;
  // SIGPIPE sets no flag, so a pump would find nothing to do.
  if (signo != SIGPIPE) wake();
  errno = saved_errno;
}

void on_fatal_signal(int signo) {
  if (auto cleanup = g_fatal_cleanup) cleanup();
  // SA_RESETHAND has put the default action back.
  ::raise(signo);
}

void set_handler(int signo, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(signo, &sa, old);
}

}  // namespace

bool install_signal_handlers(std::string* error) {
  if (g_installed) return true;
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("cannot make the signal pipe: ") + std::strerror(errno);
    return false;
  }
  // The pipe is stored before any handler goes in, so the first signal can already wake the poll.
  g_wake_read = fds[0];
  g_wake_write = fds[1];
  detail::hangup_flag = 0;
  g_break = 0;
  for (size_t i = 0; i < kHostSignals.size(); ++i) {
    g_saved[i].signo = kHostSignals[i];
    set_handler(kHostSignals[i], on_host_signal, SA_RESTART, &g_saved[i].action);
  }
  g_installed = true;
  return true;
}

void restore_signal_handlers() {
  if (!g_installed) return;
  // The old handlers return before the pipe closes; otherwise a late signal could write to a
  // closed descriptor.
  for (const SavedAction& saved : g_saved) ::sigaction(saved.signo, &saved.action, nullptr);
  ::close(g_wake_read);
  ::close(g_wake_write);
  g_wake_read = g_wake_write = -1;
  detail::hangup_flag = 0;
  g_break = 0;
  g_installed = false;
}

bool take_break_request() {
  if (g_break == 0) return false;
  g_break = 0;
  return true;
}

int signal_wake_fd() {
  return g_wake_read;
}

void set_fatal_cleanup(void (*cleanup)()) {
  // Stored first, so a handler installed below finds its cleanup.
  g_fatal_cleanup = cleanup;
  for (int signo : kFatalSignals) {
    if (cleanup != nullptr) {
      // SA_RESETHAND lets a repeat of the signal during cleanup kill the process; SA_NODEFER keeps
      // it unblocked, so the raise acts inside the handler.
      set_handler(signo, on_fatal_signal, SA_RESETHAND | SA_NODEFER, nullptr);
    } else {
      set_handler(signo, SIG_DFL, 0, nullptr);
    }
  }
}

void SignalWatch::pump(pc::Nanos) {
  // A handler raises its flag before it writes the wake-up byte, so the pipe
  // needs draining only when a wait saw it readable or a flag is up.
  const bool raised = g_break != 0 || (!hangup_reported_ && hangup_signalled());
  // Draining comes before the flags are taken: a signal landing in between leaves its byte behind,
  // which at worst ends one later wait early.
  if ((pipe_ready_ || raised) && g_wake_read >= 0) {
    pipe_ready_ = false;
    char buf[64];
    while (::read(g_wake_read, buf, sizeof buf) > 0) {
    }
  }
  if (take_break_request() && on_break_) on_break_();
  if (!hangup_reported_ && hangup_signalled()) {
    // Marked before the callback, so a nested pump cannot report the hang-up twice.
    hangup_reported_ = true;
    if (on_hangup_) on_hangup_();
  }
}

void SignalWatch::polled(const pollfd* fds, size_t count) {
  // A count of 0, as when no pipe was offered, clears the mark.
  pipe_ready_ = count == 1 && fds[0].revents != 0;
}

void SignalWatch::add_poll_fds(std::vector<pollfd>& fds) {
  if (g_wake_read >= 0) fds.push_back({g_wake_read, POLLIN, 0});
}

}  // namespace host
