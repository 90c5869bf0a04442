// Callers who send what no caller should: a paste of 10 KB at the menu,
// minutes of random bytes, output stopped with XOFF and never resumed. The
// door must stay in order, end, and leave every file whole.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "faults/fault_visit.h"

namespace faults {
namespace {

constexpr char kXoff = 0x13;

// The cadet on the line sends no answers of a test, so only the record of
// the other cadet and its ranking line must stay as they were.
void files_whole_and_other_untouched(const fs::path& dir, const GameFiles& before) {
  const GameFiles now = snapshot(dir);
  EXPECT_TRUE(files_whole(now));
  ASSERT_TRUE(now.players && before.players);
  EXPECT_EQ(now.players->substr(0, kPlayerRecordBytes),
            before.players->substr(0, kPlayerRecordBytes));
  EXPECT_FALSE(fs::exists(dir / kRankingTemp));
  EXPECT_FALSE(fs::exists(dir / kBulletinTemp));
}

// Waits until the door has sent nothing for a while (a few seconds at most).
void wait_until_quiet(Caller& c) {
  const auto end = std::chrono::steady_clock::now() + seconds(10);
  size_t seen = c.door().received().size();
  while (std::chrono::steady_clock::now() < end) {
    c.door().read_until(kNeverSent, milliseconds(300));
    if (c.door().received().size() == seen) return;
    seen = c.door().received().size();
  }
}

TEST(HostileCaller, APasteOfTenKilobytesAtTheMenuLeavesTheDoorUsable) {
  karov_test::TempDir dir;
  copy_folder(seeded_folder(), dir.path());
  const GameFiles before = snapshot(dir.path());
  Caller c(dir.path(), kTester, kVisitArgs);
  ASSERT_TRUE(log_in(c));
  // Lines of one letter that is no command, however the door cuts them.
  std::string paste;
  while (paste.size() < 10 * 1024) paste += std::string(70, 'z') + " zz zzz\r\n";
  c.type(paste);
  // The door keeps what its ring holds and drops the rest while it holds the
  // caller off, so once it falls quiet it may sit in the middle of a line:
  // Enter ends that line, and the door is back at the menu.
  bool at_menu = false;
  for (int i = 0; i < 5 && !at_menu; ++i) {
    wait_until_quiet(c);
    c.type("\r");
    wait_until_quiet(c);
    at_menu = c.wait_for("Your Choice", milliseconds(100));
  }
  ASSERT_TRUE(at_menu) << c.screen_text();
  c.type("Q\r");
  EXPECT_EQ(c.door().wait(seconds(20)), kExitNormal);
  EXPECT_NE(c.door().received().find("Returning to"), std::string::npos);
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(HostileCaller, SixtySecondsOfRandomBytesThenTheDoorEndsInOrder) {
  karov_test::TempDir dir;
  copy_folder(seeded_folder(), dir.path());
  const GameFiles before = snapshot(dir.path());
  // Machine time runs 20 times as fast: the minute takes three seconds.
  Caller c(dir.path(), kTester, {"--time-scale=20", kVisitDay});
  std::mt19937 noise(60);
  const auto end = std::chrono::steady_clock::now() + seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    std::string chunk(64, '\0');
    for (char& b : chunk) b = static_cast<char>(noise());
    c.door().send(chunk);
    c.door().read_until(kNeverSent, milliseconds(10));
  }
  c.door().hang_up();
  // Whatever the bytes chose, the door ends: from the menu with 1, else 0.
  const auto code = c.door().wait(seconds(20));
  ASSERT_TRUE(code.has_value()) << "the door did not end";
  EXPECT_TRUE(*code == kExitNormal || *code == kExitSessionOver) << *code;
  files_whole_and_other_untouched(dir.path(), before);
}

// Output stopped by the caller and never resumed: the door times the idle
// caller out (or notices the line go) and ends.
struct HeldCase {
  const char* name;
  const char* keys_before;  // typed at the menu with the XOFF
  bool hang_up;
  int exit_code;
};

class XoffNeverResumed : public ::testing::TestWithParam<HeldCase> {};

TEST_P(XoffNeverResumed, TheDoorStillEnds) {
  const HeldCase& hc = GetParam();
  karov_test::TempDir dir;
  copy_folder(seeded_folder(), dir.path());
  const GameFiles before = snapshot(dir.path());
  // The idle time-out comes after about five minutes: three seconds here.
  Caller c(dir.path(), kTester, {"--time-scale=100", kVisitDay});
  ASSERT_TRUE(log_in(c));
  c.type(std::string(hc.keys_before) + kXoff);
  if (hc.hang_up) {
    std::this_thread::sleep_for(milliseconds(100));
    c.door().hang_up();
  }
  EXPECT_EQ(c.door().wait(seconds(30)), hc.exit_code);
  files_whole_and_other_untouched(dir.path(), before);
}

INSTANTIATE_TEST_SUITE_P(Held, XoffNeverResumed,
                         ::testing::Values(HeldCase{"AtTheMenuPrompt", "", false, kExitSessionOver},
                                           HeldCase{"WhileARoomIsDrawn", "K\r", false, kExitNormal},
                                           HeldCase{"ThenTheLineGoes", "", true, kExitSessionOver}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
