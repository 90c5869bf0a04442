// The game folder as a board's unprivileged account finds it: files and
// folders it may not write, a ranking the sysop removed, a drop file the
// board left read-only and named from its own folder. The built door runs as
// that account (as 'nobody' when the tests run as root), keeps what the
// player file says, never lets the two bulletins disagree with it or each
// other, and tells the sysop in its log what it could not do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "faults/fault_visit.h"

namespace faults {
namespace {

constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr auto kReadOnlyFolder =
    kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// The seeded folder and its log folder, owned by the ordinary user.
class OrdinaryUserFolder : public SeededFolderTest {
 protected:
  void SetUp() override {
    if (!user_.usable) GTEST_SKIP() << "running as root, and there is no user 'nobody' to become";
    SeededFolderTest::SetUp();
    // The board's drop files are its own; the door only reads them.
    for (const char* name : {kTester, "AVA ONE"}) {
      write_file(dir() / Caller::drop_name(name), karov_test::door_sys("COM1:", name));
    }
    user_.take(dir());
    user_.take(log_dir());
  }
  void TearDown() override {
    // Writable again, so the folder can be removed.
    fs::permissions(dir(), fs::perms::owner_all, fs::perm_options::add);
  }
  std::optional<int> visit(const std::string& name) {
    return whole_visit(dir(), name, args(), {}, user_.run_as);
  }
  std::string ranking() const { return read_file(dir() / kRankingFile); }
  std::string bulletin() const { return read_file(dir() / kBulletinFile); }

  OrdinaryUser user_ = ordinary_user();
};

// The line of the ranking that names the tester with `score`.
std::string tester_line(const char* score) {
  return std::string(score) + std::string(27, ' ') + kTester;
}

// A player file the door may not write is still read: the returning cadet
// is welcomed back with the points and held to the daily rule, and nothing
// that contradicts the file is written anywhere.
TEST_F(OrdinaryUserFolder, AReadOnlyPlayerFileKeepsTheCadetAndTheRanking) {
  fs::permissions(dir() / kPlayerFile, kReadOnly);
  const GameFiles before = snapshot(dir());
  Caller c(dir(), kTester, args(), {}, user_.run_as);
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));  // the opening screen
  ASSERT_TRUE(c.wait_for("WELCOME Back, BRAM TWO")) << c.screen_text();
  EXPECT_TRUE(c.wait_for("Your current point total is: 9000"));
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(take_test(c) && finish_and_quit(c)) << c.screen_text();
  EXPECT_EQ(c.door().wait(seconds(30)), kExitNormal);
  EXPECT_EQ(snapshot(dir()), before);
  EXPECT_TRUE(
      logged("KARVUSER.FIL cannot be written (access denied): the points of BRAM TWO "
             "will not be saved"));
  EXPECT_TRUE(logged("KARVUSER.FIL: the points of BRAM TWO (18000) were not saved: access denied"));
}

// A ranking the door may not rewrite is reported; the bulletin then stays
// as it was too, so the two still agree.
TEST_F(OrdinaryUserFolder, AReadOnlyRankingIsReportedAndTheBulletinStillAgrees) {
  fs::permissions(dir() / kRankingFile, kReadOnly);
  const GameFiles before = snapshot(dir());
  EXPECT_EQ(visit(kTester), kExitNormal);
  EXPECT_EQ(ranking(), *before.ranking);
  EXPECT_EQ(bulletin(), *before.bulletin);
  EXPECT_NE(read_file(dir() / kPlayerFile), *before.players);  // the points are saved
  EXPECT_TRUE(
      logged("index.hs cannot be rewritten (access denied): the ranking and KAROV.HS were "
             "not updated"));
  EXPECT_FALSE(fs::exists(dir() / kRankingTemp));
}

// In a folder where the door may write its files but make no new one, both
// bulletins are rewritten where they stand, and agree.
TEST_F(OrdinaryUserFolder, AFolderThatTakesNoNewFileStillGetsBothBulletins) {
  auto inode = [&](const char* name) {
    struct stat st {};
    ::stat((dir() / name).c_str(), &st);
    return st.st_ino;
  };
  const ino_t ranking_inode = inode(kRankingFile);
  const ino_t bulletin_inode = inode(kBulletinFile);
  fs::permissions(dir(), kReadOnlyFolder);
  EXPECT_EQ(visit(kTester), kExitNormal);
  EXPECT_EQ(inode(kRankingFile), ranking_inode);  // rewritten where they stand
  EXPECT_EQ(inode(kBulletinFile), bulletin_inode);
  EXPECT_NE(ranking().find(tester_line("018000")), std::string::npos) << ranking();
  EXPECT_TRUE(ranking_well_formed(ranking()));
  EXPECT_TRUE(bulletin_shows_ranking(ranking(), bulletin()));
  EXPECT_TRUE(players_intact(read_file(dir() / kPlayerFile)));
  EXPECT_EQ(log().find("cannot"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(dir() / kRankingTemp));
  EXPECT_FALSE(fs::exists(dir() / kBulletinTemp));
}

// A ranking the sysop deleted is reported at every test, and so is a
// bulletin the briefing room cannot find.
TEST_F(OrdinaryUserFolder, AMissingRankingAndBulletinAreReported) {
  fs::remove(dir() / kRankingFile);
  fs::remove(dir() / kBulletinFile);
  Caller c(dir(), kTester, args(), {}, user_.run_as);
  ASSERT_TRUE(log_in(c) && take_test(c));
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(c.when("Your Choice", "B\r"));
  ASSERT_TRUE(c.when("HIGH SCORE File NOT Found", "\r"));
  ASSERT_TRUE(c.when("Your Choice", "Q\r"));
  EXPECT_EQ(c.door().wait(seconds(30)), kExitNormal);
  EXPECT_TRUE(
      logged("index.hs cannot be read (file not found): the ranking and KAROV.HS were not "
             "updated; an empty index.hs starts the ranking"));
  EXPECT_TRUE(logged("KAROV.HS cannot be shown in the briefing room (file not found)"));
}

// A board leaves its line-oriented drop file read-only and names it from
// its own folder; the door reads it from there though --dir moves it to the
// game folder.
TEST_F(OrdinaryUserFolder, AReadOnlyDropFileNamedFromTheBoardsFolder) {
  karov_test::TempDir board;
  fs::create_directory(board.path() / "node1");
  write_file(board.path() / "node1" / "DOOR.SYS", karov_test::door_sys("COM1:", kTester));
  fs::permissions(board.path() / "node1" / "DOOR.SYS", kReadOnly);
  user_.take(board.path());
  std::vector<std::string> a = args();
  a.push_back("--dir=" + dir().string());
  a.push_back("node1/DOOR.SYS");
  karov_test::DoorProcess door(KAROV_BINARY, a, board.path().string(),
                               karov_test::CallerWire::kSocketPair, user_.run_as);
  // The opening screen: the drop file was read.
  EXPECT_NE(door.read_until("Press (Enter) to continue").find("Press (Enter) to continue"),
            std::string::npos);
  door.hang_up();
  EXPECT_TRUE(door.wait(seconds(30)).has_value());
}

}  // namespace
}  // namespace faults
