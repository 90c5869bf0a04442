// karov-board as a sysop runs it, with the test as its telnet callers on
// this machine's loopback and the echo fixture (or a small script) as the
// door.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/board_server.h"
#include "board/door_runner.h"
#include "board/web_files.h"
#include "pc/serial/keepalive.h"
#include "support/game_files.h"
#include "support/tcp_probe.h"
#include "support/telnet_caller.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr milliseconds kLimit{15000};

int remaining_ms(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

using karov_test::read_file;

void write_script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

std::set<std::string> folder_entries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

// Waits until a file holds `text`, woken by the file's changes.
bool wait_for_text(const std::string& path, const std::string& text, milliseconds limit = kLimit) {
  const auto end = Clock::now() + limit;
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ::inotify_add_watch(watch, path.c_str(), IN_MODIFY);
  bool found = false;
  while (!(found = read_file(path).find(text) != std::string::npos) && remaining_ms(end) > 0) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(end)) > 0) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
  }
  ::close(watch);
  return found;
}

// Waits for a process that is not our child to end.
bool wait_for_end(pid_t pid, milliseconds limit = kLimit) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const bool ended = ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  ::close(fd);
  return ended;
}

using karov_test::Caller;

// A browser's side of the web page, spoken by hand: one request, then
// WebSocket frames both ways.
class WebCaller {
 public:
  explicit WebCaller(uint16_t port) : tcp_(port) {}

  // The upgrade a page sends for the node, on `host` and from `origin`.
  static std::string upgrade(const std::string& host, const std::optional<std::string>& origin) {
    return "GET /node HTTP/1.1\r\nHost: " + host +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Protocol: karov\r\n" +
           (origin ? "Origin: " + *origin + "\r\n" : "") + "\r\n";
  }
  // Sends a request and returns the status line of the answer.
  std::string ask(const std::string& head) {
    tcp_.send(head);
    const std::string got = tcp_.read_until("\r\n\r\n");
    head_end_ = got.find("\r\n\r\n");
    return got.substr(0, got.find("\r\n"));
  }
  // Sends a frame (binary unless `first` says otherwise), masked as a
  // browser must unless told not to.
  void send_frame(const std::string& payload, bool masked = true, uint8_t first = 0x82) {
    const uint8_t key[4] = {0x0F, 0xA5, 0x3C, 0x5A};
    std::string frame(1, static_cast<char>(first));
    frame.push_back(static_cast<char>((masked ? 0x80 : 0) | payload.size()));
    if (masked) frame.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < payload.size(); ++i)
      frame.push_back(static_cast<char>(payload[i] ^ (masked ? key[i % 4] : 0)));
    tcp_.send(frame);
  }
  // What the board's frames carried, once `text` is in it, the board closed
  // or the time is up.
  std::string read_until(const std::string& text) {
    const auto end = Clock::now() + kLimit;
    while (parse(),
           text_.find(text) == std::string::npos && !close_code_ && remaining_ms(end) > 0) {
      if (tcp_.read_until("\x01\x02", milliseconds(50)).empty()) break;
    }
    return text_;
  }
  std::optional<int> close_code() {
    read_until("\x01\x02");
    return close_code_;
  }
  bool wait_closed() { return tcp_.wait_closed(); }
  Caller& tcp() { return tcp_; }

 private:
  // Takes every whole frame after the answer's head.
  void parse() {
    const std::string& raw = tcp_.received();
    if (head_end_ == std::string::npos) return;
    size_t at = std::max(parsed_, head_end_ + 4);
    while (at + 2 <= raw.size()) {
      const auto opcode = static_cast<uint8_t>(raw[at]) & 0x0F;
      size_t length = static_cast<uint8_t>(raw[at + 1]) & 0x7F;
      size_t header = 2;
      if (length == 126) {
        if (at + 4 > raw.size()) return;
        length = static_cast<uint8_t>(raw[at + 2]) << 8 | static_cast<uint8_t>(raw[at + 3]);
        header = 4;
      }
      if (at + header + length > raw.size()) return;
      const std::string payload = raw.substr(at + header, length);
      if (opcode == 0x2) text_ += payload;
      if (opcode == 0x8 && payload.size() >= 2)
        close_code_ = static_cast<uint8_t>(payload[0]) << 8 | static_cast<uint8_t>(payload[1]);
      at += header + length;
    }
    parsed_ = at;
  }

  Caller tcp_;
  size_t head_end_ = std::string::npos;
  size_t parsed_ = 0;
  std::string text_;
  std::optional<int> close_code_;
};

// A scratch board: game folder, nodes folder and call log under /tmp.
class BoardProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/karov-board-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    game_ = root_ + "/game";
    nodes_ = root_ + "/nodes";
    log_ = root_ + "/calls.log";
    ::mkdir(game_.c_str(), 0755);
    // The board insists on the game's questions and configuration; the
    // echo fixture reads neither.
    std::ofstream(game_ + "/CORVANE.DAT") << "stand-in\n";
    std::ofstream(game_ + "/KAROV.CFG") << "stand-in\n";
    std::ofstream(log_).flush();
  }
  void TearDown() override {
    stop_board();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  std::vector<std::string> common_args(const std::string& door) {
    std::vector<std::string> args{"--door=" + door, "--nodes-dir=" + nodes_, "--log=" + log_};
    if (!game_.empty()) args.push_back("--game-dir=" + game_);
    return args;
  }

  // Starts the board listening on a free loopback port; returns the port.
  uint16_t start_listening(std::vector<std::string> args, const std::string& door = KAROV_ECHO_DOOR,
                           int lines = 1) {
    args.push_back("--listen=127.0.0.1:0");
    for (auto& a : common_args(door)) args.push_back(a);
    int err[2];
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    board_ = spawn(args, -1, err[1]);
    ::close(err[1]);
    // The first line on standard error names the port; with the web page,
    // the second names the page's.
    std::string said;
    const auto end = Clock::now() + kLimit;
    while (std::count(said.begin(), said.end(), '\n') < lines) {
      pollfd p{err[0], POLLIN, 0};
      if (::poll(&p, 1, remaining_ms(end)) <= 0) break;
      char c;
      if (::read(err[0], &c, 1) != 1) break;
      said.push_back(c);
    }
    ::close(err[0]);
    const size_t page = said.find("http://127.0.0.1:");
    if (page != std::string::npos)
      web_port_ = static_cast<uint16_t>(std::atoi(said.c_str() + page + 17));
    const size_t colon = said.find("127.0.0.1:");
    EXPECT_NE(colon, std::string::npos) << said;
    return colon == std::string::npos ? 0
                                      : static_cast<uint16_t>(std::atoi(said.c_str() + colon + 10));
  }

  // The same with the web page (on web_port_) beside the telnet callers.
  uint16_t start_with_web(std::vector<std::string> args,
                          const std::string& door = KAROV_ECHO_DOOR) {
    args.push_back("--web=127.0.0.1:0");
    args.push_back("--web-dir=" + fake_web_dir());
    return start_listening(std::move(args), door, 2);
  }

  pid_t spawn(const std::vector<std::string>& args, int line_fd, int stderr_fd) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (line_fd >= 0) {
        ::dup2(line_fd, STDIN_FILENO);
        ::dup2(line_fd, STDOUT_FILENO);
      }
      if (stderr_fd >= 0) ::dup2(stderr_fd, STDERR_FILENO);
      std::vector<std::string> text{KAROV_BOARD_BINARY};
      text.insert(text.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : text) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(KAROV_BOARD_BINARY, argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Waits for our board process; its exit code, or nullopt after killing it.
  std::optional<int> wait_board(milliseconds limit = kLimit) {
    if (board_ <= 0) return std::nullopt;
    const pid_t pid = board_;
    board_ = -1;
    if (!wait_for_end(pid, limit)) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
  }

  void stop_board() {
    if (board_ <= 0) return;
    ::kill(board_, SIGTERM);
    wait_board();
  }

  // Whether the board is left without children (every node process reaped,
  // no zombies) within the limit.
  bool children_reaped(milliseconds limit = kLimit) {
    const std::string id = std::to_string(board_);
    const std::string list = "/proc/" + id + "/task/" + id + "/children";
    const auto end = Clock::now() + limit;
    while (read_file(list) != "" && remaining_ms(end) > 0) ::poll(nullptr, 0, 10);
    return read_file(list) == "";
  }

  // A stand-in for the page's folder: every file there, none of them real.
  std::string fake_web_dir() {
    const std::string web = root_ + "/web";
    for (const board::WebFile& f : board::web_files()) {
      const std::string path = web + "/" + std::string(f.name);
      std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
      std::ofstream(path) << "stand-in\n";
    }
    return web;
  }

  std::string root_, game_, nodes_, log_;
  pid_t board_ = -1;
  uint16_t web_port_ = 0;
};

TEST_F(BoardProcessTest, EachDropFormatIsWrittenForTheCallAndTheCallLogged) {
  struct Case {
    const char* option;
    const char* file;
    const char* read_back;  // what the log says of the file after the door
  };
  const Case cases[] = {
      {"door.sys", "DOOR.SYS", ""},
      {"door32.sys", "DOOR32.SYS", ""},
      {"pcboard.sys", "PCBOARD.SYS", " minutes-left 60"},
      {"dorinfo", "DORINFO1.DEF", ""},
      {"callinfo", "CALLINFO.BBS", ""},
      {"generic", "GENERIC.SYS", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const uint16_t port = start_listening({std::string("--drop=") + c.option});
    Caller caller(port);
    ASSERT_TRUE(caller.connected());
    EXPECT_EQ(caller.log_in("  grace   hopper"), 1);
    caller.send("ping ");
    EXPECT_NE(caller.read_until("ping ", Caller::kNodeMark).find("ping "), std::string::npos);
    const std::string drop = read_file(nodes_ + "/node1/" + c.file);  // while the door runs
    if (std::string(c.option) != "generic") {
      EXPECT_NE(drop.find("GRACE"), std::string::npos);
    }
    caller.send("Q");
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_TRUE(wait_for_text(log_, "node 1 caller \"GRACE HOPPER\" exit 0 minutes "));
    const std::string log = read_file(log_);
    EXPECT_NE(log.find(std::string(c.read_back) + "\n"), std::string::npos) << log;
    // Read back (PCBOARD.SYS) and then removed: the caller's name does not
    // stay behind in the node's folder.
    EXPECT_EQ(folder_entries(nodes_ + "/node1"), std::set<std::string>{});
    std::ofstream(log_, std::ios::trunc).flush();
    EXPECT_TRUE(children_reaped());
    stop_board();
  }
}

// Connections that never send a byte wait at the board's first question
// without holding a node: a real caller still gets one and plays.
TEST_F(BoardProcessTest, ARealCallerIsServedWhileSilentConnectionsWait) {
  const uint16_t port = start_listening({"--nodes=4"});
  std::vector<std::unique_ptr<Caller>> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(std::make_unique<Caller>(port));
    silent.back()->read_until("[1]: ");
  }
  Caller real(port);
  EXPECT_EQ(real.log_in("grace hopper"), 1);
  real.send("ping Q");
  EXPECT_NE(real.read_until("ping Q").find("ping Q"), std::string::npos);
  EXPECT_TRUE(real.wait_closed());
  EXPECT_TRUE(wait_for_text(log_, "node 1 caller \"GRACE HOPPER\" exit 0"));
  for (auto& c : silent)
    EXPECT_EQ(c->read_until("busy", milliseconds(0)).find("busy"), std::string::npos);
}

// Beyond the nodes and the callers it may be asking at once, the board
// turns a caller away before it makes a process for it.
TEST_F(BoardProcessTest, TooManyCallersAtTheQuestionsAreTurnedAway) {
  const uint16_t port = start_listening({"--nodes=1"});
  std::vector<std::unique_ptr<Caller>> waiting;
  for (int i = 0; i < 1 + board::kMostCallersAsked; ++i) {
    waiting.push_back(std::make_unique<Caller>(port));
    waiting.back()->read_until("[1]: ");
  }
  Caller one_more(port);
  EXPECT_NE(one_more.read_until("later.").find("All nodes are busy"), std::string::npos);
  EXPECT_TRUE(one_more.wait_closed());
}

// The board's side of a caller's connection is probed while idle: the
// kernel runs a keepalive timer on it, due within the minute.
TEST_F(BoardProcessTest, CallersConnectionsAreKeptAliveWithShortProbes) {
  const uint16_t port = start_listening({});
  Caller caller(port);
  caller.read_until("[1]: ");
  const auto timer = karov_test::keepalive_timer(port, caller.local_port());
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->kind, karov_test::kKeepaliveTimer) << "no keepalive timer";
  EXPECT_LE(timer->due, pc::kKeepAliveIdleSeconds * 100);
}

TEST_F(BoardProcessTest, TwoCallersOnTwoNodesAndAThirdIsTurnedAway) {
  const uint16_t port = start_listening({"--nodes=2"});
  Caller first(port), second(port);
  // The two calls race for the nodes: each gets one of them, never the same.
  const int ada = first.log_in("ada lovelace");
  const int alan = second.log_in("alan turing");
  EXPECT_EQ(std::set<int>({ada, alan}), std::set<int>({1, 2}));
  first.send("a");
  second.send("b");
  EXPECT_NE(first.read_until("a", Caller::kNodeMark).find("a"), std::string::npos);
  EXPECT_NE(second.read_until("b", Caller::kNodeMark).find("b"), std::string::npos);
  const std::string ada_node = std::to_string(ada);
  const std::string alan_node = std::to_string(alan);

  Caller third(port);
  EXPECT_NE(third.read_until("later.").find("All nodes are busy"), std::string::npos);
  EXPECT_TRUE(third.wait_closed());

  first.send("Q");
  second.send("Q");
  EXPECT_TRUE(first.wait_closed());
  EXPECT_TRUE(second.wait_closed());
  EXPECT_TRUE(wait_for_text(log_, "node " + ada_node + " caller \"ADA LOVELACE\" exit 0"));
  EXPECT_TRUE(wait_for_text(log_, "node " + alan_node + " caller \"ALAN TURING\" exit 0"));
  EXPECT_NE(read_file(log_).find("all nodes busy"), std::string::npos);
  EXPECT_TRUE(children_reaped());
}

TEST_F(BoardProcessTest, InetdServesTheCallerOnStandardInput) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::vector<std::string> args{"--inetd"};
  for (auto& a : common_args(KAROV_ECHO_DOOR)) args.push_back(a);
  board_ = spawn(args, pair[1], -1);
  ::close(pair[1]);
  Caller caller(pair[0]);
  caller.log_in("grace hopper");
  caller.send("hi Q");
  EXPECT_NE(caller.read_until("hi Q").find("hi Q"), std::string::npos);
  EXPECT_TRUE(caller.wait_closed());
  EXPECT_EQ(wait_board(), 0);
  EXPECT_NE(read_file(log_).find("node 1 caller \"GRACE HOPPER\" exit 0"), std::string::npos);
}

TEST_F(BoardProcessTest, ADoorThatIgnoresTheHangUpIsKilled) {
  const std::string door = root_ + "/stuck-door";
  // Ignored signals stay ignored across exec: only SIGKILL ends the sleep.
  write_script(door,
               "echo $$ > stuck.pid\n"
               "trap '' HUP TERM\n"
               "printf READY >&3\n"
               "exec sleep 60\n");
  const uint16_t port = start_listening({"--hangup-grace=0.1"}, door);
  Caller caller(port);
  caller.log_in("grace hopper");
  caller.read_until("READY");
  caller.hang_up();
  ASSERT_TRUE(wait_for_text(game_ + "/stuck.pid", "\n"));
  const pid_t stuck = std::atoi(read_file(game_ + "/stuck.pid").c_str());
  ASSERT_GT(stuck, 0);
  EXPECT_TRUE(wait_for_end(stuck));
  EXPECT_TRUE(wait_for_text(log_, "node 1 caller \"GRACE HOPPER\" signal 9"));
}

TEST_F(BoardProcessTest, TheCallersNameIsOnlyEverData) {
  const std::string door = root_ + "/args-door";
  write_script(door,
               "pwd > args.txt\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> args.txt; done\n"
               "cp \"$4\" drop.txt\n"
               "printf DONE >&3\n");
  const uint16_t port = start_listening({}, door);
  Caller caller(port);
  caller.log_in("../x; rm -rf y", '2');
  EXPECT_NE(caller.read_until("DONE").find("DONE"), std::string::npos);
  EXPECT_TRUE(caller.wait_closed());
  EXPECT_EQ(read_file(game_ + "/args.txt"),
            game_ + "\n--line=fd:3\n--charset=utf8\n--\n" + nodes_ + "/node1/DOOR.SYS\n");
  EXPECT_EQ(folder_entries(nodes_), (std::set<std::string>{"node1", "node1.lock"}));
  EXPECT_EQ(folder_entries(nodes_ + "/node1"), std::set<std::string>{});
  EXPECT_EQ(folder_entries(game_),
            (std::set<std::string>{"args.txt", "drop.txt", "CORVANE.DAT", "KAROV.CFG"}));
  EXPECT_NE(read_file(game_ + "/drop.txt").find("\r\n../X; RM -RF Y\r\n"), std::string::npos);
}

// What the door writes on its standard error reaches the board's log line by
// line, each with the time and the node, whatever the door's line ends.
TEST_F(BoardProcessTest, TheDoorsOwnLinesAreLoggedWithTheirNode) {
  const std::string door = root_ + "/talking-door";
  write_script(door,
               "echo 'karov: door starting' >&2\n"
               "printf 'a CR LF line\\r\\nhalf ' >&2\n"
               "printf DONE >&3\n"
               "sleep 0.2\n"
               "printf 'a line\\033[2J' >&2\n");
  const uint16_t port = start_listening({}, door);
  Caller caller(port);
  caller.log_in("grace hopper");
  EXPECT_NE(caller.read_until("DONE").find("DONE"), std::string::npos);
  EXPECT_TRUE(caller.wait_closed());
  ASSERT_TRUE(wait_for_text(log_, "caller \"GRACE HOPPER\" exit 0"));
  std::vector<std::string> door_lines;
  std::istringstream in(read_file(log_));
  for (std::string line; std::getline(in, line);) {
    if (line.find(" door: ") == std::string::npos) continue;
    EXPECT_THAT(line,
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} karov-board: .*"));
    door_lines.push_back(line.substr(line.find("karov-board: ") + 13));
  }
  EXPECT_EQ(door_lines, (std::vector<std::string>{"node 1 door: karov: door starting",
                                                  "node 1 door: a CR LF line",
                                                  "node 1 door: half a line\\x1B[2J"}));
}

// The door gets a short, named list of the board's environment: nothing
// else the board was started with reaches it.
TEST_F(BoardProcessTest, TheDoorGetsOnlyTheNamedEnvironment) {
  const std::string door = root_ + "/env-door";
  write_script(door,
               "tr '\\0' '\\n' < /proc/$$/environ > env.txt\n"
               "printf LISTED >&3\n");
  const char* tz = std::getenv("TZ");
  const std::string old_tz = tz ? tz : "";
  ::setenv("KAROV_TEST_SECRET", "hunter2", 1);
  ::setenv("TZ", "UTC", 1);
  const uint16_t port = start_listening({}, door);
  ::unsetenv("KAROV_TEST_SECRET");
  if (tz) {
    ::setenv("TZ", old_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  Caller caller(port);
  caller.log_in("grace hopper");
  EXPECT_NE(caller.read_until("LISTED").find("LISTED"), std::string::npos);
  EXPECT_TRUE(caller.wait_closed());
  std::set<std::string> names;
  std::istringstream entries(read_file(game_ + "/env.txt"));
  for (std::string entry; std::getline(entries, entry);)
    names.insert(entry.substr(0, entry.find('=')));
  const std::set<std::string> allowed(std::begin(board::kDoorEnvironment),
                                      std::end(board::kDoorEnvironment));
  for (const std::string& name : names) EXPECT_TRUE(allowed.count(name)) << name;
  EXPECT_TRUE(names.count("PATH"));
  EXPECT_TRUE(names.count("TZ"));
  EXPECT_NE(read_file(game_ + "/env.txt").find("TZ=UTC\n"), std::string::npos);
}

// A symbolic link where the log should be is refused, and nothing is written
// where it points.
TEST_F(BoardProcessTest, ALogThatIsASymbolicLinkIsRefused) {
  const std::string target = root_ + "/elsewhere";
  const std::string link = root_ + "/link.log";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  board_ = spawn({"--listen=127.0.0.1:0", "--door=" + std::string(KAROV_ECHO_DOOR),
                  "--game-dir=" + game_, "--nodes-dir=" + nodes_, "--log=" + link},
                 -1, err[1]);
  ::close(err[1]);
  EXPECT_EQ(wait_board(), 1);
  char said[512] = {};
  [[maybe_unused]] ssize_t n = ::read(err[0], said, sizeof said - 1);
  ::close(err[0]);
  EXPECT_NE(std::string(said).find("is a symbolic link"), std::string::npos) << said;
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

// Letters beyond ASCII, typed on either kind of terminal, reach the drop
// file in code page 437 and the call log in UTF-8.
TEST_F(BoardProcessTest, LettersBeyondAsciiInTheNameAreKept) {
  struct Case {
    char charset;
    std::string typed;
  };
  const Case cases[] = {
      {'1', "\x90lise d\x96val"},          // a code page 437 terminal
      {'2', "\xc3\x89lise d\xc3\xbbval"},  // a UTF-8 one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    const uint16_t port = start_listening({});
    Caller caller(port);
    EXPECT_EQ(caller.log_in(c.typed, c.charset), 1);
    caller.send("x");
    caller.read_until("x", Caller::kNodeMark);
    // Read while the door runs: the board removes the drop file after.
    EXPECT_NE(read_file(nodes_ + "/node1/DOOR.SYS").find("\r\n\x90LISE D\x96VAL\r\n"),
              std::string::npos);
    caller.send("Q");
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_TRUE(wait_for_text(log_, "caller \"\xc3\x89LISE D\xc3\xbbVAL\" exit 0"));
    stop_board();
  }
}

// A WebSocket for the node is taken only when its Host names the board and
// its Origin, read whole, is the board's own page.
TEST_F(BoardProcessTest, TheWebSocketIsTakenOnlyFromTheBoardsOwnPage) {
  start_with_web({});
  const std::string here = "127.0.0.1:" + std::to_string(web_port_);
  const std::string local = "localhost:" + std::to_string(web_port_);
  const std::string rebound = "evil.example:" + std::to_string(web_port_);
  const std::string long_name = std::string(250, 'a') + ".example:" + std::to_string(web_port_);
  struct Case {
    const char* name;
    std::string host;
    std::optional<std::string> origin;
    const char* status;
  };
  const Case cases[] = {
      {"the page", here, "http://" + here, "101"},
      {"the page by name", local, "http://" + local, "101"},
      {"a program, without an Origin", here, std::nullopt, "101"},
      {"another site", here, "http://evil.example", "403"},
      {"a long Origin", here, "http://" + long_name, "403"},
      {"a rebound name in both", rebound, "http://" + rebound, "403"},
      {"a long rebound name in both", long_name, "http://" + long_name, "403"},
      {"no Host", "", "http://" + here, "403"},
      {"a sandboxed page", here, "null", "403"},
  };
  for (const Case& c : cases) {
    WebCaller browser(web_port_);
    std::string head = WebCaller::upgrade(c.host, c.origin);
    if (c.host.empty()) head.replace(head.find("Host: \r\n"), 8, "");
    EXPECT_EQ(browser.ask(head).substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.name;
    if (std::string(c.status) == "101") {
      EXPECT_NE(browser.read_until("name: ").find("name: "), std::string::npos) << c.name;
    } else {
      EXPECT_TRUE(browser.wait_closed()) << c.name;
    }
  }
}

// A browser plays through masked frames and the call ends with a close; a
// frame without its mask ends the call at once, as a protocol error.
TEST_F(BoardProcessTest, ABrowserPlaysAndAnUnmaskedFrameEndsTheCall) {
  start_with_web({});
  const std::string here = "127.0.0.1:" + std::to_string(web_port_);
  {
    WebCaller browser(web_port_);
    ASSERT_EQ(browser.ask(WebCaller::upgrade(here, "http://" + here)),
              "HTTP/1.1 101 Switching Protocols");
    browser.read_until("name: ");
    browser.send_frame("grace hopper\r");
    EXPECT_NE(browser.read_until("You are on node 1.").find("node 1."), std::string::npos);
    browser.send_frame("ping Q");
    EXPECT_NE(browser.read_until("ping Q").find("ping Q"), std::string::npos);
    EXPECT_EQ(browser.close_code(), 1000);
    EXPECT_TRUE(browser.wait_closed());
    EXPECT_TRUE(wait_for_text(log_, "node 1 caller \"GRACE HOPPER\" exit 0"));
  }
  WebCaller browser(web_port_);
  ASSERT_EQ(browser.ask(WebCaller::upgrade(here, "http://" + here)),
            "HTTP/1.1 101 Switching Protocols");
  browser.read_until("name: ");
  browser.send_frame("ada lovelace\r", false);
  EXPECT_EQ(browser.close_code(), 1002);
  EXPECT_TRUE(browser.wait_closed());
  EXPECT_EQ(browser.read_until("node").find("node"), std::string::npos);
  EXPECT_TRUE(wait_for_text(log_, "node - caller - (left before the door started)"));
}

// Browsers that open the node's WebSocket and say nothing hold no node,
// and their connections are kept alive as a telnet caller's are.
TEST_F(BoardProcessTest, IdleWebSocketsHoldNoNode) {
  const uint16_t port = start_with_web({"--nodes=2"});
  const std::string here = "127.0.0.1:" + std::to_string(web_port_);
  std::vector<std::unique_ptr<WebCaller>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<WebCaller>(web_port_));
    ASSERT_EQ(idle.back()->ask(WebCaller::upgrade(here, "http://" + here)).substr(9, 3), "101");
    idle.back()->read_until("name: ");
  }
  Caller real(port);
  EXPECT_EQ(real.log_in("grace hopper"), 1);
  real.send("Q");
  EXPECT_TRUE(real.wait_closed());
  const auto timer = karov_test::keepalive_timer(web_port_, idle[0]->tcp().local_port());
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->kind, karov_test::kKeepaliveTimer) << "no keepalive timer";
}

// The page's files are served with their types to GET, and nothing else is.
TEST_F(BoardProcessTest, ThePageServesItsFilesAndRefusesTheRest) {
  start_with_web({});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(web_port_) + "\r\n";
  struct Case {
    std::string request;
    const char* status;
    const char* type;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n", "200", "text/html"},
      {"GET /xterm.js?v=1 HTTP/1.1\r\n", "200", "text/javascript"},
      {"GET /../../etc/passwd HTTP/1.1\r\n", "404", nullptr},
      {"GET /%2e%2e/etc/passwd HTTP/1.1\r\n", "404", nullptr},
      {"POST /index.html HTTP/1.1\r\nContent-Length: 4\r\n", "405", nullptr},
      {"GET /node HTTP/1.1\r\n", "400", nullptr},  // no upgrade
      {"GET / HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n", "431", nullptr},
      {"GET\r\n", "400", nullptr},
  };
  for (const Case& c : cases) {
    Caller browser(web_port_);
    const std::string line = c.request.substr(0, c.request.find('\r'));
    browser.send(c.request + host + "\r\n");
    const std::string got = browser.read_until("\r\n\r\n");
    EXPECT_EQ(got.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << line;
    if (c.type) {
      EXPECT_NE(got.find(std::string("Content-Type: ") + c.type), std::string::npos) << line;
    }
  }
}

// More connections that send nothing than the page has room for: a new
// one takes the place of the one that has waited longest, so a browser that
// asks is still served.
TEST_F(BoardProcessTest, IdleConnectionsCannotShutThePage) {
  start_with_web({});
  std::vector<std::unique_ptr<Caller>> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<Caller>(web_port_));
  Caller browser(web_port_);
  browser.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web_port_) + "\r\n\r\n");
  // Well before the idle ones' time for a request runs out.
  EXPECT_EQ(browser.read_until("\r\n\r\n", milliseconds(8000)).substr(0, 12), "HTTP/1.1 200");
}

TEST_F(BoardProcessTest, WithTheWebPageANodeHoldsOnlyItsOwnConnections) {
  // The door lists the descriptors of its node process: the caller's
  // connection and the door's line are its only sockets, never the board's
  // listeners or its web server's.
  const std::string door = root_ + "/fd-door";
  write_script(door,
               "ls -l /proc/$PPID/fd > node-fds.txt\n"
               "printf LISTED >&3\n");
  const uint16_t port = start_listening({"--web=127.0.0.1:0", "--web-dir=" + fake_web_dir()}, door);
  Caller caller(port);
  caller.log_in("grace hopper");
  const std::string heard = caller.read_until("LISTED");
  EXPECT_NE(heard.find("LISTED"), std::string::npos) << heard << read_file(log_);
  EXPECT_TRUE(caller.wait_closed());
  const std::string fds = read_file(game_ + "/node-fds.txt");
  size_t sockets = 0;
  for (size_t at = fds.find("socket:"); at != std::string::npos; at = fds.find("socket:", at + 1))
    ++sockets;
  EXPECT_EQ(sockets, 2u) << fds;
  EXPECT_TRUE(wait_for_text(log_, "node 1 caller \"GRACE HOPPER\" exit 0"));
}

TEST_F(BoardProcessTest, TheWebPageWithoutItsFilesIsRefusedByName) {
  const std::string empty = root_ + "/no-web";
  ::mkdir(empty.c_str(), 0755);
  std::vector<std::string> args{"--web=127.0.0.1:0", "--listen=127.0.0.1:0", "--web-dir=" + empty};
  for (auto& a : common_args(KAROV_ECHO_DOOR)) args.push_back(a);
  board_ = spawn(args, -1, -1);
  EXPECT_EQ(wait_board(), 1);
  const std::string log = read_file(log_);
  EXPECT_NE(log.find("xterm.js"), std::string::npos) << log;
  EXPECT_NE(log.find("scripts/web.sh"), std::string::npos) << log;
}

// A game folder without the questions (here a node folder, as a sysop who
// runs the board where the drop files live would give) is refused by name,
// before any caller is taken; names match in any case, as DOS finds them.
TEST_F(BoardProcessTest, AGameFolderWithoutTheGamesFilesIsRefusedByName) {
  ::unlink((game_ + "/CORVANE.DAT").c_str());
  ::rename((game_ + "/KAROV.CFG").c_str(), (game_ + "/karov.cfg").c_str());
  std::vector<std::string> args{"--listen=127.0.0.1:0"};
  for (auto& a : common_args(KAROV_ECHO_DOOR)) args.push_back(a);
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  board_ = spawn(args, -1, err[1]);
  ::close(err[1]);
  EXPECT_EQ(wait_board(), 1);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(err[0]);
  const std::string expected = "the game folder " + game_ + " lacks CORVANE.DAT, which the game";
  EXPECT_NE(read_file(log_).find(expected), std::string::npos) << read_file(log_);
  EXPECT_NE(said.find(expected), std::string::npos) << said;
  EXPECT_EQ(said.find("listening"), std::string::npos) << said;
}

}  // namespace

namespace {

// The shipped game data in the board's game folder, in place of the
// stand-ins the fixture puts there.
void seed_game(const std::string& game) {
  karov_test::copy_game_data(game);
}

}  // namespace

// A telnet caller plays the real game through the board: the training room's
// question answered, then back to the board; the player file keeps the cadet.
TEST_F(BoardProcessTest, ACallerPlaysTheTrainingRoomAndQuits) {
  seed_game(game_);
  const uint16_t port = start_listening({}, KAROV_BINARY);
  Caller caller(port);
  caller.log_in("nell odara");
  EXPECT_NE(caller.read_until("continue").find("ZEPHRANE ACADEMY"), std::string::npos);
  caller.send("\r");
  EXPECT_NE(caller.read_until("WELCOME To").find("WELCOME To"), std::string::npos);
  caller.send("\r");  // taken by the welcome's pause
  EXPECT_NE(caller.read_until("Your Choice").find("Your Choice"), std::string::npos);
  caller.send("A\r");
  caller.read_until("SIM DECK");
  caller.send("\r");
  EXPECT_NE(caller.read_until("Enter your guess").find("survey cruiser"), std::string::npos);
  caller.send("LIO MARAVANT\r");
  EXPECT_NE(caller.read_until("reach the stars").find("reach the stars"), std::string::npos);
  caller.send("\r");
  caller.send("Q\r");
  EXPECT_TRUE(caller.wait_closed());
  EXPECT_TRUE(wait_for_text(log_, "caller \"NELL ODARA\" exit 0"));
  EXPECT_EQ(read_file(game_ + "/KARVUSER.FIL").substr(0, 10), "NELL ODARA");
}

// A caller who hangs up at the menu: the board's SIGHUP ends the real door
// long before a grace of one second runs out, so the call is logged with the
// door's own exit code (1, the session over at the menu), not a signal.
TEST_F(BoardProcessTest, AHangUpAtTheMenuIsLoggedWithTheDoorsExitCode) {
  seed_game(game_);
  const uint16_t port = start_listening({"--hangup-grace=1"}, KAROV_BINARY);
  Caller caller(port);
  caller.log_in("nell odara");
  caller.read_until("continue");
  caller.send("\r");
  caller.read_until("WELCOME To");
  caller.send("\r");
  EXPECT_NE(caller.read_until("Your Choice").find("Your Choice"), std::string::npos);
  caller.hang_up();
  EXPECT_TRUE(wait_for_text(log_, "caller \"NELL ODARA\" exit 1")) << read_file(log_);
  EXPECT_EQ(read_file(log_).find("signal"), std::string::npos) << read_file(log_);
}

// A nodes folder whose name holds "DORINFO" is only a folder: the door reads
// the node's DOOR.SYS as a DOOR.SYS and greets the caller by name.
TEST_F(BoardProcessTest, ADoorSysUnderADorinfoNamedFolderIsReadAsADoorSys) {
  seed_game(game_);
  nodes_ = root_ + "/dorinfo_nodes";
  const uint16_t port = start_listening({}, KAROV_BINARY);
  Caller caller(port);
  caller.log_in("nell odara");
  caller.read_until("continue");
  caller.send("\r");
  const std::string heard = caller.read_until("NELL ODARA");
  EXPECT_NE(heard.find("WELCOME To ZEPHRANE ACADEMY"), std::string::npos) << read_file(log_);
  EXPECT_NE(heard.find("NELL ODARA"), std::string::npos) << heard;
  caller.send("\r");
  caller.read_until("Your Choice");
  caller.send("Q\r");
  EXPECT_TRUE(caller.wait_closed());
  EXPECT_TRUE(wait_for_text(log_, "caller \"NELL ODARA\" exit 0"));
}

// A sysop's first start: no game folder given, so the board seeds the
// default one from the shipped data. The very first caller is welcomed as a
// new cadet without an error screen and finds the ranking empty, not missing.
TEST_F(BoardProcessTest, AFreshlySeededGameFolderGivesAFirstVisitWithoutAnErrorScreen) {
  const std::string data_home = root_ + "/data-home";
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  game_.clear();  // the board's default folder, $XDG_DATA_HOME/karov
  const uint16_t port = start_listening({}, KAROV_BINARY);
  ::unsetenv("XDG_DATA_HOME");
  Caller caller(port);
  caller.log_in("nell odara");
  caller.read_until("continue");  // the opening screen
  caller.send("\r");
  caller.read_until("WELCOME To");
  caller.send("\r");
  caller.read_until("Your Choice");
  caller.send("B\r");
  caller.read_until("TOP RANKED CADETS");
  caller.send("\rQ\r");  // past the briefing's pause, then quit at the menu
  EXPECT_TRUE(caller.wait_closed());
  const std::string heard = caller.read_until("");
  EXPECT_NE(heard.find("WELCOME To ZEPHRANE ACADEMY"), std::string::npos) << read_file(log_);
  EXPECT_NE(heard.find("TOP RANKED CADETS"), std::string::npos) << heard;
  EXPECT_EQ(heard.find("ERROR"), std::string::npos) << heard;
  EXPECT_EQ(heard.find("NOT Found"), std::string::npos) << heard;
  EXPECT_EQ(read_file(data_home + "/karov/KARVUSER.FIL").substr(0, 10), "NELL ODARA");
}
