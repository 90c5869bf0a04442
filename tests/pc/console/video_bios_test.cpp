#include "pc/console/video_bios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pc/machine/machine.h"

namespace pc {
namespace {

class VideoBiosTest : public ::testing::Test {
 protected:
  void SetUp() override { video.install(); }

  Regs call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.set_ah(ah);
    r.set_al(al);
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    machine.int86(kVideoInterrupt, r);
    return r;
  }
  void goto_rc(int row, int col) { call(kVideoSetCursor, 0, 0, 0, row << 8 | col); }
  void teletype(std::string_view s) {
    for (char c : s) call(kVideoTeletype, static_cast<uint8_t>(c));
  }
  // Fills every row with its own letter in its own attribute.
  void fill_rows() {
    for (int row = 0; row < VideoBios::kRows; ++row) {
      goto_rc(row, 0);
      call(kVideoWriteCell, 'A' + row, 0x10 + row, VideoBios::kCols);
    }
  }

  VirtualClock clock;
  Machine machine{clock};
  VideoBios video{machine};
};

TEST_F(VideoBiosTest, StartsBlankLightGreyWithCursorHome) {
  EXPECT_EQ(video.cell(0, 0), (Cell{' ', 0x07}));
  EXPECT_EQ(video.cell(24, 79), (Cell{' ', 0x07}));
  Regs r = call(kVideoReadCursor);
  EXPECT_EQ(r.dx, 0);
  EXPECT_EQ(r.cx, VideoBios::kDefaultCursorShape);
}

TEST_F(VideoBiosTest, SetAndReadCursorHoldsOffScreenPositionsAtTheEdge) {
  goto_rc(12, 40);
  EXPECT_EQ(call(kVideoReadCursor).dx, 12 << 8 | 40);
  // Each place is held at the edge it is past, whichever of DH and DL is
  // past it; the corners of the screen's word test among them.
  const struct {
    int row, col;
  } places[] = {{30, 200}, {24, 79}, {24, 80}, {23, 200},  {25, 0}, {25, 79},
                {0, 80},   {0, 79},  {24, 0},  {255, 255}, {23, 79}};
  for (const auto& p : places) {
    goto_rc(0, 0);
    goto_rc(p.row, p.col);
    EXPECT_EQ(video.cursor_row(), std::min(p.row, 24)) << p.row << "," << p.col;
    EXPECT_EQ(video.cursor_col(), std::min(p.col, 79)) << p.row << "," << p.col;
  }
}

TEST_F(VideoBiosTest, WriteCellRepeatsWithoutMovingAndDrawsControls) {
  goto_rc(0, 78);
  call(kVideoWriteCell, '\n', 0x1E, 3);
  EXPECT_EQ(video.cell(0, 78), (Cell{'\n', 0x1E}));
  EXPECT_EQ(video.cell(0, 79), (Cell{'\n', 0x1E}));
  EXPECT_EQ(video.cell(1, 0), (Cell{'\n', 0x1E}));  // runs onto the next row
  EXPECT_EQ(video.cell(1, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(video.cursor_row(), 0);
  EXPECT_EQ(video.cursor_col(), 78);
  Regs r = call(kVideoReadCell);
  EXPECT_EQ(r.ah(), 0x1E);
  EXPECT_EQ(r.al(), '\n');
}

TEST_F(VideoBiosTest, WriteRunStopsAtTheEndOfTheScreen) {
  goto_rc(24, 70);
  call(kVideoWriteCell, '#', 0x4F, 0xFFFF);
  EXPECT_EQ(video.row_text(24), std::string(70, ' ') + std::string(10, '#'));
  goto_rc(24, 75);
  call(kVideoWriteChar, '*', 0, 0xFFFF);
  EXPECT_EQ(video.cell(24, 79), (Cell{'*', 0x4F}));  // char only: attribute kept
}

TEST_F(VideoBiosTest, TeletypeKeepsCellAttributeAndWraps) {
  goto_rc(3, 78);
  call(kVideoWriteCell, ' ', 0x2A, 1);
  teletype("xyz");
  EXPECT_EQ(video.cell(3, 78), (Cell{'x', 0x2A}));
  EXPECT_EQ(video.cell(3, 79), (Cell{'y', 0x07}));
  EXPECT_EQ(video.cell(4, 0).ch, 'z');
  EXPECT_EQ(video.cursor_row(), 4);
  EXPECT_EQ(video.cursor_col(), 1);
}

TEST_F(VideoBiosTest, TeletypeControls) {
  int beeps = 0;
  video.set_bell_handler([&] { ++beeps; });
  teletype("ab\b\bc\b\b\bd\r\ne\a");
  EXPECT_EQ(video.row_text(0), "db");  // BS stops at column 0, erases nothing
  EXPECT_EQ(video.row_text(1), "e");
  EXPECT_EQ(video.cursor_col(), 1);
  EXPECT_EQ(video.bell_count(), 1);
  EXPECT_EQ(beeps, 1);
}

TEST_F(VideoBiosTest, TeletypeOnLastRowScrollsWholeScreenInCursorCellAttribute) {
  fill_rows();
  goto_rc(24, 5);
  call(kVideoWriteCell, 'Q', 0x5C, 1);
  teletype("\n");
  EXPECT_EQ(video.cell(0, 0).ch, 'B');
  EXPECT_EQ(video.cell(23, 5), (Cell{'Q', 0x5C}));
  EXPECT_EQ(video.cell(24, 0), (Cell{' ', 0x5C}));
  EXPECT_EQ(video.cursor_row(), 24);
  EXPECT_EQ(video.cursor_col(), 5);

  goto_rc(24, 0);
  call(kVideoWriteCell, ' ', 0x61, 1);
  goto_rc(24, 79);
  teletype("W");  // wrap from the last cell
  EXPECT_EQ(video.cell(23, 79).ch, 'W');
  EXPECT_EQ(video.cell(0, 0).ch, 'C');
  EXPECT_EQ(video.cell(24, 0).attr, 0x61);  // the cell the cursor wrapped to
  EXPECT_EQ(video.cursor_row(), 24);
  EXPECT_EQ(video.cursor_col(), 0);
}

TEST_F(VideoBiosTest, TeletypeMovesAndScrollsThroughTheVectorSoAHookCanKeepItsWindow) {
  // A program's hook that keeps rows 23-24 to itself, as a status line does:
  // a move below row 22 scrolls rows 0-22 and lands on row 22.
  constexpr uint8_t kWindowBottom = 22;
  fill_rows();
  std::string seen;  // the functions that reached the hook, in order
  bool keep_window = true;
  Handler bios = machine.get_vector(kVideoInterrupt);
  machine.set_vector(kVideoInterrupt, [&, bios](Regs& r) {
    seen += "0123456789ABCDEF"[r.ah() % 16];
    if (!keep_window) return bios(r);
    if (r.ah() == kVideoSetCursor && r.dh() > kWindowBottom) {
      Regs s;
      s.set_ah(kVideoScrollUp);
      s.set_al(1);
      s.set_bh(0x07);
      s.dx = kWindowBottom << 8 | 79;
      bios(s);
      r.set_dh(kWindowBottom);
    }
    if (r.ah() == kVideoScrollUp && r.dh() > kWindowBottom) r.set_dh(kWindowBottom);
    bios(r);
  });
  goto_rc(22, 0);
  seen.clear();
  teletype(std::string(80, '\xCD'));
  EXPECT_EQ(seen, [] {
    std::string each;
    for (int i = 0; i < 80; ++i) each += "E2";  // the wrap is a move too
    return each;
  }());
  teletype("N");
  EXPECT_EQ(video.row_text(21), std::string(80, '\xCD'));
  EXPECT_EQ(video.row_text(22), "N");  // the window's new line
  EXPECT_EQ(video.row_text(23), std::string(80, 'X'));
  EXPECT_EQ(video.row_text(24), std::string(80, 'Y'));
  EXPECT_EQ(video.cursor_row(), 22);
  EXPECT_EQ(video.cursor_col(), 1);

  // From the last row the scroll and the fill it reads pass the hook as well;
  // CR and BS are moves, BS at column 0 none.
  keep_window = false;
  goto_rc(24, 79);
  seen.clear();
  teletype("Z\n\r\b");
  EXPECT_EQ(seen, "E286E286E2E");
  EXPECT_EQ(video.cell(22, 79).ch, 'Z');
}

struct ScrollCase {
  const char* name;
  uint8_t ah, lines;
  int top, left, bottom, right;
  // Expected letter (row letter) at probe positions; '.' is a blank in 0x30.
  std::string col0, col10;  // column 0 and column 10, rows 0..4 and 23..24
};

// Probes rows 0-4 and 23-24 of a column.
std::string probe(const VideoBios& v, int col) {
  std::string s;
  for (int row : {0, 1, 2, 3, 4, 23, 24}) {
    const Cell c = v.cell(row, col);
    s.push_back(c.ch == ' ' && c.attr == 0x30 ? '.' : static_cast<char>(c.ch));
  }
  return s;
}

class VideoScroll : public VideoBiosTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(VideoScroll, MovesOnlyTheWindow) {
  const ScrollCase& c = GetParam();
  fill_rows();
  call(c.ah, c.lines, 0x3000, c.top << 8 | c.left, c.bottom << 8 | c.right);
  EXPECT_EQ(probe(video, 0), c.col0);
  EXPECT_EQ(probe(video, 10), c.col10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoScroll,
    ::testing::Values(
        ScrollCase{"UpOneInWindow", kVideoScrollUp, 1, 1, 5, 3, 20, "ABCDEXY", "ACD.EXY"},
        ScrollCase{"UpTwoWholeScreen", kVideoScrollUp, 2, 0, 0, 24, 79, "CDEFG..", "CDEFG.."},
        ScrollCase{"DownOne", kVideoScrollDown, 1, 0, 0, 24, 79, ".ABCDWX", ".ABCDWX"},
        ScrollCase{"ZeroLinesClears", kVideoScrollUp, 0, 2, 10, 3, 10, "ABCDEXY", "AB..EXY"},
        ScrollCase{"TooManyLinesClears", kVideoScrollDown, 9, 0, 8, 4, 12, "ABCDEXY", ".....XY"},
        ScrollCase{"CornerPastScreenClamped", kVideoScrollUp, 1, 23, 0, 200, 255, "ABCDEY.",
                   "ABCDEY."},
        ScrollCase{"UpperLeftBelowLowerRightIgnored", kVideoScrollUp, 1, 4, 0, 2, 79, "ABCDEXY",
                   "ABCDEXY"},
        ScrollCase{"LeftPastRightIgnored", kVideoScrollUp, 0, 0, 11, 24, 10, "ABCDEXY", "ABCDEXY"}),
    [](const auto& info) { return std::string(info.param.name); });

// The screen as plain rows of cells, scrolled and written cell by cell: what
// the BIOS must show however it stores its rows.
struct PlainScreen {
  Cell cells[VideoBios::kRows][VideoBios::kCols];
  void scroll(bool up, int lines, uint8_t fill, int top, int left, int bottom, int right) {
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;
    for (int i = 0; i < height; ++i) {
      const int row = up ? top + i : bottom - i;
      const int from = up ? row + lines : row - lines;
      const bool inside = up ? from <= bottom : from >= top;
      for (int col = left; col <= right; ++col)
        cells[row][col] = inside ? cells[from][col] : Cell{' ', fill};
    }
  }
  void run(int row, int col, uint8_t ch, uint8_t attr, int count) {
    for (int at = row * VideoBios::kCols + col;
         count > 0 && at < VideoBios::kRows * VideoBios::kCols; ++at, --count)
      cells[at / VideoBios::kCols][at % VideoBios::kCols] = {ch, attr};
  }
};

// Whole-screen scrolls move rows, window scrolls and runs across rows then
// work on the moved rows: a long mixed sequence must keep every cell where a
// plain screen has it.
TEST_F(VideoBiosTest, MixedScrollsAndRunsKeepEveryCellInPlace) {
  PlainScreen plain;
  for (auto& row : plain.cells)
    for (Cell& c : row) c = Cell{};
  uint32_t seed = 12345;
  const auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
  };
  for (int step = 0; step < 400; ++step) {
    const int kind = next(4);
    if (kind == 0) {  // a run of cells, often crossing rows
      const int row = next(VideoBios::kRows), col = next(VideoBios::kCols);
      const auto ch = static_cast<uint8_t>('A' + next(26));
      const auto attr = static_cast<uint8_t>(next(256));
      // One cell in three, as the console writes every glyph it shows.
      const int count = next(3) == 0 ? 1 : 1 + next(300);
      goto_rc(row, col);
      call(kVideoWriteCell, ch, attr, static_cast<uint16_t>(count));
      plain.run(row, col, ch, attr, count);
    } else {  // a scroll, the full width as often as a window
      const bool up = next(2) == 0;
      const bool full_width = kind != 3;
      const int top = next(VideoBios::kRows);
      const int bottom = top + next(VideoBios::kRows - top);
      const int left = full_width ? 0 : next(VideoBios::kCols);
      const int right = full_width ? VideoBios::kLastCol : left + next(VideoBios::kCols - left);
      const int lines = next(bottom - top + 3);
      const auto fill = static_cast<uint8_t>(next(256));
      call(up ? kVideoScrollUp : kVideoScrollDown, static_cast<uint8_t>(lines),
           static_cast<uint16_t>(fill << 8), static_cast<uint16_t>(top << 8 | left),
           static_cast<uint16_t>(bottom << 8 | right));
      plain.scroll(up, lines, fill, top, left, bottom, right);
    }
    for (int row = 0; row < VideoBios::kRows; ++row) {
      for (int col = 0; col < VideoBios::kCols; ++col) {
        ASSERT_EQ(video.cell(row, col), plain.cells[row][col])
            << "step " << step << " at " << row << "," << col;
      }
    }
  }
}

TEST_F(VideoBiosTest, GenerationBumpsOnChangesOnly) {
  uint64_t g = video.generation();
  call(kVideoReadCursor);
  call(kVideoReadCell);
  goto_rc(0, 0);  // already there
  EXPECT_EQ(video.generation(), g);
  goto_rc(1, 1);
  EXPECT_GT(video.generation(), g);
  g = video.generation();
  call(kVideoWriteCell, 'x', 7, 1);
  EXPECT_GT(video.generation(), g);
  g = video.generation();
  call(kVideoScrollUp, 1, 0x0700, 0, 0x184F);
  EXPECT_GT(video.generation(), g);
}

TEST_F(VideoBiosTest, ReportsTextMode) {
  Regs r = call(kVideoGetMode);
  EXPECT_EQ(r.al(), VideoBios::kTextMode);
  EXPECT_EQ(r.ah(), VideoBios::kCols);
}

// Every function is found by its number: those the BIOS does not have leave
// the registers, the cells and the cursor as they were.
TEST_F(VideoBiosTest, FunctionsItDoesNotHaveChangeNothing) {
  constexpr uint8_t kHas[] = {kVideoSetCursorShape, kVideoSetCursor,         kVideoReadCursor,
                              kVideoScrollUp,       kVideoScrollDown,        kVideoReadCell,
                              kVideoWriteCell,      kVideoWriteChar,         kVideoTeletype,
                              kVideoGetMode,        kVideoDisplayCombination};
  fill_rows();
  goto_rc(5, 6);
  const uint64_t g = video.generation();
  for (int ah = 0; ah < 256; ++ah) {
    if (std::find(std::begin(kHas), std::end(kHas), ah) != std::end(kHas)) continue;
    const Regs r = call(static_cast<uint8_t>(ah), 'Z', 0x1F00, 1, 0x0102);
    EXPECT_EQ(r.ax, ah << 8 | 'Z') << ah;
    EXPECT_EQ(r.bx, 0x1F00) << ah;
    EXPECT_EQ(r.cx, 1) << ah;
    EXPECT_EQ(r.dx, 0x0102) << ah;
  }
  EXPECT_EQ(video.generation(), g);
  EXPECT_EQ(video.cursor_row(), 5);
  EXPECT_EQ(video.cursor_col(), 6);
  for (int row = 0; row < VideoBios::kRows; ++row)
    EXPECT_EQ(video.row_text(row), std::string(VideoBios::kCols, 'A' + row)) << row;
}

}  // namespace
}  // namespace pc
