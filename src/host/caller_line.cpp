/*
 * Turns the options into a CallerRoute, then the route into an open line. route_caller tries local
 * play first, then a drop file named by the first program argument, then the text of the line
 * option. open_caller_line takes the chosen route and adds what line_settings builds. A route
 * without a spec means local play throughout.
 */
#include "host/caller_line.h"

#include "host/door32_peek.h"

namespace host {
namespace {

pc::TelnetChoice telnet_choice(TelnetMode mode) {
  switch (mode) {
    case TelnetMode::kOn:
      return pc::TelnetChoice::kOn;
    case TelnetMode::kOff:
      return pc::TelnetChoice::kOff;
    case TelnetMode::kDefault:
      break;
  }
  // Reached by kDefault and by a value outside the enum, so every path returns a choice.
  return pc::TelnetChoice::kDefault;
}

CallerRoute local_route(std::string why) {
  return CallerRoute{std::nullopt, std::move(why)};
}

// The line a DOOR32.SYS hands over: the board's socket or serial handle.
CallerRoute door32_route(const Door32Line& head) {
  pc::LineSpec spec;
  // Set before the switch because the serial and socket cases both need it; the local case drops
  // the spec altogether.
  spec.fd = head.handle;
  switch (head.comm) {
    case Door32Comm::kLocal:
      return local_route("nobody (DOOR32.SYS says local)");
    case Door32Comm::kSerial:
      spec.kind = pc::LineKind::kTty;
      return CallerRoute{spec, "the board's serial handle " + std::to_string(head.handle)};
    case Door32Comm::kSocket:
      spec.kind = pc::LineKind::kFd;
      break;
  }
  return CallerRoute{spec, "the board's socket " + std::to_string(head.handle)};
}

}  // namespace

std::optional<CallerRoute> route_caller(const Options& options, std::string* error) {
  if (options.local) return local_route("nobody (local play)");
  // An explicit line option beats the drop file. The empty check must come before program_args[0]
  // is read.
  const bool from_door32 = !options.line_given && !options.program_args.empty() &&
                           is_door32_path(options.program_args[0]);
  if (from_door32) {
    std::optional<Door32Line> head = peek_door32(options.program_args[0], error);
    // peek_door32 has already put the reason in *error.
    if (!head) return std::nullopt;
    return door32_route(*head);
  }
  std::optional<pc::LineSpec> spec = pc::parse_line_spec(options.line);
  if (!spec) {
    *error = "--line=" + options.line + " names no line I know";
    return std::nullopt;
  }
  return CallerRoute{spec, options.line};
}

pc::LineSettings line_settings(const Options& options) {
  pc::LineSettings settings;
  settings.telnet = telnet_choice(options.telnet);
  settings.tty_speed = options.speed.value_or(0);
  settings.charset = options.charset == Charset::kUtf8 ? pc::Charset::kUtf8 : pc::Charset::kCp437;
  return settings;
}

std::unique_ptr<pc::Line> open_caller_line(const CallerRoute& route, const Options& options,
                                           pc::Clock& clock, std::string* error) {
  // A message left from an earlier call would make local play look like a failed open, since both
  // return nullptr.
  error->clear();
  if (!route.spec) return nullptr;
  std::string why;
  std::unique_ptr<pc::Line> line = pc::open_line(*route.spec, line_settings(options), clock, &why);
  if (!line) *error = "cannot open the line to " + route.description + ": " + why;
  return line;
}

}  // namespace host
