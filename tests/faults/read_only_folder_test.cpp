// A game folder the door cannot write to: the visit must still run and end
// in order, and every file stay as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "faults/fault_visit.h"

namespace faults {
namespace {

TEST(ReadOnlyFolder, AVisitEndsInOrderAndChangesNothing) {
  // As root, permissions do not stop a write, so the folder is a tmpfs
  // remounted read-only; otherwise a copy with its write bits taken away.
  std::unique_ptr<Tmpfs> disk;
  karov_test::TempDir plain;
  fs::path dir = plain.path();
  if (::geteuid() == 0) {
    disk = std::make_unique<Tmpfs>("1m");
    if (!disk->mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    dir = disk->path();
  }
  copy_folder(seeded_folder(), dir);
  const GameFiles before = snapshot(dir);
  const auto all_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (disk) {
    ASSERT_TRUE(disk->make_read_only());
  } else {
    for (const auto& e : fs::directory_iterator(dir)) {
      fs::permissions(e.path(), all_write, fs::perm_options::remove);
    }
    fs::permissions(dir, all_write, fs::perm_options::remove);
  }

  // The board writes the drop file in its own node folder.
  karov_test::TempDir node;
  EXPECT_EQ(whole_visit(dir, kTester, kVisitArgs, node.path()), kExitNormal);
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_FALSE(fs::exists(dir / kRankingTemp));
  EXPECT_FALSE(fs::exists(dir / kBulletinTemp));

  if (!disk) fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace faults
