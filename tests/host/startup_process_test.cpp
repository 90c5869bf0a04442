// How the built door starts and gives up, as a board and its sysop meet it:
// every reason to give up before the menu said on standard error and in the
// --log file, never on the caller's line.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/drop_fixture.h"
#include "support/game_files.h"
#include "support/process_harness.h"
#include "support/session_harness.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The path as the door upper-cases it before it opens the file.
std::string upper(std::string path) {
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return path;
}

TEST(StartUpProcess, EachReasonToGiveUpReachesStandardErrorAndTheLog) {
  karov_test::TempDir dir;
  fs::create_directory(dir / "node1");
  const std::string door_sys = (dir / "node1" / "DOOR.SYS").string();
  const std::string pcboard_sys = (dir / "node1" / "PCBOARD.SYS").string();
  const std::string socket = (dir / "no-board.sock").string();
  const struct {
    const char* name;
    const char* file;  // written into node1/ first, when set
    std::string bytes;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"a missing drop file",
       nullptr,
       "",
       {door_sys},
       "cannot open the drop file " + upper(door_sys) + ": no such file"},
      {"an empty drop file",
       "DOOR.SYS",
       "",
       {door_sys},
       "cannot read the drop file " + upper(door_sys) + ": it is empty"},
      {"a PCBOARD.SYS without a caller",
       "PCBOARD.SYS",
       std::string(144, ' '),
       {pcboard_sys},
       "cannot read the drop file " + upper(pcboard_sys) + ": it names no caller"},
      {"a malformed PORT option",
       "DOOR.SYS",
       karov_test::door_sys("COM1:"),
       {door_sys, "PORT:3F8"},
       "the PORT option \"PORT:3F8\" is malformed: it is PORT:hhhh:i, as in PORT:03F8:4"},
      {"a line that cannot be opened",
       "DOOR.SYS",
       karov_test::door_sys("COM1:"),
       {"--line=unix:" + socket, door_sys},
       "cannot open the line to unix:" + socket + ": cannot connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "node1" / "DOOR.SYS");
    fs::remove(dir / "karov.log");
    if (c.file) dir.write(std::string("node1/") + c.file, c.bytes);
    std::vector<std::string> args{"--console=none", "--log=" + (dir / "karov.log").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const karov_test::BinaryRun run = karov_test::run_binary(KAROV_BINARY, args, {dir.path()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("karov: " + c.says));
    EXPECT_THAT(dir.read("karov.log"), HasSubstr("]: " + c.says));
    EXPECT_EQ(run.out, "") << "standard output is the caller's line";
  }
}

// Permissions count only for an ordinary user: the door runs as nobody.
TEST(StartUpProcess, AnUnreadableDropFileIsSaidToBeSo) {
  karov_test::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  dir.write("DOOR.SYS", karov_test::door_sys("COM1:"));
  fs::permissions(dir / "DOOR.SYS", fs::perms::none);
  const std::string door_sys = (dir / "DOOR.SYS").string();
  karov_test::RunSettings as_nobody{dir.path()};
  as_nobody.as_nobody = true;
  const karov_test::BinaryRun run =
      karov_test::run_binary(KAROV_BINARY, {"--console=none", door_sys}, as_nobody);
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("karov: cannot open the drop file " + upper(door_sys) + ": access denied"));
}

// A board that puts the caller on standard input, output and error alike
// gets no diagnostics on that line; the log file still has them.
TEST(StartUpProcess, NothingGoesToTheCallerWhenStandardErrorIsTheLine) {
  karov_test::TempDir dir;
  const std::string log = (dir / "karov.log").string();
  int line[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
  std::vector<std::string> text{KAROV_BINARY, "--console=none", "--log=" + log, "MISSING.SYS"};
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) ::dup2(line[1], fd);
    ::execv(KAROV_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(line[1]);
  std::string heard;
  char buf[4096];
  for (ssize_t n; (n = ::read(line[0], buf, sizeof buf)) > 0;) heard.append(buf, n);
  ::close(line[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_THAT(heard, Not(HasSubstr("MISSING.SYS")));
  EXPECT_THAT(dir.read("karov.log"),
              HasSubstr("]: cannot open the drop file MISSING.SYS: no such file\n"));
}

using karov_test::copy_game_data;

// A headless door whose drop file says the caller is local has no keyboard
// to wait for: it serves the caller on the line, and ends when told to or
// when the caller hangs up.
TEST(StartUpProcess, AHeadlessDoorOnALocalDropFileServesTheCallerOnTheLine) {
  for (const bool signalled : {true, false}) {
    SCOPED_TRACE(signalled ? "SIGTERM" : "the caller hangs up");
    karov_test::TempDir dir;
    copy_game_data(dir.path());
    dir.write("DOOR.SYS", karov_test::door_sys("COM0:", "NELL ODARA"));
    karov_test::DoorProcess door(KAROV_BINARY, {"--time-scale=20", "DOOR.SYS"}, dir.path());
    EXPECT_THAT(door.read_until("continue"), HasSubstr("Press (Enter) to continue"));
    if (signalled) {
      ::kill(door.pid(), SIGTERM);
    } else {
      door.hang_up();
    }
    EXPECT_TRUE(door.wait().has_value()) << "the door did not end";
    EXPECT_THAT(door.errors(), HasSubstr("this PC has no display: the caller is served on COM1"));
  }
}

// With nobody on a line and no local screen, nobody could ever play: the
// door says so and ends at once.
TEST(StartUpProcess, AHeadlessDoorWithNoCallersLineRefusesToStart) {
  karov_test::TempDir dir;
  dir.write("DOOR32.SYS", karov_test::lines({"0", "-1", "0", "BOARD", "1", "NELL ODARA", "NELL",
                                             "10", "60", "1", "1"}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--console=none", "DOOR32.SYS"},
        std::vector<std::string>{"DOOR32.SYS"}}) {
    const karov_test::BinaryRun run = karov_test::run_binary(KAROV_BINARY, args, {dir.path()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("karov: the caller is nobody (DOOR32.SYS says local), and there "
                                   "is no local screen: nobody could play"));
  }
}

// A game folder without the questions and the configuration is warned of
// on standard error and in the log; the door still runs, and its caller
// meets the game's own error screens.
TEST(StartUpProcess, AGameFolderWithoutTheGamesFilesIsWarnedOfAndTheDoorRuns) {
  karov_test::TempDir dir;
  dir.write("DOOR.SYS", karov_test::door_sys("COM1:", "NELL ODARA"));
  karov_test::DoorProcess door(
      KAROV_BINARY, {"--time-scale=20", "--log=" + (dir / "karov.log").string(), "DOOR.SYS"},
      dir.path());
  EXPECT_THAT(door.read_until("NOT Found"), HasSubstr("Config File NOT Found"));
  door.hang_up();
  EXPECT_TRUE(door.wait().has_value());
  const std::string warning = "warning: the game folder " + dir.path().string() +
                              " lacks CORVANE.DAT and KAROV.CFG, so callers will see error screens";
  EXPECT_THAT(door.errors(), HasSubstr("karov: " + warning));
  EXPECT_THAT(dir.read("karov.log"), HasSubstr("]: " + warning));
}

}  // namespace
