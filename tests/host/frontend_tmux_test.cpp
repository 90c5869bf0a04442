// The sysop's console as a sysop meets it: the real frontend on a terminal
// run by tmux, with a small toolkit door behind it (tests/fixtures/sysop_door.cpp).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/session_harness.h"
#include "support/terminal_session.h"

namespace host {
namespace {

using ::testing::HasSubstr;

// A TCP port on the loopback that takes connections and is never read: the
// caller's line of a local session, which the door never opens.
class IdleListener {
 public:
  IdleListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~IdleListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string local_door_sys() {
  std::string out;
  for (const char* l : {"COM0:", "2400", "8",          "1",      "19200",    "Y",        "N",
                        "Y",     "N",    "JOHN SMITH", "DALLAS", "555-0100", "555-0101", "SECRET9",
                        "20",    "12",   "12/20/26",   "3600",   "60",       "GR"})
    out += std::string(l) + "\r\n";
  return out;
}

TEST(FrontendTmux, SysopKeysReachTheDoorAndTheTerminalComesBack) {
#ifndef KAROV_SYSOP_DOOR
  GTEST_SKIP() << "the sysop_door fixture is not built";
#else
  if (!karov_test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  karov_test::TempDir dir;
  dir.write("DOOR.SYS", local_door_sys());
  // The sysop's F5 interpreter: it tells the size of its terminal, writes on
  // its last row as a full-screen program would, and waits for the test
  // (five seconds at most).
  const std::string go = (dir / "go").string();
  dir.write("shell.sh",
            "#!/bin/sh\n"
            "echo size=$(stty size)\n"
            "printf '\\033[%s;1HLAST' $(stty size | cut -d' ' -f1)\n"
            "for i in $(seq 100); do [ -e " +
                go + " ] && break; sleep 0.05; done\n");
  ASSERT_EQ(::chmod((dir / "shell.sh").c_str(), 0755), 0);
  IdleListener line;
  ASSERT_NE(line.port(), 0);
  karov_test::TerminalSession tmux;
  // After the door the shell reports its exit code and whether the terminal
  // is back in its ordinary modes (echo and line editing), then stays.
  tmux.start("cd " + dir.path().string() + " && COMSPEC=" + (dir / "shell.sh").string() + " " +
                 KAROV_SYSOP_DOOR +
                 " --console=tty --line=tcp:127.0.0.1:" + std::to_string(line.port()) +
                 " DOOR.SYS; echo exit=$?; stty -a | tr \" ;\" \"\\n\\n\" | grep -x -e echo "
                 "-e icanon | tr \"\\n\" \" \"; sleep 60",
             100, 30);

  // The 80x25 screen is centred in the 100x30 terminal: five rows and ten
  // columns to spare.
  std::string s = tmux.wait_for("ALT-H=Help");
  EXPECT_THAT(s, HasSubstr("\n          1 (Local) JOHN SMITH - DALLAS "));
  EXPECT_THAT(s, HasSubstr("SYSOP FIXTURE\n"));

  // F3 is no sysop key for DOOR.SYS: the door gets it. Alt-H is: the door
  // never sees it, the help page shows instead.
  tmux.keys("F3");
  EXPECT_THAT(tmux.wait_for("key 3D00"), HasSubstr("key 3D00"));
  // Twenty keys at once (a paste) all arrive, in order, though the BIOS
  // buffer holds fifteen: the last two, 't' and 'u', are not lost ('q'
  // would end the fixture, so it is left out).
  tmux.keys("-l abcdefghijklmnoprstu");
  EXPECT_THAT(tmux.wait_for("key 0075"), HasSubstr("key 0074\n          key 0075"));
  tmux.keys("M-h");
  s = tmux.wait_for("F10=Chat");
  EXPECT_THAT(s, HasSubstr("1  Alt ->  N=Next X=DOS H=Com port status"));
  EXPECT_THAT(s, HasSubstr("F3=Print F4=Page F5=Shell F7=CallAlarm F8=Exit Door F9=Screen"));
  EXPECT_THAT(s, ::testing::Not(HasSubstr("key 2300")));

  // Too small a terminal is said so; back at its size the screen returns.
  tmux.resize(70, 20);
  EXPECT_THAT(tmux.wait_for("needs 80x25"), HasSubstr("this terminal is 70x20"));
  tmux.resize(100, 30);
  EXPECT_THAT(tmux.wait_for("F10=Chat"), HasSubstr("F10=Chat"));

  // F5: the interpreter's terminal is the window above the two status rows,
  // so what it draws on its last row lands on screen row 23, which has 22
  // rows of the screen and the pane's two spare rows above it.
  tmux.keys("F5");
  s = tmux.wait_for("LAST");
  EXPECT_THAT(s, HasSubstr("size=23 80"));
  const size_t last = s.find("\n          LAST");
  ASSERT_NE(last, std::string::npos) << s;
  EXPECT_EQ(std::count(s.begin(), s.begin() + static_cast<long>(last) + 1, '\n'), 2 + 22) << s;
  EXPECT_THAT(s, HasSubstr("LAST\n          1  Alt ->  N=Next"));  // the status rows stay
  dir.write("go", "");
  EXPECT_THAT(tmux.wait_for("Sysop has returned"), HasSubstr("Sysop has returned"));

  // F8 sends the caller back; the door ends and hands the terminal back.
  tmux.keys("F8");
  s = tmux.wait_for("icanon");
  EXPECT_THAT(s, HasSubstr("exit=0"));
  EXPECT_THAT(s, HasSubstr("icanon echo"));
#endif
}

// The local screen takes the terminal while the door runs; why the door gave
// up is written once the terminal is back, where the sysop can read it.
TEST(FrontendTmux, AStartUpFailureIsReadableOnTheRestoredTerminal) {
  if (!karov_test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  karov_test::TempDir dir;
  IdleListener line;
  ASSERT_NE(line.port(), 0);
  karov_test::TerminalSession tmux;
  tmux.start("cd " + dir.path().string() + " && " + KAROV_BINARY +
                 " --console=tty --line=tcp:127.0.0.1:" + std::to_string(line.port()) +
                 " DOOR.SYS; echo exit=$?; sleep 60",
             100, 30);
  const std::string s = tmux.wait_for("exit=");
  EXPECT_THAT(s, HasSubstr("karov: cannot open the drop file DOOR.SYS: no such file\n"));
  EXPECT_THAT(s, HasSubstr("karov: door ended with exit code 1\nexit=1"));
}

}  // namespace
}  // namespace host
