/*
 * Exercises TestLine, a scripted caller, attached to a Machine that runs on a virtual clock. A
 * test queues script steps, lets machine.delay() move time on by milliseconds, and then drains
 * what the caller typed with receive(). In the other direction it sends bytes as the door would
 * and looks at the recorded output, the rendered screen, the modem commands or the log of control
 * signals.
 */
#include "pc/serial/test_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine/clock.h"
#include "pc/machine/machine.h"

namespace pc {
namespace {

// The order of the members matters: the machine is built on the clock and the line on the machine,
// and they are destroyed in reverse.
struct Caller {
  VirtualClock clock;
  Machine machine{clock};
  TestLine line{machine};

  void send(const std::string& s) {
    for (char c : s) line.send(static_cast<uint8_t>(c));
  }
  std::string received() {
    std::string got;
    while (auto b = line.receive()) got.push_back(static_cast<char>(*b));
    return got;
  }
};

TEST(TestLine, StepsRunInOrderEachWaitingForThePrevious) {
  Caller c;
  c.send("Rank? ");  // before the first step: not "since the last step" of step 2
  c.line.type_at(10 * kMilli, "a");
  c.line.type_when_output_contains("Rank?", "b");
  c.line.type_at(5 * kMilli, "c");  // already past when its turn comes

  EXPECT_EQ(c.line.next_deadline(), 10 * kMilli);
  c.machine.delay(9);
  EXPECT_EQ(c.received(), "");
  // 9 + 2 = 11 ms, just past the first step's 10 ms.
  c.machine.delay(2);
  EXPECT_EQ(c.received(), "a");
  // Step 2 waits for output and not for a time, so there is nothing to wake up for.
  EXPECT_EQ(c.line.next_deadline(), kNever);
  c.machine.delay(5);
  EXPECT_EQ(c.received(), "");

  size_t mark = c.line.output_mark();
  c.send("Rank? ");
  EXPECT_EQ(c.line.next_deadline(), c.machine.now());  // a met condition wakes a wait at once
  // The clock stood at 16 ms, so once "b" is typed the step set for 5 ms is overdue and follows in
  // the same delay.
  c.machine.delay(1);
  EXPECT_EQ(c.received(), "bc");
  EXPECT_TRUE(c.line.script_done());
  EXPECT_EQ(c.line.output_since(mark), "Rank? ");
  EXPECT_EQ(c.line.output(), "Rank? Rank? ");
}

TEST(TestLine, TypesWhenTheRenderedScreenShowsText) {
  Caller c;
  c.line.type_when_screen_shows("Cadet name:", "Tamsin\r");
  // Clears the screen and goes to row 12, column 30, both counted from 1; hence row_text(11) and
  // 29 blanks below. The awaited text is split over two sends, so neither one holds it whole.
  c.send("\x1b[2J\x1b[12;30HCadet ");
  c.machine.delay(1);
  EXPECT_EQ(c.received(), "");
  c.send("name:");
  c.machine.delay(1);
  EXPECT_EQ(c.received(), "Tamsin\r");
  EXPECT_EQ(c.line.screen().row_text(11), std::string(29, ' ') + "Cadet name:");
}

TEST(TestLine, CarrierFollowsTheScript) {
  Caller c;
  c.line.type_at(0, "x");
  c.line.drop_carrier_at(1 * kSecond);
  c.line.raise_carrier_at(2 * kSecond);
  // Stops at 1.5 s, between the drop and the return of carrier; the next delay ends at 2.5 s.
  c.machine.delay(1500);
  EXPECT_FALSE(c.line.dcd());
  EXPECT_EQ(c.received(), "");  // nobody is there to type it
  c.send("lost");
  c.machine.delay(1000);
  EXPECT_TRUE(c.line.dcd());
  EXPECT_EQ(c.received(), "x");
  EXPECT_EQ(c.line.output(), "");
}

// Dropping DTR long enough hangs up; what the door sends afterwards is for
// the modem, even once DTR is back up.
TEST(TestLine, DtrLowForHalfASecondHangsUp) {
  Caller c;
  c.line.set_dtr(false);
  c.machine.delay(400);
  c.line.set_dtr(true);
  EXPECT_TRUE(c.line.dcd());
  c.send("still here");

  c.line.set_dtr(false);
  // The second dip runs from 400 to 900 ms, and exactly 500 ms is enough to hang up.
  c.machine.delay(500);
  EXPECT_TRUE(c.line.hung_up());
  EXPECT_FALSE(c.line.dcd());
  c.line.set_dtr(true);
  c.line.set_rts(false);
  c.send("ATH1\r");
  EXPECT_EQ(c.line.output(), "still here");
  EXPECT_EQ(c.line.modem_commands(), "ATH1\r");
  EXPECT_FALSE(c.line.dcd());

  const Nanos t = 900 * kMilli;
  // Both changes at 400 ms are logged although no time passed between them.
  EXPECT_EQ(c.line.control_changes(), (std::vector<ControlChange>{
                                          {0, ControlSignal::kDtr, false},
                                          {400 * kMilli, ControlSignal::kDtr, true},
                                          {400 * kMilli, ControlSignal::kDtr, false},
                                          {t, ControlSignal::kDtr, true},
                                          {t, ControlSignal::kRts, false},
                                      }));
}

}  // namespace
}  // namespace pc
