/*
 * Turns the board's command line into a BoardOptions and supplies fallback paths for the nodes
 * folder and the door. parse_board_options hands each argument to a table whose rows pair an
 * option name with a small apply function; that function checks the text and writes one field. A
 * refused value leaves its field alone and puts a sentence in the shared error string, which ends
 * the parse. The same table feeds the help text, so parsing and help draw on one list. Nothing
 * here touches the file system or the network.
 */
#include "board/board_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "host/option_table.h"

namespace board {

namespace {

// Keeps the narrowing cast to uint16_t in parse_listen_address lossless.
constexpr uint32_t kHighestPort = 65535;
constexpr int kMostMinutes = 32767;  // the drop files keep minutes in 16 bits
// Bounds the grace at 3,600,000 milliseconds; stop_allowance in the server doubles the grace, so a
// stopping board may wait twice this long for its nodes.
constexpr double kMostGraceSeconds = 3600.0;
constexpr double kMillisPerSecond = 1000.0;

// Returns false so that an apply function can set the message and refuse in one statement. The
// pointer is written without a check and must not be null.
bool fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

// A whole decimal number within [low, high].
std::optional<long> parse_number(std::string_view text, long low, long high) {
  long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Each test catches a different mistake: "12x" stops short of the end, a number too big for long
  // sets ec, and "0" for --nodes falls below the range. from_chars skips no blanks and takes no
  // plus sign, so " 5" and "+5" are refused too.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// A number of seconds with an optional fraction ("5", "0.25").
std::optional<double> parse_seconds(std::string_view text) {
  // Sixteen characters are far too few to overflow a double, so the stod below cannot throw for
  // range.
  if (text.empty() || text.size() > 16) return std::nullopt;
  for (char c : text) {
    // Letting only digits and dots through keeps out signs, exponents and words such as "inf",
    // which stod would accept. The cast is needed because isdigit is undefined for negative char
    // values.
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
  }
  // With these two cases gone at least one digit remains, so stod always finds a number; "5." and
  // ".5" both pass.
  if (std::count(text.begin(), text.end(), '.') > 1 || text == ".") return std::nullopt;
  const double value = std::stod(std::string(text));
  if (value > kMostGraceSeconds) return std::nullopt;
  return value;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using OptionSpec = host::OptionSpec<BoardOptions>;

bool apply_listen(BoardOptions& o, std::string_view v, std::string* error) {
  auto address = parse_listen_address(v);
  if (!address)
    return fail(error, "--listen must look like [HOST:]PORT, not '" + std::string(v) + "'");
  o.listen = *address;
  return true;
}

bool apply_web(BoardOptions& o, std::string_view v, std::string* error) {
  auto address = parse_listen_address(v);
  if (!address)
    return fail(error, "--web must look like [HOST:]PORT, not '" + std::string(v) + "'");
  o.web = *address;
  return true;
}

bool apply_inetd(BoardOptions& o, std::string_view, std::string*) {
  o.inetd = true;
  return true;
}

bool apply_nodes(BoardOptions& o, std::string_view v, std::string* error) {
  auto n = parse_number(v, 1, kMostNodes);
  // The limits are spelled out in the message, so a change to kMostNodes must be made here as
  // well.
  if (!n) return fail(error, "--nodes must be a number from 1 to 99, not '" + std::string(v) + "'");
  o.nodes = static_cast<int>(*n);
  return true;
}

bool apply_drop(BoardOptions& o, std::string_view v, std::string* error) {
  auto kind = parse_drop_kind(v);
  if (!kind) {
    return fail(error,
                "--drop must be door.sys, door32.sys, pcboard.sys, dorinfo, callinfo or generic, "
                "not '" +
                    std::string(v) + "'");
  }
  o.drop = *kind;
  return true;
}

// The value of a folder or file option, which must not be empty.
bool apply_path(std::string& field, const char* option, std::string_view v, std::string* error) {
  // Only emptiness is checked here; resolve_board_options later tests whether the game folder and
  // the door can be used.
  if (v.empty()) return fail(error, std::string("--") + option + " needs a path");
  field = std::string(v);
  return true;
}

bool apply_game_dir(BoardOptions& o, std::string_view v, std::string* error) {
  return apply_path(o.game_dir, "game-dir", v, error);
}
bool apply_nodes_dir(BoardOptions& o, std::string_view v, std::string* error) {
  return apply_path(o.nodes_dir, "nodes-dir", v, error);
}
bool apply_door(BoardOptions& o, std::string_view v, std::string* error) {
  return apply_path(o.door, "door", v, error);
}
bool apply_log(BoardOptions& o, std::string_view v, std::string* error) {
  return apply_path(o.log_file, "log", v, error);
}
bool apply_web_dir(BoardOptions& o, std::string_view v, std::string* error) {
  return apply_path(o.web_dir, "web-dir", v, error);
}

bool apply_minutes(BoardOptions& o, std::string_view v, std::string* error) {
  auto n = parse_number(v, 1, kMostMinutes);
  if (!n)
    return fail(error, "--minutes must be a number from 1 to 32767, not '" + std::string(v) + "'");
  o.minutes = static_cast<int>(*n);
  return true;
}

bool apply_hangup_grace(BoardOptions& o, std::string_view v, std::string* error) {
  auto seconds = parse_seconds(v);
  if (!seconds) {
    return fail(error, "--hangup-grace must be a number of seconds, not '" + std::string(v) + "'");
  }
  // Rounds to the nearest millisecond: "0.25" gives 250, and "0.0004" gives 0, which is accepted
  // as no grace at all.
  o.hangup_grace = std::chrono::milliseconds(std::lround(*seconds * kMillisPerSecond));
  return true;
}

bool apply_help(BoardOptions& o, std::string_view, std::string*) {
  // Only records the request. Parsing goes on, so a mistake in a later argument is still reported.
  o.help = true;
  return true;
}

bool apply_version(BoardOptions& o, std::string_view, std::string*) {
  o.version = true;
  return true;
}

// The rows with nullptr in the second column are those whose functions ignore the value. The
// defaults in parentheses are plain text: changing kDefaultNodes, kDefaultMinutes or
// kDefaultHangupGrace means changing the row too.
constexpr OptionSpec kOptions[] = {
    {"listen", "[HOST:]PORT", apply_listen, "take telnet callers here (127.0.0.1:2323)"},
    {"web", "[HOST:]PORT", apply_web,
     "also take callers from browsers here: a page with a terminal (off)"},
    {"web-dir", "PATH", apply_web_dir,
     "the page's files (web/ beside karov-board, else installed)"},
    {"inetd", nullptr, apply_inetd,
     "serve the one caller on standard input, as inetd hands it over"},
    {"nodes", "N", apply_nodes, "run at most N callers at once (4)"},
    {"drop", "FORMAT", apply_drop,
     "door.sys, door32.sys, pcboard.sys, dorinfo, callinfo or generic (door.sys)"},
    {"game-dir", "PATH", apply_game_dir,
     "the game's folder, the door's working folder ($XDG_DATA_HOME/karov)"},
    {"nodes-dir", "PATH", apply_nodes_dir, "where each node's folder and drop file go"},
    {"door", "PATH", apply_door, "the door program (the karov beside karov-board)"},
    {"log", "FILE", apply_log, "append one line per call to FILE (standard error)"},
    {"minutes", "N", apply_minutes, "minutes a caller may stay (60)"},
    {"hangup-grace", "SECONDS", apply_hangup_grace,
     "after a hang-up, wait this long before each harder signal (5)"},
    {"help", nullptr, apply_help, "show this text and exit"},
    {"version", nullptr, apply_version, "show the version and exit"},
};

// Applies one "--name[=value]" argument.
bool apply_option(BoardOptions& o, std::string_view arg, std::string* error) {
  return host::apply_table_option(kOptions, o, arg, error);
}

std::string build_usage() {
  std::string text = "Usage: karov-board [OPTION]...\n";
  text +=
      "A small board for trying the KAROV Trivia door: takes telnet callers, asks each one's\n"
      "name, writes the node's drop file and runs the door for the call. It is a stand-in,\n"
      "not a login system.\n\nOptions:\n";
  text += host::table_help(kOptions);
  return text;
}

}  // namespace

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  // Starts from the struct's defaults, so a bare "2323" keeps the host 127.0.0.1.
  ListenAddress address;
  std::string_view port_text = text;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    // The size test comes before the index, so "[::1]" with nothing after the bracket is refused
    // without reading past the end. For "[::1]:2323" the bracket closes at 4, the host is the 3
    // characters from 1, and the port starts at 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    address.host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address.host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
    // The split was at the last colon, so "::1:2323" would leave "::1" as host; a colon still in
    // the host makes the text ambiguous.
    if (address.host.find(':') != std::string::npos) return std::nullopt;  // unbracketed IPv6
  }
  // Refuses ":2323" and "[]:2323", where a host was announced but left empty.
  if (address.host.empty()) return std::nullopt;
  auto port = parse_number(port_text, 0, kHighestPort);
  if (!port) return std::nullopt;
  address.port = static_cast<uint16_t>(*port);
  return address;
}

std::optional<DropKind> parse_drop_kind(std::string_view text) {
  struct Name {
    const char* name;
    DropKind kind;
  };
  // Names must be in lower case, since the text is lowered before the comparison. A new format
  // also needs adding to the message in apply_drop and to the --drop help row.
  static constexpr Name kNames[] = {
      {"door.sys", DropKind::kDoorSys},       {"door32.sys", DropKind::kDoor32Sys},
      {"pcboard.sys", DropKind::kPcboardSys}, {"dorinfo", DropKind::kDorinfo},
      {"callinfo", DropKind::kCallinfo},      {"generic", DropKind::kGenericSys},
  };
  const std::string wanted = lower(text);
  for (const Name& n : kNames) {
    if (wanted == n.name) return n.kind;
  }
  return std::nullopt;
}

// Options are returned even after a mistake, filled in only up to that point, so the caller must
// look at the error string before using them.
BoardOptions parse_board_options(int argc, char** argv, std::string* error) {
  BoardOptions o;
  error->clear();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with("--")) {
      *error = "unexpected argument '" + std::string(arg) + "'";
      return o;
    }
    if (!apply_option(o, arg, error)) return o;
  }
  // Checked after the loop so that the order of the two options does not matter.
  if (o.inetd && o.web) *error = "--web and --inetd cannot be used together";
  return o;
}

std::string default_nodes_dir(const std::string& xdg_state_home, const std::string& home,
                              const std::string& game_dir) {
  if (!xdg_state_home.empty()) return xdg_state_home + "/karov-board/nodes";
  if (!home.empty()) return home + "/.local/state/karov-board/nodes";
  // Trailing slashes go first, so "/srv/karov/" gives "/srv/karov-nodes" beside the game folder
  // and not "/srv/karov/-nodes" inside it.
  std::string game = game_dir;
  while (game.size() > 1 && game.back() == '/') game.pop_back();
  return game + "-nodes";
}

std::string default_door_path(const std::string& own_executable) {
  const size_t slash = own_executable.rfind('/');
  // A bare name has no folder to borrow; resolve_board_options then makes "karov" absolute against
  // the current folder.
  if (slash == std::string::npos) return "karov";
  return own_executable.substr(0, slash + 1) + "karov";
}

const char* board_usage_text() {
  // Built on the first call and kept for the life of the program, so the returned pointer stays
  // valid.
  static const std::string text = build_usage();
  return text.c_str();
}

}  // namespace board
