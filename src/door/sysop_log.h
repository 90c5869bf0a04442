// The sysop's log: one line per event the sysop should hear of even when
// nobody watches the local screen (a start-up failure, a save that failed).
#pragma once

#include <cstdint>

namespace door {

// Prints one line (printf format; CR LF is added) on PRN, DOS's standard
// printer handle, which the machine hands to the sysop's log. Lines are cut
// to what the log line holds.
void sysop_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Why a DOS call failed, in a few words for the sysop's log.
const char* dos_error_reason(uint16_t dos_error);

}  // namespace door
