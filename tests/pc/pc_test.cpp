// The whole PC with a program on it: an interrupt-driven echo loop written
// against the machine's interface (a fixture, not a product program), run in
// the in-process session ring.
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <string>

#include "rtl/cpu.h"
#include "rtl/program.h"
#include "support/session_harness.h"

namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr uint8_t kVector = 0x0C;
constexpr uint8_t kIrqMask = 0x10;

// Receive ring filled by the interrupt handler, emptied by the main line.
struct EchoState {
  uint8_t ring[64];
  int head = 0, tail = 0;
  std::string local;
} echo;

void echo_irq(pc::Regs&) {
  for (;;) {
    uint8_t iir = rtl::inb(kBase + 2);
    if (iir & 0x01) break;
    if ((iir & 0x06) == 0x04) {
      while (rtl::inb(kBase + 5) & 0x01) {
        echo.ring[echo.head] = rtl::inb(kBase);
        echo.head = (echo.head + 1) % 64;
      }
    } else {
      rtl::inb(kBase + 5);
      rtl::inb(kBase + 6);
    }
  }
  rtl::outb(0x20, 0x20);
}

int echo_program(int, char**) {
  pc::Handler old = rtl::getvect(kVector);
  rtl::setvect(kVector, echo_irq);
  rtl::outb(kBase + 2, 0xC1);  // FIFO on, trigger 14
  rtl::outb(kBase + 1, 0x01);  // receive interrupts
  rtl::outb(kBase + 4, 0x0B);  // DTR, RTS, OUT2
  rtl::outb(0x21, rtl::inb(0x21) & ~kIrqMask);
  bool done = false;
  while (!done) {
    uint8_t c = 0;
    {
      rtl::InterruptsOff off;
      if (echo.tail != echo.head) {
        c = echo.ring[echo.tail];
        echo.tail = (echo.tail + 1) % 64;
      }
    }
    if (!c) {
      if (!(rtl::inb(kBase + 6) & 0x80)) break;  // carrier gone
      rtl::release_time_slice();
      continue;
    }
    if (c == 'Q') done = true;
    while (!(rtl::inb(kBase + 5) & 0x20)) rtl::release_time_slice();
    rtl::outb(kBase, c);
    pc::Regs r;
    r.set_ah(0x02);
    r.set_dl(c);
    rtl::int86(0x21, r);  // and on the local console
  }
  rtl::outb(0x21, rtl::inb(0x21) | kIrqMask);
  rtl::outb(kBase + 1, 0);
  rtl::setvect(kVector, old);
  return done ? 0 : 1;
}

TEST(PcTest, InterruptDrivenEchoLoopReachesCallerAndLocalScreen) {
  echo = EchoState{};
  karov_test::Session s;
  s.caller().type_at(100 * pc::kMilli, "hello ");
  s.caller().type_when_output_contains("hello ", "world Q");
  EXPECT_EQ(s.run(echo_program, {}), 0);
  EXPECT_EQ(s.caller().output(), "hello world Q");
  EXPECT_EQ(s.local_row(0), "hello world Q");
  EXPECT_EQ(s.caller().screen().row_text(0), "hello world Q");
}

TEST(PcTest, EchoLoopEndsWhenCarrierDrops) {
  echo = EchoState{};
  karov_test::Session s;
  s.caller().type_at(10 * pc::kMilli, "ab");
  s.caller().drop_carrier_at(2 * pc::kSecond);
  EXPECT_EQ(s.run(echo_program, {}), 1);
  EXPECT_EQ(s.caller().output(), "ab");
  EXPECT_GE(s.machine().now(), 2 * pc::kSecond);
}

}  // namespace
