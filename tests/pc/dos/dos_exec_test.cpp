/*
 * Tests running a host program as a DOS child, first through the helpers that build its arguments,
 * key bytes and environment, then end to end. The fixture issues interrupt 21h with AH=4Bh, and a
 * real shell runs on a terminal. Its output comes back as 21h writes that the fixture's hook
 * collects, while queued key words supply its input. The exit code is fetched afterwards by a
 * separate call.
 */
#include "pc/dos/dos_exec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/dos_errors.h"
#include "pc/dos/temp_folder.h"

namespace pc {
namespace {

using Argv = std::vector<std::string>;

// For a shell, whatever its case, the text after /C stays one argument with its inner spaces, and
// a closing carriage return is dropped. Other programs get the tail split at blanks, with quotes
// keeping "b  c" whole.
TEST(ChildArgv, ShellsTakeDashCForSlashC) {
  struct Case {
    const char* program;
    const char* tail;
    Argv argv;
  };
  const Case cases[] = {
      {"/bin/sh", "/C echo hi", {"/bin/sh", "-c", "echo hi"}},
      {"/usr/bin/BASH", " /c ls -l  >x\r", {"/usr/bin/BASH", "-c", "ls -l  >x"}},
      {"/bin/dash", "/C", {"/bin/dash", "-c", ""}},
      {"/bin/sh", "", {"/bin/sh"}},
      {"/bin/sh", "/Cecho", {"/bin/sh", "/Cecho"}},
      {"/opt/tool", "/C x", {"/opt/tool", "/C", "x"}},
      {"/opt/tool", " a \"b  c\" d", {"/opt/tool", "a", "b  c", "d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(child_argv(c.program, c.tail), c.argv) << c.tail;
}

// The low byte of a key word is its character and the high byte its scan code. Backspace becomes
// whichever erase byte the caller passes, both forms of the up arrow give one sequence, and F1
// (3B00h) gives nothing.
TEST(KeyBytes, BiosKeyWordsTypeTerminalBytes) {
  struct Case {
    uint16_t key;
    uint8_t backspace;
    std::string bytes;
  };
  const Case cases[] = {
      {0x1C0D, 0x7F, "\r"},     {0x0E08, 0x7F, "\x7f"},    {0x0E08, 0x08, "\b"},
      {0x1E61, 0x7F, "a"},      {0x2E03, 0x7F, "\x03"},    {0x4800, 0x7F, "\x1b[A"},
      {0x48E0, 0x7F, "\x1b[A"}, {0x5300, 0x7F, "\x1b[3~"}, {0x3B00, 0x7F, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(key_bytes(c.key, c.backspace), c.bytes) << c.key;
}

TEST(DosEnvironment, ComspecFromComspecThenShell) {
  EXPECT_EQ(DosEnvironment({"COMSPEC=/bin/dash", "SHELL=/bin/bash"}).get("COMSPEC"), "/bin/dash");
  EXPECT_EQ(DosEnvironment({"SHELL=/bin/bash", "HOME=/root"}).get("COMSPEC"), "/bin/bash");
  EXPECT_FALSE(DosEnvironment({"HOME=/root"}).get("COMSPEC"));
  EXPECT_FALSE(DosEnvironment({}).get("COMSPEC"));
  EXPECT_EQ(DosEnvironment({"HOME=/root"}).get("HOME"), "/root");
}

// A machine with DOS installed and, above it, a hook on 21h that takes every
// write to handles 1 and 2, as the door's console hook does.
class DosExecTest : public ::testing::Test {
 protected:
  DosExecTest() : machine_(clock_), dos_(machine_, config()) {
    dos_.install();
    // Read after install(), so this is the DOS handler; calls the hook does not take go on to it.
    Handler below = machine_.get_vector(0x21);
    machine_.set_vector(0x21, [this, below](Regs& r) {
      if (r.ah() == 0x40 && (r.bx == 1 || r.bx == 2)) {
        hooked_.append(static_cast<const char*>(r.ptr), r.cx);
        // AX equal to CX with carry clear reports the whole write as done.
        r.ax = r.cx;
        r.set_carry(false);
        return;
      }
      below(r);
    });
  }

  DosConfig config() {
    DosConfig c;
    c.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    c.console_out = [this](std::string_view s) { console_.append(s); };
    c.read_key = [this](uint16_t& key) {
      if (keys_.empty()) return false;
      key = keys_.front();
      keys_.pop_front();
      return true;
    };
    // The host hangs up once the child has said it is ready.
    c.host_hung_up = [this] { return hooked_.find("ready") != std::string::npos; };
    return c;
  }

  Regs exec(const char* program, const char* tail, uint8_t rows = 0) {
    // The registers carry only a pointer to this local, so the call must be finished with it
    // before exec returns.
    ExecParams params{tail, rows};
    Regs r;
    r.set_ah(0x4B);
    r.set_al(0x00);
    r.ptr = const_cast<char*>(program);
    r.ptr2 = &params;
    machine_.int86(0x21, r);
    return r;
  }
  uint16_t return_code() {
    Regs r;
    r.set_ah(0x4D);
    machine_.int86(0x21, r);
    return r.ax;
  }

  testing::TempFolder dir_;
  VirtualClock clock_;
  Machine machine_;
  std::string console_;
  std::string hooked_;
  std::deque<uint16_t> keys_;
  // Declared last because its callbacks use the strings and the key queue above, which must
  // outlive it.
  Dos dos_;
};

TEST_F(DosExecTest, ChildOutputReachesTheHookOnHandleOne) {
  Regs r = exec("/bin/sh", "/C echo hi");
  ASSERT_FALSE(r.carry()) << r.ax;
  EXPECT_EQ(hooked_, "hi\r\n");
  EXPECT_EQ(console_, "") << "nothing gets past the hook";
  EXPECT_EQ(return_code(), 0);
}

TEST_F(DosExecTest, ExitCodeIsReadOnce) {
  ASSERT_FALSE(exec("/BIN/SH", "/c exit 3").carry());
  EXPECT_EQ(return_code(), 3);
  EXPECT_EQ(return_code(), 0);
}

// The file keeps the bare \n, while the shown text gains \r from passing through the terminal.
TEST_F(DosExecTest, ChildRedirectionReachesItsFile) {
  std::string tail = "/C echo to-file > " + (dir_ / "out.txt") + "; echo shown";
  ASSERT_FALSE(exec("/bin/sh", tail.c_str()).carry());
  EXPECT_EQ(dir_.read("out.txt"), "to-file\n");
  EXPECT_EQ(hooked_, "shown\r\n");
}

TEST_F(DosExecTest, SysopKeysAreTypedIntoTheChild) {
  // The terminal's line editing lets the backspace remove b, so read receives "ac".
  for (uint16_t k : {0x1E61, 0x3062, 0x0E08, 0x2E63, 0x1C0D}) keys_.push_back(k);  // a b BS c Enter
  ASSERT_FALSE(exec("/bin/sh", "/C read line; echo \"got=$line\"").carry());
  EXPECT_NE(hooked_.find("got=ac\r\n"), std::string::npos) << hooked_;
}

TEST_F(DosExecTest, TheChildsTerminalIsAsHighAsTheRowsItMayUse) {
  const struct {
    uint8_t rows;
    // Rows of 0 or above 25 give the full 25; 1 and 23 are used as they are.
    const char* size;
  } cases[] = {{0, "25 80"}, {23, "23 80"}, {1, "1 80"}, {200, "25 80"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rows));
    hooked_.clear();
    ASSERT_FALSE(exec("/bin/sh", "/C stty size", c.rows).carry());
    EXPECT_EQ(hooked_, std::string(c.size) + "\r\n");
  }
}

// Once the host has hung up, the child is not waited for: its terminal is
// hung up, and one that ignores that is killed after a short grace.
TEST_F(DosExecTest, AHostHangUpEndsTheChildAtOnce) {
  for (const char* tail : {"/C echo ready; sleep 60", "/C trap '' HUP; echo ready; sleep 60"}) {
    SCOPED_TRACE(tail);
    // Without this, "ready" left from the first run would signal a hang-up before the second child
    // had set its trap.
    hooked_.clear();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(exec("/bin/sh", tail).carry());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The high byte of the return code tells how the child ended, the low byte its exit code.
    EXPECT_EQ(return_code() >> 8, kEndBreak);  // ended by a signal
  }
}

// The first path has no such folder; the second names a missing file in an existing folder, which
// gives a different error.
TEST_F(DosExecTest, MissingProgramFails) {
  Regs r = exec("C:\\NO\\SUCH\\SHELL.EXE", "");
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, dos_error::kPathNotFound);
  std::string missing = dir_ / "nothing";
  r = exec(missing.c_str(), "");
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, dos_error::kFileNotFound);
}

}  // namespace
}  // namespace pc
