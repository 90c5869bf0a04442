// The door killed outright while it saves the caller's record and rewrites
// the ranking and the bulletin: each file must be left as it was or as the
// finished visit leaves it, and the next caller's visit must work.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "faults/fault_visit.h"

namespace faults {
namespace {

constexpr const char* kNextCaller = "CORA THREE";

// The tester's visit, the door killed just before its change number `stop`.
void kill_before_change(Caller& c, size_t stop) {
  ASSERT_TRUE(log_in(c)) << c.screen_text();
  traced_test(c, stop, [](ChangeStepper& s) { s.kill(); });
  EXPECT_EQ(c.door().wait(seconds(10)), 128 + SIGKILL);
}

// The next caller is a newcomer who takes the test and leaves in order; the
// files are then whole and the ranking holds every cadet.
void next_visit_works(Caller& c, const fs::path& dir, const GameFiles& before,
                      const GameFiles& after) {
  ASSERT_EQ(whole_visit(c), kExitNormal);
  GameFiles now = snapshot(dir);
  EXPECT_TRUE(files_whole(now));
  ASSERT_TRUE(now.players && before.players && after.players);
  // The two earlier records are as they were or as the finished save left
  // them; the newcomer's follows them.
  const size_t two = 2 * kPlayerRecordBytes;
  ASSERT_EQ(now.players->size(), 3 * kPlayerRecordBytes);
  const std::string earlier = now.players->substr(0, two);
  EXPECT_TRUE(earlier == before.players->substr(0, two) || earlier == after.players->substr(0, two))
      << ::testing::PrintToString(earlier);
  EXPECT_EQ(now.players->substr(two, std::strlen(kNextCaller)), kNextCaller);
  ASSERT_TRUE(now.ranking && now.bulletin);
  for (const char* name : {"AVA ONE", kTester, kNextCaller}) {
    EXPECT_NE(now.ranking->find(name), std::string::npos) << name;
    EXPECT_NE(now.bulletin->find(name), std::string::npos) << name;
  }
  EXPECT_FALSE(fs::exists(dir / kRankingTemp));
  EXPECT_FALSE(fs::exists(dir / kBulletinTemp));
}

// Killed just before each change the save makes, and so in every state the
// folder passes through on its way from before to after.
TEST(KilledMidSave, BeforeEachChangeEveryFileIsAsBeforeOrAfterAndTheNextVisitWorks) {
  if (!tracing_permitted()) GTEST_SKIP() << "tracing a child process is not permitted here";
  const FinishedVisit& visit = finished_visit();
  const GameFiles& before = visit.before;
  const GameFiles& after = visit.after;
  const std::vector<std::string>& changes = visit.changes;
  ASSERT_TRUE(files_whole(after));
  ASSERT_NE(after.players, before.players);
  ASSERT_NE(after.ranking, before.ranking);
  ASSERT_NE(after.bulletin, before.bulletin);
  // The record, then for each of the two files: the temporary file made,
  // written, the old file taken away and the new one renamed in.
  ASSERT_GE(changes.size(), 7u) << ::testing::PrintToString(changes);

  const fs::path& seed = seeded_folder();
  std::vector<std::unique_ptr<karov_test::TempDir>> dirs;
  std::vector<std::unique_ptr<Caller>> callers;
  for (size_t stop = 1; stop <= changes.size(); ++stop) {
    dirs.push_back(std::make_unique<karov_test::TempDir>());
    copy_folder(seed, dirs.back()->path());
    callers.push_back(std::make_unique<Caller>(dirs.back()->path(), kTester, kVisitArgs));
  }
  drive_all(callers, [&](size_t i, Caller& c) {
    SCOPED_TRACE("killed before " + changes[i]);
    kill_before_change(c, i + 1);
    EXPECT_TRUE(each_before_or_after(snapshot(dirs[i]->path()), before, after));
  });
  for (size_t i = 0; i < dirs.size(); ++i) {
    callers[i] = std::make_unique<Caller>(dirs[i]->path(), kNextCaller, kVisitArgs);
  }
  drive_all(callers, [&](size_t i, Caller& c) {
    SCOPED_TRACE("the next visit after a kill before " + changes[i]);
    next_visit_works(c, dirs[i]->path(), before, after);
  });
}

}  // namespace
}  // namespace faults
