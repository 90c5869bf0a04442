#include "pc/dos/dos.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pc/dos/dos_errors.h"
#include "pc/dos/temp_folder.h"

namespace pc {
namespace {

constexpr uint8_t kDos = 0x21;

class DosTest : public ::testing::Test {
 protected:
  DosTest() : machine_(clock_), dos_(machine_, config()) { dos_.install(); }

  DosConfig config() {
    DosConfig c;
    c.drives = {{'C', dir_.path()}};
    c.clock_start = parse_clock_option("2024-12-31T23:59:59");
    c.environment = std::vector<std::string>{};
    c.console_out = [this](std::string_view s) { console_.append(s); };
    c.on_terminate = [this](uint8_t code) { exit_code_ = code; };
    return c;
  }

  Regs call(uint8_t ah, uint8_t al = 0, void* ptr = nullptr) {
    Regs r;
    r.set_ah(ah);
    r.set_al(al);
    r.ptr = ptr;
    return call(r);
  }
  Regs call(Regs r) {
    machine_.int86(kDos, r);
    return r;
  }

  testing::TempFolder dir_;
  VirtualClock clock_;
  Machine machine_;
  std::string console_;
  std::optional<uint8_t> exit_code_;
  Dos dos_;
};

TEST_F(DosTest, FileCallsUseDosRegisters) {
  char name[] = "C:\\NODE1.DAT";
  Regs made = call(0x3C, 0, name);
  ASSERT_FALSE(made.carry());
  uint16_t h = made.ax;

  std::string data(0x12345, 'd');
  Regs w;
  w.set_ah(0x40);
  w.bx = h;
  w.cx = 0xFFFF;
  w.ptr = data.data();
  w = call(w);
  EXPECT_FALSE(w.carry());
  EXPECT_EQ(w.ax, 0xFFFF);

  // 42h: offset in CX:DX, new position in DX:AX.
  Regs s;
  s.set_ah(0x42);
  s.set_al(0);
  s.bx = h;
  s.cx = 0x0001;
  s.dx = 0x2345;
  s = call(s);
  EXPECT_FALSE(s.carry());
  EXPECT_EQ(s.dx, 0x0001);
  EXPECT_EQ(s.ax, 0x2345);

  s.set_ah(0x42);
  s.set_al(1);
  s.cx = 0xFFFF;  // -2
  s.dx = 0xFFFE;
  s = call(s);
  EXPECT_EQ(s.dx, 0x0001);
  EXPECT_EQ(s.ax, 0x2343);

  // Errors: carry set, code in AX.
  char missing[] = "C:\\NOPE\\X.DAT";
  Regs e = call(0x3D, 0x42, missing);
  EXPECT_TRUE(e.carry());
  EXPECT_EQ(e.ax, dos_error::kPathNotFound);
  Regs c;
  c.set_ah(0x3E);
  c.bx = h;
  EXPECT_FALSE(call(c).carry());
  EXPECT_EQ(call(c).ax, dos_error::kInvalidHandle);

  // 5Ch: offset CX:DX, length SI:DI.
  char node[] = "C:NODE1.DAT";
  uint16_t a = call(0x3D, 0x42, node).ax;
  Regs l;
  l.set_ah(0x5C);
  l.set_al(0);
  l.bx = a;
  l.cx = 0x0001;
  l.dx = 0x0000;
  l.si = 0x0000;
  l.di = 0x0100;
  EXPECT_FALSE(call(l).carry());
  uint16_t b = call(0x3D, 0x42, node).ax;
  l.bx = b;
  l.dx = 0x00FF;
  Regs clash = call(l);
  EXPECT_TRUE(clash.carry());
  EXPECT_EQ(clash.ax, dos_error::kLockViolation);
}

TEST_F(DosTest, ConsoleOutputExpandsTabsAndFollowsRedirection) {
  Regs r;
  r.set_ah(0x02);
  r.dx = 'A';
  call(r);
  r.set_ah(0x02);
  r.dx = '\t';
  Regs tab = call(r);
  EXPECT_EQ(tab.al(), ' ');
  char text[] = "\r\tx\tend";
  Regs w;
  w.set_ah(0x40);
  w.bx = 2;
  w.cx = sizeof text - 1;
  w.ptr = text;
  EXPECT_EQ(call(w).ax, sizeof text - 1);
  char dollar[] = "ok$ignored";
  call(0x09, 0, dollar);
  EXPECT_EQ(console_, "A       \r        x       endok");

  // Handle 1 redirected to a file: 02h and 40h on it go there, and IOCTL
  // tells the file from the console.
  char name[] = "C:OUT.TXT";
  uint16_t f = call(0x3C, 0, name).ax;
  Regs info;
  info.set_ah(0x44);
  info.set_al(0);
  info.bx = 1;
  EXPECT_TRUE(call(info).dx & kInfoIsDevice);
  Regs dup2;
  dup2.set_ah(0x46);
  dup2.bx = f;
  dup2.cx = 1;
  ASSERT_FALSE(call(dup2).carry());
  EXPECT_FALSE(call(info).dx & kInfoIsDevice);
  console_.clear();
  r.set_ah(0x02);
  r.dx = '\t';
  call(r);
  for (const uint16_t glyph : {uint16_t{'Z'}, uint16_t{0xFF}}) {
    r.set_ah(0x02);
    r.dx = glyph;
    call(r);
  }
  w.bx = 1;
  call(w);
  EXPECT_EQ(console_, "");
  EXPECT_EQ(dir_.read("OUT.TXT"), std::string("\tZ\xff") + "\r\tx\tend");

  // Handle 1 back on the console (a duplicate of standard error): glyphs
  // reach the console again.
  dup2.bx = 2;
  ASSERT_FALSE(call(dup2).carry());
  r.set_ah(0x02);
  r.dx = 'Y';
  call(r);
  EXPECT_EQ(console_, "Y");
}

// A console that takes single bytes gets display output's glyphs that way,
// and DOS still counts them for the tab that follows.
TEST(DosConsoleDevice, DisplayOutputHandsGlyphsOverOneByteAtATime) {
  VirtualClock clock;
  Machine machine(clock);
  std::string strings;
  std::string bytes;
  DosConfig c;
  c.environment = std::vector<std::string>{};
  c.console_out = [&](std::string_view s) { strings.append(s); };
  c.console_byte = [&](uint8_t b) { bytes.push_back(static_cast<char>(b)); };
  Dos dos(machine, std::move(c));
  dos.install();
  // Each byte by 02h; AL reports it back, a tab as a blank.
  const auto show = [&](std::string_view text) {
    for (char ch : text) {
      Regs r;
      r.set_ah(0x02);
      r.set_dl(static_cast<uint8_t>(ch));
      machine.int86(kDos, r);
      EXPECT_EQ(r.al(), ch == '\t' ? ' ' : static_cast<uint8_t>(ch));
    }
  };
  show("AB\tC\xff");  // every byte from a blank up is a glyph, FFh too
  EXPECT_EQ(bytes, "ABC\xff");
  EXPECT_EQ(strings, "      ");

  // Control bytes other than a tab reach it the same way, in order with the
  // glyphs, and DOS's column follows CR and BS: the tab after "C", ESC[m, a
  // backspace and "D" stands at column 3 and takes five blanks.
  bytes.clear();
  strings.clear();
  show("AB\rC\x1b[m\bD\t!\n");
  EXPECT_EQ(bytes, "AB\rC\x1b[m\bD!\n");
  EXPECT_EQ(strings, "     ");
}

TEST_F(DosTest, DateAndTimeRunPastMidnight) {
  clock_.advance_to(2 * kSecond + 250 * kMilli);
  Regs d = call(0x2A);
  EXPECT_EQ(d.cx, 2025);
  EXPECT_EQ(d.dh(), 1);
  EXPECT_EQ(d.dl(), 1);
  EXPECT_EQ(d.al(), 3);  // Wednesday
  Regs t = call(0x2C);
  EXPECT_EQ(t.ch(), 0);
  EXPECT_EQ(t.cl(), 0);
  EXPECT_EQ(t.dh(), 1);
  EXPECT_EQ(t.dl(), 25);
}

TEST_F(DosTest, VectorsTerminateAndUnknownFunctions) {
  int hits = 0;
  Handler mine = [&](Regs&) { ++hits; };
  call(0x25, 0x60, &mine);
  Regs r;
  machine_.int86(0x60, r);
  EXPECT_EQ(hits, 1);
  Handler got;
  Regs g;
  g.set_ah(0x35);
  g.set_al(0x60);
  g.ptr2 = &got;
  call(g);
  got(r);
  EXPECT_EQ(hits, 2);

  // The default Ctrl-Break handler lets the program go on.
  ASSERT_TRUE(machine_.get_vector(0x23));

  char name[] = "C:KEEP.TXT";
  uint16_t f = call(0x3C, 0, name).ax;
  call(0x4C, 7);
  EXPECT_EQ(exit_code_, 7);
  Regs c;
  c.set_ah(0x3E);
  c.bx = f;
  EXPECT_TRUE(call(c).carry()) << "files are closed at the end";

  Regs u = call(0x99);
  EXPECT_TRUE(u.carry());
  EXPECT_EQ(u.ax, dos_error::kInvalidFunction);
}

TEST_F(DosTest, CreateNewMakesAMissingFileAndNeverEmptiesOne) {
  char name[] = "C:\\NEW.DAT";
  Regs made = call(0x5B, 0, name);
  ASSERT_FALSE(made.carry());
  char text[] = "kept";
  Regs w;
  w.set_ah(0x40);
  w.bx = made.ax;
  w.cx = 4;
  w.ptr = text;
  call(w);
  Regs c;
  c.set_ah(0x3E);
  c.bx = made.ax;
  call(c);
  Regs again = call(0x5B, 0, name);
  EXPECT_TRUE(again.carry());
  EXPECT_EQ(again.ax, 0x50);  // the file exists
  EXPECT_EQ(dir_.read("NEW.DAT"), "kept");
}

TEST(DosEnvironmentBlock, PrefixCallHandsTheProgramItsEnvironment) {
  VirtualClock clock;
  Machine machine(clock);
  DosConfig c;
  c.environment = std::vector<std::string>{"COMSPEC=/bin/sh", "PROMPT=$P$G"};
  c.console_out = [](std::string_view) {};
  Dos dos(machine, c);
  dos.install();
  Regs r;
  r.set_ah(0x62);
  machine.int86(0x21, r);
  ASSERT_FALSE(r.carry());
  const char* block = static_cast<const char*>(r.ptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 29), std::string("COMSPEC=/bin/sh\0PROMPT=$P$G\0\0", 29));
}

}  // namespace
}  // namespace pc
