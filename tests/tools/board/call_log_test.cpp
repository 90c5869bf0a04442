#include "board/call_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace board {
namespace {

TEST(CallLogTest, OneLinePerCall) {
  CallRecord ended{2, "JOHN SMITH", true, true, 0, 0, 3, std::nullopt, ""};
  EXPECT_EQ(format_call(ended), "node 2 caller \"JOHN SMITH\" exit 0 minutes 3");
  CallRecord killed{1, "A \"Q\" B\\", true, false, 0, 9, 1, std::nullopt, "caller hung up"};
  EXPECT_EQ(format_call(killed),
            "node 1 caller \"A \\\"Q\\\" B\\\\\" signal 9 minutes 1 (caller hung up)");
  CallRecord pcboard{4, "ADA LOVE", true, true, 1, 0, 2, PcboardReadBack{false, 57}, ""};
  EXPECT_EQ(format_call(pcboard), "node 4 caller \"ADA LOVE\" exit 1 minutes 2 minutes-left 57");
  pcboard.pcboard = PcboardReadBack{true, 0};
  EXPECT_EQ(format_call(pcboard), "node 4 caller \"ADA LOVE\" exit 1 minutes 2 logged-off");
  CallRecord left{0, "", false, false, 0, 0, 0, std::nullopt, "left before the door started"};
  EXPECT_EQ(format_call(left), "node - caller - (left before the door started)");
}

TEST(CallLogTest, ASymbolicLinkInTheLogsPlaceIsRefused) {
  char dir[] = "/tmp/karov-log-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string target = std::string(dir) + "/target";
  const std::string link = std::string(dir) + "/calls.log";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string error;
  EXPECT_EQ(CallLog::open(link, &error), std::nullopt);
  EXPECT_EQ(error, "the log " + link + " is a symbolic link");
  EXPECT_NE(::access(target.c_str(), F_OK), 0);  // nothing made at the other end
  ::unlink(link.c_str());
  ::rmdir(dir);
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
