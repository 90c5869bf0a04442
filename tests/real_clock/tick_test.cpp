// What the timer tick drives, on the real clock: the idle bells and the
// keyboard time-out, the carrier samples, the game's timed pauses, the modem's
// hang-up, the time limit, and the tick count itself.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "real_clock/real_clock_door.h"

namespace real_clock {
namespace {

// One second of the door's idle clock is 19 ticks, a minute 59 of them; the
// tick count is not reset by a key, so a minute may come up to a second
// early, and a tick up to two periods late.
constexpr double kTick = 65536.0 / 1193182.0;
double idle_minutes(int n) {
  return n * 59 * 19 * kTick;
}

struct IdleCase {
  const char* where;
  bool in_room;
  int exit_code;
};

// The bells at 2, 3 and 4 idle minutes and the time-out at 5 (the first
// thing the door sends after the last bell: the menu's exit message, or the
// room's verdict on the guess that never came), at the menu and inside a
// guess field.
TEST(RealClockTicks, IdleBellsAndTheKeyboardTimeOutComeOnTheDoorsMinutes) {
  constexpr double kScale = 25;
  const IdleCase cases[] = {{"at the menu", false, kExitSessionOver},
                            {"in a guess field", true, kExitNormal}};
  side_by_side(std::size(cases), [&](size_t i) {
    const IdleCase& c = cases[i];
    SCOPED_TRACE(c.where);
    GameFolder folder;
    TimedDoor d(folder, kScale);
    ASSERT_TRUE(c.in_room ? d.to_a_guess_field() : d.to_the_menu());
    const auto idle_from = d.sent_at();
    const size_t from = d.door().received().size();
    EXPECT_EQ(d.door().wait(d.host_time_for(idle_minutes(5))), c.exit_code);
    EXPECT_NE(d.door().received().find("Automatic disconnect, Keyboard Timeout!", from),
              std::string::npos);
    const std::vector<size_t> bells = d.bells_since(from);
    ASSERT_GE(bells.size(), 4u);
    const size_t minutes[] = {bells[0], bells[1], bells[2], bells[2] + 1};
    for (int n = 2; n <= 5; ++n) {
      const double at = d.machine_seconds(idle_from, d.door().arrival(minutes[n - 2]));
      std::printf("idle %s: minute %d at %.1f s of machine time\n", c.where, n, at);
      expect_band(at, idle_minutes(n) - 3, idle_minutes(n) + 3, "idle minute " + std::to_string(n));
    }
  });
}

struct DropCase {
  const char* where;
  int exit_code;
  double game_pauses;  // what the game waits on its way out after the notice
};

// Hung up at the opening pause, at the menu and in a room: the tenth missing
// sample (the first within 9 ticks, then one every 9) ends the session, and
// the modem's hang-up (DTR down 2 s, then 1 s) comes before the exit. A room
// first judges its three tries, a second's verdict each.
TEST(RealClockTicks, ACarrierLostAnywhereIsNoticedWithinTenSamples) {
  constexpr double kScale = 5;
  constexpr double kNoticeLow = 81 * kTick, kNoticeHigh = 90 * kTick + 3 * kTick;
  constexpr double kModemHangup = 3.0;
  const DropCase cases[] = {{"the opening pause", kExitNormal, 0},
                            {"the menu", kExitSessionOver, 0},
                            {"a room", kExitNormal, 3}};
  side_by_side(std::size(cases), [&](size_t i) {
    SCOPED_TRACE(cases[i].where);
    GameFolder folder;
    TimedDoor d(folder, kScale);
    bool there = i == 0   ? d.wait_for("Press (Enter) to continue")
                 : i == 1 ? d.to_the_menu()
                          : d.to_a_guess_field();
    ASSERT_TRUE(there);
    const auto hung_up = Clock::now();
    d.door().hang_up();
    EXPECT_EQ(d.door().wait(seconds(20)), cases[i].exit_code);
    const double end = d.machine_seconds(hung_up, d.door().ended_at()) - cases[i].game_pauses;
    std::printf("carrier lost at %s: the door ended %.2f s of machine time later\n", cases[i].where,
                end);
    expect_band(end, kNoticeLow + kModemHangup - 0.3, kNoticeHigh + kModemHangup + 0.6,
                "hang-up to exit");
  });
}

// The caller's end of a Unix socket the door connected to itself: when the
// door's DTR has been down half a second the line hangs up (the caller sees
// the end of the stream); the door raises DTR again 2 s after dropping it,
// waits 1 s, sends the modem its command and ends.
TEST(RealClockTicks, TheModemHangUpHoldsDtrDownTwoSecondsAndWaitsOneMore) {
  constexpr double kScale = 2;
  GameFolder folder;
  const std::string path = (folder.path() / "caller.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::vector<std::string> text = {KAROV_BINARY,     "--line=unix:" + path,
                                   "--console=none", "--time-scale=2",
                                   kVisitClock,      std::string("--log=") + kLogName,
                                   "DOOR.SYS"};
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(folder.path().c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const int caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  ASSERT_GE(caller, 0);
  std::string seen;
  char buf[4096];
  ssize_t n;
  while (seen.find("Press") == std::string::npos && (n = ::read(caller, buf, sizeof buf)) > 0) {
    seen.append(buf, static_cast<size_t>(n));
  }
  // The caller stops sending: end of input is a lost carrier to the door.
  const auto stopped = Clock::now();
  ::shutdown(caller, SHUT_WR);
  while ((n = ::read(caller, buf, sizeof buf)) > 0) {
  }
  const auto line_down = Clock::now();
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto ended = Clock::now();
  ::close(caller);
  auto machine = [&](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count() * kScale;
  };
  const double noticed = machine(stopped, line_down) - 0.5;
  const double after_dtr = machine(line_down, ended);
  std::printf(
      "modem hang-up: noticed %.2f s after the end of input, exit %.2f s after the line "
      "dropped\n",
      noticed, after_dtr);
  expect_band(noticed, 81 * kTick - 0.3, 93 * kTick + 0.4, "tenth missing sample");
  // 2 s of DTR down less the half second the line waits, then 1 s.
  expect_band(after_dtr, 2.5 - 0.25, 2.5 + 0.4, "DTR up again and the settle");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitNormal);
}

struct PauseCase {
  const char* what;
  double scale;
  double seconds;
};

// The game's own pauses: the 2 s SORRY notice (also unscaled), the 2 s
// missing-configuration message, and the training room's 1 s steps before
// and after it reveals the answer.
TEST(RealClockTicks, TheGamesTimedPausesLastTheirSeconds) {
  const PauseCase cases[] = {{"SORRY", 2, 2},
                             {"SORRY, unscaled", 1, 2},
                             {"missing configuration", 2, 2},
                             {"training room reveal", 2, 1}};
  side_by_side(std::size(cases), [&](size_t i) {
    const PauseCase& c = cases[i];
    SCOPED_TRACE(c.what);
    GameFolder folder;
    if (i < 2) folder.dir().write("KARVUSER.FIL", tested_today_record("NELL ODARA"));
    if (i == 2) fs::remove(folder.path() / "KAROV.CFG");
    TimedDoor d(folder, c.scale);
    std::vector<double> pauses;
    auto pause = [&](const std::string& before, const std::string& after) {
      auto start = d.arrival_of(before);
      ASSERT_TRUE(start) << before;
      auto end = d.arrival_of(after, d.door().received().find(before, d.mark()), seconds(20));
      ASSERT_TRUE(end) << after;
      pauses.push_back(d.machine_seconds(*start, *end));
    };
    if (i < 2) {
      ASSERT_TRUE(d.when("Press (Enter) to continue", "\r"));
      pause("you have already tested today!!!", "Press (Enter) to continue");
    } else if (i == 2) {
      pause("Config File NOT Found", "Press (Enter) to continue");
    } else {
      ASSERT_TRUE(d.to_the_menu() && d.when("Your Choice", "A\r") &&
                  d.when("Press (Enter) to continue", "\r"));
      for (int tries = 0; tries < 3; ++tries) ASSERT_TRUE(d.when("Enter your guess", "ZZZ\r"));
      pause("NOT reach the STARS", "incorrect three times");
      pause("incorrect three times", "Press (Enter) to continue");
    }
    for (double p : pauses) {
      std::printf("%s: a pause of %.2f s of machine time\n", c.what, p);
      expect_band(p, c.seconds - 0.1, c.seconds + 0.35, c.what);
    }
  });
}

// DOOR.SYS with one minute left, the DOS clock starting at 14:00:50: the
// caller may use that minute in full and is sent back when the clock shows
// 14:02, 70 s after the start.
TEST(RealClockTicks, ACallerWithOneMinuteLeftIsSentBackAtItsEnd) {
  constexpr double kScale = 10;
  GameFolder folder;
  folder.dir().write("SHORT.SYS",
                     karov_test::lines({"COM1:",  "19200",    "8",        "1",       "19200",
                                        "Y",      "N",        "Y",        "Y",       "NELL ODARA",
                                        "TARRAN", "555-0100", "555-0101", "ZEPHYR9", "20",
                                        "12",     "12/20/26", "60",       "1",       "GR"}));
  TimedDoor d(folder, kScale, {"--clock=2026-12-22T14:00:50"}, "SHORT.SYS");
  auto first = d.arrival_of("\x1b", seconds(20));
  ASSERT_TRUE(first);
  ASSERT_TRUE(d.to_the_menu());
  EXPECT_EQ(d.door().wait(d.host_time_for(75)), kExitSessionOver);
  EXPECT_NE(d.door().received().find("Returning to system, time Expired!"), std::string::npos);
  const double end = d.machine_seconds(*first, d.door().ended_at());
  std::printf("one minute left: sent back %.1f s of machine time after the start\n", end);
  expect_band(end, 70 - 1.5, 70 + 1.5, "the time limit");
}

// Ten minutes at the menu (a key now and then keeps the time-out away): the
// BIOS count at 40:6C has every tick the timer raised but the few an idle
// wait may still hold.
TEST(RealClockTicks, TenMinutesAtTheMenuBringEveryTick) {
  constexpr double kScale = 60;
  GameFolder folder;
  TimedDoor d(folder, kScale);
  ASSERT_TRUE(d.to_the_menu());
  const auto start = Clock::now();
  for (int minute = 1; minute <= 10; ++minute) {
    std::this_thread::sleep_until(start + d.host_time_for(60.0 * minute, milliseconds(0)));
    d.door().read_until(kNeverSent, milliseconds(1));
    d.type(minute < 10 ? "\b" : "Q\r");
  }
  EXPECT_EQ(d.door().wait(seconds(20)), kExitNormal);
  std::smatch m;
  const std::string log = folder.log();
  ASSERT_TRUE(std::regex_search(
      log, m,
      std::regex(R"(machine time ([0-9.]+) s: ([0-9]+) timer ticks raised, ([0-9]+) counted)")))
      << log;
  const double machine_s = std::stod(m[1]);
  const long raised = std::stol(m[2]);
  const long counted = std::stol(m[3]);
  std::printf("ten minutes at the menu: %.1f s, %ld ticks raised, %ld counted\n", machine_s, raised,
              counted);
  EXPECT_GE(machine_s, 600);
  EXPECT_NEAR(raised, machine_s / kTick, 2);
  EXPECT_LE(counted, raised);
  EXPECT_GE(counted, raised - 3);
}

}  // namespace
}  // namespace real_clock
