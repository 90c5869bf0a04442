// A tmux server of a test's own with one window running a command: the
// sysop's terminal as a sysop meets it, typed into and read back.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace karov_test {

// Runs a shell command and returns what it wrote.
inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

class TmuxWindow {
 public:
  TmuxWindow()
      : socket_("karov-test-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this))) {}
  ~TmuxWindow() { tmux("kill-server"); }
  TmuxWindow(const TmuxWindow&) = delete;
  TmuxWindow& operator=(const TmuxWindow&) = delete;

  static bool available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

  void start(const std::string& command, int cols, int rows) {
    tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " '" +
         command + "'");
  }
  void keys(const std::string& keys) { tmux("send-keys " + keys); }
  void resize(int cols, int rows) {
    tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  std::string screen() { return output_of("tmux -L " + socket_ + " capture-pane -p 2>/dev/null"); }
  // Waits until the pane shows `text`; when it was first seen, or nullopt.
  std::optional<std::chrono::steady_clock::time_point> when_shown(
      const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (screen().find(text) != std::string::npos) return std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return std::nullopt;
  }
  // Waits (a few seconds at most) until the pane shows `text`; the screen.
  std::string wait_for(const std::string& text) {
    when_shown(text);
    return screen();
  }

 private:
  void tmux(const std::string& args) {
    (void)!std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string socket_;
};

}  // namespace karov_test
