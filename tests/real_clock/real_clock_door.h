// The real-clock ring: the built door run as a board runs it, its machine
// time following the host's clock (scaled by --time-scale), and the caller's
// side taking the time of everything it sees. Checks are bands of machine
// time: host time seen by the caller, times the scale.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_visit.h"
#include "support/drop_fixture.h"
#include "support/game_files.h"
#include "support/process_harness.h"
#include "support/screen_caller.h"
#include "support/session_harness.h"

namespace real_clock {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

using faults::kExitNormal;
using faults::kExitSessionOver;
using faults::kNeverSent;
// The day of every visit here; the DOS clock starts at 14:00:00.
constexpr const char* kVisitClock = "--clock=2026-12-22T14:00:00";
constexpr const char* kVisitDate = "12/22/26";
constexpr const char* kLogName = "karov.log";

using karov_test::read_file;

// A cadet record dated today, so that the welcome shows the SORRY notice
// and waits its 2 s.
inline std::string tested_today_record(const std::string& name) {
  std::string r(79, '\0');
  r.replace(0, name.size(), name);
  r.replace(26, 5, std::string("1\0  \0", 5));
  r.replace(31, 8, kVisitDate);
  r.replace(39, 5, " 0000");
  r.replace(73, 5, std::string("0   \0", 5));
  r[78] = 'Q';
  return r + "\r\n";
}

// A game folder of its own holding the shipped data and the caller's DOOR.SYS.
class GameFolder {
 public:
  explicit GameFolder(const std::string& cadet = "NELL ODARA") {
    karov_test::copy_game_data(dir_.path());
    dir_.write("DOOR.SYS", karov_test::door_sys("COM1:", cadet));
    // An empty player file, as after the first caller: the log-in's notice
    // for a missing one would add its own 2 s pause to every visit.
    dir_.write("KARVUSER.FIL", "");
  }
  const fs::path& path() const { return dir_.path(); }
  const karov_test::TempDir& dir() const { return dir_; }
  std::string log() const { return read_file(dir_.path() / kLogName); }

 private:
  karov_test::TempDir dir_;
};

// The door on a socket pair at a time scale, and the caller's view of it.
class TimedDoor : public karov_test::ScreenCaller {
 public:
  TimedDoor(const GameFolder& folder, double scale, std::vector<std::string> extra = {},
            const std::string& drop = "DOOR.SYS")
      : ScreenCaller(karov_test::CallerPace{milliseconds(10), true}, KAROV_BINARY,
                     args(scale, std::move(extra), drop), folder.path()),
        scale_(scale) {}

  // Waits for `text` in the bytes since the last keys; when it arrived.
  std::optional<Clock::time_point> arrival_of(const std::string& text,
                                              milliseconds limit = seconds(30)) {
    return arrival_of(text, mark(), limit);
  }
  std::optional<Clock::time_point> arrival_of(const std::string& text, size_t from,
                                              milliseconds limit) {
    const auto end = Clock::now() + limit;
    size_t at;
    while ((at = door().received().find(text, from)) == std::string::npos) {
      if (Clock::now() >= end) return std::nullopt;
      door().read_until(kNeverSent, milliseconds(5));
    }
    return door().arrival(at + text.size() - 1);
  }
  // From the opening screen to the menu prompt, a new cadet.
  bool to_the_menu() {
    return when("Press (Enter) to continue", "\r") && when("WELCOME To ZEPHRANE", "") &&
           when("Press (Enter) to continue", "\r") && wait_for("Your Choice");
  }
  // The menu's K, to the first guess field of the normal test.
  bool to_a_guess_field() {
    return to_the_menu() && when("Your Choice", "K\r") && when("Press (Enter) to continue", "\r") &&
           wait_for("Enter your guess");
  }

  // Machine seconds from `from` to `to`, as the door's clock counts them.
  double machine_seconds(Clock::time_point from, Clock::time_point to) const {
    return std::chrono::duration<double>(to - from).count() * scale_;
  }
  // Where each bell (07h) since byte `from` lies in what was received.
  std::vector<size_t> bells_since(size_t from) const {
    std::vector<size_t> out;
    const std::string& received = door().received();
    for (size_t at = received.find('\a', from); at != std::string::npos;
         at = received.find('\a', at + 1)) {
      out.push_back(at);
    }
    return out;
  }
  // Host time that `machine_s` machine seconds take, with a margin for start-up.
  milliseconds host_time_for(double machine_s, milliseconds margin = seconds(10)) const {
    return milliseconds(static_cast<long>(machine_s / scale_ * 1000)) + margin;
  }

 private:
  static std::vector<std::string> args(double scale, std::vector<std::string> extra,
                                       const std::string& drop) {
    std::vector<std::string> a = {"--time-scale=" + std::to_string(scale), kVisitClock,
                                  std::string("--log=") + kLogName};
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back(drop);
    return a;
  }

  double scale_;
};

// Runs `run(i)` for i in [0, n) each on a thread of its own, so that doors
// waiting out long machine times do so side by side.
template <typename Run>
void side_by_side(size_t n, Run run) {
  std::vector<std::thread> threads;
  for (size_t i = 0; i < n; ++i) threads.emplace_back([&run, i] { run(i); });
  for (std::thread& t : threads) t.join();
}

// Expects `value` (machine seconds) within [low, high].
inline void expect_band(double value, double low, double high, const std::string& what) {
  EXPECT_GE(value, low) << what;
  EXPECT_LE(value, high) << what;
}

}  // namespace real_clock
