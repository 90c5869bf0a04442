/*
 * Drives a program in a detached tmux session through shell commands and learns what it shows by
 * capturing the pane as text over and over. The socket name made in the constructor goes into each
 * of the session's commands and ties them to one private server, which the destructor shuts down.
 * Exit statuses are dropped, so a test learns that a start or a key worked from the text that
 * appears.
 */
#include "support/terminal_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace karov_test {

namespace {

constexpr std::chrono::milliseconds kScreenPoll{25};

}  // namespace

std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool have_tmux() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// Each session has a server of its own, so tests running at once never meet.
TerminalSession::TerminalSession() {
  // The process id keeps test programs apart, the counter the sessions within one.
  static std::atomic<int> sessions{0};
  socket_ = "karov-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
}

TerminalSession::~TerminalSession() {
  tmux("kill-server");
}

void TerminalSession::start(const std::string& command, int cols, int rows) {
  // The shell gets the command in single quotes, so it must not contain one itself.
  tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " '" +
       command + "'");
}

void TerminalSession::keys(const std::string& keys) {
  // The keys go unquoted: the shell splits them into words, and tmux takes a word such as Enter as
  // that key.
  tmux("send-keys " + keys);
}

void TerminalSession::resize(int cols, int rows) {
  tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

std::string TerminalSession::screen() {
  return output_of("tmux -L " + socket_ + " capture-pane -p 2>/dev/null");
}

std::string TerminalSession::wait_for(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The screen is captured at least once, even with no time given, and the last capture is
  // returned whether or not it has the text.
  std::string s = screen();
  while (s.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(kScreenPoll);
    s = screen();
  }
  return s;
}

std::optional<std::chrono::steady_clock::time_point> TerminalSession::when_shown(
    const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // The time is taken after the capture, so it can trail the text's appearance by a poll pause
    // plus the capture itself.
    if (screen().find(text) != std::string::npos) return std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kScreenPoll);
  }
  return std::nullopt;
}

void TerminalSession::tmux(const std::string& args) {
  (void)!std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
}

}  // namespace karov_test
