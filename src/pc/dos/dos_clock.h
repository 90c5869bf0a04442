// The DOS date and time: a wall-clock reading at machine start plus machine
// time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/machine/clock.h"

namespace pc {

// A local date and time of day.
struct CivilTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// What function 2Ah returns.
struct DosDate {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t weekday;  // 0 = Sunday
};

// What function 2Ch returns.
struct DosTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};

// Parses "YYYY-MM-DDTHH:MM:SS" (years 1980-2099, the range DOS keeps).
std::optional<CivilTime> parse_clock_option(std::string_view text);

// The host's local time now, with the nanoseconds into its second.
CivilTime host_local_time(uint32_t* nanos = nullptr);

// Wall-clock time that follows machine time: the reading `start` (plus
// `start_nanos`) belongs to machine time `read_at`, and the clock runs on from
// there with the machine, through midnight and month and year ends.
class DosClock {
 public:
  DosClock(Clock& clock, CivilTime start, uint32_t start_nanos = 0, Nanos read_at = 0);
  DosDate date() const;
  DosTime time() const;

 private:
  // Local nanoseconds since 1970-01-01 00:00:00 at the current machine time.
  int64_t local_nanos() const;

  Clock& clock_;
  int64_t start_;  // local nanoseconds since 1970-01-01 at machine time 0
};

}  // namespace pc
