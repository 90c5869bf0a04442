/*
 * Turns the command line into an Options value and answers later questions about it. parse_options
 * sends arguments that start with -- through a table whose functions each check and store one
 * value, gathers the rest for the door, and then tests the options against each other. The first
 * failure sets the error text, which the caller must look at, since an Options value comes back
 * either way. The usage text is built from the same table. The functions at the end settle what
 * depends on several options or on the door's own arguments.
 */
#include "host/options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "host/door32_peek.h"
#include "host/local_drop_file.h"
#include "host/option_table.h"

namespace host {
namespace {

using OptionSpec = host::OptionSpec<Options>;

bool fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

// Only `a` is lowered, so `b` must already be in lower case: "16550A" matches "16550a", but a `b`
// with a capital would match nothing.
bool lower_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Reads a whole decimal number; false on anything else.
bool parse_unsigned(std::string_view text, uint64_t* out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // from_chars reports a number beyond 64 bits in `ec` and stops at the first character that is no
  // digit, so "12x" fails the second test.
  return ec == std::errc() && end == text.data() + text.size();
}

// Reads a whole plain decimal number: digits with at most one point (at least
// one digit in all) and an optional exponent (e or E, an optional sign,
// digits), nothing around it. The grammar is checked here, so strtod meets no
// spaces, signs, hexadecimal or names, and it reads the point as a point: the
// door never sets the numeric locale. (The library's floating-point
// from_chars would bring in the maths library, a shared library more for
// every node to map at start-up, for its rounding-mode calls.)
bool parse_decimal(std::string_view text, double* out) {
  auto digits = [&](size_t at) {
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at;
  };
  size_t at = digits(0);
  size_t mantissa_digits = at;
  if (at < text.size() && text[at] == '.') {
    const size_t after = digits(at + 1);
    // Adds the digits after the point but not the point: in "1.5" `at` is 1 and `after` is 3,
    // which adds 1 to the 1 before it. A lone "." leaves 0 and is refused.
    mantissa_digits += after - at - 1;
    at = after;
  }
  if (mantissa_digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    size_t from = at + 1;
    if (from < text.size() && (text[from] == '+' || text[from] == '-')) ++from;
    const size_t end = digits(from);
    if (end == from) return false;
    at = end;
  }
  if (at != text.size()) return false;
  const std::string copy(text);  // strtod needs the end marked
  *out = std::strtod(copy.c_str(), nullptr);
  return true;
}

// An empty value can get this far, since the table code only insists on the "=". `line_given` lets
// caller_on_stdio tell an explicit --line=stdio from the default.
bool apply_line(Options& o, std::string_view v, std::string* error) {
  if (v.empty()) return fail(error, "--line needs a value");
  o.line = std::string(v);
  o.line_given = true;
  return true;
}

// Flags ignore the value, which the table code has made sure is absent. Of --telnet and
// --no-telnet, the later one stands.
bool apply_telnet(Options& o, std::string_view, std::string*) {
  o.telnet = TelnetMode::kOn;
  return true;
}

bool apply_no_telnet(Options& o, std::string_view, std::string*) {
  o.telnet = TelnetMode::kOff;
  return true;
}

bool apply_console(Options& o, std::string_view v, std::string* error) {
  if (v == "tty") {
    o.console = ConsoleMode::kTty;
  } else if (v == "none") {
    o.console = ConsoleMode::kNone;
  } else {
    return fail(error, "--console must be tty or none, not '" + std::string(v) + "'");
  }
  return true;
}

bool apply_dir(Options& o, std::string_view v, std::string* error) {
  if (v.empty()) return fail(error, "--dir needs a folder");
  o.dir = std::string(v);
  return true;
}

bool apply_speed(Options& o, std::string_view v, std::string* error) {
  uint64_t bps = 0;
  // The upper limit is tested on the 64-bit number, before the cast that would turn 4294967296
  // into 0.
  if (!parse_unsigned(v, &bps) || bps == 0 || bps > UINT32_MAX) {
    return fail(error, "--speed must be a positive number of bits per second, not '" +
                           std::string(v) + "'");
  }
  o.speed = static_cast<uint32_t>(bps);
  return true;
}

bool apply_uart(Options& o, std::string_view v, std::string* error) {
  if (v == "8250") {
    o.uart = UartChip::k8250;
  } else if (v == "16450") {
    o.uart = UartChip::k16450;
  } else if (lower_equals(v, "16550a")) {
    o.uart = UartChip::k16550A;
  } else {
    return fail(error, "--uart must be 8250, 16450 or 16550a, not '" + std::string(v) + "'");
  }
  return true;
}

bool apply_drive(Options& o, std::string_view v, std::string* error) {
  // The size test comes first, as it guards v[0] and v[1]; "C:" without a path is refused.
  if (v.size() < 3 || v[1] != ':' || !std::isalpha(static_cast<unsigned char>(v[0]))) {
    return fail(error, "--drive must look like C:PATH, not '" + std::string(v) + "'");
  }
  // Upper-cased before the search, so that c:/a and C:/b count as the same drive.
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  for (const DriveMap& d : o.drives) {
    if (d.letter == letter) return fail(error, std::string("--drive gives ") + letter + ": twice");
  }
  o.drives.push_back({letter, std::string(v.substr(2))});
  return true;
}

bool apply_log(Options& o, std::string_view v, std::string* error) {
  if (v.empty()) return fail(error, "--log needs a file name");
  // Kept as typed: host_main opens the log before it changes to the game folder, so a relative
  // name counts from the starting folder.
  o.log_file = std::string(v);
  return true;
}

bool leap_year(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1 to 12, as it indexes the table; parse_wall_clock tests the month first. February
  // has 29 days in 2024 and 28 in 2023.
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// Reads `width` digits at `pos` of `text`.
bool digits_at(std::string_view text, size_t pos, size_t width, int* out) {
  uint64_t v = 0;
  if (!parse_unsigned(text.substr(pos, width), &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

// YYYY-MM-DDTHH:MM:SS, within the years DOS keeps (1980-2099).
bool parse_wall_clock(std::string_view v, WallClock* c) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00";
  if (v.size() != kShape.size()) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(v[i]));
    if (kShape[i] == '0' ? !digit : v[i] != kShape[i]) return false;
  }
  // The shape test has proved these positions to be digits, so the results need no check.
  digits_at(v, 0, 4, &c->year);
  digits_at(v, 5, 2, &c->month);
  digits_at(v, 8, 2, &c->day);
  digits_at(v, 11, 2, &c->hour);
  digits_at(v, 14, 2, &c->minute);
  digits_at(v, 17, 2, &c->second);
  if (c->year < 1980 || c->year > 2099 || c->month < 1 || c->month > 12) return false;
  if (c->day < 1 || c->day > days_in_month(c->year, c->month)) return false;
  return c->hour < 24 && c->minute < 60 && c->second < 60;
}

bool apply_clock(Options& o, std::string_view v, std::string* error) {
  // Parsed into a local first, because parse_wall_clock may fill in fields before it fails;
  // `o.clock` changes only on success.
  WallClock c;
  if (!parse_wall_clock(v, &c)) {
    return fail(error,
                "--clock must be a date and time YYYY-MM-DDTHH:MM:SS between 1980 and "
                "2099, not '" +
                    std::string(v) + "'");
  }
  o.clock = c;
  return true;
}

bool apply_time_scale(Options& o, std::string_view v, std::string* error) {
  double scale = 0;
  // The grammar lets through 0 and exponents beyond a double's range, such as 1e999, which strtod
  // returns as infinity; the later tests refuse both.
  if (!parse_decimal(v, &scale) || !std::isfinite(scale) || scale <= 0) {
    return fail(error, "--time-scale must be a positive number, not '" + std::string(v) + "'");
  }
  o.time_scale = scale;
  return true;
}

bool apply_charset(Options& o, std::string_view v, std::string* error) {
  if (lower_equals(v, "cp437")) {
    o.charset = Charset::kCp437;
  } else if (lower_equals(v, "utf8") || lower_equals(v, "utf-8")) {
    o.charset = Charset::kUtf8;
  } else {
    return fail(error, "--charset must be cp437 or utf8, not '" + std::string(v) + "'");
  }
  return true;
}

bool apply_local(Options& o, std::string_view, std::string*) {
  o.local = true;
  return true;
}

bool apply_name(Options& o, std::string_view v, std::string* error) {
  if (!valid_caller_name(v)) {
    return fail(error, "--name must be 1 to " + std::to_string(kMaxCallerName) +
                           " printable ASCII characters");
  }
  o.name = std::string(v);
  return true;
}

bool apply_record(Options& o, std::string_view v, std::string* error) {
  if (v.empty()) return fail(error, "--record needs a file name");
  std::error_code ec;
  // Made absolute while the starting folder is still current, since host_main changes to the game
  // folder before the door runs and a relative name would then end up there.
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(v), ec);
  if (ec) return fail(error, "--record=" + std::string(v) + ": " + ec.message());
  o.record = absolute.string();
  return true;
}

bool apply_help(Options& o, std::string_view, std::string*) {
  o.help = true;
  return true;
}

bool apply_version(Options& o, std::string_view, std::string*) {
  o.version = true;
  return true;
}

// A null value name makes a row a flag. The usage text lists the rows in this order, and the
// lookup stops at the first row whose name matches in full, so names must be unique.
constexpr OptionSpec kOptions[] = {
    {"line", "SPEC", apply_line,
     "the caller: stdio, fd:N, tcp:HOST:PORT, unix:PATH, listen:[HOST:]PORT, tty:PATH "
     "(stdio)"},
    {"telnet", nullptr, apply_telnet, "speak telnet on the line"},
    {"no-telnet", nullptr, apply_no_telnet, "plain bytes on the line (default except for listen:)"},
    {"console", "tty|none", apply_console,
     "local screen here, or headless (tty if stdout is one and the line is not stdio)"},
    {"dir", "PATH", apply_dir,
     "the game folder, changed to before the door starts (a relative DROPFILE still counts "
     "from the folder karov starts in)"},
    {"speed", "BPS", apply_speed,
     "pace the serial port at this many bits per second (and set a tty: to it)"},
    {"uart", "8250|16450|16550a", apply_uart, "the serial chip the door finds (default 16550a)"},
    {"drive", "C:PATH", apply_drive, "let a DOS drive letter stand for a host folder (repeatable)"},
    {"charset", "cp437|utf8", apply_charset,
     "what the caller's terminal shows: code page 437 (default) or UTF-8"},
    {"local", nullptr, apply_local, "play at this terminal without a board; no DROPFILE"},
    {"name", "\"FIRST LAST\"", apply_name,
     "the local player's name (default: the login's full name)"},
    {"log", "FILE", apply_log,
     "append the host's own diagnostics to FILE (and to standard error unless that is the "
     "caller's line)"},
    {"record", "FILE.ans", apply_record,
     "also save the caller's stream (code page 437) as an ANSI file"},
    {"clock", "YYYY-MM-DDTHH:MM:SS", apply_clock,
     "start the DOS clock at this date and time (default: now)"},
    {"time-scale", "N", apply_time_scale, "run machine time N times as fast as real time"},
    {"help", nullptr, apply_help, "show this text and exit"},
    {"version", nullptr, apply_version, "show the version and exit"},
};

// Applies one "--name[=value]" argument.
bool apply_option(Options& o, std::string_view arg, std::string* error) {
  return apply_table_option(kOptions, o, arg, error);
}

std::string build_usage() {
  std::string text =
      "Usage: karov [OPTION]... DROPFILE [PORT:hhhh:i]\n"
      "       karov --local [--name=\"FIRST LAST\"] [OPTION]...\n";
  text +=
      "Runs the KAROV Trivia door for one caller. DROPFILE is the board's drop file; "
      "PORT:hhhh:i\nnames a serial port at base address hhhh (hex) on IRQ i. A DROPFILE named "
      "DOOR32.SYS says\nitself where the caller is, so it needs no --line. --local plays at this "
      "terminal in the game\nfolder (--dir, else $XDG_DATA_HOME/karov).\n\nOptions:\n";
  text += table_help(kOptions);
  text += help_line("  --", "the arguments after it all go to the door");
  return text;
}

// Upper-cases the first 15 characters of an argument, as the door does.
std::string door_scratch_copy(std::string_view arg) {
  // A full PORT:hhhh:ii takes 12 characters, so the cut leaves it whole.
  constexpr size_t kScratchChars = 15;
  std::string buf(arg.substr(0, kScratchChars));
  for (char& c : buf) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return buf;
}

// The door's hexadecimal reading: a character above '9' counts as its code
// minus 37h, any other as its code minus '0'.
uint16_t door_hex_value(std::string_view digits) {
  // "03F8" runs through 0, 3, 3Fh and 3F8h. No character is refused, and what overflows 16 bits is
  // dropped. Letters must be upper case already, since 'f' would count as 47 instead of 15.
  uint16_t value = 0;
  for (char c : digits) {
    int d = c > '9' ? c - 0x37 : c - '0';
    value = static_cast<uint16_t>(value * 16 + d);
  }
  return value;
}

// The text that starts at `pos` and ends at a NUL, at most `limit` long.
std::string_view field_at(const std::string& buf, size_t pos, size_t limit) {
  if (pos >= buf.size()) return {};
  // Built from the C string, so the view ends at the NULs that read_port_option puts in place of
  // colons; it points into `buf`, which must outlive it.
  std::string_view rest(buf.c_str() + pos);
  return rest.substr(0, std::min(limit, rest.size()));
}

// A decimal number as C's atoi reads it (0 when there are no digits).
int leading_decimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  int value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// For "port:3f8:4" the copy is PORT:3F8:4, the colons at 4 and 8 become NULs, the base is read
// from 5 as 3F8h and the IRQ from 9 as 4. Without PORT, without exactly two colons in the copy, or
// with an IRQ outside 0 to 7, the result is nullopt.
std::optional<PortOption> read_port_option(std::string_view arg) {
  constexpr size_t kBaseStart = 5;  // just after "PORT:"
  constexpr size_t kBaseDigits = 4;
  constexpr size_t kIrqDigits = 2;
  constexpr int kHighestIrq = 7;
  std::string buf = door_scratch_copy(arg);
  if (buf.find("PORT") == std::string::npos) return std::nullopt;
  size_t colons = 0, second_colon = 0;
  for (size_t i = 0; i < buf.size(); ++i) {
    if (buf[i] != ':') continue;
    buf[i] = '\0';
    if (++colons == 2) second_colon = i;
  }
  if (colons != 2) return std::nullopt;
  PortOption port;
  port.base = door_hex_value(field_at(buf, kBaseStart, kBaseDigits));
  port.irq = leading_decimal(field_at(buf, second_colon + 1, kIrqDigits));
  if (port.irq < 0 || port.irq > kHighestIrq) return std::nullopt;
  return port;
}

// A drop-file path relative to the folder the host started in, as the board
// meant it, also when --dir moves the door into the game folder: made
// absolute there. An absolute path, a DOS path from the root and one with a
// drive letter are left for the door to read as they stand.
std::string anchored_drop_path(const std::string& path) {
  const bool has_drive = path.size() >= 2 && path[1] == ':';
  if (path.empty() || path[0] == '/' || path[0] == '\\' || has_drive) return path;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  // When no absolute path can be worked out, the path is kept as given and no error is reported,
  // unlike for --record.
  return ec ? path : absolute.string();
}

}  // namespace

Options parse_options(int argc, char** argv, std::string* error) {
  Options o;
  error->clear();
  if (argc > 0 && argv[0] != nullptr) o.host_program = argv[0];
  bool only_program_args = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Only the first -- is taken away; after it a second one, or anything that looks like an
    // option, belongs to the door.
    if (!only_program_args && arg == "--") {
      only_program_args = true;
    } else if (!only_program_args && arg.starts_with("--")) {
      if (!apply_option(o, arg, error)) return o;
    } else {
      o.program_args.emplace_back(arg);
    }
  }
  // Help and version need no drop file, so they skip the rules below; a bad option on the line has
  // already returned its error.
  if (o.help || o.version) return o;
  // host_main changes folder for a drop file only when `dir` is set, so without --dir a relative
  // path still holds. Arguments after the first are left untouched.
  if (!o.dir.empty() && !o.program_args.empty()) {
    o.program_args[0] = anchored_drop_path(o.program_args[0]);
  }
  // At most one error is reported, the first that applies. Local play must have no arguments here,
  // because LocalPlay::prepare later replaces them with the file it writes.
  if (o.local && !o.program_args.empty()) {
    *error = "--local writes its own drop file; give no DROPFILE";
  } else if (o.local && o.console == ConsoleMode::kNone) {
    *error = "--local plays at this terminal, so it cannot run with --console=none";
  } else if (o.local && o.record) {
    *error = "--record saves the caller's line, and --local play has none";
  } else if (!o.local && o.name) {
    *error = "--name is for --local play";
  } else if (!o.local && o.program_args.empty()) {
    *error = "no drop file given";
  }
  return o;
}

bool caller_on_stdio(const Options& options) {
  if (options.local || options.line != "stdio") return false;
  if (options.line_given) return true;
  // Without --line, a drop file that is_door32_path accepts says itself where the caller is, so
  // stdio cannot be assumed.
  return options.program_args.empty() || !is_door32_path(options.program_args[0]);
}

// A choice made with --console wins, and local play takes the terminal. Otherwise the screen needs
// a terminal on standard output that is not the caller's line, where it would mix with the
// caller's stream.
ConsoleMode effective_console(const Options& options, bool stdout_is_tty) {
  if (options.console != ConsoleMode::kAuto) return options.console;
  if (options.local) return ConsoleMode::kTty;
  return stdout_is_tty && !caller_on_stdio(options) ? ConsoleMode::kTty : ConsoleMode::kNone;
}

const char* usage_text() {
  // Built on the first call and kept, so that the pointer stays good after the return.
  static const std::string text = build_usage();
  return text.c_str();
}

std::optional<PortOption> find_port_option(const std::vector<std::string>& program_args) {
  // Starts at 1, since argument 0 is the drop file; the first argument that reads as a port wins.
  for (size_t i = 1; i < program_args.size(); ++i) {
    if (auto port = read_port_option(program_args[i])) return port;
  }
  return std::nullopt;
}

}  // namespace host
