#include "door/status_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/door_exit.h"
#include "door/door_init.h"
#include "door/door_reset.h"
#include "door/pcboard_sys.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "support/session_harness.h"

namespace door {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kTitle = "KAROV Trivia ver 2.1";
constexpr uint16_t kEnterKey = 0x1C0D;

std::string lines(const std::vector<std::string>& text) {
  std::string out;
  for (const auto& l : text) out += l + "\r\n";
  return out;
}

// A 52-line DOOR.SYS: JOHN SMITH of DALLAS on node 1, COM1 at 2400 with an
// error-corrected link; `record` is his USERS record number.
std::string door_sys(const std::string& com = "COM1:", const std::string& record = "17") {
  std::vector<std::string> l = {com,
                                "2400",
                                "8",
                                "1",
                                "19200",
                                "Y",
                                "N",
                                "Y",
                                "N",
                                "JOHN SMITH",
                                "DALLAS",
                                "214-555-0100",
                                "214-555-0101",
                                "SECRET9",
                                "20",
                                "12",
                                "12/20/26",
                                "3600",
                                "60",
                                "GR",
                                "23",
                                "N",
                                "1,2",
                                "1",
                                "01/01/27",
                                record,
                                "Z",
                                "0",
                                "0",
                                "0",
                                "9999",
                                "01/01/70",
                                "C:\\",
                                "C:\\",
                                "ALYS",
                                "",
                                "00:00",
                                "Y",
                                "Y",
                                "Y",
                                "7",
                                "0",
                                "12/20/26",
                                "13:00",
                                "13:00",
                                "99",
                                "0",
                                "0",
                                "0",
                                "",
                                "0",
                                "0"};
  return lines(l);
}

// JOHN SMITH on node 1, a socket caller at 38400.
std::string door32_sys() {
  return lines({"2", "5", "38400", "STARLANE 2.0", "17", "JOHN SMITH", "JS", "20", "60", "1", "1"});
}

// A local PCBOARD.SYS of the newer layout with the sysop-next byte blank.
std::string pcboard_sys() {
  static DoorSession s;
  s = DoorSession{};
  s.screen_display = 1;
  s.sysop_next = ' ';
  std::strcpy(s.user_full_name, "JOHN SMITH");
  std::strcpy(s.user_first_name, "JOHN");
  std::strcpy(s.connect_speed, "Local");
  std::strcpy(s.logon_time, "13:55");
  std::strcpy(s.node_number, "1");
  s.minutes_left_at_start = 60;
  uint8_t image[kPcboardImageSize];
  encode_pcboard_image(s, false, image);
  return std::string(reinterpret_cast<char*>(image), sizeof image);
}

// What the application does after door_init.
std::function<void()> during_session;

int status_entry(int, char** argv) {
  door_init(argv[1], nullptr, nullptr);
  if (during_session) during_session();
  return 0;
}

class StatusLine : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // A PC of its own for each run: a started door stays hooked into its
  // machine.
  void fresh() {
    s_ = std::make_unique<karov_test::Session>();
    door_reset_all();
    status.program_title = kTitle;
    during_session = nullptr;
  }
  void TearDown() override { during_session = nullptr; }

  void run(const char* name, const std::string& bytes, std::function<void()> during = nullptr) {
    s_->dir().write(name, bytes);
    during_session = std::move(during);
    ASSERT_EQ(s_->run(status_entry, {name}), 0);
  }
  // Local row (without its trailing blanks) and cell, 1-based as the screen
  // is counted.
  std::string row(int r) const { return s_->local_row(r - 1); }
  pc::Cell cell(int r, int c) { return s_->pc().video().cell(r - 1, c - 1); }
  // `n` characters from row r, column c on.
  std::string text_at(int r, int c, int n) {
    std::string out;
    for (int i = 0; i < n && c + i <= 80; ++i) out += static_cast<char>(cell(r, c + i).ch);
    return out;
  }
  // Lets the key poll see the sysop's key, as the application's loops do.
  void press_and_poll(uint16_t key) {
    s_->press(key);
    local_getkey();
  }

  std::unique_ptr<karov_test::Session> s_;
};

TEST_F(StatusLine, CallerPageIsLaidOutCellByCell) {
  run("DOOR.SYS", door_sys());
  EXPECT_EQ(text_at(24, 1, 30), "1 (2400E) JOHN SMITH - DALLAS ");
  EXPECT_EQ(text_at(24, 69, 5), "14:00");  // columns 69-73: the time now
  EXPECT_EQ(cell(24, 74).ch, ' ');         // column 74: the sysop-next letter's place
  EXPECT_EQ(text_at(24, 75, 5), "14:00");  // columns 75-79: the logon time
  EXPECT_EQ(cell(24, 80).ch, ' ');
  EXPECT_EQ(row(25), "12/22/26  Sec=20" + std::string(29, ' ') + "ALT-H=Help" +
                         std::string(79 - 55 - std::strlen(kTitle), ' ') + kTitle);
  EXPECT_EQ(cell(25, 79).ch, '1');  // the title ends in column 79
  // The node field is light cyan on black, everything else black on white.
  EXPECT_EQ(cell(24, 1).attr, 0x0B);
  EXPECT_EQ(cell(24, 2).attr, 0x0B);
  for (int c = 3; c <= 80; ++c) ASSERT_EQ(cell(24, c).attr, 0x70) << c;
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(cell(25, c).attr, 0x70) << c;
  // The caller never sees the status line.
  EXPECT_THAT(s_->caller().output(), Not(HasSubstr("ALT-H")));
  EXPECT_THAT(s_->caller().output(), Not(HasSubstr("DALLAS")));
}

TEST_F(StatusLine, CallerPageFollowsTheDropFormat) {
  run("DOOR.SYS", door_sys("COM1:", "1"));
  EXPECT_THAT(row(24), StartsWith("1 (2400E) SYSOP - DALLAS "));

  // GENERIC.SYS: no speed, no security level, and an inverse node field.
  fresh();
  s_->press('J');
  for (char c : std::string("OHN SMITH")) s_->press(static_cast<uint8_t>(c));
  s_->press(kEnterKey);
  run("GENERIC.SYS", lines({"ALYS", "COM0:", "60"}));
  EXPECT_THAT(row(24), StartsWith("   JOHN SMITH "));
  EXPECT_EQ(text_at(24, 69, 5), "14:00");
  EXPECT_THAT(row(25), StartsWith("12/22/26" + std::string(10, ' ') + " "));
  EXPECT_THAT(row(25), Not(HasSubstr("Sec=")));
  EXPECT_EQ(cell(24, 1).attr, 0x70);
  EXPECT_EQ(cell(24, 3).attr, 0x70);

  // DOOR32.SYS: laid out as for DOOR.SYS; it carries no city.
  fresh();
  run("DOOR32.SYS", door32_sys());
  EXPECT_THAT(row(24), StartsWith("1 (38400) JOHN SMITH "));
  EXPECT_THAT(row(25), StartsWith("12/22/26  Sec=20 "));
  EXPECT_EQ(cell(24, 1).attr, 0x0B);
}

TEST_F(StatusLine, AltHCyclesThePagesAndTheMinuteBringsTheCallerBack) {
  run("DOOR.SYS", door_sys(), [this] {
    press_and_poll(kKeyAltH);
    EXPECT_EQ(row(24), "1  Alt ->  N=Next X=DOS H=Com port status");
    EXPECT_EQ(row(25), "   F3=Print F4=Page F5=Shell F7=CallAlarm F8=Exit Door F9=Screen F10=Chat");

    press_and_poll(kKeyAltH);
    const std::string row24 = row(24), row25 = row(25);
    EXPECT_THAT(row24, StartsWith("1  DTE Baud: 19200  ErrCorr: Yes"));
    EXPECT_EQ(text_at(24, 50, 14), " CTS: 1 DCD: 1");
    EXPECT_THAT(row25, StartsWith("   Carrier : 2400   Uart   : 16550A FIFO enabled"));
    EXPECT_EQ(text_at(25, 50, 14), " DSR: 1 DTR: 1");
    EXPECT_THAT(row24 + row25, Not(HasSubstr("FLOW")));

    press_and_poll(kKeyAltH);
    EXPECT_THAT(row(24), StartsWith("1 (2400E) JOHN SMITH"));

    // A minute without a key redraws the caller page, with the new time.
    press_and_poll(kKeyAltH);
    s_->machine().schedule_in(90 * pc::kSecond, [this] { s_->press(kEnterKey); });
    door_read_command();
    EXPECT_THAT(row(24), StartsWith("1 (2400E) JOHN SMITH"));
    EXPECT_EQ(text_at(24, 69, 5), "14:01");  // ~68 s: the tick skips its carrier samples
  });
  EXPECT_THAT(s_->caller().output(), Not(HasSubstr("Alt ->")));
}

TEST_F(StatusLine, AltNAndAltXSetTheSysopNextByteOfPcboardSys) {
  run("PCBOARD.SYS", pcboard_sys(), [this] {
    const auto byte8 = [] { return static_cast<char>(session.drop_image[kPcbSysopNextOffset]); };
    press_and_poll(kKeyAltN);
    EXPECT_EQ(byte8(), 'N');
    EXPECT_EQ(cell(24, 74).ch, 'N');
    EXPECT_EQ(cell(24, 74).attr, 0xF0);

    press_and_poll(kKeyAltN);  // the same letter again takes it away
    EXPECT_EQ(byte8(), ' ');
    EXPECT_EQ(cell(24, 74).ch, ' ');
    EXPECT_EQ(cell(24, 74).attr, 0x70);

    press_and_poll(kKeyAltN);
    press_and_poll(kKeyAltX);  // X replaces N
    EXPECT_EQ(byte8(), 'X');
    status_refresh();
    EXPECT_EQ(cell(24, 74).ch, 'X');
    EXPECT_EQ(cell(24, 74).attr, 0xF0);
    EXPECT_EQ(byte8(), 'X');

    // With the display off the letter stays as it is.
    press_and_poll(kKeyF9);
    press_and_poll(kKeyAltN);
    EXPECT_EQ(byte8(), 'X');
  });
}

TEST_F(StatusLine, F9ClearsTheScreenThenShowsItAgain) {
  run("PCBOARD.SYS", pcboard_sys(), [this] {
    door_puts("some text\r\n");
    press_and_poll(kKeyF9);
    EXPECT_EQ(session.screen_display, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(session.drop_image), 2), " 0");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(cell(25, 80).attr, 0x07);
    door_puts("hidden");
    EXPECT_EQ(row(1), "");

    press_and_poll(kKeyF9);
    EXPECT_EQ(session.screen_display, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(session.drop_image), 2), "-1");
    EXPECT_THAT(row(1), StartsWith("<Screen Display On>"));
    EXPECT_THAT(row(24), StartsWith("1 (Local) JOHN SMITH "));
    EXPECT_EQ(cell(25, 1).attr, 0x70);
  });
}

TEST_F(StatusLine, BoardTogglesAreSysopKeysOnlyWhereTheBoardReadsThemBack) {
  const uint16_t board_keys[] = {kKeyF3, kKeyF4, kKeyF7, kKeyAltN, kKeyAltX};
  // DOOR.SYS and DOOR32.SYS: the five keys go on to the application.
  for (const char* name : {"DOOR.SYS", "DOOR32.SYS"}) {
    SCOPED_TRACE(name);
    fresh();
    run(name, name == std::string("DOOR.SYS") ? door_sys() : door32_sys(), [&] {
      for (uint16_t key : board_keys) EXPECT_EQ(sysop_key(key), 0) << std::hex << key;
      EXPECT_EQ(session.printer_on, 0);
      s_->press(kKeyF3);
      EXPECT_EQ(local_getkey(), 2);
      EXPECT_EQ(input.last_local_key, kKeyF3);
      EXPECT_EQ(sysop_key(0x3B00), 0);  // F1 is no sysop key anywhere
    });
  }

  // PCBOARD.SYS: F3, F4 and F7 flip the flags in the image and on row 25.
  fresh();
  run("PCBOARD.SYS", pcboard_sys(), [&] {
    press_and_poll(kKeyF3);
    press_and_poll(kKeyF4);
    press_and_poll(kKeyF7);
    EXPECT_EQ(session.printer_on, 1);
    EXPECT_EQ(session.page_bell, 1);
    EXPECT_EQ(session.caller_alarm, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(session.drop_image) + 2, 6), "-1-1-1");
    EXPECT_EQ(text_at(25, 1, 27), "12/22/26" + std::string(10, ' ') + "(A)(B)(P)");
    press_and_poll(kKeyF4);
    EXPECT_EQ(text_at(25, 1, 24), "12/22/26" + std::string(10, ' ') + "(A)(P)");
    EXPECT_EQ(input.last_local_key, 0);  // taken: nothing for the application
  });
}

TEST_F(StatusLine, F8SendsTheCallerBackWithTheSysopsMessage) {
  run("DOOR.SYS", door_sys(), [this] {
    s_->press(kKeyF8);
    door_read_command();  // returns at once: the session is over
    EXPECT_EQ(session.sysop_return, 1);
    EXPECT_EQ(session.terminate_requested, 1);
    door_exit();
  });
  EXPECT_EQ(session.exit_reason, EXIT_SYSOP_RETURN);
  EXPECT_THAT(s_->caller().output(), HasSubstr("Sysop has requested your return to the board..."));
}

}  // namespace
}  // namespace door
