/*
 * Checks how the door counts a caller's minutes: time elapsed on the DOS clock, credit, a coming
 * event, and the words kept in the drop-file image. A fixture test builds a simulated PC at a
 * chosen time, fills the shared session, calls a door routine, then reads back session fields, the
 * image or the local screen. The session outlives the PC, so a row that needs its own setup starts
 * the PC again first.
 */
#include "door/time_keeping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "door/door_reset.h"
#include "door/pcboard_sys.h"
#include "door/session.h"
#include "rtl/cpu.h"
#include "support/session_harness.h"

namespace door {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kWarning[] = "Warning, Time adjusted due to upcoming event!";

// A PC whose DOS clock starts at a chosen time, with the toolkit fresh and
// the local display on.
class TimeKeeping : public ::testing::Test {
 protected:
  // May be called more than once in a test. Each call resets the door, so session fields have to
  // be set after it.
  void start_at(int hour, int minute, int year = 2026, int month = 12, int day = 22) {
    karov_test::SessionConfig config;
    config.clock_start = pc::CivilTime{year, month, day, hour, minute, 0};
    // Without this, make_unique would build the new Session while the old one was still alive.
    pc_.reset();
    pc_ = std::make_unique<karov_test::Session>(config);
    rtl::bind_machine(&pc_->machine());
    door_reset_all();
    session.screen_display = 1;
    read_clock_time(session.session_start_time);
    std::memcpy(session.current_time, session.session_start_time, sizeof session.current_time);
    origin_ = pc_->clock().now();
  }
  // Moves the DOS clock to `minutes` after the start.
  void at_minute(int minutes) {
    // Counted from origin_, not from the last call: at_minute(2) and then at_minute(9) stands at
    // minute 9, not 11.
    pc_->clock().advance_to(origin_ + static_cast<pc::Nanos>(minutes) * 60 * pc::kSecond);
  }
  // Low byte first. The cast to 16 bits restores the sign: bytes FF FF make 65535, which becomes
  // -1.
  int16_t image_word(size_t at) const {
    return static_cast<int16_t>(session.drop_image[at] | session.drop_image[at + 1] << 8);
  }
  std::string local_text() const { return pc_->local_text(); }

  std::unique_ptr<karov_test::Session> pc_;
  pc::Nanos origin_ = 0;
};

TEST_F(TimeKeeping, ClockTextsComeFromDos) {
  const struct {
    int year, month, day, hour, minute;
    const char* time;
    const char* date;
  } cases[] = {
      {2026, 12, 22, 9, 5, "09:05:00", "12/22/26"},
      {1999, 1, 3, 23, 59, "23:59:00", "01/03/99"},
      {2000, 2, 29, 0, 0, "00:00:00", "02/29/00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    start_at(c.hour, c.minute, c.year, c.month, c.day);
    char time[kClockTextLen + 1];
    char date[kClockTextLen + 1];
    read_clock_time(time);
    read_clock_date(date);
    EXPECT_STREQ(time, c.time);
    EXPECT_STREQ(date, c.date);
  }
}

// 14:30 gives 14 * 60 + 30 = 870. Seconds are ignored, missing minutes count as 0, and an empty
// text gives 0.
TEST(HhmmToMinutes, ReadsHoursAndMinutes) {
  const struct {
    const char* text;
    int minutes;
  } cases[] = {
      {"00:00", 0}, {"14:30", 870}, {"23:59:59", 1439}, {"07", 420},
      {"", 0},      {"9:05", 545},  // the fields sit at fixed places, so this reads as 9 and 5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hhmm_to_minutes(c.text), c.minutes);
  }
}

// The clock passes 00:00 at minute 2, where 10 - 2 leaves 8. Exactly 0 left is still in time; at
// minute 11 the count is -1 and both flags go up.
TEST_F(TimeKeeping, CheckRunsPastMidnightAndEndsBelowZero) {
  start_at(23, 58);
  session.minutes_left_at_start = 10;
  const struct {
    int minute;
    int left;
    bool expired;
  } steps[] = {{2, 8, false}, {9, 1, false}, {10, 0, false}, {11, -1, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.minute);
    at_minute(s.minute);
    door_check_time();
    EXPECT_EQ(door_minutes_left(), s.left);
    // The newer PCBOARD.SYS layout (both flags 0) keeps its minutes-left
    // field current.
    EXPECT_EQ(image_word(kPcbMinutesLeftOffset), s.left);
    EXPECT_EQ(session.time_expired, s.expired);
    EXPECT_EQ(session.terminate_requested, s.expired);
  }
}

// Each round sets exactly one of the two flags. The word must stay 0 in both, though 30 minutes
// are left.
TEST_F(TimeKeeping, OnlyTheNewerPcboardLayoutGetsMinutesLeftWritten) {
  for (int old_layout : {0, 1}) {
    start_at(14, 0);
    session.minutes_left_at_start = 30;
    session.pcboard_old_layout = static_cast<uint16_t>(old_layout);
    session.text_drop_file = static_cast<uint8_t>(!old_layout);
    door_check_time();
    EXPECT_EQ(image_word(kPcbMinutesLeftOffset), 0);
  }
}

// The visit ends only when time and credit together fall below zero: -5 + 5 = 0 stays, -6 + 5 = -1
// ends it.
TEST_F(TimeKeeping, CreditMinutesKeepTheCallerOn) {
  const struct {
    int left;
    bool expired;
  } cases[] = {{-3, false}, {-5, false}, {-6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    start_at(14, 0);
    session.credit_minutes = 5;
    session.minutes_left_at_start = static_cast<int16_t>(c.left);
    door_check_time();
    EXPECT_EQ(session.time_expired, c.expired);
    EXPECT_EQ(session.terminate_requested, c.expired);
  }
}

// At 14:00 an event at 14:30 cuts 60 minutes to 30, while one at 15:30 is 90 away and changes
// nothing. At 23:00 an event at 01:00 belongs to the next day: 60 - 1380 + 1440 = 120 minutes. A
// sliding event or a line-oriented drop file leaves the time alone.
TEST_F(TimeKeeping, EventCutsTheTimeAtStartUp) {
  const struct {
    const char* name;
    int hour;
    const char* event;
    int slides;
    int text_drop_file;
    int left_before;
    int left_after;
  } cases[] = {
      {"event in 30 minutes", 14, "14:30", 0, 0, 60, 30},
      {"event after the time", 14, "15:30", 0, 0, 60, 60},
      {"event may slide", 14, "14:30", 1, 0, 60, 60},
      {"event earlier in the day", 23, "01:00", 0, 0, 180, 120},
      {"line-oriented drop file", 14, "14:30", 0, 1, 60, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_at(c.hour, 0);
    std::strcpy(session.event_time, c.event);
    session.event_active = 1;
    session.event_slides = static_cast<uint16_t>(c.slides);
    session.text_drop_file = static_cast<uint8_t>(c.text_drop_file);
    session.minutes_left_at_start = static_cast<int16_t>(c.left_before);
    session.credit_minutes = 12;
    apply_event_adjustment();
    EXPECT_EQ(session.minutes_left_at_start, c.left_after);
    const bool cut = c.left_after != c.left_before;
    EXPECT_EQ(local_text().find(kWarning) != std::string::npos, cut);
    // The drop file's credit is set aside whatever happened to the time.
    EXPECT_EQ(session.credit_minutes_saved, 12);
    EXPECT_EQ(session.credit_minutes, 0);
  }
}

// Minutes left are the allowance less the time since logon. From 23:50 to 00:10 that is 10 - 1430
// + 1440 = 20, so 45 - 20 = 25. Equal times count as 0 elapsed, not as a whole day.
TEST_F(TimeKeeping, OlderLayoutCountsFromTheLogonTime) {
  const struct {
    int hour, minute;
    const char* logon;
    int allowed;
    int left;
  } cases[] = {{10, 20, "10:00", 45, 25}, {0, 10, "23:50", 45, 25}, {10, 0, "10:00", 45, 45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logon);
    start_at(c.hour, c.minute);
    std::strcpy(session.logon_time, c.logon);
    session.time_allowed = static_cast<int16_t>(c.allowed);
    old_layout_minutes_left();
    EXPECT_EQ(session.minutes_left_at_start, c.left);
  }
}

TEST_F(TimeKeeping, AddedCreditStopsShortOfTheEvent) {
  start_at(14, 0);
  session.drop_format = PCBOARD_SYS;
  session.minutes_left_at_start = 30;
  std::strcpy(session.event_time, "14:45");
  session.event_active = 1;

  door_add_credit(10);  // 40 minutes, the event is 45 away
  EXPECT_EQ(session.credit_minutes, 10);
  EXPECT_EQ(image_word(kPcbCreditOffset), 10);
  EXPECT_THAT(local_text(), Not(HasSubstr(kWarning)));

  // The credits add up to 20, but only 45 - 30 = 15 minutes fit before the event, so the total
  // stops at 15.
  door_add_credit(10);  // 50 would run into the event
  EXPECT_EQ(session.credit_minutes, 15);
  EXPECT_EQ(image_word(kPcbCreditOffset), 15);
  EXPECT_THAT(local_text(), HasSubstr(kWarning));
}

TEST_F(TimeKeeping, AddedCreditGoesToItsLayoutAndOnlyToPcboard) {
  start_at(14, 0);
  session.drop_format = PCBOARD_SYS;
  session.pcboard_old_layout = 1;
  door_add_credit(-4);
  EXPECT_EQ(session.credit_minutes, -4);
  EXPECT_EQ(image_word(kPcbOldCreditOffset), -4);
  EXPECT_EQ(image_word(kPcbCreditOffset), 0);

  // The restart clears the older-layout flag, the credit and the image, so the zeros below show
  // that DOOR_SYS changed nothing.
  start_at(14, 0);
  session.drop_format = DOOR_SYS;
  door_add_credit(10);
  EXPECT_EQ(session.credit_minutes, 0);
  EXPECT_EQ(image_word(kPcbCreditOffset), 0);
}

// Used is 30 + 12 and left is 52 - 12. The text fills columns 0 to 17 and the blank column 18,
// which puts the cursor at 19.
TEST_F(TimeKeeping, ShowTimeWritesUsedAndLeft) {
  start_at(14, 0);
  session.minutes_used_before = 30;
  session.minutes_left_at_start = 52;
  at_minute(12);
  door_show_time();
  EXPECT_EQ(pc_->local_row(0), "(42 used, 40 left)");
  EXPECT_EQ(pc_->pc().video().cursor_col(), 19);  // after the closing blank
}

}  // namespace
}  // namespace door
