#include "pc/console/terminal_screen.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

// Cursor and cell semantics are shared with the local console and run as
// scripts in ansi_console_test; here: the terminal's own accessors.
TEST(TerminalScreenTest, TextBellsAndReset) {
  TerminalScreen t;
  t.feed("\e[1;33mWelcome, cadet\a\r\n\e[3;10Hrow three   \a");
  EXPECT_EQ(t.bells(), 2);
  EXPECT_EQ(t.row_text(0), "Welcome, cadet");
  EXPECT_EQ(t.row_text(2), std::string(9, ' ') + "row three");
  EXPECT_EQ(t.attr(0, 0), 0x0E);
  EXPECT_TRUE(t.contains("cadet"));
  EXPECT_FALSE(t.contains("captain"));
  EXPECT_EQ(t.text().substr(0, 17), "Welcome, cadet\n\n ");

  t.feed("\e[");  // a sequence left open
  t.reset();
  t.feed("5mX");
  EXPECT_EQ(t.row_text(0), "5mX");
  EXPECT_EQ(t.attr(0, 0), 0x07);
  EXPECT_EQ(t.bells(), 0);
  EXPECT_EQ(t.cursor_col(), 3);
}

TEST(TerminalScreenTest, StatusReportIsIgnored) {
  TerminalScreen t;
  t.feed("\e[6nA");
  EXPECT_EQ(t.row_text(0), "A");
}

}  // namespace
}  // namespace pc
