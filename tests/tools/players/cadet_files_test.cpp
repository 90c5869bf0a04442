// The sysop's actions on the game's files, run as the program on a machine
// of the test's own (virtual clock): what each writes, byte for byte, and
// what it leaves alone.
#include "players/cadet_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/bulletin.h"
#include "game/game_files_fixture.h"
#include "game/players.h"
#include "rtl/stream.h"

namespace {

using game_test::kToday;
using game_test::kYesterday;
using namespace std::string_literals;

// A record as stored, with `points` in its points field.
std::string stored(const std::string& name, int32_t position, const char* date,
                   const std::string& points) {
  char r[game::kPlayerRecordChars];
  game::player_new_record(name.c_str(), position, date, r);
  std::string s(r, game::kPlayerRecordChars - 1);
  s.replace(game::kPointsField, game::kPointsFieldWidth,
            std::string(game::kPointsFieldWidth, '\0'));
  s.replace(game::kPointsField, points.size(), points);
  return s + "\r\n";
}

// A ranking line as index.hs stores it.
std::string ranked(const std::string& score, const std::string& name) {
  return score + std::string(33 - score.size(), ' ') + name + "\r\n";
}

// KAROV.HS showing `lines` (as stored, best first).
std::string bulletin(const std::vector<std::string>& lines) {
  const std::string rule = std::string(13, ' ') + std::string(43, '\xCD') + std::string(17, ' ');
  std::string text = std::string(20, ' ') + "Corvane" + std::string(24, ' ') + "\r\n" + rule +
                     "\r\n" + std::string(25, ' ') + "TOP RANKED CADETS" + std::string(31, ' ') +
                     "\r\n" + rule + "\r\n";
  for (const std::string& l : lines) text += std::string(14, ' ') + l;
  for (size_t i = lines.size(); i < 10; ++i) text += std::string(14, ' ');
  return text;
}

class CadetFilesTest : public game_test::GameFilesTest {
 protected:
  void SetUp() override {
    GameFilesTest::SetUp();
    // Four cadets: ANN and CY tested, BOB never did, a removed one between.
    players_ = stored("ANN", 1, kYesterday, "12000") + stored("BOB", 2, kToday, "0000") +
               stored(game::kRemovedName, 3, kYesterday, "0000") +
               stored("CY", 4, kYesterday, "30000");
    ranking_ = ranked("030000", "CY") + ranked("012000", "ANN");
    dir().write("KARVUSER.FIL", players_);
    dir().write("index.hs", ranking_);
    dir().write("KAROV.HS", bulletin({ranked("030000", "CY"), ranked("012000", "ANN")}));
  }
  players::Standing standing() {
    players::Standing s;
    std::string error;
    run([&] { s = players::read_standing(&error); });
    EXPECT_EQ(error, "");
    return s;
  }
  std::string players_;
  std::string ranking_;
};

TEST_F(CadetFilesTest, TheRollHasEveryCadetButTheRemovedOnes) {
  dir().write("KARVUSER.FIL", players_ + "torn");
  players::Roll roll;
  std::string error;
  run([&] { roll = players::read_roll(&error); });
  EXPECT_EQ(error, "");
  ASSERT_TRUE(roll.present);
  ASSERT_EQ(roll.cadets.size(), 3u);
  EXPECT_EQ(roll.removed, 1);
  EXPECT_TRUE(roll.shape.torn());
  const players::Cadet& cy = roll.cadets[2];
  EXPECT_EQ(cy.record, 4);
  EXPECT_EQ(cy.name, "CY");
  EXPECT_EQ(cy.points, "30000");
  EXPECT_EQ(cy.test_date, kYesterday);
  EXPECT_EQ(roll.cadets[1].points, "0000");

  dir().write("KARVUSER.FIL", "");
  std::filesystem::remove(dir() / "KARVUSER.FIL");
  run([&] { roll = players::read_roll(&error); });
  EXPECT_FALSE(roll.present);
  EXPECT_EQ(error, "");
}

TEST_F(CadetFilesTest, RemovingBlanksTheRecordInPlaceAndTakesItsRankingLine) {
  players::Change change;
  run([&] { change = players::remove_cadet("ANN"); });
  EXPECT_EQ(change.error, "");
  EXPECT_EQ(change.records, std::vector<int32_t>{1});
  const std::string after = dir().read("KARVUSER.FIL");
  ASSERT_EQ(after.size(), players_.size());
  // Only record 1 changed, to a removed cadet's record with its old date;
  // the others lie where they lay.
  EXPECT_EQ(after.substr(0, 81), stored(game::kRemovedName, 1, kYesterday, "0000"));
  EXPECT_EQ(after.substr(81), players_.substr(81));
  EXPECT_EQ(dir().read("index.hs"), ranked("030000", "CY"));
  EXPECT_EQ(dir().read("KAROV.HS"), bulletin({ranked("030000", "CY")}));
  EXPECT_EQ(change.ranked, 1);

  // Nobody of that name is left; a name in another case is pointed out.
  run([&] { change = players::remove_cadet("ANN"); });
  EXPECT_EQ(change.error, "");
  EXPECT_TRUE(change.records.empty());
  run([&] { change = players::remove_cadet("cy"); });
  EXPECT_TRUE(change.records.empty());
  EXPECT_EQ(change.similar, std::vector<std::string>{"CY"});
  EXPECT_EQ(dir().read("KARVUSER.FIL"), after);
}

TEST_F(CadetFilesTest, RemovingACadetOfTwoRecordsBlanksBothAndAnUnrankedOneLeavesTheBulletins) {
  dir().write("KARVUSER.FIL", players_ + stored("BOB", 5, kYesterday, "700"));
  const std::string bulletin_before = dir().read("KAROV.HS");
  players::Change change;
  run([&] { change = players::remove_cadet("BOB"); });
  EXPECT_EQ(change.records, (std::vector<int32_t>{2, 5}));
  EXPECT_FALSE(change.ranking_rewritten);
  const std::string after = dir().read("KARVUSER.FIL");
  EXPECT_EQ(after.substr(81, 81), stored(game::kRemovedName, 2, kToday, "0000"));
  EXPECT_EQ(after.substr(4 * 81), stored(game::kRemovedName, 5, kYesterday, "0000"));
  EXPECT_EQ(dir().read("index.hs"), ranking_);
  EXPECT_EQ(dir().read("KAROV.HS"), bulletin_before);
}

TEST_F(CadetFilesTest, ResettingSetsEveryPointsFieldToANewCadetsAndEmptiesTheRanking) {
  players::Change change;
  run([&] { change = players::reset_scores(); });
  EXPECT_EQ(change.error, "");
  EXPECT_EQ(change.records, (std::vector<int32_t>{1, 4}));  // BOB's were 0000 already
  const std::string expected = stored("ANN", 1, kYesterday, "0000") + players_.substr(81, 2 * 81) +
                               stored("CY", 4, kYesterday, "0000");
  EXPECT_EQ(dir().read("KARVUSER.FIL"), expected);
  EXPECT_EQ(dir().read("index.hs"), "");
  EXPECT_EQ(dir().read("KAROV.HS"), bulletin({}));
}

// The ranking of the player file: the cadets who finished a test, best
// first, each name once as log-in finds it, equal scores in record order.
TEST_F(CadetFilesTest, RebuildingRanksTheTenBestWhoTested) {
  std::string file = players_ + stored("ANN", 5, kYesterday, "99999") +  // log-in finds record 1
                     stored("DEE", 6, kYesterday, "12000") + stored("EVE", 7, kYesterday, "0") +
                     stored("MILLIONS", 8, kYesterday, "1234567");
  // Eight more of low scores, N0 to N7 (the names are appended to: the
  // Release type's warnings trip over a literal joined to a temporary).
  auto low = [](int i) { return std::string("N").append(std::to_string(i)); };
  for (int i = 0; i < 8; ++i) {
    file += stored(low(i), 9 + i, kYesterday, std::to_string(100 + i));
  }
  // Names no caller can have (a control character, a name field without
  // its NUL) are nobody's and never ranked.
  file += stored("CTRL\x1AZ", 17, kYesterday, "999999");
  std::string unended = stored(std::string(25, 'X'), 18, kYesterday, "999999");
  unended[25] = 'X';
  file += unended;
  dir().write("KARVUSER.FIL", file);
  dir().write("index.hs", "garbage\r\n");
  players::Change change;
  run([&] { change = players::rebuild_bulletins(); });
  EXPECT_EQ(change.error, "");
  EXPECT_EQ(change.ranked, 10);
  std::vector<std::string> best = {ranked("1234567", "MILLIONS"), ranked("030000", "CY"),
                                   ranked("012000", "ANN"), ranked("012000", "DEE")};
  for (int i = 7; i >= 2; --i) {
    best.push_back(ranked(std::string("00010").append(std::to_string(i)), low(i)));
  }
  std::string expected;
  for (const std::string& l : best) expected += l;
  EXPECT_EQ(dir().read("index.hs"), expected);
  EXPECT_EQ(dir().read("KAROV.HS"), bulletin(best));
  EXPECT_EQ(dir().read("KARVUSER.FIL"), file);
  const players::Standing s = standing();
  EXPECT_TRUE(players::bulletins_agree(s));
  EXPECT_TRUE(players::ranking_notes(s).empty());
}

TEST_F(CadetFilesTest, TheStandingSaysWhereTheBulletinsAndThePlayerFilePart) {
  struct Case {
    const char* what;
    std::string ranking;
    std::optional<std::string> shown;  // KAROV.HS; nullopt: missing
    bool agree;
    std::vector<std::string> notes;
  };
  const std::string cy = ranked("030000", "CY");
  const std::string ann = ranked("012000", "ANN");
  const std::vector<Case> cases = {
      {"as the game leaves them", cy + ann, bulletin({cy, ann}), true, {}},
      {"a line merged this visit",
       cy + "\r" + ann + "\r",
       bulletin({cy + "\r", ann + "\r"}),
       true,
       {}},
      {"another order", cy + ann, bulletin({ann, cy}), false, {}},
      {"a place short", cy + ann, bulletin({cy}), false, {}},
      {"no bulletin", cy + ann, std::nullopt, false, {}},
      {"not the game's layout", cy + ann, "TOP CADETS\r\n" + cy + ann, false, {}},
      {"a score the record lacks",
       ranked("031000", "CY"),
       bulletin({ranked("031000", "CY")}),
       true,
       {"CY is ranked with 031000 points; record 4 holds 30000"}},
      {"a removed cadet",
       ranked("000500", "ZED"),
       bulletin({ranked("000500", "ZED")}),
       true,
       {"ZED is ranked but has no record in KARVUSER.FIL"}},
      {"a line of another shape",
       "12 ANN\r\n",
       bulletin({"12 ANN\r\n"}),
       true,
       {"index.hs holds a line that is not a ranking line: \"12 ANN\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir().write("index.hs", c.ranking);
    std::filesystem::remove(dir() / "KAROV.HS");
    if (c.shown) dir().write("KAROV.HS", *c.shown);
    const players::Standing s = standing();
    ASSERT_TRUE(s.ranking);
    EXPECT_EQ(players::bulletins_agree(s), c.agree);
    EXPECT_EQ(players::ranking_notes(s), c.notes);
  }
  std::filesystem::remove(dir() / "index.hs");
  const players::Standing none = standing();
  EXPECT_FALSE(none.ranking);
  EXPECT_EQ(none.ranking_error, "file not found");
}

// A change waits for a node that holds a lock, and when the node keeps it
// past the wait (about five minutes) nothing at all is written.
TEST_F(CadetFilesTest, NothingIsChangedWithoutBothLocks) {
  for (game::GameLock held : {game::BULLETIN_LOCK, game::PLAYER_LOCK}) {
    SCOPED_TRACE(held);
    players::Change change;
    uint64_t waited = 0;
    run([&] {
      rtl::File* node = rtl::fopen("KARVUSER.FIL", "r");
      ASSERT_TRUE(game::game_lock(node, held));
      const uint64_t start = now_ms();
      change = players::reset_scores();
      waited = now_ms() - start;
      game::game_unlock(node, held);
      rtl::fclose(node);
    });
    EXPECT_EQ(change.error, "another node held the game's files past the wait");
    EXPECT_GE(waited, 270000u);
    EXPECT_EQ(dir().read("KARVUSER.FIL"), players_);
    EXPECT_EQ(dir().read("index.hs"), ranking_);
  }
}

}  // namespace
