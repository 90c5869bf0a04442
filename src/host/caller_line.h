// Which line the caller comes on this time, and opening it: an explicit
// --line; else, for a DOOR32.SYS, the handle the board wrote in it; else
// standard input and output. Local play has no caller line at all.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/options.h"
#include "pc/machine/clock.h"
#include "pc/serial/line.h"
#include "pc/serial/line_spec.h"

namespace host {

struct CallerRoute {
  std::optional<pc::LineSpec> spec;  // nullopt: nobody on the line (local play)
  std::string description;           // what the log calls it
};

// Decides the route; reads the DOOR32.SYS when it decides. nullopt with
// `*error` set when the line option is malformed or the DOOR32.SYS cannot be
// read or names no usable handle.
std::optional<CallerRoute> route_caller(const Options& options, std::string* error);

// The line settings the options ask for.
pc::LineSettings line_settings(const Options& options);

// Opens the route's line; nullptr for local play (with `*error` empty) or
// when opening fails (with `*error` set).
std::unique_ptr<pc::Line> open_caller_line(const CallerRoute& route, const Options& options,
                                           pc::Clock& clock, std::string* error);

}  // namespace host
