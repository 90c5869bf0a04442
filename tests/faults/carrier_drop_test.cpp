// The caller's line dropped at moments all through a visit, the save and the
// rewrite of the ranking and the bulletin included: the door must end as a
// lost call does, and leave every file whole.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "faults/fault_visit.h"

namespace faults {
namespace {

// The visit as a script: what to wait for, then the keys. An answer step
// answers the question on screen.
struct Step {
  const char* wait;
  const char* keys;
  bool answer = false;
};
const std::vector<Step> kScript = {
    {"Press (Enter) to continue", "\r"},  // the opening screen
    {"Press (Enter) to continue", "\r"},  // the welcome
    {"Your Choice", "K\r"},               // the menu
    {"Press (Enter) to continue", "\r"},  // the test room's introduction
    {"Enter your guess", "", true},
    {"Enter your guess", "", true},
    {"Enter your guess", "", true},       // the last answer: the save follows
    {"Press (Enter) to continue", "\r"},  // the test's end, after the save
    {"Your Choice", "Q\r"},               // the menu again
};
constexpr size_t kTestBegun = 3;  // steps done once the test runs to its end
constexpr size_t kAllAnswered = 7;

// Where the caller sits when the line drops: the menu prompt ends the
// program with exit code 1, anywhere else with 0.
int exit_code_at(size_t step) {
  return kScript[step].keys[0] == 'K' || kScript[step].keys[0] == 'Q' ? kExitSessionOver
                                                                      : kExitNormal;
}

// A moment to drop the line: after `steps` steps of the script, once the
// next one's prompt shows (or while the door is still busy, when `busy`, or
// as soon as `seen` arrives), and a pause.
struct Drop {
  size_t steps;
  milliseconds pause;
  bool busy = false;
  const char* seen = nullptr;
};

bool run_step(Caller& c, const Step& s) {
  return s.answer ? c.answer() : c.when(s.wait, s.keys);
}

// Drops the line at `d`; the door's exit code.
std::optional<int> drop_at(Caller& c, const Drop& d) {
  for (size_t i = 0; i < d.steps; ++i) {
    if (!run_step(c, kScript[i])) {
      ADD_FAILURE() << "step " << i << " failed; the screen:\n" << c.screen_text();
      return std::nullopt;
    }
  }
  if (d.seen && !c.wait_for_raw(d.seen)) {
    ADD_FAILURE() << "never saw " << d.seen << "; the screen:\n" << c.screen_text();
    return std::nullopt;
  }
  if (!d.busy && !d.seen && !c.wait_for(kScript[d.steps].wait)) {
    ADD_FAILURE() << "no prompt at step " << d.steps << "; the screen:\n" << c.screen_text();
    return std::nullopt;
  }
  std::this_thread::sleep_for(d.pause);
  c.door().hang_up();
  return c.door().wait(seconds(20));
}

// Drops the line while the door stands just before change `stop` of the save.
std::optional<int> drop_in_save(Caller& c, size_t stop) {
  if (!log_in(c)) return std::nullopt;
  traced_test(c, stop, [&c](ChangeStepper& s) {
    c.door().hang_up();
    s.detach();
  });
  return c.door().wait(seconds(20));
}

// The cadet who is not on the line keeps the record and the ranking line
// of the day before.
void other_cadet_untouched(const GameFiles& now, const GameFiles& before) {
  ASSERT_TRUE(now.players && now.ranking && now.bulletin);
  EXPECT_EQ(now.players->substr(0, kPlayerRecordBytes),
            before.players->substr(0, kPlayerRecordBytes));
  const std::string line = before.ranking->substr(before.ranking->find("AVA ONE") - 33, 40);
  EXPECT_NE(now.ranking->find(line), std::string::npos) << ::testing::PrintToString(*now.ranking);
}

TEST(CarrierDropped, AtMomentsThroughTheVisitTheDoorEndsAndTheFilesStayWhole) {
  if (!tracing_permitted()) GTEST_SKIP() << "tracing a child process is not permitted here";
  const FinishedVisit& visit = finished_visit();
  std::vector<Drop> drops = {
      {0, {}, true},                           // the opening screen still coming
      {1, {}},                                 // the welcome
      {2, {}},                                 // at the menu
      {4, {}},                                 // a question on screen
      {kAllAnswered, {}, true},                // the last answer in, the save to come
      {kAllAnswered, milliseconds(20), true},  // about when the save runs
      {kAllAnswered, {}, false, kSaveNotice},  // as the door says it saves
      {kAllAnswered + 1, {}},                  // at the menu after the test
  };
  std::mt19937 pick(1222);
  for (int i = 0; i < 4; ++i) {
    drops.push_back({std::uniform_int_distribution<size_t>(0, kScript.size() - 1)(pick),
                     milliseconds(std::uniform_int_distribution<>(0, 60)(pick))});
  }
  const std::vector<size_t> save_stops = {1, 2, visit.changes.size()};

  auto check = [&](const fs::path& dir, std::optional<int> code, int expected_code, bool begun,
                   bool answered) {
    EXPECT_EQ(code, expected_code);
    const GameFiles now = snapshot(dir);
    EXPECT_TRUE(files_whole(now));
    EXPECT_FALSE(fs::exists(dir / kRankingTemp));
    EXPECT_FALSE(fs::exists(dir / kBulletinTemp));
    if (!begun) {
      EXPECT_EQ(now, visit.before);
    }
    // Once the last answer is in, the visit's points are won and saved.
    if (answered) {
      EXPECT_EQ(now, visit.after);
    }
    other_cadet_untouched(now, visit.before);
  };

  const size_t runs = drops.size() + save_stops.size();
  std::vector<std::unique_ptr<karov_test::TempDir>> dirs;
  std::vector<std::unique_ptr<Caller>> callers;
  for (size_t i = 0; i < runs; ++i) {
    dirs.push_back(std::make_unique<karov_test::TempDir>());
    copy_folder(seeded_folder(), dirs.back()->path());
    callers.push_back(std::make_unique<Caller>(dirs.back()->path(), kTester, kVisitArgs));
  }
  drive_all(callers, [&](size_t i, Caller& c) {
    const fs::path& dir = dirs[i]->path();
    if (i < drops.size()) {
      const Drop& d = drops[i];
      SCOPED_TRACE("dropped after " + std::to_string(d.steps) + " steps and " +
                   std::to_string(d.pause.count()) + " ms" + (d.busy ? ", the door busy" : "") +
                   (d.seen ? ", at the save notice" : ""));
      check(dir, drop_at(c, d), exit_code_at(d.steps), d.steps >= kTestBegun,
            d.steps >= kAllAnswered);
    } else {
      const size_t stop = save_stops[i - drops.size()];
      SCOPED_TRACE("dropped before " + visit.changes[stop - 1]);
      check(dir, drop_in_save(c, stop), kExitNormal, true, true);
    }
  });
}

}  // namespace
}  // namespace faults
