// The host's command-line options: how the machine is wired up around the
// program, and which arguments the program itself receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

constexpr const char* kHostName = "karov";
constexpr const char* kHostVersion = "1.0.0";

enum class ConsoleMode { kAuto, kTty, kNone };
enum class TelnetMode { kDefault, kOn, kOff };
enum class UartChip { k8250, k16450, k16550A };
enum class Charset { kCp437, kUtf8 };

// A host folder that a DOS drive letter stands for.
struct DriveMap {
  char letter = 'C';  // upper case
  std::string path;
};

// A wall-clock moment as the machine's DOS clock starts from.
struct WallClock {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct Options {
  std::string host_program;  // argv[0] of the host process
  std::string line = "stdio";
  bool line_given = false;  // --line was on the command line
  TelnetMode telnet = TelnetMode::kDefault;
  ConsoleMode console = ConsoleMode::kAuto;
  std::string dir;
  std::optional<uint32_t> speed;
  UartChip uart = UartChip::k16550A;
  std::vector<DriveMap> drives;
  std::string log_file;
  std::optional<WallClock> clock;
  double time_scale = 1.0;
  Charset charset = Charset::kCp437;
  // Local play: the host writes the drop file; no caller line.
  bool local = false;
  std::optional<std::string> name;  // --name, checked
  // --record: where a copy of the caller's stream goes, made absolute against
  // the folder the host started in (before --dir moves it).
  std::optional<std::string> record;
  bool help = false;
  bool version = false;
  // What the program gets: the drop file's path first, then the rest.
  std::vector<std::string> program_args;
};

// Parses the host's argument vector. On a mistake `*error` names it (and the
// returned options are not to be used); it is left empty on success. Options
// begin with "--"; everything else, and everything after a lone "--", belongs
// to the program. With --local the host writes the drop file, so none may be
// given; local play has no caller line, so it cannot be recorded either.
Options parse_options(int argc, char** argv, std::string* error);

// Whether the caller will be on standard input and output: the default line,
// unless the host plays locally or a DOOR32.SYS names the caller's handle.
bool caller_on_stdio(const Options& options);

// The console the host should drive: an explicit choice; for local play the
// terminal; otherwise the sysop's terminal when standard output is one and
// the caller is not on stdio.
ConsoleMode effective_console(const Options& options, bool stdout_is_tty);

// The help text: every host option with one line each, and the program's own
// arguments.
const char* usage_text();

// A PORT:hhhh:i option as the door reads it: UART base address and IRQ.
struct PortOption {
  uint16_t base = 0;
  int irq = 0;
  bool operator==(const PortOption&) const = default;
};

// Looks for a well-formed PORT option among the program's arguments after the
// drop file's path, read the way the door reads it. A malformed one is left
// for the door to report.
std::optional<PortOption> find_port_option(const std::vector<std::string>& program_args);

}  // namespace host
