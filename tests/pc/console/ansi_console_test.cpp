#include "pc/console/ansi_console.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pc/console/keyboard_bios.h"
#include "pc/console/terminal_screen.h"
#include "pc/console/video_bios.h"
#include "pc/machine/machine.h"

namespace pc {
namespace {

// One screen that takes ANSI bytes: the local console on the video BIOS, or
// the caller's terminal. The same scripts run on both.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual uint8_t ch(int row, int col) const = 0;
  virtual uint8_t attr(int row, int col) const = 0;
  virtual int row() const = 0;
  virtual int col() const = 0;
};

class LocalConsole : public Screen {
 public:
  LocalConsole() {
    video.install();
    keyboard.install();
  }
  void write(std::string_view bytes) override { console.write(bytes); }
  uint8_t ch(int row, int col) const override { return video.cell(row, col).ch; }
  uint8_t attr(int row, int col) const override { return video.cell(row, col).attr; }
  int row() const override { return video.cursor_row(); }
  int col() const override { return video.cursor_col(); }

  VirtualClock clock;
  Machine machine{clock};
  VideoBios video{machine};
  KeyboardBios keyboard{machine};
  AnsiConsole console{machine, keyboard};
};

class CallerTerminal : public Screen {
 public:
  void write(std::string_view bytes) override { term.feed(bytes); }
  uint8_t ch(int row, int col) const override { return term.ch(row, col); }
  uint8_t attr(int row, int col) const override { return term.attr(row, col); }
  int row() const override { return term.cursor_row(); }
  int col() const override { return term.cursor_col(); }

  TerminalScreen term;
};

// Text expected at a position (0-based), optionally in one attribute.
struct Cells {
  int row, col;
  std::string text;
  int attr = -1;
};

struct Script {
  const char* name;
  std::vector<std::string> writes;  // written one after the other
  int row, col;                     // cursor afterwards
  std::vector<Cells> cells;
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string k80 = repeat("a", 80);

const Script kScripts[] = {
    {"PlainText", {"AB"}, 0, 2, {{0, 0, "AB", 0x07}, {0, 2, " ", 0x07}}},
    {"ControlBytesAreGlyphs",
     {std::string("\t\x0c\x1a\x00\x7f", 5)},
     0,
     5,
     {{0, 0, std::string("\t\x0c\x1a\x00\x7f", 5), 0x07}}},
    {"CarriageReturnAndBackspace", {"ABC\b\bX\rY"}, 0, 1, {{0, 0, "YXC"}}},
    {"BackspaceStopsAtColumnOne", {"\bA"}, 0, 1, {{0, 0, "A"}}},
    {"LineFeedKeepsColumn", {"AB\nC"}, 1, 3, {{0, 0, "AB"}, {1, 2, "C"}}},
    // SGR: AND/OR per parameter, left to right; unknown ones ignored.
    {"SgrBoldRed", {"\e[1;31mX"}, 0, 1, {{0, 0, "X", 0x0C}}},
    {"SgrColoursAndReset",
     {"\e[44;33mA\e[0mB\e[mC"},
     0,
     3,
     {{0, 0, "A", 0x16}, {0, 1, "B", 0x07}, {0, 2, "C", 0x07}}},
    {"SgrReverseBlinkConcealUnderline",
     {"\e[7mA\e[1;5mB\e[8mC\e[4mD"},
     0,
     4,
     {{0, 0, "A", 0x70}, {0, 1, "B", 0xF8}, {0, 2, "C", 0x88}, {0, 3, "D", 0x89}}},
    {"SgrUnknownIgnored", {"\e[38;5;200mX"}, 0, 1, {{0, 0, "X", 0x87}}},
    {"SgrTrailingEmptyIsReset", {"\e[1;mX"}, 0, 1, {{0, 0, "X", 0x07}}},
    // Cursor position: 1-based, 0 or missing = 1.
    {"CupMovesCursor", {"\e[5;10HX"}, 4, 10, {{4, 9, "X"}}},
    {"CupDefaultsHome", {"\e[3;3H\e[HX"}, 0, 1, {{0, 0, "X"}}},
    {"CupMissingRow", {"\e[;5fX"}, 0, 5, {{0, 4, "X"}}},
    {"CupRowBelowScreenIgnored", {"\e[3;5H\e[26;1HX"}, 2, 5, {{2, 4, "X"}}},
    {"CupColumnClampedThenWraps", {"\e[25;99HX"}, 24, 0, {{23, 79, "X"}}},
    {"CupParamsWrapModulo256", {"\e[281;1HX"}, 24, 1, {{24, 0, "X"}}},
    {"CursorMoves", {"\e[5;5H\e[2A\e[3C\e[B\e[DX"}, 3, 7, {{3, 6, "X"}}},
    {"CursorMovesStopAtEdges", {"\e[2;2H\e[9A\e[99DX\e[99B\e[99C"}, 24, 79, {{0, 0, "X"}}},
    {"CursorMoveZeroIsOne", {"\e[5;5H\e[0A\e[0D"}, 3, 3, {}},
    // Erase: any parameter clears the screen and homes; EL to end of line.
    {"EraseDisplay",
     {"AB\e[10;10HCD\e[1;32m\e[1J"},
     0,
     0,
     {{0, 0, "  ", 0x0A}, {9, 9, "  ", 0x0A}, {24, 79, " ", 0x0A}}},
    {"EraseLine",
     {"ABCDE\e[1;3H\e[44m\e[0K"},
     0,
     2,
     {{0, 0, "AB", 0x07}, {0, 2, "   ", 0x17}, {0, 79, " ", 0x17}, {1, 0, " ", 0x07}}},
    {"SaveRestore", {"\e[3;4H\e[s\e[10;10H\e[uX"}, 2, 4, {{2, 3, "X"}}},
    // Wrap at column 80, on by default; mode 7 with or without marker.
    {"WrapToNextLine", {k80 + "b"}, 1, 1, {{0, 79, "a"}, {1, 0, "b"}}},
    {"WrapOffOverwritesLastColumn", {"\e[7l" + k80 + "bc"}, 0, 79, {{0, 78, "ac"}, {1, 0, " "}}},
    {"WrapOffWithMarker", {"\e[?7l" + k80}, 0, 79, {{1, 0, " "}}},
    {"WrapBackOn", {"\e[7l\e[=7h" + k80}, 1, 0, {}},
    {"OtherModesIgnored", {"\e[3h\e[0lAB"}, 0, 2, {{0, 0, "AB", 0x07}}},
    // The last row scrolls the whole screen; the new line in the attribute.
    {"LineFeedOnLastRowScrolls",
     {"top\e[25;1HA\e[1;44m\n"},
     24,
     1,
     {{23, 0, "A", 0x07}, {24, 0, "  ", 0x1F}, {0, 0, "   "}}},
    {"WrapOnLastRowScrolls",
     {"\e[25;80H\e[41mXY"},
     24,
     1,
     {{23, 79, "X", 0x47}, {24, 0, "Y", 0x47}, {24, 1, " ", 0x47}}},
    // Malformed input: a lone ESC is dropped, an unknown final shows.
    {"EscNotFollowedByBracket", {"\eXA"}, 0, 2, {{0, 0, "XA"}}},
    {"EscEsc", {"\e\e[1mA"}, 0, 1, {{0, 0, "A", 0x0F}}},
    {"UnknownFinalShows", {"\e[5ZA"}, 0, 2, {{0, 0, "ZA", 0x07}}},
    {"ControlInsideSequence", {"AB\e[12\rC"}, 0, 1, {{0, 0, "CB"}}},
    {"EscInsideSequence", {"\e[31\e[32mA"}, 0, 1, {{0, 0, "A", 0x02}}},
    {"KeyReassignmentSwallowed", {"\e[65;66pA"}, 0, 1, {{0, 0, "A"}}},
    {"QuotedReassignmentShowsAsText", {"\e[\"x\"p"}, 0, 4, {{0, 0, "\"x\"p"}}},
    // At most 16 parameters count; the rest are dropped.
    {"SixteenParamsKept", {"\e[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;44mX"}, 0, 1, {{0, 0, "X", 0x17}}},
    {"SeventeenthParamDropped", {"\e[" + repeat("1;", 16) + "44mX"}, 0, 1, {{0, 0, "X", 0x0F}}},
    // Sequences split across writes.
    {"SplitAfterEsc", {"\e", "[1;3", "1mX"}, 0, 1, {{0, 0, "X", 0x0C}}},
    {"SplitInsideNumber", {"\e[2", "5;1", "HA"}, 24, 1, {{24, 0, "A"}}},
};

enum class Kind { kLocal, kCaller };

std::unique_ptr<Screen> make(Kind k) {
  if (k == Kind::kLocal) return std::make_unique<LocalConsole>();
  return std::make_unique<CallerTerminal>();
}

class AnsiScript : public ::testing::TestWithParam<std::tuple<Kind, Script>> {};

TEST_P(AnsiScript, EndsWithCursorAndCells) {
  const auto& [kind, script] = GetParam();
  auto screen = make(kind);
  for (const std::string& w : script.writes) screen->write(w);
  EXPECT_EQ(screen->row(), script.row);
  EXPECT_EQ(screen->col(), script.col);
  for (const Cells& c : script.cells) {
    for (size_t i = 0; i < c.text.size(); ++i) {
      const int col = c.col + static_cast<int>(i);
      EXPECT_EQ(screen->ch(c.row, col), static_cast<uint8_t>(c.text[i]))
          << "at " << c.row << "," << col;
      if (c.attr >= 0) {
        EXPECT_EQ(screen->attr(c.row, col), c.attr) << "at " << c.row << "," << col;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, AnsiScript,
                         ::testing::Combine(::testing::Values(Kind::kLocal, Kind::kCaller),
                                            ::testing::ValuesIn(kScripts)),
                         [](const auto& info) {
                           const Kind kind = std::get<0>(info.param);
                           return std::string(kind == Kind::kLocal ? "Local" : "Caller") +
                                  std::get<1>(info.param).name;
                         });

// One video call as a hook on vector 10h saw it.
struct VideoCall {
  uint8_t ah, al, bl;
  uint16_t cx;
};

class AnsiConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video.install();
    keyboard.install();
  }

  // Puts a recording hook on vector 10h that chains to the BIOS.
  void hook_video() {
    Handler old = machine.get_vector(kVideoInterrupt);
    machine.set_vector(kVideoInterrupt, [this, old](Regs& r) {
      calls.push_back({r.ah(), r.al(), r.bl(), r.cx});
      old(r);
    });
  }

  std::vector<uint16_t> drain_keys() {
    std::vector<uint16_t> keys;
    while (!keyboard.empty()) {
      Regs r;
      r.set_ah(kKeyRead);
      machine.int86(kKeyboardInterrupt, r);
      keys.push_back(r.ax);
    }
    return keys;
  }

  VirtualClock clock;
  Machine machine{clock};
  VideoBios video{machine};
  KeyboardBios keyboard{machine};
  AnsiConsole console{machine, keyboard};
  std::vector<VideoCall> calls;
};

TEST_F(AnsiConsoleTest, VideoHookSeesEveryScreenChange) {
  hook_video();
  console.write("\e[1;31mHi\r\n");
  std::vector<uint8_t> functions;
  for (const VideoCall& c : calls) functions.push_back(c.ah);
  // Per glyph: read cursor, write cell, set cursor. CR by teletype; LF reads
  // the cursor first to know whether it is on the last row. The BIOS's
  // teletype moves the cursor through the vector too.
  EXPECT_EQ(functions, (std::vector<uint8_t>{0x03, 0x09, 0x02, 0x03, 0x09, 0x02, 0x0E, 0x02, 0x03,
                                             0x0E, 0x02}));
  EXPECT_EQ(calls[1].al, 'H');
  EXPECT_EQ(calls[1].bl, 0x0C);
  EXPECT_EQ(calls[1].cx, 1);
  EXPECT_EQ(calls[6].al, '\r');
  EXPECT_EQ(calls[9].al, '\n');
  EXPECT_EQ(console.attribute(), 0x0C);
}

TEST_F(AnsiConsoleTest, HookCanKeepBottomRowsOutOfClearAndScroll) {
  // A hook that confines scrolls to rows 0-22, as a status line needs.
  constexpr uint8_t kWindowBottom = 22;
  Handler old = machine.get_vector(kVideoInterrupt);
  machine.set_vector(kVideoInterrupt, [old](Regs& r) {
    if (r.ah() == kVideoScrollUp && r.dh() > kWindowBottom) r.set_dh(kWindowBottom);
    old(r);
  });
  console.write("\e[24;1HSTATUS\e[1;1Htext\e[2J");
  EXPECT_EQ(video.row_text(23), "STATUS");
  EXPECT_EQ(video.row_text(0), "");
  console.write("\e[23;1Hbottom\e[25;1H\n");
  EXPECT_EQ(video.row_text(21), "bottom");
  EXPECT_EQ(video.row_text(23), "STATUS");
}

// A hook may answer the cursor read with a place off the screen: the glyph
// is then placed as if the cursor were held at the screen's edge, and the
// move after it (or the wrap and scroll at the end of a line) follows.
TEST_F(AnsiConsoleTest, GlyphAfterACursorAnswerOffTheScreen) {
  struct Case {
    uint16_t answer;  // DX the hook hands back for the cursor read
    uint16_t moved_to;
    bool scrolled;
  };
  const Case cases[] = {
      {0x0305, 0x0306, false},  // on the screen
      {0x184E, 0x184F, false},  // the last row, one before the last column
      {0x280A, 0x180B, false},  // below the screen
      {0x02C8, 0x0300, false},  // past the last column: the next line
      {0x1E50, 0x1800, true},   // past both: the screen scrolls
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> moves;
    bool scrolled = false;
    Handler bios = machine.get_vector(kVideoInterrupt);
    machine.set_vector(kVideoInterrupt, [&, bios](Regs& r) {
      if (r.ah() == kVideoSetCursor) moves.push_back(r.dx);
      if (r.ah() == kVideoScrollUp) scrolled = true;
      bios(r);
      if (r.ah() == kVideoReadCursor) r.dx = c.answer;
    });
    console.write("X");
    machine.set_vector(kVideoInterrupt, bios);
    EXPECT_EQ(moves, std::vector<uint16_t>{c.moved_to}) << std::hex << c.answer;
    EXPECT_EQ(scrolled, c.scrolled) << std::hex << c.answer;
  }
}

// Display output hands the console one byte at a time, and plain text then
// takes the console's own glyph path; a string goes through the driver. Both
// must make the same video calls with the same registers in and out and
// leave the same screen: across a line's end with wrap on and off, the last
// row's scroll, and a hook that answers the cursor read off the screen.
TEST(AnsiConsoleBytes, ByteWritesMakeTheCallsOfStringWrites) {
  struct Seen {
    Regs in, out;
  };
  struct Side : LocalConsole {
    Side() {
      Handler bios = machine.get_vector(kVideoInterrupt);
      machine.set_vector(kVideoInterrupt, [this, bios](Regs& r) {
        Seen s{r, {}};
        bios(r);
        if (r.ah() == kVideoReadCursor && off_screen_answers > 0) {
          --off_screen_answers;
          r.dx = 0x1E50;  // below and right of the screen
        }
        s.out = r;
        seen.push_back(s);
      });
    }
    std::vector<Seen> seen;
    int off_screen_answers = 0;
  };
  const std::string parts[] = {
      "\e[2J\e[1;78Habcdef",         // a line's end, wrap on
      "\e[7l\e[3;79Hxyz\e[7h",       // wrap off: the last column is written over
      "\e[25;78H\e[1;33mlast row!",  // the last row scrolls the screen
      "\e[0m plain \x01\x7f\xff",    // text bytes below and above ASCII
  };
  Side bytes, text;
  for (int with_hook_answer = 0; with_hook_answer < 2; ++with_hook_answer) {
    for (const std::string& part : parts) {
      bytes.off_screen_answers = text.off_screen_answers = with_hook_answer;
      for (char c : part) bytes.console.write(static_cast<uint8_t>(c));
      text.console.write(part);
    }
  }
  ASSERT_EQ(bytes.seen.size(), text.seen.size());
  for (size_t i = 0; i < bytes.seen.size(); ++i) {
    for (const auto& [a, b] : {std::pair{bytes.seen[i].in, text.seen[i].in},
                               std::pair{bytes.seen[i].out, text.seen[i].out}}) {
      EXPECT_EQ(a.ax, b.ax) << "call " << i;
      EXPECT_EQ(a.bx, b.bx) << "call " << i;
      EXPECT_EQ(a.cx, b.cx) << "call " << i;
      EXPECT_EQ(a.dx, b.dx) << "call " << i;
      EXPECT_EQ(a.flags, b.flags) << "call " << i;
    }
  }
  for (int row = 0; row < VideoBios::kRows; ++row)
    for (int col = 0; col < VideoBios::kCols; ++col)
      ASSERT_EQ(bytes.video.cell(row, col), text.video.cell(row, col)) << row << "," << col;
  EXPECT_EQ(bytes.video.cursor_row(), text.video.cursor_row());
  EXPECT_EQ(bytes.video.cursor_col(), text.video.cursor_col());
  EXPECT_GT(bytes.seen.size(), 100u);
}

TEST_F(AnsiConsoleTest, FollowsCursorMovedByTheProgram) {
  console.write("A");
  Regs r;
  r.set_ah(kVideoSetCursor);
  r.set_dh(10);
  r.set_dl(20);
  machine.int86(kVideoInterrupt, r);
  console.write("B");
  EXPECT_EQ(video.cell(10, 20).ch, 'B');
  EXPECT_EQ(video.cursor_col(), 21);
}

TEST_F(AnsiConsoleTest, StatusReportBecomesKeys) {
  console.write("\e[5;12H\e[6n");
  std::vector<uint16_t> expected;
  for (char c : std::string("\e[05;12R\r")) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(drain_keys(), expected);
}

TEST_F(AnsiConsoleTest, StatusReportLosesWhatDoesNotFit) {
  for (int i = 0; i < 10; ++i) keyboard.push_key(kKeyEnter);
  console.write("\e[n");
  const std::vector<uint16_t> keys = drain_keys();
  ASSERT_EQ(keys.size(), 15u);
  EXPECT_EQ(keys[10], 0x1B);
  EXPECT_EQ(keys[14], ';');  // "\e[01;01R\r" cut after five bytes
}

// Random bytes, heavy in sequence material, never take the cursor off the
// screen or write outside it (the sanitizer build checks the latter).
TEST(AnsiConsoleFuzz, CursorStaysOnScreen) {
  LocalConsole local;
  CallerTerminal caller;
  std::mt19937 rng(20261222);
  const std::string alphabet = "\e\e\e[[[;;;0123456789=?\r\n\b\a\tHfABCDJKmsunhlpZ\"x\xff";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<int> coin(0, 3);
  std::string chunk;
  for (int round = 0; round < 2000; ++round) {
    chunk.clear();
    for (int i = 0; i < 16; ++i)
      chunk.push_back(coin(rng) ? alphabet[pick(rng)] : static_cast<char>(any(rng)));
    local.write(chunk);
    caller.write(chunk);
    ASSERT_GE(local.row(), 0);
    ASSERT_LT(local.row(), VideoBios::kRows);
    ASSERT_GE(local.col(), 0);
    ASSERT_LT(local.col(), VideoBios::kCols);
    ASSERT_GE(caller.row(), 0);
    ASSERT_LT(caller.row(), TerminalScreen::kRows);
    ASSERT_GE(caller.col(), 0);
    ASSERT_LT(caller.col(), TerminalScreen::kCols);
  }
  // Both models agree on what is shown.
  for (int row = 0; row < VideoBios::kRows; ++row)
    for (int col = 0; col < VideoBios::kCols; ++col) {
      ASSERT_EQ(local.ch(row, col), caller.ch(row, col)) << row << "," << col;
      ASSERT_EQ(local.attr(row, col), caller.attr(row, col)) << row << "," << col;
    }
}

}  // namespace
}  // namespace pc
