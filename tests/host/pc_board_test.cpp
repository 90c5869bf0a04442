/*
 * Runs small programs through run_door and checks what they see of the serial ports, what reaches
 * the caller's end of a socket pair and which exit code or exception comes back. The programs run
 * inside the test process and leave their findings in g_seen, which a test reads once run_door has
 * returned. The hang-up is a real SIGHUP that the program raises itself, and it then releases a
 * time slice before it looks at the port again.
 */
#include "host/pc_board.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "rtl/cpu.h"
#include "support/session_harness.h"

namespace host {
namespace {

constexpr uint16_t kCom1 = 0x3F8;
// Must match the 0280 in the PORT:0280:5 argument below.
constexpr uint16_t kPortOptionBase = 0x280;
constexpr uint16_t kScratch = 7;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kModemStatus = 6;
constexpr uint8_t kCarrier = 0x80;

// What the probe program saw of its machine.
struct Seen {
  std::vector<std::string> args;
  uint8_t scratch_at_port_option = 0;
  uint8_t com1_status_before_hangup = 0;
  uint8_t com1_status_after_hangup = 0;
};
// Shared by both programs: probe_program clears it first, while hangup_sender writes only
// com1_status_after_hangup and leaves the rest as it was.
Seen g_seen;

// A program that looks at the PC it was given, then has the board hang up.
int probe_program(int argc, char** argv) {
  g_seen = Seen{};
  for (int i = 0; i < argc; ++i) g_seen.args.emplace_back(argv[i]);
  // A UART's scratch register keeps the byte written to it, so reading 0x5A back shows that a port
  // answers at this base.
  rtl::outb(kPortOptionBase + kScratch, 0x5A);
  g_seen.scratch_at_port_option = rtl::inb(kPortOptionBase + kScratch);
  g_seen.com1_status_before_hangup = rtl::inb(kCom1 + kModemStatus);
  ::raise(SIGHUP);
  rtl::release_time_slice();
  g_seen.com1_status_after_hangup = rtl::inb(kCom1 + kModemStatus);
  // Differs from the 1 that a hang-up in local play gives, so a test can tell which of the two
  // ended the run.
  return 7;
}

// A program that opens COM1 and sends a byte before and after the board's
// hang-up.
int hangup_sender(int, char**) {
  // DTR 0x01, RTS 0x02 and OUT2 0x08 add up to 0x0B.
  constexpr uint8_t kDtrRtsOut2 = 0x0B;
  rtl::outb(kCom1 + kModemControl, kDtrRtsOut2);
  rtl::outb(kCom1, 'A');
  ::raise(SIGHUP);
  rtl::release_time_slice();
  rtl::outb(kCom1, 'B');
  // Gives B its chance to go out, so its absence at the caller means it was dropped and is not
  // merely still waiting.
  rtl::release_time_slice();
  g_seen.com1_status_after_hangup = rtl::inb(kCom1 + kModemStatus);
  return 0;
}

TEST(RunDoor, NothingTheDoorSendsAfterTheHangUpReachesTheCaller) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string line = "--line=fd:" + std::to_string(fds[0]);
  std::vector<std::string> args = {"karov", line, "--console=none", "DOOR.SYS"};
  std::vector<char*> argv;
  // argv points into these strings, so args must stay unchanged while argv is in use.
  for (std::string& a : args) argv.push_back(a.data());
  std::string error;
  Options options = parse_options(static_cast<int>(argv.size()), argv.data(), &error);
  ASSERT_EQ(error, "");

  EXPECT_EQ(run_door(options, hangup_sender), 0);
  EXPECT_FALSE(g_seen.com1_status_after_hangup & kCarrier);
  char got[16];
  // Does not block: if nothing arrived, n is -1 and the comparison with A fails instead of
  // hanging.
  const ssize_t n = ::recv(fds[1], got, sizeof got, MSG_DONTWAIT);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "A");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(RunDoor, RunsTheProgramOnAWiredMachineAndPassesItsExitCodeBack) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string line = "--line=fd:" + std::to_string(fds[0]);
  std::vector<std::string> args = {"karov", line, "--console=none", "DOOR.SYS", "PORT:0280:5"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::string error;
  Options options = parse_options(static_cast<int>(argv.size()), argv.data(), &error);
  ASSERT_EQ(error, "");

  EXPECT_EQ(run_door(options, probe_program), 7);

  // The host's own options are taken out, while the drop file and the PORT option pass through.
  EXPECT_EQ(g_seen.args, (std::vector<std::string>{"karov", "DOOR.SYS", "PORT:0280:5"}));
  EXPECT_EQ(g_seen.scratch_at_port_option, 0x5A) << "no UART at the PORT option's address";
  EXPECT_TRUE(g_seen.com1_status_before_hangup & kCarrier);
  EXPECT_FALSE(g_seen.com1_status_after_hangup & kCarrier) << "SIGHUP left the carrier up";
  EXPECT_FALSE(rtl::machine_bound());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(RunDoor, LocalPlayPutsNothingOnTheSerialWireAndEndsOnAHangUp) {
  Options options;
  options.local = true;
  options.console = ConsoleMode::kNone;
  options.program_args = {"/tmp/karov-x/DOOR.SYS"};
  EXPECT_EQ(run_door(options, probe_program), 1) << "the SIGHUP did not end local play";
  EXPECT_EQ(g_seen.args, (std::vector<std::string>{"karov", "/tmp/karov-x/DOOR.SYS"}));
  EXPECT_FALSE(g_seen.com1_status_before_hangup & kCarrier) << "a line behind COM1";
}

TEST(RunDoor, ReportsALineItCannotOpen) {
  Options options;
  options.line = "carrier-pigeon:7";
  options.console = ConsoleMode::kNone;
  options.program_args = {"DOOR.SYS"};
  EXPECT_THROW(run_door(options, probe_program), std::runtime_error);
}

TEST(RunDoor, RefusesARecordingWithoutACallerOrAFileToWrite) {
  karov_test::TempDir dir;
  dir.write("DOOR32.SYS", "0\r\n-1\r\n0\r\nBOARD\r\n1\r\nA B\r\nA\r\n10\r\n60\r\n1\r\n1\r\n");
  const struct {
    const char* name;
    std::string line;
    std::string record;
    const char* says;
  } cases[] = {
      {"a local DOOR32.SYS", "stdio", (dir / "call.ans").string(), "--record needs a caller line"},
      {"a folder that is not there", "fd:0", (dir / "none/call.ans").string(), "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.console = ConsoleMode::kNone;
    options.line = c.line;
    // False for stdio, so the first case has only the local drop file to go by and no caller to
    // record. With fd:0 a line is given, and the run gets as far as opening the recording in the
    // folder none, which does not exist.
    options.line_given = c.line != "stdio";
    options.record = c.record;
    options.program_args = {(dir / "DOOR32.SYS").string()};
    try {
      run_door(options, probe_program);
      ADD_FAILURE() << "the door ran";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_FALSE(dir.exists("call.ans"));
  }
}

}  // namespace
}  // namespace host
