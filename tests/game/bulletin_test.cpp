#include "game/bulletin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/session.h"
#include "game/players.h"
#include "game_files_fixture.h"
#include "rtl/stream.h"
#include "support/game_files.h"

namespace {

using game::BulletinLines;
using game_test::GameFilesTest;
using namespace std::string_literals;

// A ranking line as read back from index.hs (text mode, CRs dropped).
std::string line(const std::string& score, const std::string& name) {
  return score + std::string(33 - score.size(), ' ') + name + "\n";
}

std::string entry(int32_t points, const char* name) {
  char e[game::kBulletinLineSize];
  game::build_bulletin_entry(name, points, e);
  return e;
}

void fill(BulletinLines& lines, const std::vector<std::string>& texts) {
  std::memset(lines, 0, sizeof(BulletinLines));
  for (size_t i = 0; i < texts.size(); ++i) std::strcpy(lines[i], texts[i].c_str());
}

std::string heading() {
  const std::string rule = std::string(13, ' ') + std::string(43, '\xCD') + std::string(17, ' ');
  return std::string(20, ' ') + "Corvane" + std::string(24, ' ') + "\r\n" + rule + "\r\n" +
         std::string(25, ' ') + "TOP RANKED CADETS" + std::string(31, ' ') + "\r\n" + rule + "\r\n";
}

// The shipped data holds the bulletin of an empty ranking, as the game
// writes it (ten empty ranks of 14 blanks each), and no cadet yet.
TEST(ShippedBulletin, IsTheHeadingOfAnEmptyRankingBesideAnEmptyPlayerFile) {
  const std::string text = karov_test::read_file(KAROV_DATA_DIR "/KAROV.HS");
  EXPECT_EQ(text, heading() + std::string(10 * 14, ' '));
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(KAROV_DATA_DIR "/KARVUSER.FIL", ec), 0u) << ec.message();
  EXPECT_EQ(std::filesystem::file_size(KAROV_DATA_DIR "/index.hs", ec), 0u) << ec.message();
}

TEST(BulletinEntry, ScoreOfSixDigitsThenTheNameAtColumn33) {
  EXPECT_EQ(entry(3000, "ANN SMITH"), "003000" + std::string(27, ' ') + "ANN SMITH\n\r");
  EXPECT_EQ(entry(0, "X"), "000000" + std::string(27, ' ') + "X\n\r");
  // A million or more takes its extra digits from the blanks.
  EXPECT_EQ(entry(1234567, "BIG"), "1234567" + std::string(26, ' ') + "BIG\n\r");
}

TEST(BulletinSort, OrdersLinesByScoreLowestFirst) {
  BulletinLines lines;
  fill(lines, {line("001000", "C"), "", line("000800", "B"), line("999999", "E"),
               line("1000000", "F"), line("000000", "A")});
  game::sort_bulletin_lines(lines, 6);
  const char* expected[] = {"", "A", "B", "C", "E", "F"};
  for (int i = 0; i < 6; ++i) {
    const std::string got = lines[i];
    EXPECT_EQ(got.empty() ? "" : got.substr(33, got.size() - 34), expected[i]) << i;
  }
}

TEST(BulletinMerge, ReplacesTheCallersOwnLineOnly) {
  BulletinLines lines;
  fill(lines,
       {line("002000", "ANN SMITH"), line("004000", "ANN SMITHERS"), line("001000", "ANN SMIT")});
  game::merge_bulletin_entry(lines, "ANN SMITH", 5000);
  // The old 2000 line is gone, the longer and the shorter names are kept.
  EXPECT_EQ(lines[10], entry(5000, "ANN SMITH"));
  EXPECT_EQ(std::string(lines[9]), line("004000", "ANN SMITHERS"));
  EXPECT_EQ(std::string(lines[8]), line("001000", "ANN SMIT"));
  EXPECT_EQ(lines[7][0], '\0');
}

TEST(BulletinMerge, AnEleventhCadetBelowAllTenIsDropped) {
  BulletinLines lines;
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i)
    ten.push_back(line("00" + std::to_string(1000 + i), "CADET " + std::to_string(i)));
  fill(lines, ten);
  game::merge_bulletin_entry(lines, "LATE", 500);
  EXPECT_EQ(lines[0], entry(500, "LATE"));  // buffer 0 is never written back
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(std::string(lines[i]), ten[i - 1]);
}

class BulletinFileTest : public GameFilesTest {
 protected:
  int rewrite(const char* name, int32_t points) {
    int result = -1;
    run([&] { result = game::rewrite_bulletin(name, points); });
    return result;
  }
};

TEST_F(BulletinFileTest, TheFirstScoreOnAnEmptyRanking) {
  dir().write("index.hs", "");
  EXPECT_EQ(rewrite("ANN SMITH", 3000), 0);
  const std::string stored_line = "003000" + std::string(27, ' ') + "ANN SMITH\r\n\r";
  EXPECT_EQ(dir().read("index.hs"), stored_line);
  EXPECT_EQ(dir().read("KAROV.HS"),
            heading() + std::string(14, ' ') + stored_line + std::string(9 * 14, ' '));
  EXPECT_FALSE(dir().exists("INDEX.$$$"));
  EXPECT_FALSE(dir().exists("KAROV.$$$"));
}

TEST_F(BulletinFileTest, ABetterScoreMovesTheCallerUpWithoutADuplicate) {
  dir().write("index.hs", "004000" + std::string(27, ' ') + "BOB\r\n" + "002000" +
                              std::string(27, ' ') + "ANN\r\n");
  EXPECT_EQ(rewrite("ANN", 5000), 0);
  EXPECT_EQ(dir().read("index.hs"), "005000" + std::string(27, ' ') + "ANN\r\n\r" + "004000" +
                                        std::string(27, ' ') + "BOB\r\n");
}

TEST_F(BulletinFileTest, AMissingRankingLeavesTheBulletinAlone) {
  dir().write("KAROV.HS", "old bulletin");
  const uint64_t start = now_ms();
  EXPECT_EQ(rewrite("ANN", 3000), 1);
  EXPECT_GE(now_ms() - start, 2000u);
  EXPECT_EQ(dir().read("KAROV.HS"), "old bulletin");
  EXPECT_FALSE(dir().exists("index.hs"));
}

TEST_F(BulletinFileTest, ARankingLeftInTheTemporaryFileIsTakenUp) {
  // A node stopped after taking the old ranking away and before renaming
  // the finished one in.
  dir().write("INDEX.$$$", "004000" + std::string(27, ' ') + "BOB\r\n");
  EXPECT_EQ(rewrite("ANN", 1000), 0);
  EXPECT_EQ(dir().read("index.hs"), "004000" + std::string(27, ' ') + "BOB\r\n" + "001000" +
                                        std::string(27, ' ') + "ANN\r\n\r");
  EXPECT_FALSE(dir().exists("INDEX.$$$"));
}

// Another node showing the bulletin keeps it open, so it cannot be taken
// away: after a short wait (cut short when this session ends) it is
// rewritten in place, and both files hold the same ranking.
TEST_F(BulletinFileTest, ABulletinHeldOpenByAReaderIsRewrittenInPlace) {
  for (bool ending : {false, true}) {
    SCOPED_TRACE(ending ? "the session ending" : "the session going on");
    dir().write("index.hs", "");
    dir().write("KAROV.HS", "old bulletin");
    int result = -1;
    uint64_t waited = 0;
    std::string seen_by_reader;
    run([&] {
      // Another node's display, which opens the bulletin to share.
      rtl::File* reader = rtl::fsopen("KAROV.HS", "r+", rtl::kShareDenyNone);
      ASSERT_NE(reader, nullptr);
      door::session.terminate_requested = ending ? 1 : 0;
      const uint64_t start = now_ms();
      result = game::rewrite_bulletin("ANN", 3000);
      waited = now_ms() - start;
      char text[64] = {};
      rtl::fgets(text, sizeof text, reader);
      seen_by_reader = text;
      rtl::fclose(reader);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dir().read("KAROV.HS"),
              heading() + std::string(14, ' ') + dir().read("index.hs") + std::string(9 * 14, ' '));
    EXPECT_EQ(dir().read("index.hs"), "003000" + std::string(27, ' ') + "ANN\r\n\r");
    EXPECT_EQ(seen_by_reader, std::string(20, ' ') + "Corvane" + std::string(24, ' ') + "\n");
    EXPECT_FALSE(dir().exists("KAROV.$$$"));
    if (ending) {
      EXPECT_LT(waited, 100u);
    } else {
      EXPECT_GE(waited, 4000u);
      EXPECT_LE(waited, 6000u);
    }
  }
}

// Where no temporary file can be made beside them, both files are
// rewritten in place.
TEST_F(BulletinFileTest, NoTemporaryFileMeansARewriteInPlace) {
  dir().write("index.hs", "004000" + std::string(27, ' ') + "BOB\r\n");
  dir().write("KAROV.HS", "old bulletin, longer than the new one will be" + std::string(3000, '.'));
  std::filesystem::create_directory(dir() / "INDEX.$$$");
  std::filesystem::create_directory(dir() / "KAROV.$$$");
  EXPECT_EQ(rewrite("ANN", 5000), 0);
  const std::string ranking =
      "005000" + std::string(27, ' ') + "ANN\r\n\r" + "004000" + std::string(27, ' ') + "BOB\r\n";
  EXPECT_EQ(dir().read("index.hs"), ranking);
  EXPECT_EQ(dir().read("KAROV.HS"), heading() + std::string(14, ' ') + "005000" +
                                        std::string(27, ' ') + "ANN\r\n\r" + std::string(14, ' ') +
                                        "004000" + std::string(27, ' ') + "BOB\r\n" +
                                        std::string(8 * 14, ' '));
}

// What cannot be written is said in the sysop's log, with the path and why;
// a failing ranking leaves the bulletin as it was, so the two agree.
TEST_F(BulletinFileTest, FailedRewritesAreLoggedAndLeaveBothAgreeing) {
  EXPECT_EQ(rewrite("ANN", 3000), 1);  // no index.hs
  EXPECT_NE(session_.printed().find("index.hs cannot be read (file not found): the ranking and "
                                    "KAROV.HS were not updated; an empty index.hs starts the "
                                    "ranking"),
            std::string::npos)
      << session_.printed();

  dir().write("index.hs", "");
  dir().write("KAROV.HS", "old bulletin");
  std::filesystem::permissions(dir() / "index.hs", std::filesystem::perms::owner_read);
  EXPECT_EQ(rewrite("ANN", 3000), 1);
  EXPECT_EQ(dir().read("index.hs"), "");
  EXPECT_EQ(dir().read("KAROV.HS"), "old bulletin");
  EXPECT_NE(session_.printed().find("index.hs cannot be rewritten (access denied): the ranking "
                                    "and KAROV.HS were not updated"),
            std::string::npos)
      << session_.printed();
}

}  // namespace

namespace {

TEST_F(BulletinFileTest, TheEndOfATestSavesTheCadetAndRanksTheNewTotal) {
  char record[game::kPlayerRecordChars];
  game::player_new_record("KIRA VALE", 1, game_test::kYesterday, record);
  dir().write("KARVUSER.FIL", std::string(record, 79) + "\r\n");
  dir().write("index.hs", "");
  std::strcpy(game::current_player.name, "KIRA VALE");
  game::current_player.record_number = 1;
  game::current_player.points = 6000;
  game::current_player.question_number = 3;
  int result = -1;
  run([&] { result = game::update_bulletin(); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(row(11).substr(8), "Please wait while I update the High Score Bulletin");
  EXPECT_STREQ(game::current_player.points_text, "6000");
  const std::string saved = dir().read("KARVUSER.FIL");
  EXPECT_EQ(saved.substr(31, 13), game_test::kToday + " 6000"s);
  EXPECT_EQ(saved.substr(73, 5), "3\0  \0"s);
  EXPECT_EQ(dir().read("index.hs"), "006000" + std::string(27, ' ') + "KIRA VALE\r\n\r");
}

// The sysop reset the scores (the record and the ranking) while the cadet
// tested: the end of the test saves and ranks the test's own points only.
TEST_F(BulletinFileTest, AResetDuringTheTestRanksOnlyTheTestsPoints) {
  char record[game::kPlayerRecordChars];
  game::player_new_record("KIRA VALE", 1, game_test::kYesterday, record);
  std::memcpy(record + 40, "9000", 4);
  dir().write("KARVUSER.FIL", std::string(record, 79) + "\r\n");
  run([] {
    bool found = false, today = false;
    game::player_enrol("KIRA VALE", game_test::kToday, &found, &today);
  });
  ASSERT_EQ(game::current_player.points, 9000);
  std::memcpy(record + 40, "0000", 4);
  dir().write("KARVUSER.FIL", std::string(record, 79) + "\r\n");
  dir().write("index.hs", "");
  game::current_player.points += 2000;
  int result = -1;
  run([&] { result = game::update_bulletin(); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dir().read("KARVUSER.FIL").substr(40, 5), "2000\0"s);
  EXPECT_EQ(dir().read("index.hs"), "002000" + std::string(27, ' ') + "KIRA VALE\r\n\r");
}

}  // namespace
