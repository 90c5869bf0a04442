/*
 * Runs whole door sessions on a simulated PC and checks what door_exit leaves behind: the exit
 * reason, the text on both screens, the modem line and the drop file. A test calls run(), which
 * writes the drop file and stores the test's lambda in during_session. The PC then calls
 * exit_entry, where door_init, the lambda and door_exit follow one another. The session, com,
 * during_session and output_mark globals outlive a run, so a test that runs more than once calls
 * fresh() before each run.
 */
#include "door/door_exit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/door_init.h"
#include "door/door_reset.h"
#include "door/pcboard_sys.h"
#include "door/serial_irq.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "door/time_keeping.h"
#include "support/drop_fixture.h"
#include "support/session_harness.h"

namespace door {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using karov_test::door_sys;
using karov_test::lines;

// A local PCBOARD.SYS of the newer layout carrying 12 credit minutes, cut or
// padded to `length` bytes.
std::string pcboard_sys(size_t length = kPcboardImageSize) {
  // The object is static, so the assignment below is what clears the values of an earlier call.
  static DoorSession s;
  s = DoorSession{};
  s.screen_display = 1;
  s.sysop_next = 'N';
  std::strcpy(s.user_full_name, "ORLA VESK");
  std::strcpy(s.user_first_name, "ORLA");
  std::strcpy(s.connect_speed, "Local");
  std::strcpy(s.event_time, "00:00");
  s.minutes_left_at_start = 60;
  s.credit_minutes = 12;
  uint8_t image[kPcboardImageSize];
  encode_pcboard_image(s, false, image);
  std::string bytes(reinterpret_cast<char*>(image), sizeof image);
  // A shorter length cuts the end of the image off, a longer one appends '#' bytes that a test can
  // find again.
  bytes.resize(length, '#');
  return bytes;
}

// Reads a little-endian word: bytes 11h 00h give 17. The casts to uint8_t keep a byte of 80h or
// more from being sign-extended over the high byte. Both `at` and `at + 1` must lie inside the
// string.
int16_t word_at(const std::string& bytes, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                    << 8);
}

// What the application does between start-up and door_exit.
std::function<void()> during_session;
// Where the caller's output stood when the test's lambda had finished; run() sets it.
size_t output_mark = 0;

// argv[1] must be the drop file's path, which run() passes. A failed start-up ends the program
// inside door_init with code 1, so a result of 0 also shows that door_exit was reached and came
// back.
int exit_entry(int argc, char** argv) {
  door_init(argv[1], argc > 2 ? argv[2] : nullptr, nullptr);
  if (during_session) during_session();
  door_exit();
  return 0;
}

class DoorExit : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // The stored lambda holds a pointer to this fixture, so it is dropped before the fixture goes
  // away.
  void TearDown() override { during_session = nullptr; }
  void fresh() {
    // The old session is destroyed before the new one is built; a plain assignment would have both
    // alive for a moment.
    pc_.reset();
    pc_ = std::make_unique<karov_test::Session>();
    door_reset_all();
    during_session = nullptr;
    output_mark = 0;
  }
  // Starts a session from `drop_file`, runs `during`, then door_exit.
  void run(const char* drop_file, const std::string& bytes, std::function<void()> during) {
    pc_->dir().write(drop_file, bytes);
    // The mark is taken after the test's own steps, so that sent_at_exit() leaves out what the
    // caller received before door_exit.
    during_session = [this, during] {
      if (during) during();
      output_mark = caller().output_mark();
    };
    // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper, not
    // the test that called it.
    ASSERT_EQ(pc_->run(exit_entry, {drop_file}), 0);
  }
  std::string sent_at_exit() const { return pc_->caller().output_since(output_mark); }
  std::string local_text() const { return pc_->local_text(); }
  std::string file(const char* name) const { return pc_->dir().read(name); }
  pc::TestLine& caller() { return pc_->caller(); }

  std::unique_ptr<karov_test::Session> pc_;
};

// Pins the order of precedence: expired time beats idle, idle beats the sysop's return, and
// without a flag the application's own reason stands. In the last row the application asks for a
// logoff with idle and expired both set, and the result is EXIT_TIME_EXPIRED.
TEST_F(DoorExit, ReasonFollowsTheSessionFlags) {
  const struct {
    const char* name;
    int sysop, idle, expired;
    ExitReason app_reason;
    ExitReason reason;
    const char* shown;
  } cases[] = {
      {"application's return", 0, 0, 0, EXIT_RETURN, EXIT_RETURN, "Returning to system, Please"},
      {"application's logoff", 0, 0, 0, EXIT_LOGOFF, EXIT_LOGOFF, "Thanks for calling ..."},
      {"sysop", 1, 0, 0, EXIT_RETURN, EXIT_SYSOP_RETURN, "Sysop has requested your return"},
      {"idle over sysop", 1, 1, 0, EXIT_RETURN, EXIT_KEYBOARD_TIMEOUT, "Keyboard Timeout!"},
      {"time over idle", 0, 1, 1, EXIT_LOGOFF, EXIT_TIME_EXPIRED, "time Expired!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // COM0 makes the session local, so the wording is looked for on the local screen.
    run("door.sys", door_sys("COM0:"), [&c] {
      session.exit_reason = c.app_reason;
      session.sysop_return = static_cast<uint16_t>(c.sysop);
      session.idle_timeout = static_cast<uint16_t>(c.idle);
      session.time_expired = static_cast<uint16_t>(c.expired);
    });
    EXPECT_EQ(session.exit_reason, c.reason);
    EXPECT_THAT(local_text(), HasSubstr(c.shown));
  }
}

TEST_F(DoorExit, TimeExpiredIsShownOnBothSidesOverTheSysopsReturn) {
  run("door.sys", door_sys("COM1:"), [] {
    session.sysop_return = 1;
    session.time_expired = 1;
    session.terminate_requested = 1;
  });
  EXPECT_EQ(session.exit_reason, EXIT_TIME_EXPIRED);
  // The caller's copy must start on a new line and ring the bell; the local check asks for the
  // words alone.
  EXPECT_THAT(sent_at_exit(), HasSubstr("\r\n\a Returning to system, time Expired!"));
  EXPECT_THAT(local_text(), HasSubstr(" Returning to system, time Expired!"));
  // The application still sees why it is leaving.
  EXPECT_EQ(session.terminate_requested, 1);
  // The drop file's password is looked for in the output of the whole session, not just in what
  // came after the mark.
  EXPECT_THAT(caller().output(), Not(HasSubstr("ZEPHYR9")));
  EXPECT_THAT(local_text(), Not(HasSubstr("ZEPHYR9")));
}

TEST_F(DoorExit, LostCarrierShowsLocallyAndHangsUp) {
  size_t changes_before = 0;
  run("door.sys", door_sys("COM1:"), [&] {
    session.hangup_on_carrier_loss = 1;
    session.screen_display = 0;  // the sysop had turned the local display off
    caller().set_dcd(false);
    session.carrier_lost = 1;
    session.terminate_requested = 1;
    // Counted at the end of the lambda, so that control line changes made during start-up are not
    // taken for the hang-up.
    changes_before = caller().control_changes().size();
  });
  EXPECT_EQ(session.exit_reason, EXIT_CARRIER_LOST);
  // With the carrier gone no text may go out to the caller, while the local message must appear
  // even though screen_display is 0.
  EXPECT_EQ(sent_at_exit(), "");
  EXPECT_THAT(local_text(), HasSubstr("CARRIER LOST!!"));

  // DTR goes low for two seconds, comes back, and the modem then gets the
  // off-hook command.
  const auto& changes = caller().control_changes();
  const pc::ControlChange* low = nullptr;
  const pc::ControlChange* high = nullptr;
  // Finds the first drop of DTR after the mark and then the first rise behind it; changes of other
  // signals are passed over.
  for (size_t i = changes_before; i < changes.size(); ++i) {
    const auto& c = changes[i];
    if (c.signal != pc::ControlSignal::kDtr) continue;
    if (!low && !c.on) low = &c;
    if (low && !high && c.on) high = &c;
  }
  ASSERT_TRUE(low && high);
  EXPECT_GE(high->at - low->at, 2 * pc::kSecond);
  // The pause is measured on the simulated clock and may exceed two seconds by less than 100 ms.
  EXPECT_LT(high->at - low->at, 2 * pc::kSecond + 100 * pc::kMilli);
  EXPECT_TRUE(caller().hung_up());
  EXPECT_EQ(caller().modem_commands(), "ATH1\r");
}

TEST_F(DoorExit, LostCarrierWhileHeldByFlowControlIsNotHungUp) {
  size_t changes_before = 0;
  run("door.sys", door_sys("COM1:"), [&] {
    session.hangup_on_carrier_loss = 1;
    // CTS goes low before the write, so the text stays queued and door_exit has to deal with a
    // transmit buffer that cannot drain. DCD is left alone; only the session's flag reports the
    // loss.
    caller().set_cts(false);
    com_write("waiting behind CTS");
    com.cts_hold = 1;
    session.carrier_lost = 1;
    session.terminate_requested = 1;
    changes_before = caller().control_changes().size();
  });
  // Despite carrier_lost the application's reason stands here, and the queue must end up empty and
  // no longer paused.
  EXPECT_EQ(session.exit_reason, EXIT_RETURN);
  EXPECT_EQ(com.tx_count, 0);
  EXPECT_EQ(com.tx_paused, 0);
  EXPECT_EQ(caller().modem_commands(), "");
  for (size_t i = changes_before; i < caller().control_changes().size(); ++i) {
    const auto& c = caller().control_changes()[i];
    EXPECT_FALSE(c.signal == pc::ControlSignal::kDtr && !c.on);
  }
}

TEST_F(DoorExit, PcboardSysIsWrittenBackWithItsLengthAndTheCredit) {
  // Covers a file of 130 bytes, one of exactly the image's size and one of 160, as the write-back
  // must not change the length.
  for (size_t length : {size_t{130}, kPcboardImageSize, size_t{160}}) {
    SCOPED_TRACE(length);
    fresh();
    const std::string before = pcboard_sys(length);
    run("pcboard.sys", before, [] { door_add_credit(5); });
    const std::string after = file("pcboard.sys");
    ASSERT_EQ(after.size(), length);
    // The file came with 12 credit minutes and the session added 5, hence 17.
    EXPECT_EQ(word_at(after, kPcbCreditOffset), 17);
    EXPECT_EQ(after.substr(0, kPcbCallerAreaStart), before.substr(0, kPcbCallerAreaStart));
    // What lies past the image is not the board's concern here and stays.
    EXPECT_EQ(after.substr(std::min(length, kPcboardImageSize)),
              before.substr(std::min(length, kPcboardImageSize)));
  }
}

// Outside the blanked range each byte must match the original, so the five minutes added before
// the logoff may show up nowhere in the file.
TEST_F(DoorExit, LogoffBlanksTheCallerAreaWithoutCredit) {
  const std::string before = pcboard_sys();
  run("pcboard.sys", before, [] {
    door_add_credit(5);
    session.exit_reason = EXIT_LOGOFF;
  });
  const std::string after = file("pcboard.sys");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, kPcbCallerAreaStart), before.substr(0, kPcbCallerAreaStart));
  EXPECT_EQ(after.substr(kPcbCallerAreaStart, kPcbLogoffBlankEnd - kPcbCallerAreaStart),
            std::string(kPcbLogoffBlankEnd - kPcbCallerAreaStart, ' '));
  EXPECT_EQ(after.substr(kPcbLogoffBlankEnd), before.substr(kPcbLogoffBlankEnd));
}

// Unlike PCBOARD.SYS, a DOOR.SYS gets nothing written back, whatever the exit reason and even with
// credit added. A drop_handle of 0 shows that the session no longer holds the file.
TEST_F(DoorExit, LineOrientedDropFileIsClosedUnchanged) {
  for (ExitReason reason : {EXIT_RETURN, EXIT_LOGOFF}) {
    SCOPED_TRACE(reason);
    fresh();
    const std::string before = door_sys("COM0:");
    run("door.sys", before, [reason] {
      door_add_credit(5);
      session.exit_reason = reason;
    });
    EXPECT_EQ(file("door.sys"), before);
    EXPECT_EQ(session.drop_handle, 0);
  }
}

TEST_F(DoorExit, ReturnMessageIsTheApplicationsAndKeepsToItsSize) {
  // Longer than the message may be: of these 60 letters 43 are to be shown. The lambda below
  // refers to this string, which lives until the test ends.
  const std::string long_text(60, 'L');
  const struct {
    const char* name;
    std::function<void()> store;
    std::string shown;
  } cases[] = {
      {"own text", [] { set_return_message("Back to the Starlane board...\r\n"); },
       "Back to the Starlane board...\r\n"},
      {"cut to 43", [&] { set_return_message(long_text.c_str()); }, std::string(43, 'L')},
      {"written directly", [] { std::memset(return_message, 'X', kReturnMessageSize); },
       std::string(43, 'X')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    run("door.sys", door_sys("COM1:"), c.store);
    EXPECT_THAT(sent_at_exit(), HasSubstr(c.shown));
    // Looks for the message with its last character doubled. For the cut texts that is a run of 44
    // letters, so one character too many fails here; the check above would accept it. The directly
    // written text has no zero among its bytes, so the output has to stop by size.
    EXPECT_THAT(sent_at_exit(), Not(HasSubstr(c.shown + c.shown.back())));
  }
}

}  // namespace
}  // namespace door
