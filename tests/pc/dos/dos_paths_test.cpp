#include "pc/dos/dos_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "pc/dos/dos_errors.h"
#include "pc/dos/temp_folder.h"

namespace pc {
namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

class DosPathsTest : public ::testing::Test {
 protected:
  DosPathsTest() : paths_({{'c', dir_.path()}}) {
    dir_.put("Srv/BBS/node1/door.sys", "x");
    dir_.put("karov.hs", "x");
    dir_.put("dup/KAROV.CFG", "upper");
    dir_.put("dup/Karov.cfg", "mixed");
  }
  testing::TempFolder dir_;
  DosPaths paths_;
};

TEST_F(DosPathsTest, MappedDriveResolvesCaseInsensitively) {
  struct Case {
    const char* dos;
    const char* host;  // below the folder; "" for an error
    bool exists;
    uint8_t error;
  };
  const Case cases[] = {
      {"C:\\SRV\\BBS\\NODE1\\DOOR.SYS", "Srv/BBS/node1/door.sys", true, 0},
      {"c:/srv/bbs/Node1/door.SYS", "Srv/BBS/node1/door.sys", true, 0},
      {"C:KAROV.HS", "karov.hs", true, 0},
      {"C:\\SRV\\.\\BBS\\..\\..\\KAROV.HS", "karov.hs", true, 0},
      {"C:\\\\SRV\\\\BBS", "Srv/BBS", true, 0},
      // A new name keeps the program's spelling; its folders are matched.
      {"C:\\srv\\bbs\\NewFile.TXT", "Srv/BBS/NewFile.TXT", false, 0},
      // Exact spelling first, otherwise the first folded match in name order.
      {"C:\\DUP\\Karov.cfg", "dup/Karov.cfg", true, 0},
      {"C:\\DUP\\karov.CFG", "dup/KAROV.CFG", true, 0},
      {"C:\\SRV\\NOPE\\X.TXT", "", false, dos_error::kPathNotFound},
      {"C:\\KAROV.HS\\X", "", false, dos_error::kPathNotFound},
      // ".." never leaves the drive's folder.
      {"C:\\..\\X", "", false, dos_error::kPathNotFound},
      {"C:SRV\\..\\..\\X", "", false, dos_error::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    ResolvedPath r = paths_.resolve(c.dos);
    EXPECT_EQ(r.error, c.error);
    if (c.error) continue;
    EXPECT_EQ(r.host, dir_ / c.host);
    EXPECT_EQ(r.exists, c.exists);
  }
}

TEST_F(DosPathsTest, UnmappedLetterLeavesAHostPath) {
  // D: is not mapped: the letter goes, the rest is matched from the host root.
  ResolvedPath r = paths_.resolve("D:" + upper(dir_.path()) + "\\SRV\\BBS\\NODE1\\DOOR.SYS");
  EXPECT_EQ(r.error, 0);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.host, dir_ / "Srv/BBS/node1/door.sys");

  ResolvedPath none = DosPaths().resolve(upper(dir_.path()) + "\\KAROV.HS");
  EXPECT_EQ(none.host, dir_ / "karov.hs");
}

TEST_F(DosPathsTest, RelativePathsStartAtTheCurrentFolder) {
  std::string before = std::filesystem::current_path();
  ASSERT_EQ(::chdir((dir_ / "Srv").c_str()), 0);
  ResolvedPath down = paths_.resolve("BBS\\NODE1\\DOOR.SYS");
  ResolvedPath up = paths_.resolve("..\\KAROV.HS");
  ResolvedPath fresh = paths_.resolve("NEW.DAT");
  ASSERT_EQ(::chdir(before.c_str()), 0);

  EXPECT_EQ(down.host, "BBS/node1/door.sys");
  EXPECT_TRUE(down.exists);
  EXPECT_EQ(up.host, "../karov.hs");
  EXPECT_TRUE(up.exists);
  EXPECT_EQ(fresh.host, "NEW.DAT");
  EXPECT_FALSE(fresh.exists);
}

// An upper-cased absolute path to the current folder's files takes the way
// the current folder is spelled, over another folding that sorts first and
// through a folder the door's user may search but not read (the second part
// runs as 'nobody', since root reads every folder).
TEST_F(DosPathsTest, TheWayToTheCurrentFolderNeedsNoFolderRead) {
  dir_.put("Hall/KAROV.CFG", "other");
  dir_.put("vault/hall/KAROV.CFG", "game");
  dir_.put("vault/Hall/KAROV.CFG", "sorts first");
  dir_.put("vault/side/X.DAT", "off the way");
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod((dir_ / "vault").c_str(), 0711);
  const std::string game = dir_ / "vault/hall";
  const std::string dos = upper(dir_.path()) + "\\VAULT\\HALL\\KAROV.CFG";
  const std::string before = std::filesystem::current_path();
  EXPECT_EQ(DosPaths().resolve(dos).host, dir_ / "vault/Hall/KAROV.CFG") << "name order";
  ASSERT_EQ(::chdir(game.c_str()), 0);
  EXPECT_EQ(DosPaths().resolve(dos).host, game + "/KAROV.CFG");

  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0 && nobody) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
      const ResolvedPath r = DosPaths().resolve(dos);
      const ResolvedPath elsewhere = DosPaths().resolve(upper(dir_ / "vault/side/X.DAT"));
      ::_exit(r.exists && r.host == game + "/KAROV.CFG" && elsewhere.error ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "as nobody: " << status;
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST(DriveOption, Parses) {
  EXPECT_EQ(parse_drive_option("C:/srv/bbs"), std::make_pair('C', std::string("/srv/bbs")));
  EXPECT_EQ(parse_drive_option("d:rel"), std::make_pair('D', std::string("rel")));
  for (const char* bad : {"C:", "C/srv", "1:/x", ""}) EXPECT_FALSE(parse_drive_option(bad)) << bad;
}

}  // namespace
}  // namespace pc
