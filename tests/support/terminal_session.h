// A program on a real terminal, as a sysop runs it: a tmux server of the
// test's own with one window, keys typed with send-keys and the screen read
// with capture-pane. Also runs a shell command for its output.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace karov_test {

// Runs a shell command and returns what it wrote on standard output.
std::string output_of(const std::string& command);

// Whether tmux is installed.
bool have_tmux();

class TerminalSession {
 public:
  TerminalSession();
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Starts `command` (run by the shell) on a terminal of this size.
  void start(const std::string& command, int cols, int rows);
  // Types keys, in send-keys' words ("F8", "Enter", "-l text").
  void keys(const std::string& keys);
  void resize(int cols, int rows);
  // The terminal's screen as text, one line per row.
  std::string screen();
  // Waits until the screen shows `text` or the time is up; the screen.
  std::string wait_for(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Waits until the screen shows `text`; when it was first seen, or nullopt
  // when the time ran out.
  std::optional<std::chrono::steady_clock::time_point> when_shown(
      const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  void tmux(const std::string& args);
  std::string socket_;
};

}  // namespace karov_test
