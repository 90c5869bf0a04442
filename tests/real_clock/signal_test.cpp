// The board's SIGHUP and SIGTERM on the unscaled real clock: whatever the
// door is doing, it ends within a second, as a lost carrier ends it, and
// sends the caller nothing more. And a caller who hangs up while another
// node holds the player file's lock is let go in the carrier-loss time.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "real_clock/real_clock_door.h"

namespace real_clock {
namespace {

// The player file's lock byte, as every node takes it through DOS.
constexpr off_t kPlayerLockByte = 0x7FFF0000;

// Holds the player file's lock as another node would, for a scope.
class OtherNodeLock {
 public:
  explicit OtherNodeLock(const fs::path& players) {
    fd_ = ::open(players.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kPlayerLockByte;
    fl.l_len = 1;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  ~OtherNodeLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

enum class Where { kMenu, kGuessField, kTimedPause, kLockWait };

struct SignalCase {
  const char* what;
  Where where;
  int signo;
  int exit_code;
};

// Brings the door to where the signal is to find it.
bool bring_to(TimedDoor& d, const GameFolder& folder, Where where) {
  switch (where) {
    case Where::kMenu:
      return d.to_the_menu();
    case Where::kGuessField:
      return d.to_a_guess_field();
    case Where::kTimedPause:
      return d.when("Press (Enter) to continue", "\r") &&
             d.arrival_of("you have already tested today!!!").has_value();
    case Where::kLockWait:
      // The log-in waits for the lock: no welcome comes.
      if (!d.when("Press (Enter) to continue", "\r")) return false;
      std::this_thread::sleep_for(milliseconds(300));
      d.door().read_until(kNeverSent, milliseconds(1));
      return d.door().received().find("WELCOME", d.mark()) == std::string::npos;
  }
  (void)folder;
  return false;
}

TEST(RealClockSignals, HangupAndTermEndTheDoorWithinASecondWhereverItIs) {
  const SignalCase cases[] = {
      {"SIGTERM at the menu", Where::kMenu, SIGTERM, kExitSessionOver},
      {"SIGHUP at a guess field", Where::kGuessField, SIGHUP, kExitNormal},
      {"SIGHUP during a timed pause", Where::kTimedPause, SIGHUP, kExitNormal},
      {"SIGTERM during a lock wait", Where::kLockWait, SIGTERM, kExitNormal},
  };
  side_by_side(std::size(cases), [&](size_t i) {
    const SignalCase& c = cases[i];
    SCOPED_TRACE(c.what);
    GameFolder folder;
    if (c.where == Where::kTimedPause) {
      folder.dir().write("KARVUSER.FIL", tested_today_record("NELL ODARA"));
    }
    const std::string players_before = folder.dir().read("KARVUSER.FIL");
    std::optional<OtherNodeLock> lock;
    if (c.where == Where::kLockWait) {
      lock.emplace(folder.path() / "KARVUSER.FIL");
      ASSERT_TRUE(lock->held());
    }
    TimedDoor d(folder, 1);
    ASSERT_TRUE(bring_to(d, folder, c.where));
    d.door().read_until(kNeverSent, milliseconds(1));
    const size_t said = d.door().received().size();
    const auto signalled = Clock::now();
    ::kill(d.door().pid(), c.signo);
    EXPECT_EQ(d.door().wait(seconds(10)), c.exit_code);
    const double took = d.machine_seconds(signalled, d.door().ended_at());
    std::printf("%s: ended %.3f s after the signal\n", c.what, took);
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(d.door().received().size(), said) << "sent after the signal";
    if (c.where == Where::kLockWait || c.where == Where::kTimedPause) {
      EXPECT_EQ(folder.dir().read("KARVUSER.FIL"), players_before);
    }
    EXPECT_NE(folder.log().find("door ended with exit code " + std::to_string(c.exit_code)),
              std::string::npos);
  });
}

// The sysop's Ctrl-Break (SIGINT) ends the session in order wherever it
// finds the door: waiting at the menu, or busy showing a long screen
// non-stop, where it comes between two of the screen's bytes. Either way
// the door ends within moments of the signal.
TEST(RealClockSignals, TheSysopsBreakEndsTheSessionWhetherTheDoorWaitsOrShowsAScreen) {
  side_by_side(2, [&](size_t i) {
    const bool busy = i == 1;
    SCOPED_TRACE(busy ? "showing a screen" : "at the menu");
    GameFolder folder;
    std::string screen;
    while (screen.size() < 4'000'000) screen += "\x1b[1;33mThe academy's long corridor\x1b[0m\r\n";
    if (busy) folder.dir().write("KAROV.HLP", screen);
    TimedDoor d(folder, 1);
    ASSERT_TRUE(d.to_the_menu());
    if (busy) {
      d.type("H NS\r");
      ASSERT_TRUE(d.arrival_of("long corridor").has_value());
    }
    d.door().read_until(kNeverSent, milliseconds(1));
    const auto signalled = Clock::now();
    ::kill(d.door().pid(), SIGINT);
    const std::optional<int> code = d.door().wait(seconds(20));
    ASSERT_TRUE(code.has_value()) << "the door went on after the break";
    const double took = d.machine_seconds(signalled, d.door().ended_at());
    std::printf("%s: exit %d, ended %.3f s after the break\n", busy ? "busy" : "idle", *code, took);
    EXPECT_LT(took, 1.0);
    EXPECT_TRUE(*code == kExitNormal || *code == kExitSessionOver) << *code;
    if (busy) {
      EXPECT_LT(d.door().received().size(), screen.size()) << "the screen ran to its end";
    }
  });
}

// No signal: the caller hangs up while another node holds the lock. The
// wait ends with the carrier samples (about 5 s), the modem hang-up follows,
// and the player file is left as it was.
TEST(RealClockSignals, ACallerWhoHangsUpDuringALockWaitIsLetGo) {
  constexpr double kScale = 5;
  constexpr double kTick = 65536.0 / 1193182.0;
  GameFolder folder;
  OtherNodeLock lock(folder.path() / "KARVUSER.FIL");
  ASSERT_TRUE(lock.held());
  TimedDoor d(folder, kScale);
  ASSERT_TRUE(bring_to(d, folder, Where::kLockWait));
  const auto hung_up = Clock::now();
  d.door().hang_up();
  EXPECT_EQ(d.door().wait(seconds(20)), kExitNormal);
  const double end = d.machine_seconds(hung_up, d.door().ended_at());
  std::printf("hung up during a lock wait: ended %.2f s of machine time later\n", end);
  expect_band(end, 81 * kTick + 3 - 0.3, 93 * kTick + 3 + 0.6, "hang-up to exit");
  EXPECT_EQ(folder.dir().read("KARVUSER.FIL"), "");
}

}  // namespace
}  // namespace real_clock
