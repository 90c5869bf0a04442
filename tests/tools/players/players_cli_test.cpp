// The karov-players command line: its words, the game folder it works in,
// and what each command prints, run on the tool's own machine (host clock).
#include "players/players_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game/players.h"
#include "support/session_harness.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::string_literals;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  // The call gets its own statement so that it has finished writing before either stream is turned
  // into a string.
  const int code = players::run_players(args, out, err);
  return {code, out.str(), err.str()};
}

// Builds one player file record as the game would for a new cadet, then overwrites its points. The
// length stays fixed whatever the points are, so records can be joined with + into a whole player
// file.
std::string stored(const std::string& name, int32_t position, const std::string& points) {
  char r[game::kPlayerRecordChars];
  game::player_new_record(name.c_str(), position, "12/21/26", r);
  // The last of the kPlayerRecordChars characters is left off and CR LF follows instead. That
  // makes 81 bytes a record, the offset at which the damage test expects record 2.
  std::string s(r, game::kPlayerRecordChars - 1);
  // Replaces exactly as many characters as it puts in, so nothing behind the field shifts. The NUL
  // ends the field: "900" covers four characters, "4200" five.
  s.replace(game::kPointsField, points.size() + 1, points + '\0');
  return s + "\r\n";
}

// One index.hs line, with the name starting at column 33: "004200" gets 27 blanks. A score longer
// than 33 characters would wrap the unsigned subtraction.
std::string ranked(const std::string& score, const std::string& name) {
  return score + std::string(33 - score.size(), ' ') + name + "\r\n";
}

// A game folder: the shipped files, two cadets (one with a name in code
// page 437, "JOSÉ" with É as 90h), the ranking of both.
class PlayersCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : fs::directory_iterator(KAROV_DATA_DIR)) {
      fs::copy_file(entry.path(), dir_ / entry.path().filename().string());
    }
    // ADA QUILL holds no points and so stays out of the ranking, which gives the tests one ranked
    // and one unranked cadet.
    dir_.write("KARVUSER.FIL", stored("ADA QUILL", 1, "0000") + stored("JOS\x90 RUIZ", 2, "4200"));
    dir_.write("index.hs", ranked("004200", "JOS\x90 RUIZ"));
    // The rebuild makes KAROV.HS match the index.hs just written. Being an ASSERT, a failure here
    // keeps the test body from running on a half-made folder.
    ASSERT_EQ(run({"rebuild", folder()}).code, players::kExitDone);
  }
  std::string folder() const { return "--dir=" + dir_.path().string(); }
  karov_test::TempDir dir_;
};

TEST_F(PlayersCliTest, ListShowsEveryCadetInRecordOrder) {
  const Outcome o = run({"list", folder()});
  EXPECT_EQ(o.code, players::kExitDone) << o.err;
  // Columns line up by character, not by byte: É takes two bytes in UTF-8, yet JOSÉ RUIZ gets the
  // same four blanks before its points as ADA QUILL.
  EXPECT_EQ(o.out,
            "RECORD  NAME       POINTS  LAST TEST\n"
            "     1  ADA QUILL    0000  12/21/26\n"
            "     2  JOSÉ RUIZ    4200  12/21/26\n"
            "2 cadets in " +
                (dir_ / "KARVUSER.FIL").string() + "\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(PlayersCliTest, RemoveTakesTheNameAsTypedInUtf8) {
  // The name must match in case as well, so the lower-case spelling finds nobody. The option is
  // accepted before the command here and after it below.
  Outcome o = run({folder(), "remove", "josé ruiz"});
  EXPECT_EQ(o.code, players::kExitFailed);
  EXPECT_THAT(o.err, HasSubstr("no cadet is named \"josé ruiz\" in KARVUSER.FIL"));
  o = run({"remove", "JOSÉ RUIZ", folder()});
  EXPECT_EQ(o.code, players::kExitDone) << o.err;
  EXPECT_EQ(o.out, "removed JOSÉ RUIZ (record 2)\nindex.hs and KAROV.HS rank nobody now\n");
  o = run({"list", folder()});
  // Removal blanks the record in place instead of cutting it out, so it is still counted, apart
  // from the cadets.
  EXPECT_THAT(o.out, HasSubstr("1 cadet (and 1 removed record) in "));
  EXPECT_THAT(o.out, ::testing::Not(HasSubstr("JOS")));
}

TEST_F(PlayersCliTest, RankingShowsBothBulletinsAndSaysWhereTheyPart) {
  Outcome o = run({"ranking", folder()});
  EXPECT_EQ(o.code, players::kExitDone) << o.err;
  EXPECT_EQ(o.out,
            "index.hs ranks 1 cadet:\n   1  004200  JOSÉ RUIZ\nKAROV.HS shows the same ranking\n");

  // Changing index.hs alone sets up two disagreements at once: with KAROV.HS, which still shows
  // 004200, and with record 2, which holds 4200.
  dir_.write("index.hs", ranked("005000", "JOS\x90 RUIZ"));
  o = run({"ranking", folder()});
  EXPECT_EQ(o.code, players::kExitFailed);
  EXPECT_EQ(o.out,
            "index.hs ranks 1 cadet:\n"
            "   1  005000  JOSÉ RUIZ\n"
            "KAROV.HS disagrees with index.hs; it shows:\n"
            "   1  004200  JOSÉ RUIZ\n"
            "note: JOSÉ RUIZ is ranked with 005000 points; record 2 holds 4200\n"
            "karov-players rebuild writes both bulletins anew from KARVUSER.FIL\n");
  // The records decide, not index.hs: the 005000 is dropped and 4200 from KARVUSER.FIL is ranked
  // again.
  EXPECT_EQ(run({"rebuild", folder()}).out,
            "rebuilt index.hs and KAROV.HS from KARVUSER.FIL: index.hs and KAROV.HS rank 1 "
            "cadet now\n");
  EXPECT_EQ(run({"ranking", folder()}).code, players::kExitDone);

  // Without index.hs no ranking has started; a rebuild starts it.
  fs::remove(dir_ / "index.hs");
  o = run({"ranking", folder()});
  EXPECT_EQ(o.code, players::kExitFailed);
  EXPECT_THAT(o.out, HasSubstr("index.hs cannot be read (file not found): the ranking has not "
                               "started\n"));
  EXPECT_EQ(run({"rebuild", folder()}).code, players::kExitDone);
  // Compared as raw bytes: the file keeps É as the single byte 90h and pads the score to six
  // digits, though the command prints UTF-8.
  EXPECT_EQ(dir_.read("index.hs"), ranked("004200", "JOS\x90 RUIZ"));
}

TEST_F(PlayersCliTest, ResetSaysHowManyCadetsItReset) {
  const Outcome o = run({"reset", folder()});
  EXPECT_EQ(o.code, players::kExitDone) << o.err;
  // Only JOSÉ RUIZ counts as reset, since ADA QUILL already stood at 0000. With no points left,
  // nobody is ranked.
  EXPECT_EQ(o.out, "reset the points of 1 cadet to 0000\nindex.hs and KAROV.HS rank nobody now\n");
  EXPECT_THAT(run({"list", folder()}).out, HasSubstr("JOSÉ RUIZ    0000"));
}

// A damaged player file is read as far as its records fit and reported;
// the records past the damage are left alone.
TEST_F(PlayersCliTest, RecordsPastTheDamageAreNamedAndLeftAlone) {
  // The stray line is 20 bytes long, so the record behind it starts at byte 101 instead of 162 and
  // can't be found by counting records, though it is whole in itself.
  const std::string damaged =
      stored("ADA QUILL", 1, "900") + "a hand-edited line\r\n" + stored("JOS\x90 RUIZ", 3, "4200");
  dir_.write("KARVUSER.FIL", damaged);
  Outcome o = run({"list", folder()});
  // Listing a damaged file prints what it could read but still reports failure, whereas the reset
  // below succeeds with the same warning on the error stream.
  EXPECT_EQ(o.code, players::kExitFailed);
  EXPECT_THAT(o.out, HasSubstr("1 cadet in"));
  EXPECT_EQ(o.err,
            "karov-players: KARVUSER.FIL does not fit its records from record 2 (byte 81) on: what "
            "follows is left as it is until the file is mended\n");
  o = run({"reset", folder()});
  EXPECT_EQ(o.code, players::kExitDone);
  EXPECT_THAT(o.err, HasSubstr("does not fit its records from record 2"));
  // Only the first 81 bytes may change, "900" becoming "0000". JOSÉ RUIZ keeps his 4200 because
  // his record lies past the damage.
  EXPECT_EQ(dir_.read("KARVUSER.FIL"), stored("ADA QUILL", 1, "0000") + damaged.substr(81));
}

TEST_F(PlayersCliTest, TheGameFolderIsTheOneLocalPlayUsesUnlessDirNamesAnother) {
  karov_test::TempDir data;
  fs::create_directory(data / "karov");
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    fs::copy_file(entry.path(), data / ("karov/" + entry.path().filename().string()));
  }
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned. The optional keeps an
  // unset variable apart from an empty one, so that each can be put back as it was.
  const std::optional<std::string> kept =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const Outcome o = run({"list"});
  // The environment belongs to the whole test process, so it is restored before the results are
  // checked and later tests see the old value.
  if (kept) {
    ::setenv("XDG_DATA_HOME", kept->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(o.code, players::kExitDone) << o.err;
  // The fixture's own folder holds the same cadets, so only the printed path shows which folder
  // was used.
  EXPECT_THAT(o.out, HasSubstr((data / "karov/KARVUSER.FIL").string()));
}

TEST(PlayersCli, BadCommandLinesAndFoldersAreRefusedWithUsage) {
  karov_test::TempDir empty;
  // An existing but empty folder. Cases with a bad command or argument must name that mistake even
  // though the folder would be refused too.
  const std::string not_game = "--dir=" + empty.path().string();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{}, "a command is needed"},
      {{"lists", not_game}, "unknown command lists"},
      {{"remove", not_game}, "remove takes one NAME (quote a name with blanks"},
      {{"remove", "ADA", "QUILL", not_game}, "remove takes one NAME"},
      {{"list", "everyone", not_game}, "list takes no argument"},
      {{"list", "--all", not_game}, "unknown option --all"},
      {{"list", "--dir"}, "--dir needs a folder"},
      {{"list", "--dir="}, "--dir needs a folder"},
      {{"list", not_game}, "lacks CORVANE.DAT and KAROV.CFG, so it is no game folder"},
      {{"list", "--dir=/no/such/folder"}, "there is no game folder /no/such/folder"},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.code, players::kExitUsage) << c.says;
    EXPECT_THAT(o.err, HasSubstr(c.says));
    EXPECT_EQ(o.out, "");
  }
  // A refused command must not leave a ranking behind in a folder that is no game folder.
  EXPECT_FALSE(fs::exists(empty / "index.hs"));
  EXPECT_THAT(run({"--help"}).out, HasSubstr("usage: karov-players [--dir=PATH] list"));
  EXPECT_EQ(run({"--version"}).out, "karov-players 1.0.0\n");
}

}  // namespace
