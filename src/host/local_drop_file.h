// Local play: the sysop plays at the console without a board, so the host
// writes the DOOR.SYS a board would have written for a local caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pc/dos/dos_clock.h"

namespace host {

// The longest name a DOOR.SYS caller may have.
constexpr size_t kMaxCallerName = 25;
// The name used when nothing better is known.
constexpr std::string_view kDefaultLocalName = "LOCAL SYSOP";

// Whether a name given on the command line can be the caller's: 1 to 25
// printable ASCII characters, not only blanks.
bool valid_caller_name(std::string_view name);

// A full name from a passwd entry's comment field (its part before the first
// comma): its words joined by single blanks when there are at least two and
// the result is a valid caller name; otherwise nullopt.
std::optional<std::string> full_name_from_gecos(std::string_view gecos);

// The local caller's name: `given` when there is one (already checked), else
// the login user's full name, else kDefaultLocalName. Upper-cased.
std::string local_caller_name(const std::optional<std::string>& given);

// The 52 lines of a local-mode DOOR.SYS (COM0:, ANSI, 60 minutes, security
// 110, page length 23, the sysop as SYSOP), each ended by CR LF, for caller
// `name` (upper-cased here) at the DOS date and time `now`.
std::string local_door_sys(std::string_view name, const pc::CivilTime& now);

}  // namespace host
