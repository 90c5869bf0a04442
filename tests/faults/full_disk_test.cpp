// A game folder on a disk with no room left: the door must play on and end
// in order, and never leave a file half-written.
#include <gtest/gtest.h>

#include <cstring>

#include "faults/fault_visit.h"

namespace faults {
namespace {

constexpr size_t kPageBytes = 4096;

// A player file of `count` records: the seeded ones, then cadets made after
// the first.
std::string player_file_of(const std::string& seeded, size_t count) {
  std::string file = seeded;
  for (size_t i = file.size() / kPlayerRecordBytes; i < count; ++i) {
    std::string record = seeded.substr(0, kPlayerRecordBytes);
    const std::string name = "CADET " + std::to_string(i + 1);
    std::memset(record.data(), 0, 26);
    std::memcpy(record.data(), name.data(), name.size());
    file += record;
  }
  return file;
}

// Writes a file until the disk refuses more.
void fill_disk(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  const std::string block(kPageBytes, 'F');
  for (int i = 0; i < 1024 && out; ++i) out.write(block.data(), block.size()), out.flush();
}

TEST(FullDisk, VisitsEndInOrderAndLeaveEveryFileWhole) {
  Tmpfs disk("128k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const fs::path& dir = disk.path();
  copy_folder(seeded_folder(), dir);
  // Fifty records end 46 bytes short of a page, so a fifty-first only
  // partly fits the room that is left.
  const size_t records = kPageBytes / kPlayerRecordBytes;
  write_file(dir / kPlayerFile, player_file_of(*snapshot(dir).players, records));
  for (const char* name : {"DARA NEW", kTester}) {
    write_file(dir / Caller::drop_name(name), karov_test::door_sys("COM1:", name));
  }
  const GameFiles before = snapshot(dir);
  fill_disk(dir / "FILLER");

  // A newcomer finds no room for a record, plays without one and leaves.
  EXPECT_EQ(whole_visit(dir, "DARA NEW", kVisitArgs), kExitNormal);
  EXPECT_EQ(snapshot(dir), before);

  // A cadet with a record is saved in place; the ranking has no room to
  // change and stays as it was.
  EXPECT_EQ(whole_visit(dir, kTester, kVisitArgs), kExitNormal);
  GameFiles now = snapshot(dir);
  ASSERT_TRUE(now.players);
  EXPECT_TRUE(players_intact(*now.players));
  EXPECT_EQ(now.players->size(), before.players->size());
  EXPECT_EQ(now.players->substr(0, 2 * kPlayerRecordBytes), *finished_visit().after.players);
  EXPECT_EQ(now.ranking, before.ranking);
  EXPECT_EQ(now.bulletin, before.bulletin);
  EXPECT_FALSE(fs::exists(dir / kRankingTemp));
  EXPECT_FALSE(fs::exists(dir / kBulletinTemp));

  // With room again, the newcomer is enrolled and ranked.
  fs::remove(dir / "FILLER");
  EXPECT_EQ(whole_visit(dir, "DARA NEW", kVisitArgs), kExitNormal);
  now = snapshot(dir);
  EXPECT_TRUE(files_whole(now));
  EXPECT_EQ(now.players->size(), (records + 1) * kPlayerRecordBytes);
  EXPECT_NE(now.ranking->find("DARA NEW"), std::string::npos);
}

}  // namespace
}  // namespace faults
