// The sysop's side on the real clock: the door on a terminal run by tmux,
// its caller on a TCP connection the door makes to the test. The status
// line's minute refresh, and the signals in the sysop's shell and in local
// play.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "real_clock/real_clock_door.h"
#include "support/terminal_session.h"

namespace real_clock {
namespace {

constexpr double kTick = 65536.0 / 1193182.0;

// The door's window: 80x25, running `command`.
class Tmux : public karov_test::TerminalSession {
 public:
  explicit Tmux(const std::string& command) { start(command, 80, 25); }
};

// A loopback port the door calls out to: the caller's end.
class CallerPort {
 public:
  CallerPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
        ::listen(listener_, 1) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~CallerPort() {
    if (caller_ >= 0) ::close(caller_);
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }
  // Takes the door's call, then reads until `text` has come.
  bool read_until(const std::string& text) {
    if (caller_ < 0) caller_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    char buf[4096];
    ssize_t n;
    while (seen_.find(text, mark_) == std::string::npos &&
           (n = ::read(caller_, buf, sizeof buf)) > 0) {
      seen_.append(buf, static_cast<size_t>(n));
    }
    return seen_.find(text, mark_) != std::string::npos;
  }
  void send(const std::string& keys) {
    mark_ = seen_.size();
    (void)!::write(caller_, keys.data(), keys.size());
  }

 private:
  int listener_ = -1;
  int caller_ = -1;
  int port_ = 0;
  std::string seen_;
  size_t mark_ = 0;
};

// The door's command for the window: its pid into a file first.
std::string door_command(const GameFolder& folder, const std::string& args) {
  return "cd " + folder.path().string() + " && echo $$ > door.pid && exec env COMSPEC=/bin/sh " +
         KAROV_BINARY + " --console=tty --log=" + kLogName + " " + kVisitClock + " " + args;
}

pid_t door_pid(const GameFolder& folder) {
  for (int i = 0; i < 200; ++i) {
    const std::string text = read_file(folder.path() / "door.pid");
    if (!text.empty() && text.back() == '\n') return std::atoi(text.c_str());
    std::this_thread::sleep_for(milliseconds(10));
  }
  return -1;
}

// True once the process has ended (gone, or a zombie its parent, tmux, has
// not reaped yet).
bool ended(pid_t pid) {
  const std::string stat = faults::proc_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return stat.empty() ||
         (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Signals the door (not a child of ours) and waits until it has ended; the
// seconds it took, or a large figure when it stayed.
double seconds_to_end(pid_t pid, int signo) {
  const auto start = Clock::now();
  ::kill(pid, signo);
  while (Clock::now() - start < seconds(10)) {
    if (ended(pid)) {
      return std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  return 1e9;
}

// The caller's line, to the menu prompt.
bool caller_to_the_menu(CallerPort& caller) {
  if (!caller.read_until("Press (Enter) to continue")) return false;
  caller.send("\r");
  if (!caller.read_until("Press (Enter) to continue")) return false;
  caller.send("\r");
  return caller.read_until("Your Choice");
}

// Idle at the menu, the status line's clock is redrawn once a counted minute
// (59 counted seconds of 19 ticks): it shows 14:01 and then 14:02 about
// 61.6 s and 123.2 s after the last key.
TEST(RealClockConsole, TheStatusLineIsRedrawnEveryCountedMinute) {
  if (!karov_test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  constexpr double kScale = 20;
  GameFolder folder;
  CallerPort caller;
  ASSERT_NE(caller.port(), 0);
  Tmux tmux(door_command(folder, "--time-scale=20 --line=tcp:127.0.0.1:" +
                                     std::to_string(caller.port()) + " DOOR.SYS"));
  ASSERT_TRUE(caller_to_the_menu(caller));
  const auto idle_from = Clock::now();
  const double minute = 59 * 19 * kTick;
  for (int n = 1; n <= 2; ++n) {
    const auto shown = tmux.when_shown("14:0" + std::to_string(n) + " ", seconds(20));
    ASSERT_TRUE(shown) << tmux.screen();
    const double at = std::chrono::duration<double>(*shown - idle_from).count() * kScale;
    std::printf("status line: minute %d redrawn %.1f s of machine time after the last key\n", n,
                at);
    expect_band(at, n * minute - 3, n * minute + 3, "status line refresh " + std::to_string(n));
  }
}

// SIGTERM while the sysop's shell runs (from the menu's key poll): the
// shell is hung up and the door ends within a second, as a lost carrier at
// the menu ends it (exit code 1).
TEST(RealClockConsole, SigtermInTheSysopsShellEndsTheDoorWithinASecond) {
  if (!karov_test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  GameFolder folder;
  CallerPort caller;
  ASSERT_NE(caller.port(), 0);
  Tmux tmux(
      door_command(folder, "--line=tcp:127.0.0.1:" + std::to_string(caller.port()) + " DOOR.SYS"));
  const pid_t pid = door_pid(folder);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(caller_to_the_menu(caller));
  tmux.keys("F5");
  ASSERT_TRUE(caller.read_until("Sysop has exited to DOS"));
  tmux.keys("-l 'echo shell-$((6*7))'");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.when_shown("shell-42", seconds(10))) << tmux.screen();
  const double took = seconds_to_end(pid, SIGTERM);
  std::printf("SIGTERM in the shell: the door ended %.3f s later\n", took);
  EXPECT_LT(took, 1.0);
  EXPECT_NE(folder.log().find("door ended with exit code 1"), std::string::npos) << folder.log();
}

// Local play has no carrier: SIGHUP ends it at once with exit code 1.
TEST(RealClockConsole, SighupEndsLocalPlayWithinASecond) {
  if (!karov_test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  GameFolder folder;
  Tmux tmux(door_command(folder, "--local --name=\"NELL ODARA\" --dir=."));
  const pid_t pid = door_pid(folder);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(tmux.when_shown("Press (Enter) to continue", seconds(10))) << tmux.screen();
  const double took = seconds_to_end(pid, SIGHUP);
  std::printf("SIGHUP in local play: the door ended %.3f s later\n", took);
  EXPECT_LT(took, 1.0);
  EXPECT_NE(folder.log().find("door ended with exit code 1"), std::string::npos) << folder.log();
}

}  // namespace
}  // namespace real_clock
