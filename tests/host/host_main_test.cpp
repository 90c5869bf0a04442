/*
 * Runs the host's entry point with command lines that must fail before the door program starts.
 * The exit code tells the kinds of failure apart: 1 for a start-up that cannot go on, 2 for a
 * usage error.
 */
#include "host/host_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace host {
namespace {

// Passed as the door program; reaching it fails the test even if the exit code happens to match.
int never_run(int, char**) {
  ADD_FAILURE() << "the program ran";
  return 0;
}

int run(std::vector<std::string> args) {
  args.insert(args.begin(), "karov");
  std::vector<char*> argv;
  // The pointers refer to the strings in args, so args must not change after this loop.
  for (std::string& a : args) argv.push_back(a.data());
  return host_main(static_cast<int>(argv.size()), argv.data(), never_run);
}

TEST(HostMain, ADoor32SysWithoutAHandleEndsStartUpWithAMessage) {
  char dir[] = "/tmp/karov_main_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/door32.sys";
  // In DOOR32.SYS the second line is the handle, and -1 means there is none.
  std::ofstream(path, std::ios::binary) << "2\r\n-1\r\n0\r\n";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--console=none", path}), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no socket handle"), std::string::npos) << said;
  ::unlink(path.c_str());
  ::rmdir(dir);
}

TEST(HostMain, LocalPlayRefusesABadNameAsAUsageError) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--local", "--name=Jan\x01Tiller"}), 2);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("--name"), std::string::npos) << said;
  EXPECT_NE(said.find("Usage:"), std::string::npos) << said;
}

}  // namespace
}  // namespace host
