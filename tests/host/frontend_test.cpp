/*
 * Checks the calculations behind the sysop's screen with no terminal open. The tests cover a PC
 * attribute byte turned into a curses style, a colour combination turned into a pair number, and a
 * terminal size turned into the place of the 80x25 screen. They share no state, and each compares
 * results with expected values or ranges.
 */
#include "host/frontend.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// Curses colour numbers.
constexpr short kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6,
                kWhite = 7;

// The low three bits give the foreground, bit 3 bright, the next three bits the background and the
// top bit blinking. 0x1E splits into 1 and E: blue behind, and 6 plus the bright bit in front, so
// bright kYellow on kBlue.
TEST(CellStyle, MapsThePcAttributeToCursesColours) {
  struct Case {
    uint8_t attr;
    CellStyle style;
  };
  const Case cases[] = {
      {0x07, {kWhite, kBlack, false, false}},   // light grey on black
      {0x0F, {kWhite, kBlack, true, false}},    // white
      {0x08, {kBlack, kBlack, true, false}},    // dark grey
      {0x01, {kBlue, kBlack, false, false}},    // blue is bit 0 on the PC, 4 in curses
      {0x04, {kRed, kBlack, false, false}},     // red is bit 2 on the PC, 1 in curses
      {0x03, {kCyan, kBlack, false, false}},    // cyan
      {0x06, {kYellow, kBlack, false, false}},  // brown
      {0x0E, {kYellow, kBlack, true, false}},   // yellow
      {0x05, {kMagenta, kBlack, false, false}}, {0x02, {kGreen, kBlack, false, false}},
      {0x1E, {kYellow, kBlue, true, false}},    {0x4C, {kRed, kRed, true, false}},
      {0x70, {kBlack, kWhite, false, false}},  // the status bars
      {0xF0, {kBlack, kWhite, false, true}},   // blinking black on white
      {0x0B, {kCyan, kBlack, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attr));
    EXPECT_EQ(cell_style(c.attr), c.style);
  }
}

TEST(ColorPair, GivesEveryCombinationItsOwnPairWithWhiteOnBlackAsPairZero) {
  EXPECT_EQ(color_pair(kWhite, kBlack), 0);
  bool used[64] = {};
  for (short bg = 0; bg < 8; ++bg) {
    for (short fg = 0; fg < 8; ++fg) {
      short pair = color_pair(fg, bg);
      // Both range checks must abort, since the pair indexes used[] next.
      ASSERT_GE(pair, 0);
      ASSERT_LT(pair, 64);
      EXPECT_FALSE(used[pair]) << fg << "/" << bg;
      used[pair] = true;
    }
  }
}

// Spare rows and columns are halved and rounded down: 50x132 leaves 25 and 52, giving 12 and 26,
// while 26x81 leaves one of each and stays at 0, 0.
TEST(PlaceScreen, CentresTheScreenOrSaysItDoesNotFit) {
  struct Case {
    int rows, cols;
    ScreenPlace place;
  };
  const Case cases[] = {
      {25, 80, {true, 0, 0}},  {50, 132, {true, 12, 26}}, {26, 81, {true, 0, 0}},
      {24, 80, {false, 0, 0}}, {25, 79, {false, 0, 0}},   {0, 0, {false, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
    EXPECT_EQ(place_screen(c.rows, c.cols), c.place);
  }
}

}  // namespace
}  // namespace host
