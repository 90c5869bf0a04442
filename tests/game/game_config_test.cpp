/*
 * Checks how the board's and the sysop's names are taken from KAROV.CFG. One test hands texts
 * straight to parse_config; the others call read_config as the program, in the session's folder,
 * and look at the global game_config. Waiting is measured on the machine's virtual clock.
 */
#include "game/game_config.h"

#include <gtest/gtest.h>

#include <string>

#include "game_files_fixture.h"

namespace {

using game::GameConfig;
using game_test::GameFilesTest;

TEST(ParseConfig, TakesTwoLinesAndAddsOneBlankToEach) {
  struct Case {
    std::string text;
    std::string board;
    std::string sysop;
  };
  // 36 and 29 characters are the most that is kept of each name, before the blank is added. The
  // row with XYZ after both must therefore give the same names as the row of exact length.
  const std::string name36(36, 'B');
  const std::string name29(29, 'S');
  const Case cases[] = {
      {"Harbor Light BBS\nChief Ops\n", "Harbor Light BBS ", "Chief Ops "},
      {"  Inner  Blanks \nx\n", "  Inner  Blanks  ", "x "},  // kept as typed
      {name36 + "\n" + name29 + "\n", name36 + " ", name29 + " "},
      {name36 + "XYZ\n" + name29 + "XYZ\n", name36 + " ", name29 + " "},  // cut at the room
      {"\nChief Ops\n", " ", "Chief Ops "},                               // an empty line
      {"Only Board\n", "Only Board ", ""},                                // no second line
      {"Board\nSysop", "Board ", "Sysop "},                               // no last newline
      {"", "", ""},
      {"A\nB\nthird line is never read\n", "A ", "B "},
  };
  // A line that is present but empty still gets its blank, while an absent line leaves its name
  // empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GameConfig config{};
    game::parse_config(c.text, config);
    EXPECT_EQ(config.board_name, c.board);
    EXPECT_EQ(config.cfg_sysop_name, c.sysop);
  }
}

TEST_F(GameFilesTest, ReadsTheShippedConfigurationInTextMode) {
  dir().write("KAROV.CFG", "Juniper Hollow BBS\r\nOdell Varga\r\n\x1A junk after the end");
  run([] { game::read_config(); });
  EXPECT_STREQ(game::game_config.board_name, "Juniper Hollow BBS ");
  EXPECT_STREQ(game::game_config.cfg_sysop_name, "Odell Varga ");
}

TEST_F(GameFilesTest, ALongFirstLineStillLeavesTheSecondReadable) {
  // Far more than the 240 bytes the names could ever need.
  dir().write("karov.cfg", std::string(500, 'L') + "\r\nSysop\r\n" + std::string(300, 'z'));
  // The 464 characters past the first 36 must be skipped up to the line end, or they would be
  // taken for the sysop's name.
  run([] { game::read_config(); });
  EXPECT_EQ(game::game_config.board_name, std::string(36, 'L') + " ");
  EXPECT_STREQ(game::game_config.cfg_sysop_name, "Sysop ");
}

TEST_F(GameFilesTest, AMissingFileLeavesBothNamesEmptyAfterTwoSeconds) {
  const uint64_t start = now_ms();
  run([] { game::read_config(); });
  EXPECT_STREQ(game::game_config.board_name, "");
  EXPECT_STREQ(game::game_config.cfg_sysop_name, "");
  EXPECT_GE(now_ms() - start, 2000u);
  EXPECT_NE(session_.local_text().find("ERROR!!  Config File NOT Found"), std::string::npos);
}

}  // namespace
