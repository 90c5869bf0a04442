/*
 * Tests the door's input routines with keys from both sides: the sysop's keyboard and a caller on
 * COM1. Tests mostly queue the keys first and then call the routine, because the line readers wait
 * until a key or the session's end releases them. Results come back in the buffer or return value
 * and in the globals input, session and timer. Loops over a case table share one fixture, so each
 * case has to use up its own keys.
 */
#include "door/terminal_in.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/door_reset.h"
#include "door/serial_irq.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "door/terminal_out.h"
#include "door/time_keeping.h"
#include "rtl/cpu.h"
#include "support/session_harness.h"

namespace door {
namespace {

// An extended key has a zero low byte and its scan code, 3B hex for F1, in the high byte.
constexpr uint16_t kF1 = 0x3B00;

// n copies of a text.
std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A PC with a caller on COM1 and the door's port and hooks installed.
class TerminalIn : public ::testing::Test {
 protected:
  // The reset comes before the assignments so that the values set here survive it. A start time of
  // now with 60 minutes left gives the session time to run.
  void SetUp() override {
    rtl::bind_machine(&s_.machine());
    door_reset_all();
    session.screen_display = 1;
    session.com_port = 1;
    session.ansi_graphics = 1;
    read_clock_time(session.session_start_time);
    session.minutes_left_at_start = 60;
    s_.pc().uarts()[0]->set_speed(0);  // the board's divisor: the fastest rate
    com_open(1);
    local_window.attribute = 7;
  }
  // gtest calls this before the fixture's members are destroyed, so the port is closed while its
  // machine still exists.
  void TearDown() override { com_close(); }

  // Types on the sysop's keyboard: ordinary characters as they are.
  void press(const std::string& keys) {
    // The cast keeps a byte such as C4 hex from being sign-extended to FFC4, which would be a
    // different key.
    for (char c : keys) s_.press(static_cast<uint8_t>(c));
  }
  // The caller types bytes, and they reach the receive queue: one wait
  // brings them into the UART, a second lets its FIFO hand them over.
  void caller_types(const std::string& bytes) {
    s_.caller().type_at(0, bytes);
    s_.machine().delay(20);
    s_.machine().delay(20);
  }
  // The delay gives bytes still on their way time to reach the caller before the output is read.
  std::string sent() {
    s_.machine().delay(20);
    return s_.caller().output();
  }
  std::string sent_since(size_t mark) {
    s_.machine().delay(20);
    return s_.caller().output_since(mark);
  }

  karov_test::Session s_;
};

struct EditCase {
  const char* name;
  std::string keys;  // ending in Enter
  int max;
  std::string line;
  std::string echo;
  int bells;
};

class LineEditing : public TerminalIn, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEditing, StoresEchoesAndRings) {
  const EditCase& c = GetParam();
  press(c.keys);
  char buffer[kCommandBufferSize];
  // The filler proves that door_input writes the NUL at buffer[max] itself. With max 10 and the
  // line "c" that byte lies far behind the string's own end, so a buffer needs max + 1 bytes.
  std::memset(buffer, 'z', sizeof buffer);

  door_input(buffer, c.max);

  EXPECT_EQ(std::string(buffer), c.line);
  EXPECT_EQ(buffer[c.max], '\0');
  EXPECT_EQ(sent(), c.echo);
  EXPECT_EQ(s_.pc().video().bell_count(), c.bells);
}

// In "full" the d finds three characters stored, so it is dropped and rings on both sides. In
// "backspace" the first \b meets an empty line and echoes nothing, while the two after "ab" each
// send backspace, space, backspace. The literal after \x01 is split because a hex escape would
// otherwise swallow the following a.
INSTANTIATE_TEST_SUITE_P(
    Table, LineEditing,
    ::testing::Values(EditCase{"full", "abcd\r", 3, "abc", "abc\a", 1},
                      EditCase{"backspace", "\bab\b\bc\r", 10, "c", "ab\b \b\b \bc", 0},
                      EditCase{"delete_is_text", "a\x7f\r", 10, "a\x7f", "a\x7f", 0},
                      EditCase{"controls_and_graphics_ignored",
                               "\x01"
                               "a\x1b\xc4\t\r",
                               10, "a", "a", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalIn, CallerKeysAfterANulActAsEnter) {
  struct Case {
    std::string bytes;
    std::vector<uint16_t> keys;
  };
  // The lengths are given because a plain literal would stop at its NUL. H is 48 hex and reads as
  // 13 after a NUL, even with 0E hex in between, which itself reads as 0. The order of the cases
  // matters, since the third leaves its prefix for the fourth.
  const Case cases[] = {
      {std::string("\x00\x48", 2), {0, 13}},
      {std::string("\x00\x0e\x48", 3), {0, 0, 13}},
      {std::string("\x00", 1), {0}},  // the prefix outlives the poll ...
      {"Hx", {13, 'x'}},              // ... and takes the next byte
  };
  for (const Case& c : cases) {
    caller_types(c.bytes);
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(door_getkey());
    EXPECT_EQ(keys, c.keys);
    // A 0 from the caller still reports source 2, which tells it apart from the 0 with source 0
    // that means no key at all.
    EXPECT_EQ(input.key_source, 2);
  }
  EXPECT_EQ(door_getkey(), 0);
  EXPECT_EQ(input.key_source, 0);
}

// The caller's c is queued first, yet the sysop's l is returned first and the c waits for the next
// call.
TEST_F(TerminalIn, LocalKeysComeFirstAndResetTheIdleCounters) {
  caller_types("c");
  press("l");
  timer.idle_minutes = 3;
  timer.idle_seconds = 40;
  EXPECT_EQ(door_getkey(), 'l');
  EXPECT_EQ(input.key_source, 1);
  EXPECT_EQ(timer.idle_minutes, 0);
  EXPECT_EQ(timer.idle_seconds, 0);
  EXPECT_EQ(door_getkey(), 'c');

  s_.press(kF1);
  // For F1 the return value is 2, not the key's code; the code itself is kept in last_local_key.
  EXPECT_EQ(local_getkey(), 2);
  EXPECT_EQ(input.last_local_key, kF1);
  EXPECT_EQ(input.extended_key_flag, 1);
}

// The Ctrl-K poll of a file display takes one key as door_getkey would, from
// either side, and answers 1 for Ctrl-K or output already stopped.
TEST_F(TerminalIn, AbortPollTakesOneKeyFromEitherSide) {
  struct Case {
    const char* name;
    std::string local, caller;
    uint16_t aborted_before;
    int answer;
    uint16_t source;
    uint16_t next_key;
  };
  // A key is taken even when the answer is 1 because output had already stopped. With a and b
  // waiting on the two sides, the poll removes only a, and door_getkey then finds b.
  const Case cases[] = {
      {"no key", "", "", 0, 0, 0, 0},
      {"no key, output stopped", "", "", 1, 1, 0, 0},
      {"local Ctrl-K", "\x0b", "", 0, 1, 1, 0},
      {"local key, taken", "a", "", 0, 0, 1, 0},
      {"local key before the caller's", "a", "b", 0, 0, 1, 'b'},
      {"caller key, taken", "", "x", 0, 0, 2, 0},
      {"caller key, output stopped", "", "y", 1, 1, 2, 0},
  };
  for (const Case& c : cases) {
    caller_types(c.caller);
    press(c.local);
    input.output_aborted = c.aborted_before;
    EXPECT_EQ(door_abort_pressed(), c.answer) << c.name;
    // Checked before door_getkey runs, since that call sets key_source anew.
    EXPECT_EQ(input.key_source, c.source) << c.name;
    EXPECT_EQ(door_getkey(), c.next_key) << c.name;
    input.output_aborted = 0;
  }
  s_.press(kF1);
  EXPECT_EQ(door_abort_pressed(), 0);
  EXPECT_EQ(input.extended_key_flag, 1);
  EXPECT_EQ(input.last_local_key, kF1);
}

TEST_F(TerminalIn, UntakenLocalExtendedKeyEndsTheLineAndReplyReadsAgain) {
  press("q");
  s_.press(kF1);
  char buffer[8];
  door_input(buffer, 7);
  EXPECT_STREQ(buffer, "q");
  EXPECT_EQ(input.extended_key_flag, 1);

  // F1 cuts the first attempt off after "a"; door_read_reply drops it, reads again and returns the
  // second line in capitals.
  press("a");
  s_.press(kF1);
  press("yes\r");
  door_read_reply();
  EXPECT_STREQ(input.command_buffer, "YES");
}

TEST_F(TerminalIn, StackedCommandsComeOneAtATime) {
  struct Case {
    const char* line;
    std::vector<std::string> tokens;
  };
  // Spaces and semicolons both separate commands, a run of them counts once, and those at either
  // end yield no empty command.
  const Case cases[] = {
      {"k;q", {"K", "Q"}},
      {" ;;x", {"X"}},
      {"a  b;;c ", {"A", "B", "C"}},
      {";; ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    press(std::string(c.line) + "\r");
    door_read_command();
    std::vector<std::string> tokens;
    while (door_next_command()) tokens.push_back(input.command_word);
    EXPECT_EQ(tokens, c.tokens);
    EXPECT_EQ(input.command_buffer[0], '\0');
    EXPECT_EQ(input.command_word[0], '\0');
    EXPECT_EQ(input.command_stacked, 0);
  }
}

TEST_F(TerminalIn, MorePromptAnswers) {
  struct Case {
    std::string reply;
    bool aborted;
    int result;
  };
  // NS counts only at the very start: "NSX" gives 0, but " NS" gives 2 like a plain no. With
  // output stopped, "y" turns into 2 while a bare Enter remains 1.
  const Case cases[] = {
      {"", false, 1},   {"y", false, 1},   {"YES", false, 1}, {"n", false, 2}, {"NO", false, 2},
      {"ns", false, 0}, {"NSX", false, 0}, {" NS", false, 2}, {"y", true, 2},  {"", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Ctrl-K outlives the prompt's own output only while a file is shown.
    input.abort_check = c.aborted;
    input.output_aborted = c.aborted;
    press(c.reply + "\r");
    const size_t mark = s_.caller().output_mark();
    EXPECT_EQ(door_more_prompt(), c.result);
    input.abort_check = 0;
    if (c.aborted) continue;  // a stopped display sends the caller nothing
    const std::string out = sent_since(mark);
    // The erase takes one step per typed character on top of a fixed 61, so "YES" needs 64.
    const std::string erase = times(static_cast<int>(c.reply.size()) + 61, "\b \b");
    // Must stop the test here, because the unsigned subtraction below would wrap on a shorter
    // output.
    ASSERT_GE(out.size(), erase.size());
    EXPECT_EQ(out.substr(out.size() - erase.size()), erase);
    EXPECT_NE(out.find("More: "), std::string::npos);
  }
}

TEST_F(TerminalIn, PauseWaitsForEnterThenErasesItsPrompt) {
  struct Case {
    uint16_t ansi;
    const char* step;
  };
  // The prompt has 28 characters and each step writes a space and goes back two, a net move of one
  // to the left. The 28 steps end in column 0, which is not overwritten but already holds the
  // prompt's leading space.
  for (const Case& c : {Case{1, " \x1b[2D"}, Case{0, " \b\b"}}) {
    session.ansi_graphics = c.ansi;
    const size_t mark = s_.caller().output_mark();
    caller_types("x\r");
    door_pause();
    EXPECT_EQ(sent_since(mark), " Press (Enter) to continue: " + times(28, c.step));
    EXPECT_EQ(com_rx_count(), 0);  // the other key was read and dropped
  }
  EXPECT_EQ(s_.pc().video().cursor_col(), 0);
}

TEST_F(TerminalIn, WaitingLoopsEndWhenTheSessionEnds) {
  auto end_in_one_second = [this] {
    // The flag is set by an event on the simulated clock, so it arrives only if the waiting loop
    // lets that clock run.
    s_.machine().schedule_in(pc::kSecond, [] { session.terminate_requested = 1; });
  };
  press("ab");
  end_in_one_second();
  const pc::Nanos start = s_.machine().now();
  char buffer[8];
  door_input(buffer, 7);
  EXPECT_STREQ(buffer, "ab");  // what was typed so far stays
  // Shows that door_input really waited for the event and did not return early with "ab".
  EXPECT_GE(s_.machine().now() - start, pc::kSecond);

  session.terminate_requested = 0;
  end_in_one_second();
  door_pause();
  EXPECT_EQ(session.terminate_requested, 1);

  // A reply whose last key was an untaken extended key does not ask again
  // once the session is over.
  s_.press(kF1);
  session.terminate_requested = 0;
  // Runs while the session is still alive, so that F1 is read and leaves its mark for
  // door_read_reply to find.
  door_input(buffer, 7);
  session.terminate_requested = 1;
  door_read_reply();
  EXPECT_EQ(input.command_buffer[0], '\0');
}

// Attribute 3 is blue plus green, which ANSI numbers as 36, so the last sequence puts the caller
// back in the colour set before the prompt.
TEST_F(TerminalIn, PromptWritesItsColoursAndHandsTheAttributeBack) {
  local_set_attr(3);
  door_prompt("Rank? ", "(A-C) ");
  EXPECT_EQ(sent(), "\x1b[1;33;40mRank? \x1b[1;32;40m(A-C) \x1b[0;36;40m");
  EXPECT_EQ(local_get_attr(), 3);
}

}  // namespace
}  // namespace door
