/*
 * Checks that sysop_log formats its arguments like printf and sends each line to the printer,
 * ended by CR LF.
 */
#include "door/sysop_log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/session_harness.h"

namespace door {
namespace {

int log_two_lines(int, char**) {
  sysop_log("cannot open %s: %s", "KARVUSER.FIL", "access denied");
  // Only 253 of these 400 characters are printed: with CR LF the line comes to 255 bytes.
  sysop_log("%s", std::string(400, 'x').c_str());
  return 0;
}

TEST(SysopLog, PrintsEachLineOnThePrinterNeverTheScreen) {
  karov_test::Session session;
  ASSERT_EQ(session.run(log_two_lines, {}), 0);
  const std::string& printed = session.printed();
  EXPECT_EQ(printed.substr(0, 44),
            "cannot open KARVUSER.FIL: access denied\r\n" + std::string("xxx"));
  // A long line is cut, never sent without its line end.
  EXPECT_EQ(printed.size(), 41u + 255u);
  EXPECT_EQ(printed.substr(printed.size() - 2), "\r\n");
  EXPECT_EQ(session.local_text().find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace door
