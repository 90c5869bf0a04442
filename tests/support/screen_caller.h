// The caller's side of the built door as someone at a terminal meets it:
// what the door sends rendered on an 80x25 screen, texts waited for there,
// keys typed, and the question on screen answered from the shipped file.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "pc/console/terminal_screen.h"
#include "support/process_harness.h"

namespace karov_test {

// How a caller watches the screen: how long each read waits for more of
// what the door sends before the screen is looked at again, and whether a
// text that never shows fails the test there and then (a caller that only
// polls for a moment stays quiet and looks at the answer itself).
struct CallerPace {
  std::chrono::milliseconds read_step{20};
  bool report_misses = true;
};

class ScreenCaller {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kLimit{30000};

  // Starts the door as the DoorProcess constructor given `door_args` does.
  template <typename... DoorArgs>
  explicit ScreenCaller(CallerPace pace, DoorArgs&&... door_args)
      : pace_(pace), door_(std::forward<DoorArgs>(door_args)...) {}

  // Waits until the screen since the last keys shows `text`, then types `keys`.
  bool when(const std::string& text, const std::string& keys,
            std::chrono::milliseconds limit = kLimit);
  // Waits until the screen since the last keys shows `text`.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = kLimit);
  // Waits for `text` in the raw bytes since the last keys, without rendering:
  // the quickest way to notice a moment.
  bool wait_for_raw(const std::string& text, std::chrono::milliseconds limit = kLimit);
  // Types keys; what the door shows from now on is drawn on a clean screen.
  void type(const std::string& keys);
  // Answers the question on screen from the shipped question file.
  bool answer();

  std::string screen_text() const { return screen_.text(); }
  DoorProcess& door() { return door_; }
  const DoorProcess& door() const { return door_; }
  // Where the bytes since the last keys begin in door().received().
  size_t mark() const { return mark_; }
  // When the last keys were sent.
  Clock::time_point sent_at() const { return sent_at_; }

 private:
  CallerPace pace_;
  DoorProcess door_;
  pc::TerminalScreen screen_;
  size_t mark_ = 0;
  Clock::time_point sent_at_ = Clock::now();
};

}  // namespace karov_test
