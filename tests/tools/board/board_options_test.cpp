/*
 * Checks how the board's command line becomes a BoardOptions. Most tests go through parse(), which
 * builds an argv as main would get it and hands back the options along with an error text. An
 * empty error means the line was accepted, so each test starts with a fresh string. The remaining
 * tests call the helpers for addresses, drop kinds and default folders directly, where nullopt
 * marks a refusal.
 */
#include "board/board_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace board {
namespace {

BoardOptions parse(std::vector<std::string> args, std::string* error) {
  args.insert(args.begin(), "karov-board");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so they are taken only after the insert, which may
  // move those strings.
  for (auto& a : args) argv.push_back(a.data());
  return parse_board_options(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(BoardOptionsTest, DefaultsListenOnlyOnThisMachine) {
  std::string error;
  BoardOptions o = parse({}, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(o.listen, (ListenAddress{"127.0.0.1", 2323}));
  EXPECT_EQ(o.nodes, 4);
  EXPECT_EQ(o.drop, DropKind::kDoorSys);
  EXPECT_FALSE(o.inetd);
  EXPECT_EQ(o.web, std::nullopt);
  EXPECT_EQ(o.hangup_grace, std::chrono::milliseconds(5000));
}

TEST(BoardOptionsTest, ReadsEveryOption) {
  std::string error;
  BoardOptions o = parse({"--listen=0.0.0.0:23", "--nodes=2", "--drop=PCBOARD.SYS", "--inetd",
                          "--game-dir=g", "--nodes-dir=n", "--door=/bin/d", "--log=l",
                          "--minutes=30", "--hangup-grace=0.25", "--web-dir=w"},
                         &error);
  // Stops here on a refused line, since the fields below would then say little.
  ASSERT_EQ(error, "");
  EXPECT_EQ(o.listen, (ListenAddress{"0.0.0.0", 23}));
  EXPECT_EQ(o.nodes, 2);
  EXPECT_EQ(o.drop, DropKind::kPcboardSys);
  EXPECT_TRUE(o.inetd);
  EXPECT_EQ(o.game_dir, "g");
  EXPECT_EQ(o.nodes_dir, "n");
  EXPECT_EQ(o.door, "/bin/d");
  EXPECT_EQ(o.log_file, "l");
  EXPECT_EQ(o.web_dir, "w");
  EXPECT_EQ(o.minutes, 30);
  // The option is in seconds and may have a fraction: 0.25 becomes 250 ms.
  EXPECT_EQ(o.hangup_grace, std::chrono::milliseconds(250));
}

TEST(BoardOptionsTest, RefusesMistakes) {
  // Each row is one whole command line; the last pairs two options to check that they are refused
  // together.
  const std::vector<std::string> wrong[] = {
      {"--nodes=0"},      {"--nodes=100"},        {"--nodes=two"},    {"--drop=chain.txt"},
      {"--listen=host:"}, {"--listen=:23"},       {"--listen=1:2:3"}, {"--listen=h:70000"},
      {"--minutes=0"},    {"--hangup-grace=-1"},  {"--inetd=yes"},    {"--door"},
      {"--game-dir="},    {"--frobnicate"},       {"stray"},          {"--web"},
      {"--web=h:"},       {"--web=0", "--inetd"},
  };
  for (const auto& args : wrong) {
    std::string error;
    parse(args, &error);
    EXPECT_NE(error, "") << args[0];
  }
}

TEST(BoardOptionsTest, WebCallersComeInBesideTelnetOnes) {
  std::string error;
  BoardOptions o = parse({"--web=8080", "--listen=0"}, &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(o.web, (ListenAddress{"127.0.0.1", 8080}));
  EXPECT_EQ(o.listen, (ListenAddress{"127.0.0.1", 0}));
}

TEST(BoardOptionsTest, ListenAddressForms) {
  struct Case {
    const char* text;
    std::optional<ListenAddress> want;
  };
  // A bare port means loopback. An IPv6 host needs brackets, as its own colons would otherwise
  // blur where the port begins.
  const Case cases[] = {
      {"2323", ListenAddress{"127.0.0.1", 2323}},
      {"0", ListenAddress{"127.0.0.1", 0}},
      {"localhost:2424", ListenAddress{"localhost", 2424}},
      {"[::1]:2323", ListenAddress{"::1", 2323}},
      {"[::1]", std::nullopt},
      {"::1:2323", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_listen_address(c.text), c.want) << c.text;
}

// Case does not matter, but dorinfo goes by its short name: the file name dorinfo1.def is refused.
TEST(BoardOptionsTest, DropKindsByName) {
  EXPECT_EQ(parse_drop_kind("door.sys"), DropKind::kDoorSys);
  EXPECT_EQ(parse_drop_kind("DOOR32.SYS"), DropKind::kDoor32Sys);
  EXPECT_EQ(parse_drop_kind("dorinfo"), DropKind::kDorinfo);
  EXPECT_EQ(parse_drop_kind("callinfo"), DropKind::kCallinfo);
  EXPECT_EQ(parse_drop_kind("generic"), DropKind::kGenericSys);
  EXPECT_EQ(parse_drop_kind("dorinfo1.def"), std::nullopt);
}

TEST(BoardOptionsTest, DefaultFolders) {
  EXPECT_EQ(default_nodes_dir("/st", "/home/a", "/g"), "/st/karov-board/nodes");
  EXPECT_EQ(default_nodes_dir("", "/home/a", "/g"), "/home/a/.local/state/karov-board/nodes");
  // With neither a state folder nor a home, the nodes go beside the game folder, its trailing
  // slash dropped first.
  EXPECT_EQ(default_nodes_dir("", "", "/srv/game/"), "/srv/game-nodes");
  EXPECT_EQ(default_door_path("/usr/bin/karov-board"), "/usr/bin/karov");
}

}  // namespace
}  // namespace board
