// An install to a scratch prefix, as a sysop makes one with cmake --install,
// and each installed program run from there with nothing of the source or
// build tree to lean on: karov --local seeds its game folder from the
// prefix's data, karov-board serves its web page from the prefix and plays
// a caller in a game folder laid out as a system-wide install keeps it, the
// manual is found beside the programs, and the manifest's uninstall takes
// it all away again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_files.h"
#include "support/session_harness.h"
#include "support/telnet_caller.h"
#include "support/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using karov_test::output_of;
using karov_test::read_file;
using karov_test::TempDir;
using ::testing::HasSubstr;

const std::string kBuild = KAROV_BUILD_DIR;
const std::string kSource = KAROV_SOURCE_DIR;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Installs the build under `prefix` and returns the install's manifest,
// leaving the build's own manifest (a sysop's earlier install) as it was.
std::string install_to(const fs::path& prefix) {
  const fs::path manifest = kBuild + "/install_manifest.txt";
  std::optional<std::string> earlier;
  if (fs::exists(manifest)) earlier = read_file(manifest);
  const std::string said =
      output_of("cmake --install '" + kBuild + "' --prefix '" + prefix.string() + "' 2>&1");
  std::string ours = read_file(manifest);
  if (earlier) {
    write_file(manifest, *earlier);
  } else {
    fs::remove(manifest);
  }
  EXPECT_FALSE(ours.empty()) << said;
  return ours;
}

// The installed karov-board, started with `args` and a home of its own;
// the addresses it names on standard error, once both lines are there.
struct Board {
  pid_t pid = -1;
  std::string said;
  ~Board() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  uint16_t port_after(const std::string& words) const {
    std::smatch m;
    if (!std::regex_search(said, m, std::regex(words + " (http://)?127\\.0\\.0\\.1:([0-9]+)"))) {
      return 0;
    }
    return static_cast<uint16_t>(std::stoi(m[2]));
  }
};

void start_board(Board& board, const fs::path& program, const std::vector<std::string>& args,
                 const fs::path& home) {
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  board.pid = ::fork();
  if (board.pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    std::vector<std::string> text{program.string()};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string env_home = "HOME=" + home.string();
    char* envp[] = {env_home.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    ::execve(program.c_str(), argv.data(), envp);
    ::_exit(127);
  }
  ::close(err[1]);
  const auto end = std::chrono::steady_clock::now() + karov_test::Caller::kLimit;
  while (board.said.find("web page on") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    pollfd p{err[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    board.said.append(buf, static_cast<size_t>(n));
  }
  ::close(err[0]);
}

// The status line and headers of a GET for `path`.
std::string http_get(uint16_t port, const std::string& path) {
  karov_test::Caller browser(port);
  browser.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nConnection: close\r\n\r\n");
  const std::string answer = browser.read_until("\r\n\r\n");
  return answer.substr(0, answer.find("\r\n\r\n"));
}

TEST(InstallTest, EachProgramWorksFromAScratchPrefixAndUninstallTakesItAway) {
  TempDir root;
  const fs::path prefix = root / "prefix";
  const std::string manifest = install_to(prefix);
  const fs::path bin = prefix / "bin";
  const fs::path data = prefix / "share/karov";
  for (const char* program : {"karov", "karov-board", "karov-questions", "karov-players"}) {
    EXPECT_TRUE(fs::exists(bin / program)) << program;
  }
  // The units and the inetd line name this install's board and data.
  const fs::path contrib = prefix / "share/doc/karov/contrib";
  EXPECT_THAT(read_file(contrib / "karov-board@.service"),
              HasSubstr("ExecStart=" + (bin / "karov-board").string() + " --inetd "));
  EXPECT_THAT(read_file(contrib / "karov-board@.service"), HasSubstr(data.string()));
  EXPECT_THAT(read_file(contrib / "inetd.conf"),
              HasSubstr(" karov " + (bin / "karov-board").string() + " karov-board --inetd "));

  // The installed data, marked so that only it can have been shown.
  std::string opening = read_file(data / "KAROV.OPG");
  ASSERT_NE(opening.find("ZEPHRANE ACADEMY"), std::string::npos);
  opening.replace(opening.find("ZEPHRANE ACADEMY"), 8, "PREFIXED");
  write_file(data / "KAROV.OPG", opening);

  {
    SCOPED_TRACE("karov-players");
    // A game folder of the installed data, found by its default place.
    const fs::path home = root / "keeper";
    fs::create_directories(home / ".local/share/karov");
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.is_regular_file()) {
        fs::copy_file(entry.path(), home / ".local/share/karov" / entry.path().filename());
      }
    }
    const std::string players =
        "env -u XDG_DATA_HOME HOME=" + home.string() + " " + (bin / "karov-players").string();
    EXPECT_EQ(output_of(players + " rebuild 2>&1"),
              "rebuilt index.hs and KAROV.HS from KARVUSER.FIL: index.hs and KAROV.HS rank "
              "nobody now\n");
    EXPECT_THAT(output_of(players + " ranking 2>&1; echo exit $?"),
                HasSubstr("KAROV.HS shows the same ranking\nexit 0"));
  }

  {
    SCOPED_TRACE("karov --local");
    if (!karov_test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    karov_test::TerminalSession terminal;
    terminal.start("env -u KAROV_DATA -u XDG_DATA_HOME HOME=" + (root / "sysop").string() + " " +
                       (bin / "karov").string() + " --local; sleep 60",
                   80, 25);
    // The screen may be caught half drawn: wait for its last line.
    EXPECT_THAT(terminal.wait_for("Press (Enter) to continue", std::chrono::seconds(20)),
                HasSubstr("PREFIXED ACADEMY"));
    EXPECT_TRUE(fs::exists(root / "sysop/.local/share/karov/CORVANE.DAT"));
  }

  if (::system("command -v man >/dev/null 2>&1") == 0) {
    SCOPED_TRACE("man");
    for (const char* page : {"karov-board", "karov-players"}) {
      EXPECT_EQ(output_of("env -u MANPATH PATH='" + bin.string() + "':\"$PATH\" man -w " + page),
                (prefix / "share/man/man1" / (std::string(page) + ".1")).string() + "\n");
    }
  }

  {
    SCOPED_TRACE("karov-board --web");
    if (!fs::exists(kBuild + "/web/xterm.js")) {
      GTEST_SKIP() << "the page's npm packages are not fetched (scripts/web.sh)";
    }
    // A game folder as a system-wide install keeps it (under the scratch
    // root): the shipped files copied in, KAROV.CFG linked to the one the
    // sysop edits in etc/karov.
    const fs::path game = root / "var/lib/karov-board/game";
    fs::create_directories(game);
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), game / entry.path().filename());
    }
    write_file(root / "etc/karov/KAROV.CFG", "Scratch Prefix BBS\r\nOdell Varga\r\n");
    fs::remove(game / "KAROV.CFG");
    fs::create_symlink(root / "etc/karov/KAROV.CFG", game / "KAROV.CFG");

    Board board;
    start_board(board, bin / "karov-board",
                {"--listen=127.0.0.1:0", "--web=127.0.0.1:0", "--game-dir=" + game.string(),
                 "--nodes-dir=" + (root / "var/lib/karov-board/nodes").string(), "--nodes=1",
                 "--hangup-grace=0.5"},
                root / "board-home");
    const uint16_t web = board.port_after("web page on");
    const uint16_t telnet = board.port_after("listening on");
    ASSERT_NE(web, 0) << board.said;
    ASSERT_NE(telnet, 0) << board.said;
    for (const char* path : {"/", "/karov.js", "/xterm.js", "/fonts/dejavu-mono-400.woff2"}) {
      EXPECT_THAT(http_get(web, path), ::testing::StartsWith("HTTP/1.1 200")) << path;
    }
    // The board's default door is the installed karov beside it.
    karov_test::Caller caller(telnet);
    caller.log_in("ada quill");
    EXPECT_THAT(caller.read_until("continue"), HasSubstr("PREFIXED ACADEMY"));
    caller.send("\r");
    caller.read_until("WELCOME To");
    caller.send("\r");
    EXPECT_THAT(caller.read_until("Your Choice"), HasSubstr("Quit back to Scratch Prefix BBS"));
    caller.send("Q\r");
    EXPECT_TRUE(caller.wait_closed());
    // The installed tool reads the player file the installed door wrote.
    EXPECT_THAT(output_of((bin / "karov-players").string() + " --dir=" + game.string() + " list"),
                ::testing::ContainsRegex("     1  ADA QUILL +0000  [0-9/]{8}\n1 cadet in "));
  }

  {
    SCOPED_TRACE("uninstall");
    const fs::path list = root / "install_manifest.txt";
    write_file(list, manifest);
    output_of("cmake -DMANIFEST='" + list.string() + "' -P '" + kSource +
              "/cmake/uninstall.cmake' 2>&1");
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
      if (!entry.is_directory() || entry.path().filename().string().starts_with("karov")) {
        left.push_back(entry.path().string());
      }
    }
    EXPECT_THAT(left, ::testing::IsEmpty());
  }
}

}  // namespace
