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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/web_files.h"
#include "support/telnet_caller.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr milliseconds kLimit{15000};

int remaining_ms(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  uint16_t start_listening(std::vector<std::string> args,
                           const std::string& door = KAROV_ECHO_DOOR) {
    args.push_back("--listen=127.0.0.1:0");
    for (auto& a : common_args(door)) args.push_back(a);
    int err[2];
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    board_ = spawn(args, -1, err[1]);
    ::close(err[1]);
    // The first line on standard error names the port.
    std::string first;
    const auto end = Clock::now() + kLimit;
    while (first.find('\n') == std::string::npos) {
      pollfd p{err[0], POLLIN, 0};
      if (::poll(&p, 1, remaining_ms(end)) <= 0) break;
      char c;
      if (::read(err[0], &c, 1) != 1) break;
      first.push_back(c);
    }
    ::close(err[0]);
    const size_t colon = first.find("127.0.0.1:");
    EXPECT_NE(colon, std::string::npos) << first;
    return colon == std::string::npos
               ? 0
               : static_cast<uint16_t>(std::atoi(first.c_str() + colon + 10));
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
    EXPECT_NE(caller.read_until("name: ").find("node 1"), std::string::npos);
    caller.log_in("  grace   hopper");
    caller.send("ping ");
    EXPECT_NE(caller.read_until("ping ").find("ping "), std::string::npos);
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

TEST_F(BoardProcessTest, TwoCallersOnTwoNodesAndAThirdIsTurnedAway) {
  const uint16_t port = start_listening({"--nodes=2"});
  Caller first(port), second(port);
  first.log_in("ada lovelace");
  second.log_in("alan turing");
  first.send("a");
  second.send("b");
  // The two calls race for the nodes: each gets one of them, never the same.
  const std::string a = first.read_until("1\r\na");
  const std::string b = second.read_until("1\r\nb");
  const bool ada_on_one = a.find("node 1.") != std::string::npos;
  EXPECT_NE(a.find(ada_on_one ? "node 1." : "node 2."), std::string::npos) << a;
  EXPECT_NE(b.find(ada_on_one ? "node 2." : "node 1."), std::string::npos) << b;
  const std::string ada_node = ada_on_one ? "1" : "2";
  const std::string alan_node = ada_on_one ? "2" : "1";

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
  for (const auto& entry : std::filesystem::directory_iterator(KAROV_DATA_DIR)) {
    std::filesystem::copy_file(entry.path(), game + "/" + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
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
