#include "door/serial_irq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_reset.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "rtl/cpu.h"
#include "support/session_harness.h"

namespace {

using door::com;
using door::session;
using door::timer;

// Timer ticks in a counted idle second and minute.
constexpr uint64_t kTicksPerMinute = 19 * 59;

// A PC with a caller on a test line, bound as the program's machine, every
// toolkit module at its start values, and COM1 open.
struct Rig {
  explicit Rig(uint32_t speed = 0, bool local = false) {
    rtl::bind_machine(&s.machine());
    door::door_reset_all();
    s.pc().uarts()[0]->set_speed(speed);
    session.local_mode = local ? 1 : 0;
    door::com_open(1);
  }
  pc::Machine& m() { return s.machine(); }
  pc::TestLine& caller() { return s.caller(); }
  // Lets machine time run up to `t`.
  void run_until(pc::Nanos t) {
    if (t > m().now())
      m().delay(static_cast<uint32_t>((t - m().now() + pc::kMilli - 1) / pc::kMilli));
  }
  void type(const std::string& bytes) {
    caller().type_at(m().now(), bytes);
    m().delay(100);
  }
  karov_test::Session s;
};

// Bytes that are neither Ctrl-K nor a flow-control byte.
std::string plain_bytes(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes += static_cast<char>('A' + i % 26);
  return bytes;
}

TEST(CallerFlowControl, XoffStopsOutputAndTheNextQueuedByteResumesIt) {
  Rig rig(9600);
  const std::string text = plain_bytes(200);
  door::com_write(text.c_str());
  rig.caller().type_at(rig.m().now() + 20 * pc::kMilli, "\x13");
  rig.m().delay(100);
  const size_t stopped = rig.caller().output().size();
  EXPECT_LT(stopped, text.size());
  EXPECT_EQ(com.tx_paused, 1);
  rig.m().delay(500);
  EXPECT_EQ(rig.caller().output().size(), stopped);

  // The caller's XON only ends the pause: it is not queued, nothing moves yet.
  rig.type("\x11");
  EXPECT_EQ(com.tx_paused, 0);
  EXPECT_EQ(door::com_rx_count(), 0);
  EXPECT_EQ(rig.caller().output().size(), stopped);

  door::com_put('!');
  rig.m().delay(500);
  EXPECT_EQ(rig.caller().output(), text + "!");
}

TEST(ReceiveFlowControl, XoffAheadOfQueuedOutputAtFortyEightAndXonAtThirtyTwo) {
  Rig rig;
  rig.caller().set_cts(false);
  door::com_write("HELLO");
  const std::string typed = plain_bytes(50);
  rig.type(typed);

  EXPECT_EQ(door::com_rx_count(), 48);
  EXPECT_EQ(com.rx_xoff_sent, 1);
  EXPECT_EQ(door::com_tx_count(), 6);
  rig.caller().set_cts(true);
  rig.m().delay(20);
  EXPECT_EQ(rig.caller().output(), "\x13HELLO");

  std::string read;
  while (door::com_rx_count() > 32) read += static_cast<char>(door::com_get());
  rig.m().delay(20);
  EXPECT_EQ(rig.caller().output(), "\x13HELLO\x11");
  EXPECT_EQ(com.rx_xoff_sent, 0);

  // The 49th and 50th bytes were dropped.
  while (door::com_rx_count() > 0) read += static_cast<char>(door::com_get());
  EXPECT_EQ(read, typed.substr(0, 48));
  EXPECT_EQ(door::com_get(), 0);
}

// Queues `n` bytes while CTS holds the transmitter.
std::string queue_held(Rig& rig, size_t n) {
  rig.caller().set_cts(false);
  const std::string bytes = plain_bytes(n);
  for (char c : bytes) door::com_put(static_cast<uint8_t>(c));
  return bytes;
}

class TransmitRing : public ::testing::TestWithParam<uint16_t> {};

// From an empty ring whose indexes stand at the given slot, a ring held by
// CTS takes 4095 bytes and refuses the next, keeping every byte it took.
TEST_P(TransmitRing, HeldByCtsItRefusesTheByteAfter4095) {
  Rig rig;
  const std::string lead = plain_bytes(GetParam());
  door::com_write(lead.c_str());
  ASSERT_EQ(com.tx_head, GetParam());
  ASSERT_EQ(door::com_tx_count(), 0);
  const size_t mark = rig.caller().output_mark();

  const std::string held = queue_held(rig, 4095);
  EXPECT_EQ(door::com_tx_count(), 4095);
  EXPECT_EQ(com.tx_refused, 0);
  EXPECT_EQ(door::com_tx_free(), 0);

  door::com_put('z');
  EXPECT_EQ(com.tx_refused, 1);
  EXPECT_EQ(door::com_tx_count(), 4095);
  door::remote_putc('z');  // gives up before offering it
  EXPECT_EQ(com.tx_refused, 1);

  rig.caller().set_cts(true);
  rig.m().delay(50);
  EXPECT_EQ(rig.caller().output_since(mark), held);
}

INSTANTIATE_TEST_SUITE_P(StartSlot, TransmitRing, ::testing::Values(0, 4095));

class HeldFlowBytes : public ::testing::TestWithParam<size_t> {};

// While the transmitter is held, an XOFF waits in front of the queue; the XON
// that reading later asks for cancels it, since the caller never saw the
// XOFF. Nothing queued is overwritten, even with the ring full.
TEST_P(HeldFlowBytes, AnUnsentXoffAndTheFollowingXonCancel) {
  Rig rig;
  const std::string queued = queue_held(rig, GetParam());
  rig.type(plain_bytes(48));
  ASSERT_EQ(com.rx_xoff_sent, 1);
  EXPECT_EQ(door::com_tx_count(), queued.size() + 1);
  EXPECT_LE(door::com_tx_count(), door::kTxQueueSize);
  EXPECT_EQ(com.tx_queue[com.tx_tail], door::kXoff);
  for (size_t i = 0; i < queued.size(); ++i) {
    ASSERT_EQ(com.tx_queue[(com.tx_tail + 1 + i) % door::kTxQueueSize], queued[i]) << i;
  }
  EXPECT_EQ(door::com_tx_free(), queued.size() >= 4095 ? 0 : 4094 - queued.size());

  while (door::com_rx_count() > 32) door::com_get();
  EXPECT_EQ(com.rx_xoff_sent, 0);
  EXPECT_EQ(door::com_tx_count(), queued.size());

  rig.caller().set_cts(true);
  rig.m().delay(50);
  EXPECT_EQ(rig.caller().output(), queued);
}

INSTANTIATE_TEST_SUITE_P(QueuedBytes, HeldFlowBytes, ::testing::Values(5, 4095));

TEST(ComWrite, WaitingForRoomEndsOnceTheCallerResumesAfterXoff) {
  Rig rig;
  const std::string first = queue_held(rig, 4095);
  rig.type("\x13");
  ASSERT_EQ(com.tx_paused, 1);
  rig.caller().set_cts(true);
  rig.m().delay(50);
  ASSERT_EQ(rig.caller().output(), "");

  // The next byte needs the last slot, which is free only once the ring has
  // drained; the caller resumes two seconds later.
  const pc::Nanos start = rig.m().now();
  rig.caller().type_at(start + 2 * pc::kSecond, "x");
  door::com_write("END");

  EXPECT_EQ(session.terminate_requested, 0);
  EXPECT_LT(rig.m().now() - start, 3 * pc::kSecond);
  rig.m().delay(50);
  EXPECT_EQ(rig.caller().output(), first + "END");
  EXPECT_EQ(door::com_rx_count(), 0);
}

// com_write's usual way (interrupts known on around each count) and its
// general one (the flag kept and put back) queue the same bytes, leave the
// flag as they found it, and the caller gets the same line.
TEST(ComWrite, QueuesAlikeWithInterruptsOnOrOff) {
  const std::string text = "Roll call at the Karov gate";
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "interrupts on" : "interrupts off");
    Rig rig;
    if (enabled)
      rtl::enable();
    else
      rtl::disable();
    door::com_write(text.c_str());
    EXPECT_EQ(rtl::interrupts_enabled(), enabled);
    // With interrupts off nothing has gone yet: the ring holds it all.
    EXPECT_EQ(door::com_tx_count(), enabled ? 0 : text.size());
    rtl::enable();
    rig.m().delay(50);
    EXPECT_EQ(rig.caller().output(), text);
    EXPECT_EQ(door::com_tx_count(), 0);
  }
}

TEST(ComWrite, WaitsForRoomWhileTheLineEmptiesTheRing) {
  Rig rig(115200);
  const std::string text = plain_bytes(6000);
  door::com_write(text.c_str());
  rig.m().delay(1000);
  EXPECT_EQ(rig.caller().output(), text);
  EXPECT_EQ(com.tx_refused, 0);
}

struct CtrlKCase {
  uint16_t abort_check;
  uint16_t queued_after_ctrl_k;
  uint16_t queued_after_write;
  uint16_t aborted_after_write;
};

class CtrlK : public ::testing::TestWithParam<CtrlKCase> {};

TEST_P(CtrlK, EmptiesTheRingOnlyDuringADisplay) {
  const CtrlKCase& c = GetParam();
  Rig rig;
  rig.caller().set_cts(false);
  door::input.abort_check = c.abort_check;
  door::com_write("briefing text");
  rig.type("\x0B");
  EXPECT_EQ(door::input.output_aborted, 1);
  EXPECT_EQ(door::com_rx_count(), 0);
  EXPECT_EQ(door::com_tx_count(), c.queued_after_ctrl_k);

  door::com_write("more");
  EXPECT_EQ(door::com_tx_count(), c.queued_after_write);
  EXPECT_EQ(door::input.output_aborted, c.aborted_after_write);
}

INSTANTIATE_TEST_SUITE_P(Table, CtrlK,
                         ::testing::Values(CtrlKCase{1, 0, 0, 1},  // display: flush, drop the rest
                                           CtrlKCase{0, 13, 17, 0}));

TEST(TimerTick, TenthMissingCarrierSampleEndsTheSessionEvenFarApart) {
  Rig rig;
  for (uint16_t miss = 1; miss <= 10; ++miss) {
    rig.caller().set_dcd(false);
    for (int i = 0; i < 100 && timer.carrier_misses < miss; ++i) rig.m().delay(10);
    rig.caller().set_dcd(true);
    ASSERT_EQ(timer.carrier_misses, miss);
    if (miss < 10) {
      EXPECT_EQ(session.terminate_requested, 0) << miss;
      rig.m().delay(2000);
    }
  }
  EXPECT_EQ(session.carrier_lost, 1);
  EXPECT_EQ(session.terminate_requested, 1);

  // Once carrier is lost the tick counts nothing more.
  const uint16_t ticks = timer.tick_count;
  const uint8_t seconds = timer.idle_seconds;
  rig.m().delay(5000);
  EXPECT_EQ(timer.tick_count, ticks);
  EXPECT_EQ(timer.idle_seconds, seconds);
}

TEST(TimerTick, SuspendedItOnlyChainsToTheBios) {
  Rig rig;
  rig.caller().set_dcd(false);
  door::timer_suspend();
  const uint32_t bios_ticks = rig.m().bios_tick_count();
  rig.m().delay(10000);
  EXPECT_GT(rig.m().bios_tick_count(), bios_ticks + 150);
  EXPECT_EQ(timer.tick_count, 0);
  EXPECT_EQ(timer.idle_seconds, 0);
  EXPECT_EQ(timer.carrier_misses, 0);

  com.carrier_required = 0;
  door::timer_resume();
  EXPECT_EQ(com.carrier_required, 1);
  rig.m().delay(2000);
  EXPECT_GE(timer.idle_seconds, 1);
  EXPECT_GE(timer.carrier_misses, 3);
}

class IdleTimeout : public ::testing::TestWithParam<bool> {};

TEST_P(IdleTimeout, BellsAtTwoThreeAndFourMinutesThenTimesOutAtFive) {
  const bool local = GetParam();
  Rig rig(0, local);
  const uint64_t k0 = rig.m().ticks_raised();
  auto minute_end = [&](uint64_t minute) { return pc::tick_time(k0 + kTicksPerMinute * minute); };

  rig.run_until(minute_end(1) + 10 * pc::kMilli);
  EXPECT_EQ(session.minute_tick, 1);
  EXPECT_EQ(timer.idle_minutes, 1);

  rig.run_until(minute_end(5) - 20 * pc::kMilli);
  EXPECT_EQ(session.idle_timeout, 0);
  EXPECT_EQ(session.terminate_requested, 0);
  EXPECT_EQ(rig.s.pc().video().bell_count(), 3);
  const std::string& out = rig.caller().output();
  if (local) {
    EXPECT_EQ(out, "");
  } else {
    ASSERT_EQ(out, "\a\a\a");
    for (size_t i = 0; i < out.size(); ++i) {
      pc::Nanos due = minute_end(2 + i);
      EXPECT_GE(rig.caller().output_time(i), due) << i;
      EXPECT_LT(rig.caller().output_time(i), due + 5 * pc::kMilli) << i;
    }
  }

  rig.run_until(minute_end(5) + 20 * pc::kMilli);
  EXPECT_EQ(session.idle_timeout, 1);
  EXPECT_EQ(session.terminate_requested, 1);
  EXPECT_EQ(session.carrier_lost, 0);
  // The last bell rings on the local screen only.
  EXPECT_EQ(rig.s.pc().video().bell_count(), 4);
  EXPECT_EQ(rig.caller().output(), local ? "" : "\a\a\a");
}

INSTANTIATE_TEST_SUITE_P(LocalMode, IdleTimeout, ::testing::Bool());

// The driver's accesses tell the port bus a port below 400h only where all
// eight of the UART's ports are.
TEST(PortPlacement, ThePortsCountAsBelow400hOnlyWhenAllEightAre) {
  const struct {
    uint16_t base;
    uint8_t below;
  } cases[] = {{0x3F8, 1}, {0x2E8, 1}, {0x3F9, 0}, {0x400, 0}, {0xFFF8, 0}};
  for (const auto& c : cases) {
    door::com_set_port_option(c.base, 4);
    EXPECT_EQ(com.ports_below_isa_end, c.below) << std::hex << c.base;
  }
  door::serial_port_reset();
}

class PortPlacementOnRealClock : public ::testing::TestWithParam<std::optional<pc::SerialSlot>> {};

// On the real clock port accesses take the bus's direct look-up, which the
// driver's accesses for a standard port reach without its range test; a
// port above 400h goes the long way. Both move the same bytes.
TEST_P(PortPlacementOnRealClock, APortAbove400hMovesTheSameBytesAsAStandardOne) {
  karov_test::SessionConfig config;
  config.real_clock = true;
  config.extra_port = GetParam();
  karov_test::Session s(config);
  rtl::bind_machine(&s.machine());
  door::door_reset_all();
  if (GetParam()) {
    door::com_set_port_option(GetParam()->base, GetParam()->irq);
    session.port_option_given = 1;
  }
  door::com_open(1);
  ASSERT_EQ(com.port_open, 1);
  EXPECT_EQ(com.ports_below_isa_end, GetParam() ? 0 : 1);

  const std::string text = plain_bytes(3000);
  s.caller().type_at(s.machine().now(), "cadet");
  door::com_write(text.c_str());
  s.machine().delay(20);
  EXPECT_EQ(s.caller().output(), text);
  std::string received;
  while (door::com_rx_count() > 0) received += static_cast<char>(door::com_get());
  EXPECT_EQ(received, "cadet");
  door::com_close();
}

INSTANTIATE_TEST_SUITE_P(StandardAndAbove400h, PortPlacementOnRealClock,
                         ::testing::Values(std::nullopt, pc::SerialSlot{0x5F8, 5}));

// Records, for every EOI written to the 8259, whether interrupts were on.
struct EoiWatch : pc::MachineObserver {
  explicit EoiWatch(pc::Machine& m) : m(m) {}
  void port_read(uint16_t, uint8_t, pc::Nanos) override {}
  void port_written(uint16_t port, uint8_t value, pc::Nanos) override {
    if (port == 0x20 && value == 0x20) flags.push_back(m.interrupts_enabled());
  }
  void interrupt_taken(int, pc::Nanos) override {}
  void software_interrupt(uint8_t, const pc::Regs&, const pc::Regs&, pc::Nanos) override {}
  pc::Machine& m;
  std::vector<bool> flags;
};

// The handler called straight (not as the interrupt) writes its EOI with
// interrupts off and leaves the flag as it found it, on or off.
TEST(UartInterrupt, CalledStraightItAcknowledgesWithInterruptsOff) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "interrupts on" : "interrupts off");
    Rig rig;
    EoiWatch watch(rig.m());
    rig.m().set_observer(&watch);
    if (enabled)
      rtl::enable();
    else
      rtl::disable();
    pc::Regs r;
    door::com_irq_handler(r);
    rig.m().set_observer(nullptr);
    EXPECT_EQ(watch.flags, std::vector<bool>{false});
    EXPECT_EQ(rtl::interrupts_enabled(), enabled);
    rtl::enable();
  }
}

TEST(TimerTick, AReceivedByteCountsAsActivity) {
  Rig rig;
  rig.m().delay(30000);
  ASSERT_GT(timer.idle_seconds, 20);
  rig.type("k");
  EXPECT_EQ(timer.idle_seconds, 0);
  EXPECT_EQ(timer.idle_minutes, 0);
  EXPECT_EQ(door::com_get(), 'k');
}

}  // namespace
