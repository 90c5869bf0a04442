/*
 * Checks the lines of the call log: how a call's record becomes text, how a door's output is made
 * printable, and how both reach the file. The formatting and rounding tests work on values alone.
 * Two tests open a log under /tmp and remove what they made there.
 */
#include "board/call_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace board {
namespace {

TEST(CallLogTest, OneLinePerCall) {
  // The two flags steer the line. With the second one true the exit status is shown; in the killed
  // call it is false and signal 9 is shown instead.
  CallRecord ended{2, "JOHN SMITH", true, true, 0, 0, 3, std::nullopt, ""};
  EXPECT_EQ(format_call(ended), "node 2 caller \"JOHN SMITH\" exit 0 minutes 3");
  // Quotes and backslashes in a name are escaped, so a name cannot close its quoted field early.
  CallRecord killed{1, "A \"Q\" B\\", true, false, 0, 9, 1, std::nullopt, "caller hung up"};
  EXPECT_EQ(format_call(killed),
            "node 1 caller \"A \\\"Q\\\" B\\\\\" signal 9 minutes 1 (caller hung up)");
  CallRecord pcboard{4, "ADA LOVE", true, true, 1, 0, 2, PcboardReadBack{false, 57}, ""};
  EXPECT_EQ(format_call(pcboard), "node 4 caller \"ADA LOVE\" exit 1 minutes 2 minutes-left 57");
  pcboard.pcboard = PcboardReadBack{true, 0};
  EXPECT_EQ(format_call(pcboard), "node 4 caller \"ADA LOVE\" exit 1 minutes 2 logged-off");
  // With both flags false no exit, signal or minutes appear, and node 0 and the empty name become
  // dashes.
  CallRecord left{0, "", false, false, 0, 0, 0, std::nullopt, "left before the door started"};
  EXPECT_EQ(format_call(left), "node - caller - (left before the door started)");
}

TEST(CallLogTest, ASymbolicLinkInTheLogsPlaceIsRefused) {
  char dir[] = "/tmp/karov-log-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string target = std::string(dir) + "/target";
  const std::string link = std::string(dir) + "/calls.log";
  // The target does not exist, so an open that followed the link and created its file would make
  // it appear.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string error;
  EXPECT_EQ(CallLog::open(link, &error), std::nullopt);
  EXPECT_EQ(error, "the log " + link + " is a symbolic link");
  EXPECT_NE(::access(target.c_str(), F_OK), 0);  // nothing made at the other end
  ::unlink(link.c_str());
  ::rmdir(dir);
}

TEST(CallLogTest, TheDoorsLinesShowNoControlCharacter) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"karov: door starting", "karov: door starting"},
      {"\x1b[2Jcleared", "\\x1B[2Jcleared"},
      {"tab\there", "tab\\x09here"},
      {"bell\a del\x7f", "bell\\x07 del\\x7F"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays as it is
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.text;
}

// Every line names when it was written; a door's line names its node too.
TEST(CallLogTest, LinesCarryTheTimeAndTheNode) {
  char path[] = "/tmp/karov-log-XXXXXX";
  const int made = ::mkstemp(path);
  ASSERT_GE(made, 0);
  ::close(made);
  std::string error;
  {
    // The inner block ends the log's life before the file is read back.
    auto log = CallLog::open(path, &error);
    ASSERT_TRUE(log) << error;
    // The line feed must come out as the text \x0A. Written raw, it would start a second line that
    // looks like an entry of its own.
    log->door_line(3, "karov: cannot open KAROV.CFG\nforged line");
    log->call(CallRecord{3, "ADA LOVE", true, true, 0, 0, 1, std::nullopt, ""});
  }
  std::ifstream in(path);
  std::string first, second, third;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_FALSE(std::getline(in, third));
  std::remove(path);
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} karov-board: ";
  // The pattern must match the whole line. Four backslashes here are two in the pattern, which
  // match one in the log.
  EXPECT_THAT(first, ::testing::MatchesRegex(
                         stamp + "node 3 door: karov: cannot open KAROV.CFG\\\\x0Aforged line"));
  EXPECT_THAT(second,
              ::testing::MatchesRegex(stamp + "node 3 caller \"ADA LOVE\" exit 0 minutes 1"));
}

TEST(CallLogTest, MinutesCountABegunMinute) {
  using std::chrono::seconds;
  EXPECT_EQ(call_minutes(seconds(0)), 0);
  EXPECT_EQ(call_minutes(seconds(1)), 1);
  EXPECT_EQ(call_minutes(seconds(60)), 1);
  EXPECT_EQ(call_minutes(seconds(61)), 2);
}

}  // namespace
}  // namespace board
