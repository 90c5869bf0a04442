// The README's run command as a new sysop meets it: it installs and builds
// only what playing needs (no test framework, browser or Node.js), leaves
// the rest to the test command, and a later run opens the game at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/session_harness.h"
#include "support/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using karov_test::output_of;
using karov_test::TempDir;
using ::testing::HasSubstr;

const std::string kSource = KAROV_SOURCE_DIR;

// What only the tests need; the run command must never bring any of it.
const std::set<std::string> kTestOnly = {"libgtest-dev", "libgmock-dev", "googletest", "nodejs",
                                         "npm",          "chromium",     "tmux",       "clang"};

void write_program(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

std::set<std::string> words_of(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

// The scripts and the page's lock files in a tree of their own, on a PATH
// where nothing is installed: apt-get and npm only write down what they
// were asked.
class SetupTree {
 public:
  SetupTree() {
    fs::create_directories(dir_ / "tree/web");
    fs::create_directories(dir_ / "bin");
    fs::copy(kSource + "/scripts", dir_ / "tree/scripts");
    for (const char* f : {"package.json", "package-lock.json", ".npmrc"}) {
      fs::copy_file(kSource + "/web/" + f, dir_ / "tree/web" / f);
    }
    const std::string record = (dir_ / "asked").string();
    write_program(dir_ / "bin/dpkg-query", "exit 1\n");
    write_program(dir_ / "bin/sudo", "exec \"$@\"\n");
    write_program(dir_ / "bin/apt-get", "echo \"apt-get $*\" >>" + record + "\n");
    write_program(dir_ / "bin/npm", "echo \"npm $*\" >>" + record + "\nmkdir -p node_modules\n");
  }

  // Runs scripts/setup.sh with `args`; what apt-get and npm were asked.
  std::string setup(const std::string& args) {
    fs::remove(dir_ / "asked");
    output_of("PATH='" + (dir_ / "bin").string() + "':\"$PATH\" bash '" +
              (dir_ / "tree/scripts/setup.sh").string() + "' " + args + " >/dev/null 2>&1");
    return dir_.read("asked");
  }

 private:
  TempDir dir_;
};

// The packages of the apt-get install line in `asked`.
std::set<std::string> installed(const std::string& asked) {
  std::istringstream in(asked);
  for (std::string line; std::getline(in, line);) {
    if (line.find("apt-get install ") == std::string::npos) continue;
    std::set<std::string> packages;
    for (const std::string& w : words_of(line.substr(line.find("install ") + 8))) {
      if (w.front() != '-') packages.insert(w);
    }
    return packages;
  }
  return {};
}

TEST(RunCommandTest, InstallsWhatPlayingNeedsAndLeavesTheRestToTheTests) {
  SetupTree tree;
  const std::string run = tree.setup("");
  const std::set<std::string> for_run = installed(run);
  for (const char* needed : {"g++", "cmake", "ninja-build", "libncurses-dev"}) {
    EXPECT_TRUE(for_run.count(needed)) << needed << " missing from: " << run;
  }
  for (const std::string& p : kTestOnly) EXPECT_FALSE(for_run.count(p)) << p << " in: " << run;
  // The page's own packages are fetched; the browser test's driver is not.
  EXPECT_THAT(run, HasSubstr("npm ci "));
  EXPECT_THAT(run, HasSubstr("--omit=dev"));
  // Fetched once: a second run asks npm nothing.
  EXPECT_THAT(tree.setup(""), ::testing::Not(HasSubstr("npm")));

  const std::string test = tree.setup("--test");
  const std::set<std::string> for_test = installed(test);
  // (npm is on this PATH already, and googletest comes with libgtest-dev.)
  for (const char* p : {"libgtest-dev", "libgmock-dev", "nodejs", "chromium", "tmux", "clang"}) {
    EXPECT_TRUE(for_test.count(p)) << p << " missing from: " << test;
  }
  EXPECT_THAT(test, HasSubstr("npm ci "));
  EXPECT_THAT(test, ::testing::Not(HasSubstr("--omit=dev")));
  // What the tests fetched serves the run too.
  EXPECT_THAT(tree.setup(""), ::testing::Not(HasSubstr("npm")));
}

// A new build folder as scripts/run.sh makes one (the tests off), on a
// machine where CMake finds no test framework: its "programs" target links
// the door and its tools and nothing else.
TEST(RunCommandTest, TheRunBuildMakesOnlyThePrograms) {
  TempDir build;
  const std::string configure = output_of(
      "cmake -S '" + kSource + "' -B '" + build.path().string() +
      "' -G Ninja -DKAROV_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1 && echo configured");
  ASSERT_THAT(configure, HasSubstr("configured"));
  const std::string commands =
      output_of("ninja -C '" + build.path().string() + "' -t commands programs");
  std::set<std::string> linked;
  std::istringstream in(commands);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.find("gtest"), std::string::npos) << line;
    EXPECT_EQ(line.find("gmock"), std::string::npos) << line;
    std::istringstream words(line);
    for (std::string w, last; words >> w; last = w) {
      if (last == "-o" && !w.ends_with(".o")) linked.insert(w);
    }
  }
  EXPECT_EQ(linked,
            (std::set<std::string>{"karov", "karov-board", "karov-questions", "karov-players"}));
}

// With everything built, the run command opens the game at once: nothing
// compiles or links again.
TEST(RunCommandTest, ALaterRunOpensTheGameWithoutBuilding) {
  if (!karov_test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir home;
  const std::string log = (home / "run.log").string();
  karov_test::TerminalSession terminal;
  terminal.start("KAROV_BUILD_DIR=" + std::string(KAROV_BUILD_DIR) +
                     " XDG_DATA_HOME=" + home.path().string() + " bash " + kSource +
                     "/scripts/run.sh 2>" + log + "; sleep 60",
                 80, 25);
  EXPECT_THAT(terminal.wait_for("Press (Enter) to continue", std::chrono::seconds(60)),
              HasSubstr("ZEPHRANE ACADEMY"));
  const std::string said = home.read("run.log");
  EXPECT_THAT(said, ::testing::Not(::testing::ContainsRegex("(Building|Linking) ")));
  EXPECT_TRUE(home.exists("karov/CORVANE.DAT")) << said;
}

}  // namespace
