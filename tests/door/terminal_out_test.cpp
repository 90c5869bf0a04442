#include "door/terminal_out.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/door_reset.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "rtl/cpu.h"
#include "support/session_harness.h"

namespace door {
namespace {

constexpr uint8_t kStatusAttr = 0x70;

// One DOS call as a program makes it, through the vector.
void dos(pc::Regs& r) {
  rtl::int86(0x21, r);
}

// A PC with a caller on COM1 and the door's port and hooks installed, as
// after start-up: window rows 1-23, current attribute 7.
class TerminalOut : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::bind_machine(&s_.machine());
    door_reset_all();
    session.screen_display = 1;
    session.com_port = 1;
    session.ansi_graphics = 1;
    com_open(1);
    local_window.attribute = 7;
  }
  void TearDown() override { com_close(); }

  // Everything the caller received so far.
  std::string sent() {
    s_.machine().delay(20);
    return s_.caller().output();
  }
  pc::VideoBios& video() { return s_.pc().video(); }
  std::string row(int r) { return video().row_text(r); }

  // Writes a cell straight into the BIOS, past every hook.
  void poke(int r, int c, uint8_t ch, uint8_t attr) {
    pc::Regs reg;
    reg.set_ah(0x02);
    reg.set_dh(static_cast<uint8_t>(r));
    reg.set_dl(static_cast<uint8_t>(c));
    video().call(reg);
    reg.set_ah(0x09);
    reg.set_al(ch);
    reg.set_bl(attr);
    reg.cx = 1;
    video().call(reg);
  }
  // Fills the two status rows the way the status line would.
  void fill_status_rows() {
    for (int c = 0; c < 80; ++c) {
      poke(23, c, 'S', kStatusAttr);
      poke(24, c, 'T', kStatusAttr);
    }
  }
  void expect_status_rows_intact() {
    EXPECT_EQ(row(23), std::string(80, 'S'));
    EXPECT_EQ(row(24), std::string(80, 'T'));
    EXPECT_EQ(video().cell(24, 79).attr, kStatusAttr);
  }
  karov_test::Session s_;
};

struct ColorCase {
  int index;
  uint16_t ansi;
  uint16_t display;
  const char* to_caller;
  uint8_t attribute;
};

class SetColor : public TerminalOut, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(SetColor, SendsTheTableEntryAndSetsTheAttribute) {
  const ColorCase& c = GetParam();
  session.ansi_graphics = c.ansi;
  session.screen_display = c.display;
  local_ansi_puts("\x1b[1;33m");  // the local console is in yellow before
  ASSERT_EQ(s_.pc().console().attribute(), 0x0E);

  door_set_color(c.index);

  EXPECT_EQ(sent(), c.to_caller);
  EXPECT_EQ(local_get_attr(), c.attribute);
  // Without ANSI the local console goes back to grey whatever the display
  // toggle says; with ANSI it follows the toggle.
  const bool local_changed = !c.ansi || c.display == 1;
  EXPECT_EQ(s_.pc().console().attribute(), local_changed ? 0x0F & c.attribute : 0x0E);
}

INSTANTIATE_TEST_SUITE_P(Table, SetColor,
                         ::testing::Values(ColorCase{12, 1, 1, "\x1b[1;31;40m", 12},
                                           ColorCase{18, 1, 1, "\x1b[0;37;40m", 7},
                                           ColorCase{-1, 1, 1, "\x1b[0;37;40m", 7},
                                           ColorCase{2, 1, 0, "\x1b[0;32;40m", 2},
                                           ColorCase{12, 0, 1, "", 7}, ColorCase{12, 0, 0, "", 7}));

TEST_F(TerminalOut, GotoxyWritesTheSequenceOnlyForPositionsOnTheScreen) {
  for (auto [r, c] : std::vector<std::pair<int, int>>{{26, 1}, {1, 81}, {0, 5}, {5, 0}}) {
    door_gotoxy(r, c);
  }
  session.ansi_graphics = 0;
  door_gotoxy(5, 12);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(video().cursor_row(), 0);
  EXPECT_EQ(video().cursor_col(), 0);

  session.ansi_graphics = 1;
  door_gotoxy(5, 12);
  EXPECT_EQ(sent(), "\x1b\x5b\x35\x3b\x31\x32\x48");
  EXPECT_EQ(video().cursor_row(), 4);
  EXPECT_EQ(video().cursor_col(), 11);
}

TEST_F(TerminalOut, ClsWithoutAnsiSendsAFormFeedAndClearsTheLocalScreenRegardless) {
  session.ansi_graphics = 0;
  session.screen_display = 0;
  poke(3, 3, 'X', 7);
  fill_status_rows();

  door_cls();

  EXPECT_EQ(sent(), "\x0c");
  EXPECT_EQ(row(3), "");
  expect_status_rows_intact();  // the console's clear stays inside the window

  session.terminate_requested = 1;
  session.ansi_graphics = 1;
  door_cls();
  EXPECT_EQ(sent(), "\x0c");
}

TEST_F(TerminalOut, EightiethCharacterWrapsAndRow23ScrollsTheWindowOnly) {
  // Text wraps by the door's own cursor advance; a graphic byte by the BIOS's
  // teletype, whose move the video hook keeps inside the window.
  for (const char last : {'b', '\xCD'}) {
    SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(last)));
    const size_t mark = s_.caller().output_mark();
    fill_status_rows();
    local_set_cursor(23, 1);
    local_set_attr(0x0C);
    const std::string line = std::string(79, last == 'b' ? 'a' : last) + last;

    door_puts(line.c_str());
    door_puts("NEXT");

    EXPECT_EQ(row(21), line);
    EXPECT_EQ(row(22), "NEXT");
    EXPECT_EQ(video().cursor_row(), 22);
    EXPECT_EQ(video().cursor_col(), 4);
    expect_status_rows_intact();
    sent();
    // The caller's own terminal does its wrapping.
    EXPECT_EQ(s_.caller().output_since(mark), line + "NEXT");
  }
  EXPECT_EQ(video().cell(21, 79).attr, 0x07);  // a graphic byte keeps its cell's attribute
}

TEST_F(TerminalOut, DosLineFeedsOnRow23ScrollRows1To23Only) {
  struct Write {
    const char* name;
    void (*write)(const std::string&);
  };
  const Write writes[] = {{"display output",
                           [](const std::string& text) {
                             for (char ch : text) {
                               pc::Regs r;
                               r.set_ah(0x02);
                               r.set_dl(static_cast<uint8_t>(ch));
                               dos(r);
                             }
                           }},
                          {"write to standard output", [](const std::string& text) {
                             pc::Regs r;
                             r.set_ah(0x40);
                             r.bx = 1;
                             r.cx = static_cast<uint16_t>(text.size());
                             r.ptr = const_cast<char*>(text.data());
                             r.set_carry(true);
                             dos(r);
                             EXPECT_EQ(r.ax, text.size());
                             EXPECT_FALSE(r.carry());
                           }}};
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    fill_status_rows();
    local_set_cursor(23, 1);
    w.write("one\r\ntwo\r\n");
    EXPECT_EQ(row(20), "one");
    EXPECT_EQ(row(21), "two");
    EXPECT_EQ(row(22), "");
    EXPECT_EQ(video().cursor_row(), 22);
    expect_status_rows_intact();
  }
  EXPECT_EQ(sent(), "");  // caught output stays local
}

// DOS calls of a program that redirects one standard handle to a file.
struct Redirect {
  // Opens `file` and puts it behind `handle`, keeping the console handle.
  Redirect(const std::string& file, uint16_t handle) : handle_(handle) {
    pc::Regs r;
    r.set_ah(0x3C);
    r.ptr = const_cast<char*>(file.c_str());
    dos(r);
    file_ = r.ax;
    EXPECT_FALSE(r.carry());
    console_ = call(0x45, handle_);
    call(0x46, file_, handle_);
  }
  // Closes the file and gives the handle its console back.
  ~Redirect() {
    call(0x3E, handle_);
    call(0x3E, file_);
    call(0x46, console_, handle_);
    call(0x3E, console_);
  }
  static uint16_t call(uint8_t ah, uint16_t bx, uint16_t cx = 0) {
    pc::Regs r;
    r.set_ah(ah);
    r.bx = bx;
    r.cx = cx;
    dos(r);
    return r.ax;
  }
  uint16_t handle_, file_ = 0, console_ = 0;
};

TEST_F(TerminalOut, RedirectedStandardHandlesStillReachTheirFiles) {
  struct Case {
    uint16_t redirected;
    uint16_t written;
    bool in_file;
  };
  const Case cases[] = {{1, 1, true}, {2, 2, true}, {1, 2, false}};
  karov_test::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string text = "log line\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.redirected << " " << c.written);
    local_clear_screen();
    {
      Redirect redirect("OUT.TXT", c.redirected);
      pc::Regs r;
      r.set_ah(0x40);
      r.bx = c.written;
      r.cx = static_cast<uint16_t>(text.size());
      r.ptr = const_cast<char*>(text.data());
      dos(r);
      EXPECT_EQ(r.ax, text.size());
      EXPECT_FALSE(r.carry());
    }
    EXPECT_EQ(dir.read("OUT.TXT"), c.in_file ? text : "");
    EXPECT_EQ(row(0), c.in_file ? "" : "log line");
  }
  std::filesystem::current_path(previous);
}

TEST_F(TerminalOut, ConsoleClearAndCursorMovesStayAboveTheStatusRows) {
  fill_status_rows();
  poke(22, 0, 'L', 7);
  local_ansi_puts("\x1b[2J");
  EXPECT_EQ(row(22), "");
  expect_status_rows_intact();

  // A move below the window lands on its last row, which scrolls first.
  poke(22, 0, 'L', 7);
  local_ansi_puts("\x1b[25;4Hx");
  EXPECT_EQ(row(21), "L");
  EXPECT_EQ(row(22), "   x");
  expect_status_rows_intact();
}

TEST_F(TerminalOut, HiddenLocalDisplayStillReachesTheCaller) {
  session.screen_display = 0;
  door_puts("plain ");
  door_ansi_puts("\x1b[1;33mcolour ");
  door_putc('!');
  door_newline();
  EXPECT_EQ(sent(), "plain \x1b[1;33mcolour !\r\n");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(video().cursor_row(), 0);
}

TEST_F(TerminalOut, GraphicCharacterKeepsItsCellsAttributeAndTextTakesTheCurrentOne) {
  poke(2, 0, ' ', 0x1E);
  local_set_cursor(3, 1);
  local_set_attr(0x0A);
  local_putc(0xCD);
  local_putc('A');
  EXPECT_EQ(video().cell(2, 0), (pc::Cell{0xCD, 0x1E}));
  EXPECT_EQ(video().cell(2, 1), (pc::Cell{'A', 0x0A}));
}

TEST_F(TerminalOut, CurrentAttributeFollowsTheConsoleDriversWrites) {
  local_ansi_puts("\x1b[1;36mq");
  EXPECT_EQ(local_get_attr(), 0x0B);
  door_puts("r");
  EXPECT_EQ(video().cell(0, 1), (pc::Cell{'r', 0x0B}));
}

TEST_F(TerminalOut, PrintfCutsWhatDoesNotFitItsBuffer) {
  door_printf("%s|%d", std::string(100, 'x').c_str(), 42);
  EXPECT_EQ(sent(), std::string(83, 'x'));
}

TEST_F(TerminalOut, NothingGoesToTheCallerOnceTheCarrierIsLost) {
  session.carrier_lost = 1;
  door_puts("a");
  door_ansi_puts("b");
  door_putc('c');
  door_erase_chars(2);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(row(0), "a");  // the local side goes on
}

TEST_F(TerminalOut, FullWindowLetsTheStatusRowsBeWrittenAndRestoreTakesThemBack) {
  local_window_full();
  EXPECT_EQ(video().cursor_row(), 22);
  local_set_cursor(25, 70);
  local_write("status");
  EXPECT_EQ(row(24), std::string(69, ' ') + "status");

  local_window_restore();
  EXPECT_EQ(local_window.bottom, 22);
  EXPECT_EQ(local_cursor_row(), 23);
  EXPECT_EQ(local_cursor_col(), 76);
}

// A hook whose vector held nothing before it passes its calls nowhere:
// registers as they came, nothing shown, nothing broken.
TEST(WindowHooks, PassNothingOnWhenTheVectorWasEmpty) {
  terminal_out_reset();
  const rtl::Handler empty;
  for (int given = 0; given < 2; ++given) {
    if (given) {
      local_window.previous_video_handler = empty;
      local_window.previous_dos_handler = empty;
    }
    rtl::Regs read;
    read.set_ah(rtl::kVideoReadCursor);
    window_video_hook(read);
    EXPECT_EQ(read.ax, 0x0300);
    EXPECT_EQ(read.dx, 0);
    rtl::Regs out;
    out.set_ah(rtl::kDosDisplayOutput);
    out.set_dl('x');
    window_dos_hook(out);
    EXPECT_EQ(out.ax, 0x0200);
  }
  terminal_out_reset();
}

// Every video function is passed on once with its registers as given; only
// a character written in place (its attribute followed) and a cursor move
// below the window (the window scrolled first) make the hook act.
TEST(WindowHooks, PassEveryVideoFunctionOnAsItCame) {
  terminal_out_reset();
  std::vector<pc::Regs> seen;
  local_window.previous_video_handler = [&seen](rtl::Regs& r) { seen.push_back(r); };
  for (int ah = 0; ah < 256; ++ah) {
    if (ah == rtl::kVideoTeletype || ah == rtl::kVideoScrollUp) continue;  // tested above
    seen.clear();
    local_window.attribute = 0x07;
    rtl::Regs r;
    r.set_ah(static_cast<uint8_t>(ah));
    r.set_al('q');
    r.bx = 0x001E;
    r.cx = 1;
    r.dx = 0x0304;  // inside the window
    const rtl::Regs given = r;
    window_video_hook(r);
    ASSERT_EQ(seen.size(), 1u) << ah;
    EXPECT_EQ(seen[0].ax, given.ax) << ah;
    EXPECT_EQ(seen[0].bx, given.bx) << ah;
    EXPECT_EQ(seen[0].cx, given.cx) << ah;
    EXPECT_EQ(seen[0].dx, given.dx) << ah;
    EXPECT_EQ(local_window.attribute, ah == rtl::kVideoWriteCell ? 0x1E : 0x07) << ah;
  }
  // Below the window: a scroll of the window, then the move onto its last row.
  seen.clear();
  rtl::Regs below;
  below.set_ah(rtl::kVideoSetCursor);
  below.set_dh(static_cast<uint8_t>(local_window.bottom + 1));
  window_video_hook(below);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].ah(), rtl::kVideoScrollUp);
  EXPECT_EQ(seen[1].ah(), rtl::kVideoSetCursor);
  EXPECT_EQ(seen[1].dh(), local_window.bottom);
  EXPECT_EQ(below.dh(), local_window.bottom + 1);
  terminal_out_reset();
}

}  // namespace
}  // namespace door
