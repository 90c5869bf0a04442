#include "board/board_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "board/board_signals.h"
#include "board/caller_link.h"
#include "board/door_runner.h"
#include "board/drop_writer.h"
#include "board/name_prompt.h"
#include "board/node_manager.h"
#include "board/web_files.h"
#include "board/web_server.h"
#include "host/game_folder.h"
#include "pc/console/cp437.h"
#include "pc/serial/address_lookup.h"
#include "pc/serial/keepalive.h"

extern char** environ;

namespace board {

namespace {

constexpr int kListenBacklog = 16;
constexpr int kFailureExit = 1;
// When the board stops, the nodes get this long beyond their own hang-up
// sequence before they are killed.
constexpr std::chrono::seconds kStopMargin{3};
constexpr const char kNoNode[] = "\r\nThe board cannot take your call just now. Sorry.\r\n";
constexpr const char kDoorFailed[] = "\r\nThe door could not be started. Sorry.\r\n";
constexpr const char kGreeting[] = "\r\nKAROV board.\r\n\r\n";

// What the caller told the board before the door starts.
struct CallerAnswers {
  CallerCharset charset;
  std::string name;  // code page 437
};

std::string absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char* here = ::getcwd(nullptr, 0);
  std::string base = here ? here : ".";
  std::free(here);
  return path.empty() || path == "." ? base : base + "/" + path;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The page's folder, absolute, when every file of the page is there. An
// installed board finds it under its own install's prefix.
bool resolve_web_dir(BoardOptions& options, const std::string& own_executable, std::string* error) {
  if (options.web_dir.empty()) {
    const std::string own_folder = own_executable.substr(0, own_executable.rfind('/') + 1);
    options.web_dir =
        default_web_dir(own_executable, host::installed_data_folder(own_folder) + "/web");
  }
  options.web_dir = absolute(options.web_dir);
  const std::vector<std::string> missing = missing_web_files(options.web_dir);
  if (missing.empty()) return true;
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
  *error = "--web needs the page's files, and " + options.web_dir + " lacks " + names +
           " (scripts/web.sh fetches them; build again after it)";
  return false;
}

// A stand-in for when a node's call cannot go ahead: the caller hears why.
void refuse(CallerLink& caller, const char* text) {
  caller.send(text);
  caller.hang_up();
}

// The drop file holds the caller's name (and, as a real board writes it, a
// password): it goes once the door has ended and what the door left in it
// has been read back. False when it is there and cannot be removed.
bool remove_drop_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

CallRecord record_outcome(const DoorOutcome& outcome, int node, const std::string& name) {
  CallRecord record;
  record.node = node;
  record.caller = name;
  record.door_ran = outcome.started;
  record.exited = outcome.exited;
  record.exit_code = outcome.exit_code;
  record.signal = outcome.signal;
  record.minutes = call_minutes(outcome.elapsed);
  if (!outcome.started) record.note = "door not started: " + outcome.error;
  if (outcome.board_stopped)
    record.note = "the board was stopped";
  else if (outcome.caller_hung_up)
    record.note = "caller hung up";
  return record;
}

// Tells every node to stop and waits for them, killing the ones that stay.
void stop_nodes(NodeProcesses& nodes, const BoardOptions& options) {
  for (pid_t pid : nodes) ::kill(pid, SIGTERM);
  const auto deadline = SteadyClock::now() + stop_allowance(options);
  while (!nodes.empty() && SteadyClock::now() < deadline) {
    pollfd p{signal_wake_fd(), POLLIN, 0};
    constexpr int kReapPollMs = 100;
    ::poll(&p, 1, kReapPollMs);
    take_signal_events();
    reap_nodes(nodes);
  }
  for (pid_t pid : nodes) ::kill(pid, SIGKILL);
  for (pid_t pid : nodes) ::waitpid(pid, nullptr, 0);
  nodes.clear();
}

// A caller who finds every node taken hears so and is let go; a nodes
// folder that cannot be used is logged as such.
void turn_away(CallerLink& caller, CallLog& log, const std::string& error) {
  refuse(caller, error.empty() ? kAllNodesBusy : kNoNode);
  log.line(error.empty() ? std::string("all nodes busy: a caller was turned away") : error);
}

// A caller beyond the last node process hears so and is let go.
void turn_away(int fd, CallLog& log) {
  [[maybe_unused]] ssize_t n =
      ::send(fd, kAllNodesBusy, sizeof kAllNodesBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  log.line("all nodes busy: a caller was turned away");
}

// Closes every descriptor this process has but the standard ones and
// `keep`: a node must not hold the board's listeners or other callers'
// connections open.
void close_other_fds(std::initializer_list<int> keep) {
  std::vector<int> open_fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd > STDERR_FILENO && fd != own) open_fds.push_back(fd);
    }
    ::closedir(d);
  }
  for (int fd : open_fds) {
    if (std::find(keep.begin(), keep.end(), fd) == keep.end()) ::close(fd);
  }
}

}  // namespace

// Without --game-dir the board plays in the same game folder as local play
// ($XDG_DATA_HOME/karov), seeded from the shipped data on the first run, so
// that a new sysop can start the board anywhere and scores are shared with
// `karov --local`.
static bool default_game_dir(BoardOptions& options, std::string* error) {
  std::optional<std::string> folder =
      host::default_game_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  std::optional<std::string> shipped = host::shipped_data_folder(
      std::getenv("KAROV_DATA"), host::executable_folder(), KAROV_SOURCE_DATA_DIR);
  if (!folder || !shipped) {
    *error = "no game folder: give --game-dir=PATH (or set KAROV_DATA to the shipped data)";
    return false;
  }
  std::vector<std::string> copied;
  if (!host::seed_game_folder(*folder, *shipped, &copied, error)) return false;
  options.game_dir = *folder;
  return true;
}

bool resolve_board_options(BoardOptions& options, const std::string& own_executable,
                           std::string* error) {
  if (options.game_dir.empty() && !default_game_dir(options, error)) return false;
  options.game_dir = absolute(options.game_dir);
  if (options.nodes_dir.empty()) {
    options.nodes_dir = default_nodes_dir(env("XDG_STATE_HOME"), env("HOME"), options.game_dir);
  }
  options.nodes_dir = absolute(options.nodes_dir);
  if (options.door.empty()) options.door = default_door_path(own_executable);
  options.door = absolute(options.door);
  if (::access(options.game_dir.c_str(), X_OK) != 0) {
    *error = "cannot use the game folder " + options.game_dir + ": " + std::strerror(errno);
    return false;
  }
  // A folder without the questions or the configuration would greet every
  // caller with error screens while the call log showed clean exits.
  const std::string missing = host::missing_game_files_text(options.game_dir, host::kGameFiles);
  if (!missing.empty()) {
    *error = missing +
             ", which the game needs: give --game-dir=PATH of a folder that holds a copy of the "
             "shipped data";
    return false;
  }
  if (::access(options.door.c_str(), X_OK) != 0) {
    *error = "cannot run the door " + options.door + ": " + std::strerror(errno);
    return false;
  }
  if (options.web && !resolve_web_dir(options, own_executable, error)) return false;
  return make_folders(options.nodes_dir, error);
}

// Writes the node's drop file, runs the door and logs the call.
static void run_call(CallerLink& caller, const NodeClaim& claim, const CallerAnswers& answers,
                     const BoardOptions& options, CallLog& log) {
  CallInfo info;
  info.node = claim.node();
  info.name = answers.name;
  info.minutes = options.minutes;
  info.line_fd = kDoorLineFd;
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &info.start);
  // The log is read on the sysop's terminal: the name goes there in UTF-8.
  const std::string logged_name = pc::cp437_to_utf8(answers.name);
  const std::string drop_path = claim.folder() + "/" + drop_file_name(options.drop, info.node);
  std::string error;
  if (!write_drop_file(drop_path, render_drop_file(options.drop, info), &error)) {
    remove_drop_file(drop_path);
    CallRecord record;
    record.node = info.node;
    record.caller = logged_name;
    record.note = error;
    log.call(record);
    refuse(caller, kDoorFailed);
    return;
  }
  DoorLaunch launch;
  launch.program = options.door;
  launch.argv = door_arguments(options.door, answers.charset, drop_path);
  launch.environment = door_environment(environ);
  launch.work_dir = options.game_dir;
  launch.on_error_line = [&log, node = info.node](std::string_view text) {
    log.door_line(node, text);
  };
  DoorOutcome outcome = run_door(caller, launch, caller.take_pending(), options.hangup_grace);
  CallRecord record = record_outcome(outcome, info.node, logged_name);
  if (outcome.started && options.drop == DropKind::kPcboardSys) {
    record.pcboard = read_back_pcboard(drop_path);
  }
  if (!remove_drop_file(drop_path)) {
    record.note += std::string(record.note.empty() ? "" : "; ") + "cannot remove " + drop_path +
                   ": " + std::strerror(errno);
  }
  log.call(record);
  if (!outcome.started) caller.send(kDoorFailed);
  caller.hang_up();
}

// The caller's answers to the board's questions, within one time limit; a
// caller on a plain wire comes through the web page, whose terminal takes
// UTF-8, so the character set is not asked. nullopt when the caller left or
// gave no usable answer.
static std::optional<CallerAnswers> ask_caller(CallerLink& caller, CallerWire wire) {
  const auto deadline = SteadyClock::now() + kPromptTimeLimit;
  caller.send(kGreeting);
  const std::optional<CallerCharset> charset =
      wire == CallerWire::kPlain ? CallerCharset::kUtf8 : ask_charset(caller, deadline);
  if (!charset) return std::nullopt;
  std::optional<std::string> name = ask_name(caller, *charset, deadline);
  if (!name) return std::nullopt;
  return CallerAnswers{*charset, std::move(*name)};
}

// The caller's node: a caller who comes while every node is taken hears so at
// once, but a node is only taken once the caller has answered, so a caller
// who never does holds none.
void serve_call(int fd, const BoardOptions& options, CallLog& log, CallerWire wire) {
  CallerLink caller(fd, signal_wake_fd(), wire);
  caller.open_conversation();
  std::string error;
  if (!node_free(options.nodes_dir, options.nodes, &error)) {
    turn_away(caller, log, error);
    return;
  }
  const std::optional<CallerAnswers> answers = ask_caller(caller, wire);
  if (!answers) {
    CallRecord record;
    record.note = "left before the door started";
    log.call(record);
    caller.hang_up();
    return;
  }
  auto claim = claim_node(options.nodes_dir, options.nodes, &error);
  if (!claim) {
    turn_away(caller, log, error);
    return;
  }
  caller.send("\r\nYou are on node " + std::to_string(claim->node()) + ".\r\n");
  run_call(caller, *claim, *answers, options, log);
}

// The listening socket, non-blocking. -1 with `error` set on failure.
int open_listener(const ListenAddress& address, std::string* error) {
  const std::string where = address.host + ":" + std::to_string(address.port);
  const int fd = pc::open_first_address(
      address.host, address.port, true, "cannot listen on " + address.host,
      [&](const addrinfo& a, std::string& why) {
        const int s =
            ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
        if (s < 0) return -1;
        const int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(s, a.ai_addr, a.ai_addrlen) == 0 && ::listen(s, kListenBacklog) == 0) return s;
        why = "cannot listen on " + where + ": " + std::strerror(errno);
        ::close(s);
        return -1;
      },
      error);
  if (fd >= 0) error->clear();
  return fd;
}

// The address the listener really has, as HOST:PORT.
std::string bound_address(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "?";
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
  ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  port = ntohs(in6->sin6_port);
  std::string text = "[";
  text += host;
  text += "]:";
  text += std::to_string(port);
  return text;
}

pid_t start_node(int fd, const BoardOptions& options, CallLog& log, CallerWire wire) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  close_other_fds({fd, log.fd()});
  install_board_signals();
  serve_call(fd, options, log, wire);
  ::_exit(0);
}

void reap_nodes(NodeProcesses& nodes) {
  pid_t pid = 0;
  while ((pid = ::waitpid(-1, nullptr, WNOHANG)) > 0) nodes.erase(pid);
}

void accept_callers(int listener, const BoardOptions& options, CallLog& log, NodeProcesses& nodes) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (static_cast<int>(nodes.size()) >= most_node_processes(options)) {
      turn_away(fd, log);
      continue;
    }
    (void)pc::enable_keepalive(fd);
    const pid_t pid = start_node(fd, options, log, CallerWire::kTelnet);
    ::close(fd);
    if (pid > 0) {
      nodes.insert(pid);
    } else {
      log.line(std::string("cannot serve a caller: fork: ") + std::strerror(errno));
    }
  }
}

int most_node_processes(const BoardOptions& options) {
  return options.nodes + kMostCallersAsked;
}

std::chrono::milliseconds stop_allowance(const BoardOptions& options) {
  return 2 * options.hangup_grace + kStopMargin;
}

int serve_inetd(const BoardOptions& options, CallLog& log) {
  // The connection moves off standard input and output, which then read and
  // write nothing, so no later descriptor lands on them.
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (fd < 0) {
    log.line(std::string("no caller on standard input: ") + std::strerror(errno));
    return kFailureExit;
  }
  const int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    if (devnull > STDERR_FILENO) ::close(devnull);
  }
  install_board_signals();
  (void)pc::enable_keepalive(fd);
  serve_call(fd, options, log);
  return 0;
}

int serve_listen(const BoardOptions& options, CallLog& log) {
  if (options.web) return serve_web(options, log);
  std::string error;
  const int listener = open_listener(options.listen, &error);
  if (listener < 0) {
    std::fprintf(stderr, "%s: %s\n", kBoardName, error.c_str());
    return kFailureExit;
  }
  std::fprintf(stderr, "%s: listening on %s with %d node%s\n", kBoardName,
               bound_address(listener).c_str(), options.nodes, options.nodes == 1 ? "" : "s");
  std::fflush(stderr);
  install_board_signals();
  NodeProcesses nodes;
  for (;;) {
    pollfd p[2] = {{listener, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
    const int ready = ::poll(p, 2, -1);
    const SignalEvents events = take_signal_events();
    if (events.child_ended) reap_nodes(nodes);
    if (events.stop) break;
    if (ready > 0 && (p[0].revents & POLLIN)) {
      reap_nodes(nodes);  // a node that just ended frees its place before the count
      accept_callers(listener, options, log, nodes);
    }
  }
  ::close(listener);
  stop_nodes(nodes, options);
  return 0;
}

}  // namespace board
