/*
 * Runs the sysop chat inside complete door sessions on a simulated PC. Each test hands run() a
 * lambda, which travels through during_session to chat_entry and is called once door_init has read
 * the DOOR.SYS. The lambda schedules later keys on the machine's clock, presses F10 and then calls
 * local_getkey, which runs the whole chat before it returns. Anything meant to happen during the
 * chat must therefore be scheduled before that call.
 */
#include "door/sysop_chat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/door_init.h"
#include "door/door_reset.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/terminal_in.h"
#include "support/session_harness.h"

namespace door {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint16_t kEscKey = 0x011B;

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

// Carries the test's lambda into chat_entry, whose only parameters are argc and argv.
std::function<void()> during_session;

int chat_entry(int, char** argv) {
  door_init(argv[1], nullptr, nullptr);
  if (during_session) during_session();
  return 0;
}

class SysopChat : public ::testing::Test {
 protected:
  void SetUp() override { door_reset_all(); }
  // The stored lambda refers to locals of a finished test by reference, so it must not stay behind
  // for the next one.
  void TearDown() override { during_session = nullptr; }

  // A failed ASSERT here leaves only run(), so the expectations after the call in the test are
  // still checked.
  void run(std::function<void()> during) {
    s_.dir().write("DOOR.SYS", door_sys());
    during_session = std::move(during);
    ASSERT_EQ(s_.run(chat_entry, {"DOOR.SYS"}), 0);
  }
  // Presses keys on the sysop's keyboard `at` seconds from now.
  void press_later(int seconds, const std::string& keys) {
    s_.machine().schedule_in(seconds * pc::kSecond, [this, keys] {
      for (char c : keys) s_.press(static_cast<uint8_t>(c));
    });
  }
  // For keys that need the full 16-bit code, such as kEscKey; the string overload above can send
  // single bytes only.
  void press_later(int seconds, uint16_t key) {
    s_.machine().schedule_in(seconds * pc::kSecond, [this, key] { s_.press(key); });
  }

  karov_test::Session s_;
};

TEST_F(SysopChat, BothSidesSeeEveryCharacterUntilTheSysopsEsc) {
  std::string local_mid, caller_mid;
  run([&] {
    // The caller's typing waits for the opening message, so "hi" cannot arrive before the chat is
    // there to read it.
    s_.caller().type_when_output_contains("Sysop chat active at", "hi\r");
    press_later(3, "ok");
    // Both screens are copied at second 4, after "ok" at 3 and before Esc at 5, because the end of
    // the chat wipes its text from the local screen.
    s_.machine().schedule_in(4 * pc::kSecond, [&] {
      local_mid = s_.local_text();
      caller_mid = s_.caller().screen().text();
    });
    press_later(5, kEscKey);
    s_.press(kKeyF10);
    EXPECT_EQ(local_getkey(), 0);  // the key that started the chat is no key
  });
  const std::string sent = s_.caller().output();
  EXPECT_THAT(sent, ContainsRegex("Press \\(ESC\\) to end chat mode\\. Sysop chat active at "
                                  "14:00:[0-9][0-9]\\.\r\n"));
  EXPECT_THAT(sent, HasSubstr("hi\r\nok"));
  // Esc is pressed at second 5, so the end stamp reads 05 or 06, and the $ demands that nothing
  // follows it.
  EXPECT_THAT(sent, ContainsRegex("\r\nSysop chat ended at 14:00:0[5-6]\\.$"));
  EXPECT_THAT(sent, Not(HasSubstr("\x1b\x1b")));
  // Both screens showed the caller's line and the sysop's answer as typed.
  for (const std::string* screen : {&local_mid, &caller_mid}) {
    EXPECT_THAT(*screen, HasSubstr("Sysop chat active at"));
    EXPECT_THAT(*screen, ContainsRegex("\nhi *\nok"));
  }
  EXPECT_THAT(s_.local_text(), HasSubstr("Sysop chat ended at"));
  EXPECT_THAT(s_.local_text(), Not(HasSubstr("hi")));
}

TEST_F(SysopChat, SysopKeysStayLiveAndF8EndsTheChat) {
  run([&] {
    press_later(2, "a");
    press_later(3, kKeyF3);  // no sysop key for DOOR.SYS: ignored in a chat
    press_later(4, kKeyF8);
    s_.press(kKeyF10);
    local_getkey();
  });
  // F8 both ends the chat and leaves its mark on the session.
  EXPECT_EQ(session.sysop_return, 1);
  const std::string sent = s_.caller().output();
  // The session's end stops the chat without the closing clear.
  EXPECT_THAT(sent, ContainsRegex("\\.\r\na\r\nSysop chat ended at 14:00:0[4-5]\\.$"));
}

// No Esc or F8 is scheduled here, so local_getkey can return only because the chat notices that
// the session is over.
TEST_F(SysopChat, LostCarrierEndsTheChatAtOnce) {
  size_t mark = 0;
  run([&] {
    s_.caller().set_dcd(false);
    s_.machine().delay(10000);  // the tick gives a missing carrier about five seconds
    ASSERT_EQ(session.terminate_requested, 1);
    // Taken after the termination, so that only what the chat itself would send is counted.
    mark = s_.caller().output_mark();
    s_.press(kKeyF10);
    local_getkey();
  });
  EXPECT_EQ(s_.caller().output_since(mark), "");
  EXPECT_THAT(s_.local_text(), HasSubstr("Sysop chat active at"));
  EXPECT_THAT(s_.local_text(), HasSubstr("Sysop chat ended at"));
}

}  // namespace
}  // namespace door
