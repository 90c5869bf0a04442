/*
 * Checks that a DOS date and time follow from a starting reading plus the time elapsed on a
 * virtual machine clock, so no test has to wait. The start strings pass through the option parser,
 * whose result the clock tests dereference directly. The last test covers what that parser accepts
 * and refuses.
 */
#include "pc/dos/dos_clock.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

TEST(DosClock, RunsOnWithMachineTime) {
  struct Case {
    const char* start;
    Nanos after;
    DosDate date;
    DosTime time;
  };
  // Weekdays count from 0 for Sunday. In the second row 23:59:59 plus 1.57 s crosses into the leap
  // day and leaves 57 hundredths.
  const Case cases[] = {
      {"2024-12-31T23:59:59", 2 * kSecond, {2025, 1, 1, 3}, {0, 0, 1, 0}},
      {"2024-02-28T23:59:59", kSecond + 570 * kMilli, {2024, 2, 29, 4}, {0, 0, 0, 57}},
      {"2023-02-28T23:59:59", kSecond, {2023, 3, 1, 3}, {0, 0, 0, 0}},
      {"1999-12-31T12:00:00", 36 * 3600 * kSecond, {2000, 1, 2, 0}, {0, 0, 0, 0}},
      {"2025-06-15T08:30:00", 0, {2025, 6, 15, 0}, {8, 30, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    VirtualClock clock;
    DosClock dos(clock, *parse_clock_option(c.start));
    clock.advance_to(c.after);
    DosDate d = dos.date();
    DosTime t = dos.time();
    EXPECT_EQ(d.year, c.date.year);
    EXPECT_EQ(d.month, c.date.month);
    EXPECT_EQ(d.day, c.date.day);
    EXPECT_EQ(d.weekday, c.date.weekday);
    EXPECT_EQ(t.hour, c.time.hour);
    EXPECT_EQ(t.minute, c.time.minute);
    EXPECT_EQ(t.second, c.time.second);
    EXPECT_EQ(t.hundredths, c.time.hundredths);
  }
}

TEST(DosClock, ReadingTakenAfterMachineStart) {
  VirtualClock clock(10 * kSecond);
  // The last argument is the machine time at which the reading held: 15 s less 10 s gives second
  // 5, not 15.
  DosClock dos(clock, *parse_clock_option("2025-01-01T00:00:00"), 0, clock.now());
  clock.advance_to(15 * kSecond);
  EXPECT_EQ(dos.time().second, 5);
}

TEST(DosClock, ParsesOnlyWholeValidReadings) {
  auto t = parse_clock_option("2031-07-04T21:05:09");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->year, 2031);
  EXPECT_EQ(t->month, 7);
  EXPECT_EQ(t->day, 4);
  EXPECT_EQ(t->hour, 21);
  EXPECT_EQ(t->minute, 5);
  EXPECT_EQ(t->second, 9);
  for (const char* bad :
       {"2031-07-04 21:05:09", "2031-7-04T21:05:09", "1979-12-31T23:59:59", "2100-01-01T00:00:00",
        "2023-02-29T00:00:00", "2024-04-31T00:00:00", "2024-01-01T24:00:00", "2024-01-01T00:60:00",
        "2024-01-01T00:00:0x", "2024-01-01T00:00:00Z", ""})
    EXPECT_FALSE(parse_clock_option(bad)) << bad;
  // The same day is refused for 2023 above, so the day limit depends on the year.
  EXPECT_TRUE(parse_clock_option("2024-02-29T00:00:00"));
}

}  // namespace
}  // namespace pc
