#include "door/serial_port.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "door/door_reset.h"
#include "door/serial_irq.h"
#include "door/session.h"
#include "rtl/cpu.h"
#include "support/session_harness.h"

namespace {

using door::com;
using door::session;

constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kTimerVector = 0x08;
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kBreakVector = 0x23;

// A PC with a caller on a test line, bound as the program's machine, and
// every toolkit module at its start values.
struct Rig {
  explicit Rig(karov_test::SessionConfig config = {}) : s(config) {
    rtl::bind_machine(&s.machine());
    door::door_reset_all();
  }
  pc::Machine& m() { return s.machine(); }
  pc::TestLine& caller() { return s.caller(); }
  // A register without read side effects (IER, LCR, MCR), bypassing the CPU.
  uint8_t reg(uint16_t base, uint16_t offset) {
    return m().ports().read(static_cast<uint16_t>(base + offset));
  }
  karov_test::Session s;
};

// True when vector `n` holds the door's handler `fn`.
bool holds(pc::Machine& m, uint8_t n, void (*fn)(pc::Regs&)) {
  pc::Handler h = m.get_vector(n);
  auto* target = h.target<void (*)(pc::Regs&)>();
  return target && *target == fn;
}

// Counts every port access in a range, answering like an empty bus.
struct PortSpy : pc::PortDevice {
  int accesses = 0;
  uint8_t read_port(uint16_t) override {
    ++accesses;
    return 0xFF;
  }
  void write_port(uint16_t, uint8_t) override { ++accesses; }
};

struct PortCase {
  int port_number;
  std::optional<pc::SerialSlot> option;
  uint16_t base;
  uint8_t vector;
  uint8_t mask;
};

class ComOpenPorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(ComOpenPorts, SelectsTheUartHooksItsIrqAndUnmasksIt) {
  const PortCase& c = GetParam();
  Rig rig;
  rig.m().outb(kPicMask, 0xFF);
  if (c.option) {
    door::com_set_port_option(c.option->base, c.option->irq);
    session.port_option_given = 1;
  }
  door::com_open(c.port_number);

  EXPECT_EQ(com.port_open, 1);
  EXPECT_EQ(com.base_address, c.base);
  EXPECT_EQ(com.irq_vector, c.vector);
  EXPECT_EQ(com.irq_mask, c.mask);
  EXPECT_TRUE(holds(rig.m(), c.vector, door::com_irq_handler));
  EXPECT_EQ(rig.m().pic().imr(), static_cast<uint8_t>(0xFF & ~c.mask));
  EXPECT_EQ(rig.reg(c.base, door::kUartMcr), 0x0B);
  EXPECT_EQ(rig.reg(c.base, door::kUartIer), door::kIerReceiveOnly);
  EXPECT_EQ(com.saved_mcr, 0x0B);
  EXPECT_EQ(com.dtr_state, 1);
  EXPECT_TRUE(rig.caller().dtr());
  EXPECT_EQ(session.terminate_requested, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComOpenPorts,
    ::testing::Values(PortCase{1, std::nullopt, 0x3F8, 0x0C, 0x10},
                      PortCase{2, std::nullopt, 0x2F8, 0x0B, 0x08},
                      PortCase{4, std::nullopt, 0x2E8, 0x0B, 0x08},
                      // The option wins over the port number, even an impossible one.
                      PortCase{9, pc::SerialSlot{0x2F8, 3}, 0x2F8, 0x0B, 0x08}));

class ComOpenNoPort : public ::testing::TestWithParam<int> {};

TEST_P(ComOpenNoPort, EndsTheSessionAsCarrierLossWithoutTouchingAnyUart) {
  Rig rig;
  PortSpy spy;
  rig.m().ports().map(0x0000, 8, spy);
  door::com_open(GetParam());

  EXPECT_EQ(com.port_open, 0);
  EXPECT_EQ(session.carrier_lost, 1);
  EXPECT_EQ(session.terminate_requested, 1);
  EXPECT_TRUE(holds(rig.m(), kTimerVector, door::timer_tick_handler));
  EXPECT_TRUE(holds(rig.m(), kBreakVector, door::break_handler));

  door::remote_putc('x');
  door::com_write("hello");
  rig.m().delay(3000);  // the timer runs; nothing samples a UART
  door::com_close();

  EXPECT_EQ(door::com_tx_count(), 0);
  EXPECT_EQ(spy.accesses, 0);
  EXPECT_EQ(rig.caller().owner(), nullptr);
  EXPECT_FALSE(holds(rig.m(), kTimerVector, door::timer_tick_handler));
}

INSTANTIATE_TEST_SUITE_P(Table, ComOpenNoPort, ::testing::Values(0, 5));

TEST(ComOpen, NoCarrierEndsTheSessionAndDropsDtr) {
  Rig rig;
  rig.caller().set_dcd(false);
  door::com_open(1);

  EXPECT_EQ(com.port_open, 0);
  EXPECT_EQ(session.carrier_lost, 1);
  EXPECT_EQ(session.terminate_requested, 1);
  EXPECT_EQ(com.dtr_state, 0);
  EXPECT_EQ(rig.reg(0x3F8, door::kUartMcr) & 0x0B, 0);
  EXPECT_FALSE(holds(rig.m(), 0x0C, door::com_irq_handler));
  EXPECT_TRUE(holds(rig.m(), kTimerVector, door::timer_tick_handler));
}

TEST(ComOpen, LocalModeTouchesNoUartButStillHooks) {
  Rig rig;
  session.local_mode = 1;
  door::com_open(1);
  EXPECT_EQ(com.port_open, 0);
  EXPECT_EQ(rig.caller().owner(), nullptr);
  EXPECT_EQ(session.terminate_requested, 0);
  for (uint8_t n : {kTimerVector, kVideoVector, kDosVector, kBreakVector}) {
    EXPECT_TRUE(rig.m().get_vector(n).target<void (*)(pc::Regs&)>() != nullptr) << int(n);
  }
}

struct FifoCase {
  pc::UartVariant variant;
  uint16_t burst;
};

class ComFifoDetect : public ::testing::TestWithParam<FifoCase> {};

TEST_P(ComFifoDetect, SetsTheBurstAndCloseTurnsTheFifoOff) {
  karov_test::SessionConfig config;
  config.uart = GetParam().variant;
  Rig rig(config);
  door::com_open(1);
  EXPECT_EQ(com.tx_burst, GetParam().burst);
  door::com_close();
  EXPECT_EQ(rig.m().inb(0x3F8 + door::kUartIir) & 0xC0, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ComFifoDetect,
                         ::testing::Values(FifoCase{pc::UartVariant::k16550A, 15},
                                           FifoCase{pc::UartVariant::k16450, 1},
                                           FifoCase{pc::UartVariant::k8250, 1}));

struct ModemCase {
  bool cts;
  bool dcd;
  uint16_t carrier_required;
  int result;
  uint16_t cts_hold;
  uint16_t dcd_state;
};

TEST(ComModemCheck, ResultsTable) {
  const ModemCase cases[] = {
      {true, true, 1, 0, 0, 1},  {true, false, 1, 3, 0, 0},  {true, false, 0, 0, 0, 0},
      {false, true, 1, 1, 1, 1}, {false, false, 1, 3, 1, 0}, {false, false, 0, 3, 1, 0},
  };
  Rig rig;
  door::com_open(1);
  for (const ModemCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "cts " << c.cts << " dcd " << c.dcd << " required " << c.carrier_required);
    rig.caller().set_cts(c.cts);
    rig.caller().set_dcd(c.dcd);
    com.carrier_required = c.carrier_required;
    door::com_drop_dtr();
    EXPECT_EQ(static_cast<int>(door::com_modem_check()), c.result);
    EXPECT_EQ(com.cts_hold, c.cts_hold);
    EXPECT_EQ(com.dcd_state, c.dcd_state);
    EXPECT_EQ(com.dsr_state, 1);
    // Every check raises DTR and RTS again.
    EXPECT_EQ(com.dtr_state, 1);
    EXPECT_EQ(rig.reg(0x3F8, door::kUartMcr), 0x0B);
  }
}

// The check's usual status (CTS, DSR and carrier up) is stored as constants;
// every line state, with stale states left from before, must come out as the
// long way's reading of the same status.
TEST(ComModemCheck, UsualStatusAnswersAsTheLongWay) {
  Rig rig;
  door::com_open(1);
  struct States {
    int result;
    uint16_t dsr, dcd, cts_hold, dtr;
    bool operator==(const States&) const = default;
  };
  const auto stale = [] {
    com.dsr_state = 7;
    com.dcd_state = 7;
    com.cts_hold = 7;
    com.dtr_state = 0;
  };
  const auto states = [](door::ModemCheck result) {
    return States{static_cast<int>(result), com.dsr_state, com.dcd_state, com.cts_hold,
                  com.dtr_state};
  };
  int fast_paths = 0;
  for (int lines = 0; lines < 16; ++lines) {
    for (uint16_t required : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "lines " << lines << " required " << required);
      rig.caller().set_cts(lines & 1);
      rig.caller().set_dsr(lines & 2);
      rig.caller().set_dcd(lines & 4);
      rig.caller().set_ri(lines & 8);
      com.carrier_required = required;
      stale();
      const States checked = states(door::com_modem_check());
      const uint8_t msr = rig.reg(0x3F8, door::kUartMsr);
      stale();
      States long_way = states(door::note_modem_status(msr));
      long_way.dtr = 1;  // the check raises DTR; the status says nothing of it
      EXPECT_EQ(checked, long_way);
      if ((msr & door::kMsrOnline) == door::kMsrOnline) ++fast_paths;
    }
  }
  EXPECT_EQ(fast_paths, 4);  // CTS, DSR and carrier up, ring or not, either rule
}

class ComCloseRestores : public ::testing::TestWithParam<bool> {};

TEST_P(ComCloseRestores, LineFormatModemControlPicAndEveryVector) {
  const bool carrier_lost = GetParam();
  Rig rig;
  // The board's line format, an IRQ mask with the port's bit set, and
  // stand-in handlers that record being called after the door lets go.
  rig.m().outb(0x3F8 + door::kUartLcr, 0x1B);
  rig.m().outb(kPicMask, 0x90);
  std::map<uint8_t, int> calls;
  for (uint8_t n : {uint8_t{0x0C}, kTimerVector, kVideoVector, kDosVector, kBreakVector}) {
    pc::Handler previous = rig.m().get_vector(n);
    rig.m().set_vector(n, [&calls, n, previous](pc::Regs& r) {
      ++calls[n];
      if (n == kTimerVector) previous(r);  // the BIOS acknowledges the tick
    });
  }
  door::com_open(1);
  EXPECT_EQ(rig.m().pic().imr(), 0x80);
  rig.m().outb(0x3F8 + door::kUartLcr, 0x03);
  rig.m().outb(kPicMask, 0x82);
  session.carrier_lost = carrier_lost ? 1 : 0;
  calls.clear();

  door::com_close();

  EXPECT_EQ(rig.reg(0x3F8, door::kUartLcr), 0x1B);
  EXPECT_EQ(rig.reg(0x3F8, door::kUartMcr), carrier_lost ? 0x09 : 0x0B);
  EXPECT_EQ(rig.reg(0x3F8, door::kUartIer), 0);
  EXPECT_EQ(rig.m().pic().imr(), 0x92);
  EXPECT_TRUE(rig.m().interrupts_enabled());
  // The door's handlers are gone: each vector holds what was there before.
  std::map<uint8_t, int> before = calls;
  for (uint8_t n : {uint8_t{0x0C}, kTimerVector, kVideoVector, kDosVector, kBreakVector}) {
    EXPECT_EQ(rig.m().get_vector(n).target<void (*)(pc::Regs&)>(), nullptr) << int(n);
    pc::Regs r;
    rig.m().get_vector(n)(r);
    EXPECT_EQ(calls[n], before[n] + 1) << "vector " << int(n);
  }
}

INSTANTIATE_TEST_SUITE_P(CarrierLost, ComCloseRestores, ::testing::Bool());

TEST(ComClose, GivesUpDrainingAfterFiveStalledPassesWhileCtsIsLow) {
  Rig rig;
  door::com_open(1);
  rig.caller().set_cts(false);
  door::com_write("abc");
  ASSERT_EQ(door::com_tx_count(), 3);
  pc::Nanos start = rig.m().now();

  door::com_close();

  // Five passes of three 55 ms waits each.
  pc::Nanos waited = rig.m().now() - start;
  EXPECT_GE(waited, 5 * 3 * 55 * pc::kMilli);
  EXPECT_LT(waited, 5 * 3 * 55 * pc::kMilli + 100 * pc::kMilli);
  EXPECT_EQ(com.cts_hold, 1);
  EXPECT_EQ(rig.caller().output(), "");
}

TEST(ComClose, DrainsWhatIsQueuedWhenTheLineTakesIt) {
  Rig rig;
  rig.s.pc().uarts()[0]->set_speed(2400);
  door::com_open(1);
  door::com_write("goodbye, cadet");
  door::com_close();
  rig.m().delay(10);  // the last byte leaves the shift register
  EXPECT_EQ(rig.caller().output(), "goodbye, cadet");
  EXPECT_EQ(com.cts_hold, 0);
}

TEST(ComSendRaw, HangUpCommandReachesTheModemAfterDtrWasLow) {
  Rig rig;
  door::com_open(1);
  rig.caller().set_cts(false);
  door::com_write("stale");  // held by CTS; never sent
  door::com_drop_dtr();
  rig.m().delay(2000);
  door::com_raise_dtr();
  rig.m().delay(1000);
  rig.caller().set_cts(true);

  door::com_send_raw("ATH1\r");
  EXPECT_EQ(rig.caller().modem_commands(), "ATH1\r");
  EXPECT_EQ(com.carrier_required, 0);
  EXPECT_EQ(static_cast<int>(door::com_modem_check()),
            0);  // carrier is gone but no longer required

  // A byte queued afterwards is the one that leaves, not the discarded ones.
  door::com_put('!');
  rig.m().delay(10);
  EXPECT_EQ(rig.caller().modem_commands(), "ATH1\r!");
  EXPECT_EQ(rig.caller().output(), "");
}

TEST(BreakHandler, SysopCtrlBreakEndsTheSessionInOrder) {
  Rig rig;
  door::com_open(1);
  rig.m().request_break();
  rig.m().delay(1);
  EXPECT_EQ(session.terminate_requested, 1);
  EXPECT_EQ(session.carrier_lost, 0);
}

}  // namespace
