#include "door/dos_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/door_init.h"
#include "door/door_reset.h"
#include "door/serial_irq.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/terminal_in.h"
#include "rtl/cpu.h"
#include "support/session_harness.h"

namespace door {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint8_t kDosWriteHandle = 0x40;
constexpr uint8_t kDosGetPrefix = 0x62;

std::string lines(const std::vector<std::string>& text) {
  std::string out;
  for (const auto& l : text) out += l + "\r\n";
  return out;
}

// A DOOR.SYS for JOHN SMITH on COM1.
std::string door_sys() {
  return lines({"COM1:", "2400", "8",          "1",      "19200",    "Y",        "N",
                "Y",     "N",    "JOHN SMITH", "DALLAS", "555-0100", "555-0101", "SECRET9",
                "20",    "12",   "12/20/26",   "3600",   "60",       "GR"});
}

// The program's environment as DOS hands it over with the program's prefix:
// NAME=value texts, each ending in NUL, and an empty one last.
std::string environment_block(const std::vector<std::string>& vars) {
  std::string block;
  for (const auto& v : vars) block += v + '\0';
  return block + '\0';
}

struct ShellRun {
  std::string environment;  // the block function 62h answers with
  std::function<void()> during;
};
ShellRun shell_run;

// Answers function 62h with the test's environment; everything else goes
// on to DOS.
void install_environment() {
  pc::Handler dos = rtl::getvect(kDosInterrupt);
  rtl::setvect(kDosInterrupt, [dos](pc::Regs& r) {
    if (r.ah() != kDosGetPrefix) return dos(r);
    r.ptr = shell_run.environment.data();
    r.set_carry(false);
  });
}

int shell_entry(int, char** argv) {
  install_environment();
  door_init(argv[1], nullptr, nullptr);
  if (shell_run.during) shell_run.during();
  return 0;
}

// What the screen's status rows looked like at each write the interpreter
// made, and the tick's state then.
struct WriteSpy {
  std::string rows_before;
  int writes = 0;
  int status_rows_changed = 0;
  int tick_working = 0;
};

class DosShell : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // A PC of its own for each run: a started door stays hooked into its
  // machine.
  void fresh() {
    s_ = std::make_unique<karov_test::Session>();
    door_reset_all();
    shell_run = {};
  }
  void TearDown() override { shell_run = {}; }

  void run(const std::vector<std::string>& environment, std::function<void()> during) {
    s_->dir().write("DOOR.SYS", door_sys());
    shell_run.environment = environment_block(environment);
    shell_run.during = std::move(during);
    ASSERT_EQ(s_->run(shell_entry, {"DOOR.SYS"}), 0);
  }
  // A shell script in the session's folder, ready to run.
  std::string script(const std::string& name, const std::string& body) {
    s_->dir().write(name, "#!/bin/sh\n" + body);
    const std::string path = (s_->dir() / name).string();
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string status_rows() const { return s_->local_row(23) + s_->local_row(24); }
  // Watches the interpreter's writes to standard output from in front of
  // the door's own DOS hook.
  void spy_on_writes(WriteSpy& spy) {
    spy.rows_before = status_rows();
    pc::Handler next = rtl::getvect(kDosInterrupt);
    rtl::setvect(kDosInterrupt, [this, next, &spy](pc::Regs& r) {
      const bool write = r.ah() == kDosWriteHandle && r.bx == 1;
      next(r);
      if (!write) return;
      ++spy.writes;
      if (status_rows() != spy.rows_before) ++spy.status_rows_changed;
      if (timer.timer_busy != 1) ++spy.tick_working;
    });
  }

  std::unique_ptr<karov_test::Session> s_;
};

TEST_F(DosShell, InterpreterRunsInsideTheWindowWhileTheCallerWaits) {
  WriteSpy spy;
  std::string rx_during;
  const std::string shell = script("shell.sh",
                                   "for i in $(seq 1 30); do echo \"line $i\"; done\n"
                                   "printf '\\033[H\\033[J'\n"  // and a clear screen
                                   "echo after-clear\n");
  run({"COMSPEC=" + shell}, [&] {
    spy_on_writes(spy);
    s_->caller().type_when_output_contains("please standby", "x");
    s_->press(kKeyF5);
    EXPECT_EQ(local_getkey(), 0);
  });
  // The interpreter's output never touched the status rows, and the tick
  // stayed suspended all along; afterwards it works again.
  EXPECT_GT(spy.writes, 0);
  EXPECT_EQ(spy.status_rows_changed, 0);
  EXPECT_EQ(spy.tick_working, 0);
  EXPECT_EQ(timer.timer_busy, 0);
  EXPECT_THAT(s_->local_text(), HasSubstr("after-clear"));
  EXPECT_THAT(s_->local_row(23), StartsWith("1 (2400) JOHN SMITH - DALLAS"));
  // The caller saw only the two messages; the line stayed open and the
  // caller's key was received meanwhile.
  const std::string sent = s_->caller().output();
  EXPECT_THAT(sent, HasSubstr("\r\nSysop has exited to DOS, please standby ...\r\n"));
  EXPECT_THAT(sent, HasSubstr("\r\nSysop has returned. Thanks for waiting, JOHN.\r\n"));
  EXPECT_THAT(sent, Not(HasSubstr("line ")));
  EXPECT_THAT(sent, Not(HasSubstr("after-clear")));
  EXPECT_TRUE(s_->caller().dtr());
  EXPECT_EQ(session.terminate_requested, 0);
  EXPECT_EQ(com_rx_count(), 1);
}

TEST_F(DosShell, ShellThatCannotRunReturnsTheSysopAtOnce) {
  const std::vector<std::vector<std::string>> environments = {
      {"PATH=/bin"},                     // no COMSPEC
      {"COMSPEC=/no/such/interpreter"},  // one that cannot be started
  };
  for (const auto& environment : environments) {
    SCOPED_TRACE(environment[0]);
    fresh();
    size_t mark = 0;
    run(environment, [&] {
      mark = s_->caller().output_mark();
      s_->press(kKeyF5);
      local_getkey();
    });
    const std::string sent = s_->caller().output_since(mark);
    EXPECT_THAT(sent, HasSubstr("Sysop has exited to DOS, please standby ...\r\n\r\n"
                                "Sysop has returned. Thanks for waiting, JOHN.\r\n"));
    EXPECT_EQ(timer.timer_busy, 0);
  }
}

TEST_F(DosShell, DoorSystemRunsOneCommandThroughTheInterpreter) {
  int result = 0, too_long = 0;
  run({"COMSPEC=/bin/sh"}, [&] {
    result = door_system("echo sys-$((6*7)) size=$(stty size); exit 3");
    too_long = door_system(std::string(124, 'x').c_str());
  });
  EXPECT_EQ(result, 3);
  EXPECT_EQ(too_long, -1);
  EXPECT_THAT(s_->local_text(), HasSubstr("sys-42"));
  // The interpreter's terminal is the window above the status rows.
  EXPECT_THAT(s_->local_text(), HasSubstr("size=23 80"));
  EXPECT_THAT(s_->caller().output(), Not(HasSubstr("sys-42")));
  EXPECT_EQ(timer.timer_busy, 0);
}

}  // namespace
}  // namespace door
