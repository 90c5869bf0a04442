/*
 * Turns a starting wall-clock reading and the machine's running clock into a calendar date and
 * time of day. The constructor folds the start into one count of local nanoseconds since 1970;
 * date() and time() add the current machine time to it and split the sum afresh on each call. A
 * start can be parsed from a strictly checked string or read from the host.
 */
#include "pc/dos/dos_clock.h"

#include <charconv>
#include <ctime>

namespace pc {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kNanosPerDay = kSecondsPerDay * kNanosPerSecond;
constexpr int64_t kNanosPerHundredth = kNanosPerSecond / 100;
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2099;
// 1970-01-01 was a Thursday.
constexpr int kEpochWeekday = 4;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int y, int m, int d) {
  // Years are counted from March, so a leap day comes last in its year: 2000-02-29 becomes day 365
  // of year 1999, and the result is 11016.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date of a day count since 1970-01-01.
void civil_from_days(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term keeps the final day of a
  // 400-year era in year 399: (146096 - 100 + 4 - 1) / 365 = 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads a fixed-width decimal field; false unless every character is a digit.
bool field(std::string_view s, size_t at, size_t width, int& out) {
  if (at + width > s.size()) return false;
  for (size_t i = at; i < at + width; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  // The result needs no check: the loop has let through digits only, at most four of them here.
  std::from_chars(s.data() + at, s.data() + at + width, out);
  return true;
}

int64_t floor_div(int64_t a, int64_t b) {
  // Division truncates toward zero, so an inexact quotient of mixed signs goes down by one: an
  // instant just before 1970 falls in day -1, not day 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

std::optional<CivilTime> parse_clock_option(std::string_view s) {
  constexpr size_t kLength = 19;  // YYYY-MM-DDTHH:MM:SS
  if (s.size() != kLength || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
      s[16] != ':')
    return std::nullopt;
  CivilTime t;
  if (!field(s, 0, 4, t.year) || !field(s, 5, 2, t.month) || !field(s, 8, 2, t.day) ||
      !field(s, 11, 2, t.hour) || !field(s, 14, 2, t.minute) || !field(s, 17, 2, t.second))
    return std::nullopt;
  // The month must be checked before days_in_month, which indexes its table with it.
  if (t.year < kFirstYear || t.year > kLastYear || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

CivilTime host_local_time(uint32_t* nanos) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  ::localtime_r(&ts.tv_sec, &tm);
  if (nanos) *nanos = static_cast<uint32_t>(ts.tv_nsec);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

DosClock::DosClock(Clock& clock, CivilTime start, uint32_t start_nanos, Nanos read_at)
    : clock_(clock) {
  int64_t days = days_from_civil(start.year, start.month, start.day);
  int64_t seconds = days * kSecondsPerDay + start.hour * 3600 + start.minute * 60 + start.second;
  // With read_at taken off, local_nanos gives exactly the start when the machine clock stands at
  // read_at.
  start_ = seconds * kNanosPerSecond + start_nanos - static_cast<int64_t>(read_at);
}

int64_t DosClock::local_nanos() const {
  return start_ + static_cast<int64_t>(clock_.now());
}

DosDate DosClock::date() const {
  int64_t days = floor_div(local_nanos(), kNanosPerDay);
  int y, m, d;
  civil_from_days(days, y, m, d);
  // The remainder is negative before 1970, hence the added 7: day -1 gives (-1 + 7 + 4) % 7 = 3, a
  // Wednesday.
  int64_t weekday = (days % 7 + 7 + kEpochWeekday) % 7;
  return {static_cast<uint16_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d),
          static_cast<uint8_t>(weekday)};
}

DosTime DosClock::time() const {
  int64_t into_day = local_nanos() - floor_div(local_nanos(), kNanosPerDay) * kNanosPerDay;
  int64_t seconds = into_day / kNanosPerSecond;
  return {static_cast<uint8_t>(seconds / 3600), static_cast<uint8_t>(seconds / 60 % 60),
          static_cast<uint8_t>(seconds % 60),
          static_cast<uint8_t>(into_day % kNanosPerSecond / kNanosPerHundredth)};
}

}  // namespace pc
