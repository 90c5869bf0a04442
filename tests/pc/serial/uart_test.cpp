#include "pc/serial/uart.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pc/machine/clock.h"
#include "pc/machine/machine.h"
#include "pc/serial/test_line.h"

namespace pc {
namespace {

using namespace uart;

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kCom2 = 0x2F8;
constexpr int kIrq4 = 4;
constexpr int kIrq3 = 3;
constexpr uint8_t kIrq4Bit = 1 << kIrq4;

// One UART on COM1 with a caller on its line. Interrupts stay off so the
// registers can be watched without a handler taking the requests.
struct Rig {
  explicit Rig(UartVariant v) : uart(machine, v, kCom1, kIrq4) {
    machine.cli();
    uart.attach(&line);
  }
  uint8_t in(uint16_t reg) { return machine.inb(kCom1 + reg); }
  void out(uint16_t reg, uint8_t v) { machine.outb(kCom1 + reg, v); }
  // Lets machine time pass without a host pump.
  void pass(Nanos d) {
    clock.advance_to(clock.now() + d);
    machine.checkpoint();
  }
  void pass_to(Nanos t) {
    clock.advance_to(t);
    machine.checkpoint();
  }
  // Paces the line at 9600 bps and opens it with the FIFO on.
  void open_paced_fifo() {
    uart.set_speed(9600);
    out(kFcr, 0xC1);
    out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  }
  // Lets a millisecond pass with the host edges pumped.
  void pump() { machine.delay(1); }
  void set_divisor(uint16_t d) {
    out(kLcr, kLcrDlab | kLcr8N1);
    out(kData, static_cast<uint8_t>(d));
    out(kIer, static_cast<uint8_t>(d >> 8));
    out(kLcr, kLcr8N1);
  }
  std::string drain_rx() {
    std::string got;
    while (in(kLsr)&kLsrDataReady) got.push_back(static_cast<char>(in(kData)));
    return got;
  }

  VirtualClock clock;
  Machine machine{clock};
  TestLine line{machine};
  Uart uart;
};

// A register access and what it must read (or the value it writes).
struct Step {
  bool write;
  uint16_t reg;
  uint8_t value;
};
constexpr Step R(uint16_t reg, uint8_t expect) {
  return {false, reg, expect};
}
constexpr Step W(uint16_t reg, uint8_t value) {
  return {true, reg, value};
}

void run(Rig& rig, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.write) {
      rig.out(s.reg, s.value);
    } else {
      EXPECT_EQ(rig.in(s.reg), s.value) << "step " << i << ", register +" << s.reg;
    }
  }
}

TEST(UartInterruptId, PicksTheHighestEnabledCause) {
  constexpr uint8_t kAll =
      kCauseLineStatus | kCauseRxData | kCauseTimeout | kCauseThre | kCauseModemStatus;
  struct Case {
    uint8_t causes, ier, id;
  };
  const Case cases[] = {
      {kAll, kIerStored, kIirLineStatus},
      {kAll, 0, kIirNone},
      {kAll, kIerThre | kIerModemStatus, kIirThre},
      {kCauseRxData | kCauseTimeout, kIerRxData, kIirTimeout},
      {kCauseRxData | kCauseThre, kIerRxData | kIerThre, kIirRxData},
      {kCauseTimeout, kIerStored & ~kIerRxData, kIirNone},
      {kCauseModemStatus, kIerModemStatus, kIirModemStatus},
      {kCauseThre, kIerRxData, kIirNone},
      {0, kIerStored, kIirNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interrupt_id(c.causes, c.ier), c.id)
        << "causes " << int(c.causes) << " ier " << int(c.ier);
  }
}

// Each cause in turn, raised in loopback, reported in priority order and
// cleared the way its own register clears it.
TEST(Uart, IirWalksThroughThePriorities) {
  Rig rig(UartVariant::k16450);
  run(rig, {
               W(kMcr, kMcrLoop | kMcrOut2),
               R(kMsr, kMsrDcd | kMsrDeltaDsr | kMsrDeltaCts),
               R(kIir, kIirNone),
               W(kIer, kIerStored),
               R(kIir, kIirThre),
               R(kIir, kIirNone),  // the read consumed THRE
               W(kData, 'A'),      // looped into RBR, THRE back at once
               R(kIir, kIirRxData),
               W(kData, 'B'),  // RBR still full: overrun
               R(kIir, kIirLineStatus),
               R(kLsr, kLsrTemt | kLsrThre | kLsrOverrun | kLsrDataReady),
               R(kIir, kIirRxData),
               R(kData, 'B'),  // the overrun overwrote RBR
               R(kIir, kIirThre),
               R(kIir, kIirNone),
               W(kMcr, kMcrLoop | kMcrOut2 | kMcrDtr),  // DTR loops to DSR
               R(kIir, kIirModemStatus),
               R(kMsr, kMsrDcd | kMsrDsr | kMsrDeltaDsr),
               R(kIir, kIirNone),
           });
}

TEST(Uart, StartsAsTheBoardLeftIt) {
  struct Case {
    uint32_t bps;
    uint8_t dll, dlm;
  };
  for (const Case& c : {Case{0, 0x01, 0x00}, Case{2400, 0x30, 0x00}, Case{300, 0x80, 0x01}}) {
    Rig rig(UartVariant::k16550A);
    rig.uart.set_speed(c.bps);
    SCOPED_TRACE(c.bps);
    run(rig, {
                 R(kLcr, kLcr8N1),
                 R(kMcr, kMcrDtr | kMcrRts),
                 R(kIer, 0),
                 R(kIir, kIirNone),
                 R(kLsr, kLsrThre | kLsrTemt),
                 W(kLcr, kLcrDlab | kLcr8N1),
                 R(kData, c.dll),
                 R(kIer, c.dlm),
             });
    EXPECT_FALSE(rig.uart.owns_line());
  }
}

// What a driver's probe sees: the scratch register and the FIFO bits of IIR
// after FIFO control C1h.
TEST(Uart, VariantsAnswerTheDetectionProbe) {
  struct Case {
    UartVariant variant;
    uint8_t scratch;
    uint8_t iir_with_fifo;
  };
  const Case cases[] = {
      {UartVariant::k8250, kNoRegister, kIirNone},
      {UartVariant::k16450, 0x55, kIirNone},
      {UartVariant::k16550A, 0x55, kIirFifoOn | kIirNone},
  };
  for (const Case& c : cases) {
    Rig rig(c.variant);
    SCOPED_TRACE(static_cast<int>(c.variant));
    run(rig, {
                 W(kScr, 0x55),
                 R(kScr, c.scratch),
                 W(kFcr, 0xC1),
                 R(kIir, c.iir_with_fifo),
                 W(kFcr, 0x00),
                 R(kIir, kIirNone),
             });
  }
}

TEST(Uart, FifoReportsDataAtTheTriggerLevel) {
  struct Case {
    uint8_t fcr;
    int trigger;
  };
  for (const Case& c : {Case{0x01, 1}, Case{0x41, 4}, Case{0x81, 8}, Case{0xC1, 14}}) {
    Rig rig(UartVariant::k16550A);
    SCOPED_TRACE(c.trigger);
    rig.out(kFcr, c.fcr);
    rig.out(kMcr, kMcrLoop);
    rig.out(kIer, kIerRxData);
    for (int i = 0; i < c.trigger; ++i) {
      EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirNone) << i;
      rig.out(kData, static_cast<uint8_t>('a' + i));
    }
    EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirRxData);
    EXPECT_EQ(rig.in(kData), 'a');  // oldest first
    EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirNone);
  }
}

// Bytes below the trigger are reported after four character times without
// FIFO activity; each read starts the wait again.
TEST(Uart, FifoTimesOutBelowTheTrigger) {
  Rig rig(UartVariant::k16550A);
  rig.set_divisor(12);  // 9600 bps: 1.04 ms a character, time-out after 4.17 ms
  rig.out(kFcr, 0xC1);
  rig.out(kMcr, kMcrLoop | kMcrOut2);
  rig.out(kIer, kIerRxData);
  for (char c : std::string("abc")) rig.out(kData, c);
  EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirNone);
  rig.pass(3 * kMilli);
  EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirNone);
  rig.pass(2 * kMilli);
  EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirTimeout);
  EXPECT_TRUE(rig.uart.irq_asserted());
  EXPECT_EQ(rig.in(kData), 'a');
  EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirNone);
  rig.pass(5 * kMilli);
  EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirTimeout);
  EXPECT_EQ(rig.drain_rx(), "bc");
  rig.pass(5 * kMilli);
  EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirNone);
}

// A line that says the caller's burst is all in (a socket read that found
// nothing behind it) lets bytes below the trigger be reported at once.
TEST(Uart, ADrainedLineReportsBytesBelowTheTriggerAtOnce) {
  Rig rig(UartVariant::k16550A);
  rig.set_divisor(12);  // a time-out would otherwise take 4.17 ms
  rig.out(kFcr, 0xC1);
  rig.out(kIer, kIerRxData);
  rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  rig.line.report_drained(true);
  rig.line.type_at(rig.machine.now(), "ab");
  rig.pump();
  EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirTimeout);
  EXPECT_EQ(rig.drain_rx(), "ab");
  EXPECT_EQ(rig.in(kIir), kIirFifoOn | kIirNone);
}

// The caller's bytes are taken only as far as the receiver has room, so a
// burst never overruns and nothing is lost.
TEST(Uart, ReceiverTakesOnlyWhatFits) {
  struct Case {
    UartVariant variant;
    uint8_t fcr;
    size_t per_pump;
  };
  const Case cases[] = {
      {UartVariant::k8250, 0x00, 1},
      {UartVariant::k16550A, 0x00, 1},
      {UartVariant::k16550A, 0xC1, 16},
  };
  const std::string burst = "The quick cadet jumps";
  for (const Case& c : cases) {
    Rig rig(c.variant);
    SCOPED_TRACE(c.per_pump);
    rig.out(kFcr, c.fcr);
    rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    rig.line.type_at(0, burst);
    rig.pump();
    rig.pump();  // a second pump with a full receiver takes nothing
    EXPECT_EQ(rig.line.pending_input(), burst.size() - c.per_pump);
    EXPECT_EQ(rig.in(kLsr)&kLsrOverrun, 0);
    std::string got = rig.drain_rx();
    EXPECT_EQ(got.size(), c.per_pump);
    while (got.size() < burst.size() && rig.machine.now() < kSecond) {
      rig.pump();
      got += rig.drain_rx();
    }
    EXPECT_EQ(got, burst);
  }
}

TEST(Uart, ThreIsRearmedByIerWritesAndThrWrites) {
  Rig rig(UartVariant::k16450);
  rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  run(rig, {
               W(kIer, kIerThre),
               R(kIir, kIirThre),
               R(kIir, kIirNone),
               W(kIer, kIerThre),  // every write with the bit set re-arms
               R(kIir, kIirThre),
               W(kIer, 0),
               W(kIer, kIerThre),  // the driver's kick
               R(kIir, kIirThre),
               R(kIir, kIirNone),
               W(kData, 'x'),  // unpaced: gone at once, THRE back
               R(kIir, kIirThre),
               R(kLsr, kLsrThre | kLsrTemt),
           });
  EXPECT_EQ(rig.line.output(), "x");
}

// IER reads back its four enable bits whatever OUT2 does, and OUT2 alone
// decides whether an enabled cause (here THRE, re-armed by the write) drives
// the IRQ line.
TEST(Uart, IerReadsBackAcrossOut2AndOut2GatesTheLine) {
  for (const uint8_t ier : {0x00, 0x02, 0x0D, 0x0B, 0xFF}) {
    SCOPED_TRACE(int(ier));
    Rig rig(UartVariant::k16550A);
    const auto stored = static_cast<uint8_t>(ier & kIerStored);
    const bool thre = ier & kIerThre;
    rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    rig.out(kIer, ier);
    EXPECT_EQ(rig.in(kIer), stored);
    EXPECT_EQ(rig.uart.irq_asserted(), thre);
    rig.out(kMcr, kMcrDtr | kMcrRts);
    EXPECT_EQ(rig.in(kIer), stored);
    EXPECT_FALSE(rig.uart.irq_asserted());
    rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    EXPECT_EQ(rig.in(kIer), stored);
    EXPECT_EQ(rig.uart.irq_asserted(), thre);
    rig.out(kIer, 0);
    EXPECT_EQ(rig.in(kIer), 0);
    EXPECT_FALSE(rig.uart.irq_asserted());
  }
}

// With DLAB set on an open line, offsets 0 and 1 are the divisor latch:
// nothing written there reaches the caller or the enables.
TEST(Uart, TheDivisorLatchTakesTheDataPortOfAnOpenLine) {
  Rig rig(UartVariant::k16450);
  rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  run(rig, {
               W(kLcr, kLcrDlab | kLcr8N1),
               W(kData, 0x0C),
               W(kIer, 0x00),
               R(kData, 0x0C),
               R(kIer, 0x00),
               W(kLcr, kLcr8N1),
               R(kIer, 0),
               R(kIir, kIirNone),
               W(kData, 'x'),
           });
  EXPECT_EQ(rig.line.output(), "x");
  EXPECT_FALSE(rig.uart.irq_asserted());

  // The same above the ports the bus looks up directly.
  constexpr uint16_t kHighBase = 0x5F8;
  VirtualClock clock;
  Machine machine(clock);
  Uart high(machine, UartVariant::k16450, kHighBase, kIrq3);
  machine.outb(kHighBase + kLcr, kLcrDlab | kLcr8N1);
  machine.outb(kHighBase + kData, 0x30);
  EXPECT_EQ(machine.inb(kHighBase + kData), 0x30);
  EXPECT_EQ(machine.inb(kHighBase + kIer), 0x00);
  machine.outb(kHighBase + kLcr, kLcr8N1);
  machine.outb(kHighBase + kIer, kIerThre);
  EXPECT_EQ(machine.inb(kHighBase + kIer), kIerThre);
}

// With a speed set, each character takes ten bit times on the wire; THRE
// comes back when the holding register passes its byte on, TEMT when the
// wire is idle.
TEST(Uart, PacedTransmitterTakesACharacterTimeEach) {
  constexpr Nanos kCharTime = kBitsPerChar * kSecond / 9600;
  Rig rig(UartVariant::k16450);
  rig.uart.set_speed(9600);
  rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  rig.out(kIer, kIerThre);
  EXPECT_EQ(rig.in(kIir), kIirThre);
  Nanos start = rig.machine.now() + kPortAccessCost;
  rig.out(kData, 'a');  // straight into the shift register
  rig.out(kData, 'b');  // waits in THR
  EXPECT_EQ(rig.in(kLsr), 0);
  rig.out(kIer, kIerThre);  // no re-arm while THR holds a byte
  EXPECT_EQ(rig.in(kIir), kIirNone);
  EXPECT_EQ(rig.line.output(), "");
  rig.pass_to(start + kCharTime);
  EXPECT_EQ(rig.line.output(), "a");
  EXPECT_EQ(rig.in(kIir), kIirThre);
  EXPECT_EQ(rig.in(kLsr), kLsrThre);
  rig.pass_to(start + 2 * kCharTime);
  EXPECT_EQ(rig.line.output(), "ab");
  EXPECT_EQ(rig.in(kLsr), kLsrThre | kLsrTemt);
  EXPECT_EQ(rig.line.output_time(0), start + kCharTime);
  EXPECT_EQ(rig.line.output_time(1), start + 2 * kCharTime);
}

TEST(Uart, PacedFifoSendsABurstBackToBack) {
  constexpr Nanos kCharTime = kBitsPerChar * kSecond / 9600;
  Rig rig(UartVariant::k16550A);
  rig.open_paced_fifo();
  const std::string burst = "Cadet Orrin rep";  // 15 bytes, as a driver writes per THRE
  for (char c : burst) rig.out(kData, c);
  rig.machine.delay(20);
  ASSERT_EQ(rig.line.output(), burst);
  for (size_t i = 1; i < burst.size(); ++i) {
    EXPECT_EQ(rig.line.output_time(i) - rig.line.output_time(i - 1), kCharTime) << i;
  }
}

// The line status follows every change of the two queues and the errors:
// FIFO clears on both sides, an overrun, and the read that clears it.
TEST(Uart, LineStatusFollowsTheQueuesAndTheErrors) {
  constexpr Nanos kCharTime = kBitsPerChar * kSecond / 9600;
  Rig rig(UartVariant::k16550A);
  rig.open_paced_fifo();
  const Nanos start = rig.machine.now() + kPortAccessCost;
  run(rig, {W(kData, 'a'), W(kData, 'b'), W(kData, 'c'), R(kLsr, 0),
            W(kFcr, 0xC1 | kFcrClearTx),  // 'a' is still shifting out
            R(kLsr, kLsrThre)});
  rig.pass_to(start + kCharTime);
  EXPECT_EQ(rig.line.output(), "a");
  EXPECT_EQ(rig.in(kLsr), kLsrThre | kLsrTemt);

  rig.line.type_at(rig.machine.now(), "xy");
  rig.pump();  // the receiver starts on the first byte
  rig.pass(3 * kCharTime);
  run(rig, {R(kLsr, kLsrThre | kLsrTemt | kLsrDataReady), W(kFcr, 0xC1 | kFcrClearRx),
            R(kLsr, kLsrThre | kLsrTemt)});

  // Without the FIFO a second byte before the first is read overruns it.
  rig.out(kFcr, 0);
  rig.uart.set_speed(0);
  rig.out(kMcr, kMcrLoop);
  run(rig,
      {W(kData, '1'), R(kLsr, kLsrThre | kLsrTemt | kLsrDataReady), W(kData, '2'),
       R(kLsr, kLsrThre | kLsrTemt | kLsrDataReady | kLsrOverrun),
       R(kLsr, kLsrThre | kLsrTemt | kLsrDataReady), R(kData, '2'), R(kLsr, kLsrThre | kLsrTemt)});
}

TEST(Uart, Out2GatesTheIrqLine) {
  Rig rig(UartVariant::k16450);
  rig.out(kIer, kIerThre);
  EXPECT_FALSE(rig.uart.irq_asserted());
  EXPECT_EQ(rig.machine.pic().irr() & kIrq4Bit, 0);
  rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);  // the pending THRE goes out at once
  EXPECT_TRUE(rig.uart.irq_asserted());
  EXPECT_EQ(rig.machine.pic().irr() & kIrq4Bit, kIrq4Bit);
  rig.out(kMcr, kMcrDtr | kMcrRts);
  EXPECT_FALSE(rig.uart.irq_asserted());
  EXPECT_EQ(rig.machine.pic().irr() & kIrq4Bit, 0);
}

// Every value of the enables over a byte received and an empty transmitter:
// IIR names the highest enabled cause, and the IRQ line is up exactly while
// OUT2 is set and IIR names one, whether OUT2 or the enables change last.
TEST(Uart, EveryEnableReachesTheIrqLineOnlyThroughOut2) {
  constexpr uint8_t kOnline = kMcrDtr | kMcrRts;
  for (uint8_t ier = 0; ier <= kIerStored; ++ier) {
    SCOPED_TRACE(testing::Message() << "IER " << int(ier));
    Rig rig(UartVariant::k16450);
    rig.out(kMcr, kOnline);
    rig.line.type_at(rig.machine.now(), "z");
    rig.pump();
    const uint8_t id = (ier & kIerRxData) ? kIirRxData : (ier & kIerThre) ? kIirThre : kIirNone;
    const uint8_t irr = id != kIirNone ? kIrq4Bit : 0;
    rig.out(kIer, ier);
    EXPECT_FALSE(rig.uart.irq_asserted());
    rig.out(kMcr, kOnline | kMcrOut2);
    EXPECT_EQ(rig.machine.pic().irr() & kIrq4Bit, irr);
    rig.out(kIer, 0);
    EXPECT_EQ(rig.machine.pic().irr() & kIrq4Bit, 0);
    rig.out(kIer, ier);
    EXPECT_EQ(rig.machine.pic().irr() & kIrq4Bit, irr);
    EXPECT_EQ(rig.uart.irq_asserted(), irr != 0);
    EXPECT_EQ(rig.in(kIir), id);
    rig.out(kMcr, kOnline);
    EXPECT_FALSE(rig.uart.irq_asserted());
    EXPECT_EQ(rig.machine.pic().irr() & kIrq4Bit, 0);
  }
}

TEST(Uart, LoopbackKeepsTheWireOutOfIt) {
  Rig rig(UartVariant::k16550A);
  rig.out(kFcr, 0xC1);
  rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);  // open the line first
  rig.line.type_at(0, "caller");
  rig.out(kMcr, kMcrLoop);
  rig.pump();
  rig.out(kData, 'L');
  EXPECT_EQ(rig.drain_rx(), "L");
  EXPECT_EQ(rig.line.output(), "");
  EXPECT_EQ(rig.line.pending_input(), 6u);
  EXPECT_FALSE(rig.line.dtr());  // outputs are held off while looped
  struct Case {
    uint8_t mcr, msr_inputs;
  };
  for (const Case& c : {Case{kMcrRts, kMsrCts}, Case{kMcrDtr, kMsrDsr}, Case{kMcrOut1, kMsrRi},
                        Case{kMcrOut2, kMsrDcd}}) {
    rig.out(kMcr, kMcrLoop | c.mcr);
    rig.in(kMsr);
    EXPECT_EQ(rig.in(kMsr), c.msr_inputs) << int(c.mcr);
  }
  rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_TRUE(rig.line.dtr());
  rig.pump();
  EXPECT_EQ(rig.drain_rx(), "caller");
}

TEST(Uart, ModemStatusDeltasFollowTheLine) {
  Rig rig(UartVariant::k16450);
  rig.out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  rig.out(kIer, kIerModemStatus);
  EXPECT_EQ(rig.in(kMsr), kMsrDcd | kMsrDsr | kMsrCts);
  rig.line.set_dcd(false);
  rig.pump();
  EXPECT_EQ(rig.in(kIir), kIirModemStatus);
  EXPECT_TRUE(rig.uart.irq_asserted());
  EXPECT_EQ(rig.in(kMsr), kMsrDeltaDcd | kMsrDsr | kMsrCts);
  EXPECT_EQ(rig.in(kMsr), kMsrDsr | kMsrCts);
  EXPECT_EQ(rig.in(kIir), kIirNone);
  EXPECT_FALSE(rig.uart.irq_asserted());
  // Ring: only the trailing edge is latched.
  rig.line.set_ri(true);
  rig.pump();
  EXPECT_EQ(rig.in(kMsr), kMsrRi | kMsrDsr | kMsrCts);
  rig.line.set_ri(false);
  rig.line.set_cts(false);
  rig.pump();
  EXPECT_EQ(rig.in(kMsr), kMsrTrailingRi | kMsrDeltaCts | kMsrDsr);
}

// The host puts one caller line behind every port; the port the program
// opens takes it, and the others see an idle wire.
TEST(Uart, TheOpenedPortClaimsTheSharedLine) {
  VirtualClock clock;
  Machine machine(clock);
  machine.cli();
  TestLine line(machine);
  Uart com1(machine, UartVariant::k16550A, kCom1, kIrq4);
  Uart com2(machine, UartVariant::k16550A, kCom2, kIrq3);
  com1.attach(&line);
  com2.attach(&line);
  line.type_at(0, "hi");

  // Before anyone opens it, a driver can test carrier on either port.
  EXPECT_EQ(machine.inb(kCom1 + kMsr) & kMsrDcd, kMsrDcd);
  EXPECT_EQ(machine.inb(kCom2 + kMsr) & kMsrDcd, kMsrDcd);
  machine.delay(1);
  EXPECT_EQ(machine.inb(kCom1 + kLsr) & kLsrDataReady, 0);  // nobody takes bytes yet

  machine.outb(kCom2 + kFcr, 0xC1);
  machine.outb(kCom2 + kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  machine.outb(kCom1 + kMcr, kMcrDtr | kMcrRts | kMcrOut2);  // too late: no steal
  EXPECT_TRUE(com2.owns_line());
  EXPECT_FALSE(com1.owns_line());
  EXPECT_EQ(machine.inb(kCom1 + kMsr), kMsrDeltaDcd | kMsrDeltaDsr | kMsrDeltaCts);

  machine.delay(1);
  EXPECT_EQ(machine.inb(kCom1 + kLsr) & kLsrDataReady, 0);
  EXPECT_EQ(machine.inb(kCom2 + kData), 'h');
  EXPECT_EQ(machine.inb(kCom2 + kData), 'i');

  machine.outb(kCom1 + kData, '1');
  machine.outb(kCom2 + kData, '2');
  machine.outb(kCom1 + kMcr, 0);
  EXPECT_EQ(line.output(), "2");
  EXPECT_TRUE(line.control_changes().empty());  // opening with DTR and RTS on changed nothing

  Nanos t = machine.now();
  machine.outb(kCom2 + kMcr, kMcrOut2);
  EXPECT_EQ(line.control_changes(),
            (std::vector<ControlChange>{{t + kPortAccessCost, ControlSignal::kDtr, false},
                                        {t + kPortAccessCost, ControlSignal::kRts, false}}));
}

// A caller line with settable signals. `pushing`, it is as the host's socket
// line is: it keeps its signals current itself and offers a small output
// window, so that the UART takes its usual paths (the byte stored in the
// window, the modem sample as one comparison); otherwise the UART asks it
// for every sample and sends every byte.
class ScriptedLine : public Line {
 public:
  static constexpr size_t kWindowRoom = 20;
  explicit ScriptedLine(bool pushing) : pushing_(pushing) { note(); }
  bool dcd() const override { return bits_ & kDcd; }
  bool cts() const override { return bits_ & kCts; }
  bool dsr() const override { return bits_ & kDsr; }
  bool ri() const override { return bits_ & kRi; }
  void set_dtr(bool on) override { controls_ += on ? 'D' : 'd'; }
  void set_rts(bool on) override { controls_ += on ? 'R' : 'r'; }
  std::optional<uint8_t> receive() override {
    if (typed_.empty()) return std::nullopt;
    const uint8_t b = typed_.front();
    typed_.pop_front();
    return b;
  }
  void send(uint8_t byte) override {
    take_window();
    batch_.push_back(static_cast<char>(byte));
  }
  const std::string& modem_commands() const override { return controls_; }
  void pump(Nanos) override {}
  void flush() override {
    take_window();
    sent_ += batch_;
    batch_.clear();
  }

  void flip(uint8_t signal) {
    bits_ ^= signal;
    note();
  }
  // A host line withdraws its window while it cannot take bytes plainly.
  void offer_window(bool on) {
    offering_ = on;
    note();
  }
  void type(uint8_t byte) { typed_.push_back(byte); }
  std::string output() const {
    const uint8_t* stored = room_.data();
    return sent_ + batch_ + std::string(stored, static_cast<const uint8_t*>(window_.next));
  }
  const std::string& controls() const { return controls_; }

 private:
  void note() {
    if (!pushing_) return;
    take_window();
    push_signals(signals());
    set_direct_output(offering_ ? &window_ : nullptr);
  }
  void take_window() {
    batch_.append(room_.data(), window_.next);
    window_.next = room_.data();
  }
  bool pushing_;
  bool offering_ = true;
  uint8_t bits_ = kDcd | kDsr | kCts;
  std::deque<uint8_t> typed_;
  std::string batch_;
  std::array<uint8_t, kWindowRoom> room_{};
  OutputWindow window_{room_.data(), room_.data() + kWindowRoom};
  std::string sent_;
  std::string controls_;
};

// The registers through a pushing line answer as through one that is asked:
// the same reads, IRQ line and 8259 requests after every step, and the same
// bytes and control changes on the wire, over random scripts of register
// accesses (DLAB, loopback, FIFO and OUT2 included), signal changes, caller
// bytes, pacing changes, a window withdrawn or full, and machine time.
TEST(Uart, UsualPathsAnswerAsTheLongOnes) {
  struct Side {
    explicit Side(bool pushing) : line(pushing), uart(machine, UartVariant::k16550A, kCom1, kIrq4) {
      machine.cli();
      uart.attach(&line);
    }
    VirtualClock clock;
    Machine machine{clock};
    ScriptedLine line;
    Uart uart;
  };
  constexpr uint8_t kLcrValues[] = {kLcr8N1, kLcrDlab | kLcr8N1, 0x02};
  constexpr uint8_t kMcrValues[] = {kMcrDtr | kMcrRts | kMcrOut2,
                                    kMcrDtr | kMcrRts | kMcrOut2,
                                    kMcrDtr | kMcrRts,
                                    kMcrLoop | kMcrOut2 | kMcrRts,
                                    kMcrOut2,
                                    0};
  constexpr uint8_t kFcrValues[] = {0x00, 0xC1, 0xC7, 0x01};
  constexpr uint8_t kSignals[] = {Line::kCts, Line::kDsr, Line::kRi, Line::kDcd};
  std::mt19937 random(17);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int script = 0; script < 40; ++script) {
    Side asked(false), pushed(true);
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(testing::Message() << "script " << script << " step " << step);
      const int op = pick(16);
      const uint8_t arg = static_cast<uint8_t>(random());
      for (Side* side : {&asked, &pushed}) {
        Side& s = *side;
        switch (op) {
          case 0:
            s.machine.outb(kCom1 + kIer, arg);
            break;
          case 1:
            s.machine.outb(kCom1 + kLcr, kLcrValues[arg % 3]);
            break;
          case 2:
            s.machine.outb(kCom1 + kMcr, kMcrValues[arg % 6]);
            break;
          case 3:
            s.machine.outb(kCom1 + kFcr, kFcrValues[arg % 4]);
            break;
          case 4:
          case 5:
          case 6:
            s.machine.outb(kCom1 + kData, arg);
            break;
          case 7:
            s.line.flip(kSignals[arg % 4]);
            break;
          case 8:
            s.line.type(arg);
            break;
          case 9:
            s.line.offer_window(arg % 4 != 0);
            break;
          case 10:
            s.line.flush();
            break;
          case 11:
            s.uart.set_speed(arg % 3 == 0 ? 9600 : 0);
            break;
          case 12:
            s.clock.advance_to(s.clock.now() + (arg % 8) * 300 * kMicro);
            s.uart.pump(s.machine.now());
            s.machine.checkpoint();
            break;
          default:
            break;  // a read, compared below
        }
      }
      if (op >= 13 || op == 0 || op == 2) {
        const uint16_t reg = op >= 13 ? arg % kPortCount : op == 0 ? kMsr : kIir;
        EXPECT_EQ(asked.machine.inb(kCom1 + reg), pushed.machine.inb(kCom1 + reg)) << "+" << reg;
      }
      ASSERT_EQ(asked.uart.irq_asserted(), pushed.uart.irq_asserted());
      ASSERT_EQ(asked.machine.pic().irr(), pushed.machine.pic().irr());
      // The UART tells the 8259 only its edges; with nothing taken (the CPU's
      // flag is off), the request follows its level.
      ASSERT_EQ((pushed.machine.pic().irr() & kIrq4Bit) != 0, pushed.uart.irq_asserted());
      ASSERT_EQ(asked.line.output(), pushed.line.output());
      ASSERT_EQ(asked.line.controls(), pushed.line.controls());
    }
  }
}

// A small interrupt-driven echo: the IRQ4 handler loops on IIR and moves
// received bytes to a ring; the main line echoes them through THR.
TEST(UartDriver, InterruptDrivenEchoReachesTheCaller) {
  constexpr uint8_t kIrq4Vector = kPicVectorBase + kIrq4;
  VirtualClock clock;
  Machine machine(clock);
  TestLine line(machine);
  Uart uart(machine, UartVariant::k16550A, kCom1, kIrq4);
  uart.attach(&line);
  uart.set_speed(9600);

  std::array<uint8_t, 64> ring{};
  size_t head = 0, tail = 0;
  int interrupts = 0;
  machine.set_vector(kIrq4Vector, [&](Regs&) {
    ++interrupts;
    for (uint8_t iir = machine.inb(kCom1 + kIir); !(iir & kIirNone);
         iir = machine.inb(kCom1 + kIir)) {
      if ((iir & kIirLineStatus) == kIirRxData) {
        while (machine.inb(kCom1 + kLsr) & kLsrDataReady) {
          ring[head++ % ring.size()] = machine.inb(kCom1 + kData);
        }
      } else if ((iir & kIirLineStatus) == kIirLineStatus) {
        machine.inb(kCom1 + kLsr);
      } else if ((iir & kIirLineStatus) == kIirModemStatus) {
        machine.inb(kCom1 + kMsr);
      }
    }
    machine.outb(kPicCommand, kPicEoi);
  });

  machine.outb(kCom1 + kFcr, 0xC1);
  machine.outb(kCom1 + kIer, kIerRxData);
  machine.outb(kCom1 + kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  machine.outb(kPicData, machine.inb(kPicData) & ~kIrq4Bit);

  line.type_at(5 * kMilli, "Ensign");
  line.type_when_output_contains("Ensign", " Vale\r");
  const std::string expected = "Ensign Vale\r";
  while (line.output().size() < expected.size() && machine.now() < kSecond) {
    std::optional<uint8_t> byte;
    {
      InterruptsOff off(machine);
      if (tail != head) byte = ring[tail++ % ring.size()];
    }
    if (!byte) {
      machine.release_time_slice();
      continue;
    }
    while (!(machine.inb(kCom1 + kLsr) & kLsrThre)) {
    }
    machine.outb(kCom1 + kData, *byte);
  }
  EXPECT_EQ(line.output(), expected);
  EXPECT_TRUE(line.script_done());
  EXPECT_GE(interrupts, 2);  // both typed pieces arrived below the trigger: time-outs
  EXPECT_EQ(machine.pic().isr(), 0);
  EXPECT_LT(machine.now(), 100 * kMilli);
}

}  // namespace
}  // namespace pc
