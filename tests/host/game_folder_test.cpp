/*
 * Tests how the game folder is chosen, filled and checked, on real files under a temporary root.
 * The steps follow a start-up: work out the player's folder, find the shipped data, copy over what
 * is missing, then name any required file that is still absent. The fixture gives each test its
 * own root and deletes it afterwards, so tests cannot see each other's files.
 */
#include "host/game_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_files.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the unique part of the
    // name.
    char dir[] = "/tmp/karov_folder_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    root_ = dir;
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& p, const std::string& text) {
    // Parents are made first, as an ofstream does not create folders and would fail silently here.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string read(const fs::path& p) { return karov_test::read_file(p); }
  fs::path root_;
};

// The first argument is the XDG data folder, the second the home folder. An empty or relative data
// folder counts as unset, and with no usable home either there is no default at all.
TEST_F(GameFolderTest, TheDefaultFolderFollowsXdgDataHome) {
  EXPECT_EQ(default_game_folder("/srv/data", "/home/mira"), "/srv/data/karov");
  EXPECT_EQ(default_game_folder(nullptr, "/home/mira"), "/home/mira/.local/share/karov");
  EXPECT_EQ(default_game_folder("", "/home/mira"), "/home/mira/.local/share/karov");
  EXPECT_EQ(default_game_folder("relative/data", "/home/mira"), "/home/mira/.local/share/karov");
  EXPECT_EQ(default_game_folder(nullptr, nullptr), std::nullopt);
  EXPECT_EQ(default_game_folder(nullptr, ""), std::nullopt);
}

// The explicit folder comes first and is returned although the test never creates it. Next comes
// share/karov beside the executable's folder, then the source tree, and these two count only if
// they exist.
TEST_F(GameFolderTest, FindsTheShippedDataInOrder) {
  const fs::path installed = root_ / "share" / "karov";
  const fs::path exe_dir = root_ / "bin";
  const fs::path source = root_ / "src" / "data";
  fs::create_directories(exe_dir);
  fs::create_directories(source);
  EXPECT_EQ(shipped_data_folder("/opt/karov-data", exe_dir, source), "/opt/karov-data");
  EXPECT_EQ(shipped_data_folder(nullptr, exe_dir, source), source.string()) << "not installed";
  fs::create_directories(installed);
  // An empty explicit folder is treated as none, and the installed folder now wins over the source
  // folder, which also exists.
  EXPECT_EQ(shipped_data_folder("", exe_dir, source), installed.string());
  EXPECT_EQ(shipped_data_folder(nullptr, "", (root_ / "none").string()), std::nullopt);
  EXPECT_FALSE(executable_folder().empty());
}

TEST_F(GameFolderTest, SeedingCopiesOnlyWhatIsMissingAndNeverOverwrites) {
  const fs::path shipped = root_ / "shipped";
  write(shipped / "KAROV.CFG", "Shipped Board\r\nSysop\r\n");
  write(shipped / "CORVANE.DAT", "questions");
  write(shipped / "sub" / "IGNORED.TXT", "not a top-level file");
  const fs::path game = root_ / "home" / ".local" / "share" / "karov";

  std::vector<std::string> copied;
  std::string error;
  ASSERT_TRUE(seed_game_folder(game, shipped, &copied, &error)) << error;
  // The list of copied names is expected in sorted order, not in the order the files were written.
  EXPECT_EQ(copied, (std::vector<std::string>{"CORVANE.DAT", "KAROV.CFG"}));
  EXPECT_EQ(read(game / "CORVANE.DAT"), "questions");
  EXPECT_FALSE(fs::exists(game / "sub"));

  // The player's own files stay: a changed config and the player file, in
  // whatever case they are named (the game finds them in any).
  write(shipped / "KARVUSER.FIL", "");
  write(game / "KAROV.CFG", "My Board\r\nMe\r\n");
  write(game / "karvuser.fil", "players");
  // Removing one file gives the second seeding something to copy, so the test shows that it fills
  // a gap while leaving the other files alone.
  fs::remove(game / "CORVANE.DAT");
  copied.clear();
  ASSERT_TRUE(seed_game_folder(game, shipped, &copied, &error)) << error;
  EXPECT_EQ(copied, std::vector<std::string>{"CORVANE.DAT"});
  EXPECT_EQ(read(game / "KAROV.CFG"), "My Board\r\nMe\r\n");
  EXPECT_EQ(read(game / "karvuser.fil"), "players");
  // A second spelling beside karvuser.fil would leave two player files for a lookup that ignores
  // case.
  EXPECT_FALSE(fs::exists(game / "KARVUSER.FIL"));
}

TEST_F(GameFolderTest, TheGamesFilesAreFoundInAnyCaseAndOnlyAsFiles) {
  const char* const required[] = {"CORVANE.DAT", "KAROV.CFG", "KAROV.HLP"};
  write(root_ / "karov.cfg", "Board\r\nSysop\r\n");
  fs::create_directories(root_ / "CORVANE.DAT");  // a folder is no question file
  write(root_ / "Karov.Hlp", "help");
  EXPECT_EQ(missing_game_files(root_.string(), required), std::vector<std::string>{"CORVANE.DAT"});
  // The text form joins the names with commas and a final "and", and is empty when nothing is
  // missing, so it can double as the success test.
  EXPECT_EQ(missing_game_files_text(root_.string(), required),
            "the game folder " + root_.string() + " lacks CORVANE.DAT");
  EXPECT_EQ(missing_game_files_text((root_ / "none").string(), required),
            "the game folder " + (root_ / "none").string() +
                " lacks CORVANE.DAT, KAROV.CFG and KAROV.HLP");
  fs::remove(root_ / "CORVANE.DAT");
  write(root_ / "CORVANE.DAT", "questions");
  EXPECT_EQ(missing_game_files_text(root_.string(), required), "");
}

// A null list of copied names is accepted. The second call fails because a_file is a regular file,
// so no folder can be created beneath it.
TEST_F(GameFolderTest, SeedingReportsWhatItCannotDo) {
  std::string error;
  EXPECT_FALSE(
      seed_game_folder((root_ / "game").string(), (root_ / "missing").string(), nullptr, &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  write(root_ / "a_file", "x");
  EXPECT_FALSE(
      seed_game_folder((root_ / "a_file" / "game").string(), root_.string(), nullptr, &error));
  EXPECT_NE(error.find("game folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
