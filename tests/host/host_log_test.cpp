#include "host/host_log.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ChooseLogTarget, NeverWritesWhereTheCallerOrTheLocalScreenIs) {
  struct Case {
    bool file_named, line_is_stdio, stderr_under_console;
    LogTarget expected;
  };
  const Case cases[] = {
      {false, false, false, LogTarget::kStderr}, {false, true, false, LogTarget::kNone},
      {false, false, true, LogTarget::kNone},    {true, true, false, LogTarget::kFile},
      {true, false, false, LogTarget::kFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_log_target(c.file_named, c.line_is_stdio, c.stderr_under_console), c.expected);
  }
}

}  // namespace
}  // namespace host
