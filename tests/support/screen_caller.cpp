/*
 * Lets a test act on what a terminal would show: the door's output since the last keys is redrawn
 * on a cleared screen and searched, and the next keys go out once the awaited text is there.
 * Typing moves the mark to the end of what has been received, so bytes the door sent but nobody
 * has read yet count as an answer to the new keys.
 */
#include "support/screen_caller.h"

#include <gtest/gtest.h>

#include "support/game_files.h"

namespace karov_test {

namespace {
// Read for, never seen: a read that takes whatever comes within its time.
constexpr const char* kNeverSent = "\x01\x02\x03";
}  // namespace

bool ScreenCaller::when(const std::string& text, const std::string& keys,
                        std::chrono::milliseconds limit) {
  if (!wait_for(text, limit)) return false;
  type(keys);
  return true;
}

bool ScreenCaller::wait_for(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    // The read goes by time alone, since the text is looked for on the drawn screen, where cursor
    // moves may have put it together.
    door_.read_until(kNeverSent, pace_.read_step);
    screen_.reset();
    screen_.feed(door_.received().substr(mark_));
    if (screen_.contains(text)) return true;
  }
  if (pace_.report_misses) {
    ADD_FAILURE() << "never saw \"" << text << "\"; the screen:\n" << screen_.text();
  }
  return false;
}

bool ScreenCaller::wait_for_raw(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (door_.received().find(text, mark_) != std::string::npos) return true;
    door_.read_until(text, std::chrono::milliseconds(5));
  }
  // The last read may bring the text just as the time runs out.
  return door_.received().find(text, mark_) != std::string::npos;
}

void ScreenCaller::type(const std::string& keys) {
  if (keys.empty()) return;
  mark_ = door_.received().size();
  sent_at_ = Clock::now();
  door_.send(keys);
}

bool ScreenCaller::answer() {
  if (!wait_for("Enter your guess")) return false;
  for (const auto& [question, reply] : shipped_answers()) {
    if (screen_.contains(question)) return when("Enter your guess", reply + "\r");
  }
  if (pace_.report_misses) {
    ADD_FAILURE() << "no known question on the screen:\n" << screen_.text();
  }
  return false;
}

}  // namespace karov_test
