/*
 * Creates scratch folders under a given parent and checks their names, permission bits and
 * removal. The folder lives as long as its ScratchFolder object, and failures show as an empty
 * path or file name, with the reason in the error string.
 */
#include "host/scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/game_files.h"

namespace host {
namespace {

constexpr mode_t kPermissionBits = 0777;

TEST(ScratchFolder, IsPrivateAndGoesAwayWithEverythingInIt) {
  std::string error;
  // Declared outside the block so that the path can still be checked after the folder's owner is
  // gone.
  std::string path, file;
  {
    ScratchFolder scratch("/tmp/", &error);
    path = scratch.path();
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_EQ(path.rfind("/tmp/karov-", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & kPermissionBits, 0700u);

    file = scratch.write_file("DOOR.SYS", "COM0:\r\n", &error);
    ASSERT_EQ(file, path + "/DOOR.SYS") << error;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & kPermissionBits, 0600u);
    EXPECT_EQ(karov_test::read_file(file), "COM0:\r\n");
    EXPECT_EQ(scratch.write_file("DOOR.SYS", "again", &error), "") << "an existing file is kept";
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "scratch folder left behind";
}

TEST(ScratchFolder, FallsBackToTmpAndReportsFailure) {
  std::string error;
  // A parent that is not absolute is replaced by /tmp, whereas an absolute one that does not exist
  // is an error.
  ScratchFolder relative("not/absolute", &error);
  EXPECT_EQ(relative.path().rfind("/tmp/karov-", 0), 0u) << relative.path();
  ScratchFolder missing("/nonexistent/tmpdir", &error);
  EXPECT_TRUE(missing.path().empty());
  EXPECT_NE(error.find("/nonexistent/tmpdir"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
