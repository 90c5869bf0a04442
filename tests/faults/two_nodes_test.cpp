// Two nodes of a board in one game folder at the same moment, through the
// built door: one cadet calling on two lines, and a caller reading the
// bulletin while another's test ends.
#include <gtest/gtest.h>

#include <memory>

#include "faults/fault_visit.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_paths.h"

namespace faults {
namespace {

constexpr const char* kRefusal = "allowed only 1 visit per day";

std::vector<std::string> visit_args(const fs::path& log) {
  std::vector<std::string> a = kVisitArgs;
  a.push_back("--log=" + log.string());
  return a;
}

// The same cadet logged in on three nodes: the first to start a test takes
// it; a second node is refused while that test runs, and a third once it
// has been saved, as the daily rule refuses. No test's points are lost.
TEST(TwoNodes, OneCadetTestsOnceWhateverTheNodes) {
  karov_test::TempDir dir, logs;
  copy_folder(seeded_folder(), dir.path());
  std::vector<std::unique_ptr<Caller>> nodes;
  for (int i = 0; i < 3; ++i) {
    nodes.push_back(std::make_unique<Caller>(
        dir.path(), kTester, visit_args(logs.path() / ("node" + std::to_string(i) + ".log"))));
  }
  Caller& first = *nodes[0];
  Caller& during = *nodes[1];
  Caller& after = *nodes[2];
  for (auto& c : nodes) ASSERT_TRUE(log_in(*c)) << c->screen_text();

  ASSERT_TRUE(start_test(first)) << first.screen_text();  // two answered, the third asked
  ASSERT_TRUE(during.when("Your Choice", "K\r"));
  ASSERT_TRUE(during.when(kRefusal, "\r")) << during.screen_text();
  ASSERT_TRUE(first.answer());
  ASSERT_TRUE(finish_and_quit(first));
  EXPECT_EQ(first.door().wait(seconds(30)), kExitNormal);

  // The special test, this time.
  ASSERT_TRUE(after.when("Your Choice", "S\r"));
  ASSERT_TRUE(after.when("[Y]es or [N]o", "Y\r")) << after.screen_text();
  ASSERT_TRUE(after.when("Your Choice", "K\r"));
  ASSERT_TRUE(after.when(kRefusal, "\r")) << after.screen_text();
  for (Caller* c : {&during, &after}) {
    ASSERT_TRUE(c->when("Your Choice", "Q\r"));
    EXPECT_EQ(c->door().wait(seconds(30)), kExitNormal);
  }

  const std::string players = read_file(dir.path() / kPlayerFile);
  ASSERT_EQ(players.size(), 2 * kPlayerRecordBytes);
  EXPECT_EQ(players.substr(kPlayerRecordBytes + 40, 6), std::string("18000\0", 6));
  const std::string ranking = read_file(dir.path() / kRankingFile);
  EXPECT_EQ(ranking.find(kTester), ranking.rfind(kTester));
  EXPECT_NE(ranking.find(std::string("018000") + std::string(27, ' ') + kTester), std::string::npos)
      << ranking;
}

// Another node shows the bulletin, holding it open as its display does (a
// DOS open for reading and writing that shares with everyone), while a
// cadet's test ends: the bulletin is rewritten all the same, and when the
// test is over it shows the same ranking as index.hs.
TEST(TwoNodes, ABulletinHeldOpenByAReaderStillShowsTheNewRanking) {
  karov_test::TempDir dir, logs;
  copy_folder(seeded_folder(), dir.path());
  pc::DosPaths paths({{'C', dir.path().string()}});
  pc::DosFiles reader(paths, [](std::string_view, bool) {});
  constexpr uint8_t kReadWriteDenyNone = 0x42;
  const pc::DosResult held = reader.open("C:KAROV.HS", kReadWriteDenyNone);
  ASSERT_TRUE(held.ok());

  Caller tester(dir.path(), kTester, visit_args(logs.path() / "tester.log"));
  ASSERT_TRUE(log_in(tester) && take_test(tester));
  ASSERT_TRUE(tester.wait_for("Press (Enter) to continue"));  // ranked
  const std::string ranking = read_file(dir.path() / kRankingFile);
  EXPECT_NE(ranking.find(std::string("018000") + std::string(27, ' ') + kTester), std::string::npos)
      << ranking;
  EXPECT_TRUE(bulletin_shows_ranking(ranking, read_file(dir.path() / kBulletinFile)));
  EXPECT_FALSE(fs::exists(dir.path() / kBulletinTemp));
  EXPECT_EQ(read_file(logs.path() / "tester.log").find("cannot"), std::string::npos);
  // The reader reads on and finds the new bulletin.
  char start[27] = {};
  ASSERT_TRUE(reader.read(static_cast<uint16_t>(held.value), start, 26).ok());
  EXPECT_STREQ(start, (std::string(20, ' ') + "Corvan").c_str());

  ASSERT_TRUE(finish_and_quit(tester));
  EXPECT_EQ(tester.door().wait(seconds(30)), kExitNormal);
}

}  // namespace
}  // namespace faults
