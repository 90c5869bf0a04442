// The shipped systemd units and inetd line: checked by systemd itself where
// it is installed, and for the settings the board relies on everywhere.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_files.h"

namespace {

const std::string kContrib = std::string(KAROV_SOURCE_DIR) + "/contrib/";

using karov_test::read_file;

// The file with its install-time placeholders filled in for this build.
std::string configured(const std::string& name) {
  std::string text = read_file(kContrib + name + ".in");
  const std::pair<std::string, std::string> fills[] = {
      {"@KAROV_BOARD_BIN@", KAROV_BOARD_BINARY},
      {"@KAROV_STATE_DIR@", "/var/lib/karov-board"},
      {"@KAROV_SHIPPED_DATA@", KAROV_DATA_DIR}};
  for (const auto& [from, to] : fills) {
    // The search resumes at the start of the inserted text, so a value must not contain its own
    // placeholder or the loop would never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Dropping empty lines here lets callers use front() and back() without a check of their own.
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : lines_of(text)) {
    // The whole line must match, so a setting that is commented out or has something appended
    // doesn't count.
    if (l == line) return true;
  }
  return false;
}

// Every line is a [Section] or a Key=value inside one.
void expect_unit_syntax(const std::string& name, const std::string& text) {
  bool in_section = false;
  for (const std::string& line : lines_of(text)) {
    if (line.front() == '[') {
      EXPECT_EQ(line.back(), ']') << name << ": " << line;
      in_section = true;
      continue;
    }
    EXPECT_TRUE(in_section) << name << ": " << line;
    const size_t eq = line.find('=');
    // A line starting with '=' has no key, hence the demand that the sign stand past position 0.
    EXPECT_TRUE(eq != std::string::npos && eq > 0) << name << ": " << line;
  }
}

TEST(ContribTest, SocketActivationRunsOneInetdBoardPerConnection) {
  const std::string socket = configured("karov-board.socket");
  const std::string service = configured("karov-board@.service");
  expect_unit_syntax("socket", socket);
  expect_unit_syntax("service", service);
  // With Accept=yes systemd accepts each connection itself and starts an instance of the "@"
  // template for it, which is why the service takes the socket as its standard input.
  EXPECT_TRUE(has_line(socket, "Accept=yes"));
  EXPECT_TRUE(has_line(socket, "ListenStream=127.0.0.1:2323"));
  EXPECT_TRUE(has_line(service, "StandardInput=socket"));
  EXPECT_TRUE(has_line(service, "StandardError=journal"));  // never onto the caller's line
  // The trailing space makes --inetd a complete word with more arguments behind it.
  EXPECT_NE(service.find("ExecStart=" + std::string(KAROV_BOARD_BINARY) + " --inetd "),
            std::string::npos);
}

TEST(ContribTest, SystemdAcceptsTheUnits) {
  const char* analyze = "/usr/bin/systemd-analyze";
  if (::access(analyze, X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  char pattern[] = "/tmp/karov-units-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  for (const char* unit : {"karov-board.socket", "karov-board@.service"}) {
    // The unit names are kept, as systemd pairs socket and template by name. The temporary stream
    // closes at the end of the statement, so the text is on disk before the check runs.
    std::ofstream(dir + "/" + unit) << configured(unit);
  }
  // popen's pipe carries standard output only, so the messages on standard error are folded into
  // it.
  const std::string command = std::string(analyze) + " verify --man=no '" + dir +
                              "/karov-board.socket' '" + dir + "/karov-board@.service' 2>&1";
  std::string output;
  FILE* run = ::popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  char buf[512];
  while (std::fgets(buf, sizeof buf, run)) output += buf;
  // pclose gives a wait status, not an exit code, so it is unpacked below. The scratch folder goes
  // before the expectations, whatever they find.
  const int status = ::pclose(run);
  std::system(("rm -rf '" + dir + "'").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // systemd can report an unknown setting as ignored and still exit with 0, so the text is
  // searched as well.
  EXPECT_EQ(output.find("ignoring"), std::string::npos) << output;
}

TEST(ContribTest, InetdLineServesEachCallerWithItsOwnBoard) {
  const std::vector<std::string> lines = lines_of(configured("inetd.conf"));
  ASSERT_EQ(lines.size(), 1u);
  std::istringstream in(lines[0]);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  // Guards the indexing up to field 7. Field 4, the user to run as, is left to the sysop and not
  // compared.
  ASSERT_GE(fields.size(), 8u);
  EXPECT_EQ(fields[0], "127.0.0.1:karov");
  EXPECT_EQ(fields[1], "stream");
  EXPECT_EQ(fields[2], "tcp");
  // "nowait" has inetd accept each call and start a program for it, instead of handing over the
  // listening socket.
  EXPECT_EQ(fields[3], "nowait");
  EXPECT_EQ(fields[5], KAROV_BOARD_BINARY);
  // inetd passes the program's argv[0] separately, so the name follows the path and the real
  // arguments start at field 7.
  EXPECT_EQ(fields[6], "karov-board");
  EXPECT_EQ(fields[7], "--inetd");
}

}  // namespace
