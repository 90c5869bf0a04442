/*
 * The signal handler does only async-signal-safe work: it sets a flag for signals other than
 * SIGCHLD and writes the signal's number to a pipe, which wakes a poll loop. Taking the events
 * empties that pipe and combines its bytes with the flag. Pipe and flag are process-wide, so
 * installation comes before the descriptor is asked for, and a reinstall replaces the descriptor.
 */
#include "board/board_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace board {

namespace {

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_seen = 0;

constexpr int kHandledSignals[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP};

void on_signal(int signo) {
  const int saved = errno;
  if (signo != SIGCHLD) stop_seen = 1;
  const char byte = static_cast<char>(signo);
  // The pipe is non-blocking, so a full one drops the byte instead of hanging the handler; a stop
  // still shows through stop_seen.
  [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void close_pipe() {
  for (int& fd : wake_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

void install_board_signals() {
  close_pipe();
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  for (int signo : kHandledSignals) ::sigaction(signo, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  stop_seen = 0;
}

int signal_wake_fd() {
  return wake_pipe[0];
}

SignalEvents take_signal_events() {
  SignalEvents events;
  char bytes[64];
  ssize_t n = 0;
  while ((n = ::read(wake_pipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == SIGCHLD) events.child_ended = true;
    }
  }
  events.stop = stop_seen != 0;
  return events;
}

void reset_signals_for_exec() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int signo : kHandledSignals) ::sigaction(signo, &fallback, nullptr);
  ::sigaction(SIGPIPE, &fallback, nullptr);
  // A signal mask survives exec, so it is emptied here.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace board
