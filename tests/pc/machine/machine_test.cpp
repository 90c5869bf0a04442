#include "pc/machine/machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pc {
namespace {

constexpr uint8_t kVectorIrq3 = 0x0B;
constexpr uint8_t kVectorIrq4 = 0x0C;

struct MachineTest : ::testing::Test {
  VirtualClock clock;
  Machine m{clock};
};

TEST_F(MachineTest, TimerTicksAtTheBiosRateWithoutDrift) {
  m.delay(1000);
  // 18.2065 ticks a second: 18 ticks have been raised after one second.
  EXPECT_EQ(m.ticks_raised(), 18u);
  EXPECT_EQ(m.bios_tick_count(), 18u);
  m.delay(3600 * 1000 - 1000);
  EXPECT_EQ(m.bios_tick_count(), 65543u);  // floor(3600 * 18.2065)
}

TEST(TickTime, StaysExactForSessionsOfDaysAndYears) {
  constexpr uint64_t kTicksPerHour = 65543;
  for (uint64_t k : {uint64_t{1}, kTicksPerHour, uint64_t{281475}, uint64_t{kTicksPerDay},
                     uint64_t{kTicksPerDay} * 365}) {
    SCOPED_TRACE(k);
    const unsigned __int128 exact =
        static_cast<unsigned __int128>(k) * kPitDivisor * kSecond / kPitHz;
    EXPECT_EQ(tick_time(k), static_cast<Nanos>(exact));
    EXPECT_GT(tick_time(k), tick_time(k - 1));
  }
}

TEST_F(MachineTest, UserTickHookChainsFromBiosHandler) {
  int hooks = 0;
  m.set_vector(0x1C, [&](Regs&) { ++hooks; });
  m.delay(550);
  EXPECT_EQ(hooks, 10);
}

TEST_F(MachineTest, HookedTimerChainsToPreviousHandler) {
  Handler bios = m.get_vector(0x08);
  int mine = 0;
  m.set_vector(0x08, [&](Regs& r) {
    ++mine;
    bios(r);
  });
  m.delay(110);
  EXPECT_EQ(mine, 2);
  EXPECT_EQ(m.bios_tick_count(), 2u);
  EXPECT_EQ(m.pic().isr(), 0);  // the BIOS handler acknowledged each tick
}

// A program's handler that puts the previous one back while it runs (as a
// hook removing itself does) goes on with its own state afterwards; the
// sanitizer build would see it read a handler that was freed.
TEST_F(MachineTest, AHandlerThatReplacesItsOwnVectorRunsOnToItsEnd) {
  const std::string mine(200, 'x');  // too big to sit inside the handler object
  std::string seen;
  m.set_vector(0x60, [&, mine](Regs& r) {
    m.set_vector(0x60, [](Regs& inner) { inner.ax = 2; });
    Regs nested;
    m.int86(0x60, nested);  // the new handler answers at once
    seen = mine;
    r.ax = static_cast<uint16_t>(nested.ax + 1);
  });
  Regs r;
  m.int86(0x60, r);
  EXPECT_EQ(seen, mine);
  EXPECT_EQ(r.ax, 3);
  m.int86(0x60, r);
  EXPECT_EQ(r.ax, 2);
}

// A handler keeps a copy of its callable, as a vector holding it does: the
// copy counts on its own and outlives the one it was made from. A bound member
// calls its object; a plain function is found as itself and nothing else is.
struct Counter {
  int calls = 0;
  void call(Regs& r) { r.ax = static_cast<uint16_t>(++calls); }
};
void set_bx(Regs& r) {
  r.bx = 7;
}

TEST(HandlerKinds, CopiesKeepTheirOwnCallableAndMembersCallTheirObject) {
  Regs r;
  auto original = std::make_unique<Handler>([n = 0](Regs& regs) mutable { regs.ax = ++n; });
  (*original)(r);
  Handler copy = *original;
  original.reset();
  copy(r);
  EXPECT_EQ(r.ax, 2);
  Handler again = copy;
  again(r);
  copy(r);
  EXPECT_EQ(r.ax, 3);  // each copy went on from 2 on its own

  Counter counter;
  Handler member = Handler::member<&Counter::call>(counter);
  Handler member_copy = member;
  member(r);
  member_copy(r);
  EXPECT_EQ(counter.calls, 2);
  EXPECT_EQ(member.target<void (*)(Regs&)>(), nullptr);

  Handler plain = set_bx;
  plain(r);
  EXPECT_EQ(r.bx, 7);
  ASSERT_NE(plain.target<void (*)(Regs&)>(), nullptr);
  EXPECT_EQ(*plain.target<void (*)(Regs&)>(), &set_bx);
  EXPECT_EQ(Handler([](Regs&) {}).target<void (*)(Regs&)>(), nullptr);
  EXPECT_FALSE(Handler());
  EXPECT_FALSE(Handler(static_cast<void (*)(Regs&)>(nullptr)));
}

// A bound member that replaces its own vector goes on to its end, and the
// vector then holds the new handler.
struct SelfReplacing {
  Machine& m;
  int runs = 0;
  void call(Regs& r) {
    m.set_vector(0x61, [](Regs& inner) { inner.ax = 9; });
    Regs nested;
    m.int86(0x61, nested);
    r.ax = static_cast<uint16_t>(nested.ax + ++runs);
  }
};

TEST_F(MachineTest, ABoundMemberThatReplacesItsVectorRunsOnToItsEnd) {
  SelfReplacing device{m};
  m.set_vector(0x61, Handler::member<&SelfReplacing::call>(device));
  Regs r;
  m.int86(0x61, r);
  EXPECT_EQ(r.ax, 10);
  m.int86(0x61, r);
  EXPECT_EQ(r.ax, 9);
  EXPECT_EQ(device.runs, 1);
}

TEST_F(MachineTest, MaskedIrqStaysPendingUntilUnmasked) {
  std::vector<int> seen;
  m.set_vector(kVectorIrq4, [&](Regs&) {
    seen.push_back(4);
    m.outb(kPicCommand, kPicEoi);
  });
  m.outb(kPicData, 0x10);  // mask IRQ4
  m.pic().pulse(4);
  m.checkpoint();
  EXPECT_TRUE(seen.empty());
  m.outb(kPicData, 0x00);
  EXPECT_EQ(seen, std::vector<int>{4});
}

TEST_F(MachineTest, InterruptsOffDefersDeliveryToTheEndOfTheSection) {
  int taken = 0;
  m.set_vector(kVectorIrq3, [&](Regs&) {
    ++taken;
    m.outb(kPicCommand, kPicEoi);
  });
  {
    InterruptsOff off(m);
    m.pic().pulse(3);
    m.inb(0x21);
    EXPECT_EQ(taken, 0);
  }
  EXPECT_EQ(taken, 1);
}

TEST_F(MachineTest, LowerPriorityWaitsForEoiHigherNests) {
  std::string order;
  int irq4_runs = 0;
  m.set_vector(kVectorIrq4, [&](Regs&) {
    order += "4<";
    if (++irq4_runs == 1)
      m.pic().pulse(3);  // higher priority than 4: nests once the handler sets IF
    m.sti();
    order += ">4";
    m.outb(kPicCommand, kPicEoi);
  });
  m.set_vector(kVectorIrq3, [&](Regs&) {
    order += "3";
    m.pic().pulse(4);  // lower than 3 and already in service: must wait
    m.outb(kPicCommand, kPicEoi);
  });
  m.pic().pulse(4);
  m.checkpoint();
  // The second IRQ4 is taken once the first has sent its EOI (its flag is
  // still set from the sti), nested before the first returns.
  EXPECT_EQ(order, "4<3>44<>4");
}

TEST_F(MachineTest, LevelLineWithdrawnBeforeServiceIsLost) {
  int taken = 0;
  m.set_vector(kVectorIrq4, [&](Regs&) { ++taken; });
  m.cli();
  m.pic().set_line(4, true);
  m.pic().set_line(4, false);
  m.sti();
  EXPECT_EQ(taken, 0);
  m.pic().set_line(4, true);
  m.checkpoint();
  EXPECT_EQ(taken, 1);
}

TEST_F(MachineTest, PicReadsIrrAndIsrThroughOcw3) {
  m.cli();
  m.pic().pulse(3);
  m.outb(kPicCommand, 0x0A);
  EXPECT_EQ(m.inb(kPicCommand), 0x08);
  m.outb(kPicCommand, 0x0B);
  EXPECT_EQ(m.inb(kPicCommand), 0x00);
}

TEST_F(MachineTest, EventsRunInOrderAndNewOnesWaitForTheNextPass) {
  std::string log;
  m.schedule_in(2 * kMilli, [&] { log += "b"; });
  m.schedule_in(1 * kMilli, [&] {
    log += "a";
    m.schedule_at(0, [&] { log += "c"; });  // already due, but not this pass
  });
  clock.advance_to(5 * kMilli);
  m.events().run_due(m.now());
  EXPECT_EQ(log, "ab");
  m.events().run_due(m.now());
  EXPECT_EQ(log, "abc");
}

TEST_F(MachineTest, CancelledEventNeverRuns) {
  bool ran = false;
  EventId id = m.schedule_in(kMilli, [&] { ran = true; });
  m.cancel(id);
  m.delay(5);
  EXPECT_FALSE(ran);
}

TEST_F(MachineTest, PortAccessCostsMachineTimeOnVirtualClock) {
  Nanos before = m.now();
  for (int i = 0; i < 1000; ++i) m.inb(0x3FD);
  EXPECT_EQ(m.now() - before, 1000 * kPortAccessCost);
  EXPECT_EQ(m.inb(0x3FD), 0xFF);  // nothing mapped: a floating bus
}

TEST_F(MachineTest, ReleaseTimeSliceJumpsToTheNextEvent) {
  m.release_time_slice();
  // The tick's handler ran at tick time; its EOI port write cost one step.
  EXPECT_EQ(m.now(), tick_time(1) + kPortAccessCost);
  m.schedule_in(kMilli, [] {});
  Nanos t = m.now();
  m.release_time_slice();
  EXPECT_EQ(m.now(), t + kMilli);
}

TEST_F(MachineTest, BreakRequestRunsInt23AtNextCheckpoint) {
  int breaks = 0;
  m.set_vector(0x23, [&](Regs&) { ++breaks; });
  m.request_break();
  EXPECT_EQ(breaks, 0);
  m.checkpoint();
  EXPECT_EQ(breaks, 1);
}

struct CountingIo : HostIo {
  int pumps = 0, flushes = 0;
  Nanos deadline = kNever;
  void pump(Nanos) override { ++pumps; }
  void flush() override { ++flushes; }
  Nanos next_deadline() override { return deadline; }
};

TEST_F(MachineTest, HostIoIsPumpedAboutEveryMillisecondAndFlushedBeforeSleeping) {
  CountingIo io;
  m.add_host_io(io);
  for (int i = 0; i < 10000; ++i) m.inb(0x80);  // 10 ms of port accesses
  EXPECT_GE(io.pumps, 9);
  EXPECT_LE(io.pumps, 11);
  EXPECT_EQ(io.flushes, 0);
  io.deadline = m.now() + 3 * kMicro;
  Nanos t = m.now();
  m.release_time_slice();
  EXPECT_EQ(io.flushes, 1);
  EXPECT_EQ(m.now(), t + 3 * kMicro);  // a host deadline ends the wait
  m.remove_host_io(io);
}

// A host-like clock driven by the test: not virtual, so the machine treats
// it as the real one, but it only moves when the machine waits, to where the
// wait asked.
class SteppedHostClock : public Clock {
 public:
  Nanos now() override { return now_; }
  void charge(Nanos) override {}
  bool wait(Nanos deadline, std::vector<pollfd>&) override {
    waits.push_back(deadline);
    if (deadline != kNever) now_ = std::max(now_, deadline);
    return false;
  }
  bool is_virtual() const override { return false; }
  std::vector<Nanos> waits;

 private:
  Nanos now_ = 0;
};

// A host clock that counts how often it is read.
class CountedHostClock : public SteppedHostClock {
 public:
  Nanos now() override {
    ++reads;
    return SteppedHostClock::now();
  }
  int reads = 0;
};

struct CountingObserver : MachineObserver {
  void port_read(uint16_t, uint8_t, Nanos) override { ++reads; }
  void port_written(uint16_t, uint8_t, Nanos) override { ++writes; }
  void interrupt_taken(int, Nanos) override {}
  void software_interrupt(uint8_t, const Regs&, const Regs&, Nanos) override {}
  int reads = 0;
  int writes = 0;
};

// On the real clock the host clock is read once per stride of checkpoints,
// watched or not; a watcher sees every access.
TEST(RealClockCheckpoints, TheHostClockIsReadOncePerStrideWithOrWithoutAnObserver) {
  constexpr int kAccesses = 64 * 100;
  for (bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "watched" : "not watched");
    CountedHostClock clock;
    Machine m{clock};
    CountingObserver observer;
    if (watched) m.set_observer(&observer);
    clock.reads = 0;
    for (int i = 0; i < kAccesses / 2; ++i) {
      m.inb(0x80);
      m.outb(0x80, 0);
    }
    EXPECT_GE(clock.reads, kAccesses / static_cast<int>(kClockStride) - 1);
    EXPECT_LE(clock.reads, kAccesses / static_cast<int>(kClockStride) + 1);
    EXPECT_EQ(observer.reads, watched ? kAccesses / 2 : 0);
    EXPECT_EQ(observer.writes, watched ? kAccesses / 2 : 0);
  }
}

// While a request waits behind a level still in service, with interrupts
// on, every checkpoint looks at the 8259; the host clock is still read once
// per stride, and the request is taken at the EOI.
TEST(RealClockCheckpoints, ARequestWaitingForAnEoiKeepsTheStride) {
  constexpr int kAccesses = 64 * 100;
  CountedHostClock clock;
  Machine m{clock};
  int taken = 0;
  m.set_vector(kVectorIrq3, [&](Regs&) { ++taken; });  // no EOI
  m.pic().set_line(3, true);
  m.checkpoint();
  ASSERT_EQ(taken, 1);
  m.pic().set_line(3, false);
  m.pic().set_line(3, true);
  clock.reads = 0;
  for (int i = 0; i < kAccesses / 2; ++i) {
    m.inb(0x80);
    m.outb(0x80, 0);
  }
  EXPECT_EQ(taken, 1);
  EXPECT_GE(clock.reads, kAccesses / static_cast<int>(kClockStride) - 1);
  EXPECT_LE(clock.reads, kAccesses / static_cast<int>(kClockStride) + 1);
  m.outb(kPicCommand, kPicEoi);
  EXPECT_EQ(taken, 2);
}

// A device whose writes drive IRQ 3 and 4 as level lines and whose reads of
// its second port may raise IRQ 4: requests that rise inside port accesses.
struct LineDevice : PortDevice {
  explicit LineDevice(Machine& machine) : m(machine) {}
  uint8_t read_port(uint16_t port) override {
    if (port == kPort + 1 && raise_on_read) m.pic().set_line(4, true);
    return 0;
  }
  void write_port(uint16_t, uint8_t value) override {
    m.pic().set_line(3, value & 1);
    m.pic().set_line(4, value & 2);
  }
  static constexpr uint16_t kPort = 0x300;
  Machine& m;
  bool raise_on_read = false;
};

// 300 random steps for the scripted runs below.
std::vector<uint32_t> random_script(std::mt19937& rng) {
  std::vector<uint32_t> script(300);
  for (uint32_t& op : script) op = static_cast<uint32_t>(rng());
  return script;
}

// One scripted run on the host clock; what it returns names every step and
// every interrupt taken, in order, with the clock reads made.
std::vector<std::string> run_script(const std::vector<uint32_t>& script, bool watched) {
  CountedHostClock clock;
  Machine m{clock};
  CountingObserver observer;
  if (watched) m.set_observer(&observer);
  LineDevice device(m);
  m.ports().map(LineDevice::kPort, 2, device);
  std::vector<std::string> log;
  int handled = 0;
  auto irq_handler = [&](int irq) {
    return [&, irq](Regs&) {
      log.push_back("irq" + std::to_string(irq));
      const int n = handled++;
      if (n % 3 == 0) m.outb(LineDevice::kPort, 0);  // drops its line
      if (n % 4 == 1) m.sti();                       // lets higher levels nest
      m.inb(LineDevice::kPort);
      if (n % 5 != 2) m.outb(kPicCommand, kPicEoi);  // else the level stays in service
    };
  };
  m.set_vector(kVectorIrq3, irq_handler(3));
  m.set_vector(kVectorIrq4, irq_handler(4));
  m.set_vector(0x23, [&](Regs&) { log.push_back("break"); });
  for (size_t i = 0; i < script.size(); ++i) {
    const uint32_t op = script[i];
    log.push_back("step" + std::to_string(i));
    switch (op % 11) {
      case 0:
        m.outb(LineDevice::kPort, static_cast<uint8_t>(op >> 4));
        break;
      case 1:
        device.raise_on_read = op & 0x10;
        m.inb(LineDevice::kPort + 1);
        break;
      case 2:
        m.outb(kPicData, static_cast<uint8_t>((op >> 4) & 0x18));
        break;
      case 3:
        m.cli();
        break;
      case 4:
        m.sti();
        break;
      case 5: {
        InterruptsOff off(m);
        m.pic().pulse((op & 0x10) ? 3 : 4);
        m.checkpoint();
        break;
      }
      case 6:
        m.checkpoint();
        break;
      case 7:
        m.request_break();
        break;
      case 8:
        m.outb(kPicCommand, kPicEoi);
        break;
      case 9:
        m.delay(op & 0x70 ? 0 : 60);
        break;  // now and then past a timer tick
      case 10: {
        Regs r;
        m.int86(0x60, r);
        break;
      }
    }
  }
  log.push_back("clock reads " + std::to_string(clock.reads));
  return log;
}

// The unwatched real clock looks at the interrupt requests only at the
// checkpoints after something may have made one deliverable; a watched one
// looks at every checkpoint. Both must take every interrupt at the same
// point of the program, and read the host clock as often.
TEST(RealClockCheckpoints, InterruptsComeAtTheSameCheckpointsWatchedOrNot) {
  std::mt19937 rng(20261225);
  for (int run = 0; run < 200; ++run) {
    const std::vector<uint32_t> script = random_script(rng);
    const std::vector<std::string> watched = run_script(script, true);
    const std::vector<std::string> unwatched = run_script(script, false);
    ASSERT_EQ(watched, unwatched) << "run " << run;
  }
}

// One scripted run of interrupts-off sections, nested and unbalanced, ended
// either by restore_interrupts or the long way (sti or cli by hand); what it
// returns names every step and interrupt taken, in order, and the clock reads.
std::vector<std::string> run_sections(const std::vector<uint32_t>& script, bool by_restore) {
  CountedHostClock clock;
  Machine m{clock};
  LineDevice device(m);
  m.ports().map(LineDevice::kPort, 2, device);
  const auto restore = [&](bool was) {
    if (by_restore) return m.restore_interrupts(was);
    if (was) return m.sti();
    m.cli();
  };
  std::vector<std::string> log;
  std::vector<bool> saved;
  int handled = 0;
  auto irq_handler = [&](int irq) {
    return [&, irq](Regs&) {
      log.push_back("irq" + std::to_string(irq));
      const int n = handled++;
      {
        const bool was = m.interrupts_enabled();  // off, as the CPU left it
        m.cli();
        if (n % 3 == 0) m.outb(LineDevice::kPort, 0);
        restore(n % 4 == 1 ? true : was);  // now and then lets higher levels nest
      }
      if (n % 5 != 2) m.outb(kPicCommand, kPicEoi);
    };
  };
  m.set_vector(kVectorIrq3, irq_handler(3));
  m.set_vector(kVectorIrq4, irq_handler(4));
  for (size_t i = 0; i < script.size(); ++i) {
    const uint32_t op = script[i];
    log.push_back("step" + std::to_string(i));
    switch (op % 8) {
      case 0:
        m.outb(LineDevice::kPort, static_cast<uint8_t>(op >> 4));
        break;
      case 1:
        m.pic().pulse((op & 0x10) ? 3 : 4);
        break;
      case 2:
        m.outb(kPicData, static_cast<uint8_t>((op >> 4) & 0x18));
        break;
      case 3:
      case 4:
        saved.push_back(m.interrupts_enabled());
        m.cli();
        break;
      case 5:
        restore(saved.empty() ? (op & 0x10) != 0 : saved.back());
        if (!saved.empty()) saved.pop_back();
        break;
      case 6:
        m.outb(kPicCommand, kPicEoi);
        break;
      case 7:
        for (uint32_t k = 0; k < (op >> 4) % 300; ++k) m.inb(0x80);  // across strides
        break;
    }
  }
  log.push_back("clock reads " + std::to_string(clock.reads));
  return log;
}

// Restoring the flag stores the flag and the count once each, in place of
// sti's or cli's own steps: the interrupts come at the same steps, and the
// host clock is read as often.
TEST(RealClockCheckpoints, RestoringTheFlagTakesInterruptsAsStiAndCliDo) {
  std::mt19937 rng(20261226);
  for (int run = 0; run < 200; ++run) {
    const std::vector<uint32_t> script = random_script(rng);
    ASSERT_EQ(run_sections(script, true), run_sections(script, false)) << "run " << run;
  }
}

// A host clock that moves on 100 us at every reading, so that host edges are
// pumped now and then while the program runs.
class AdvancingHostClock : public SteppedHostClock {
 public:
  Nanos now() override { return now_ += 100 * kMicro; }
  Nanos now_ = 0;
};

// A break the host asks for while an interrupt handler runs inside a port
// write's delivery is taken right after that write, watched or not.
TEST(RealClockCheckpoints, ABreakAskedForInsideAWritesDeliveryComesAfterTheWrite) {
  for (bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "watched" : "not watched");
    AdvancingHostClock clock;
    Machine m{clock};
    CountingObserver observer;
    if (watched) m.set_observer(&observer);
    std::vector<std::string> log;
    struct BreakingIo : HostIo {
      Machine* m = nullptr;
      bool armed = false;
      void pump(Nanos) override {
        if (armed) m->request_break();
        armed = false;
      }
    } io;
    io.m = &m;
    m.add_host_io(io);
    struct Logger : PortDevice {
      std::vector<std::string>* log = nullptr;
      uint8_t read_port(uint16_t) override { return 0; }
      void write_port(uint16_t, uint8_t) override { log->push_back("write"); }
    } device;
    device.log = &log;
    m.ports().map(0x300, 1, device);
    m.set_vector(0x23, [&](Regs&) { log.push_back("break"); });
    m.set_vector(kVectorIrq3, [&](Regs&) {
      log.push_back("irq3");
      io.armed = true;
      for (int i = 0; i < 64 * 40 && io.armed; ++i) m.inb(0x80);
      m.outb(kPicCommand, kPicEoi);
    });
    for (int i = 0; i < 100; ++i) m.inb(0x80);  // somewhere inside a stride
    m.pic().pulse(3);
    m.outb(0x300, 1);
    log.push_back("after");
    EXPECT_EQ(log, (std::vector<std::string>{"irq3", "write", "break", "after"}));
  }
}

// A machine on a stepped host clock whose program counts the ticks it takes
// before the BIOS's own tick handler.
struct CountedTicks {
  CountedTicks() {
    Handler bios = m.get_vector(0x08);
    m.set_vector(0x08, [this, bios](Regs& r) {
      ++ticks_seen;
      bios(r);
    });
  }
  SteppedHostClock clock;
  Machine m{clock};
  int ticks_seen = 0;
};

TEST(IdleTicks, AnIdleProgramSleepsThroughTicksAndGetsThemInOrderAtTheWakeUp) {
  CountedTicks t;
  SteppedHostClock& clock = t.clock;
  Machine& m = t.m;
  const int& ticks_seen = t.ticks_seen;
  const int batch = static_cast<int>(kIdleTickBatch);
  m.release_time_slice();
  // One wake-up for the whole batch; its ticks are then taken one per checkpoint.
  ASSERT_EQ(clock.waits.size(), 1u);
  EXPECT_EQ(clock.waits[0], tick_time(kIdleTickBatch));
  for (int i = 0; i < batch; ++i) m.checkpoint();
  EXPECT_EQ(ticks_seen, batch);
  EXPECT_EQ(m.bios_tick_count(), kIdleTickBatch);

  // Another event before the next batch ends wakes the program on time.
  m.schedule_at(tick_time(kIdleTickBatch + 1) + kMilli, [] {});
  m.release_time_slice();
  EXPECT_EQ(clock.waits.back(), tick_time(kIdleTickBatch + 1) + kMilli);

  // A wait with a deadline (delay) never sleeps past it.
  clock.waits.clear();
  m.delay(10);
  ASSERT_FALSE(clock.waits.empty());
  EXPECT_LE(clock.waits.front(), m.now());
}

// A delay sleeps through ticks as well, never past its own end; a program
// with interrupts on has taken every tick due by then when it returns.
TEST(IdleTicks, ADelaySleepsThroughTicksAndEndsWithEveryTickDueTaken) {
  CountedTicks t;
  // A delay one and a half batches long: one wake-up at the batch's end,
  // one at its own.
  const Nanos end = tick_time(kIdleTickBatch) + tick_time(kIdleTickBatch) / 2;
  const auto ms = static_cast<uint32_t>(end / kMilli);
  t.m.delay(ms);
  ASSERT_EQ(t.clock.waits.size(), 2u);
  EXPECT_EQ(t.clock.waits[0], tick_time(kIdleTickBatch));
  EXPECT_EQ(t.clock.waits[1], ms * kMilli);
  uint64_t due = 0;
  while (tick_time(due + 1) <= ms * kMilli) ++due;
  EXPECT_EQ(t.ticks_seen, static_cast<int>(due));
  EXPECT_EQ(t.m.bios_tick_count(), due);
}

// A program's tick handler that turns interrupts on while it works (its
// checkpoints come while IRQ0 is still in service) and then chains to the
// BIOS, which calls int 1Ch and sends the EOI: the overdue ticks of a wake-up
// are raised inside it. Each one must still arrive once, in order.
TEST(IdleTicks, OverdueTicksRaisedInsideTheHandlerAreHeldNotMerged) {
  SteppedHostClock clock;
  Machine m(clock);
  std::vector<uint32_t> seen;  // the BIOS count as each tick's handler began
  Handler bios = m.get_vector(0x08);
  m.set_vector(0x08, [&](Regs& r) {
    seen.push_back(m.bios_tick_count());
    m.sti();
    m.inb(0x80);
    m.cli();
    bios(r);
  });
  m.set_vector(0x1C, [&](Regs&) { m.inb(0x80); });
  for (int i = 0; i < 30; ++i) m.release_time_slice();
  m.checkpoint();
  const uint64_t ticks = 30 * kIdleTickBatch;
  ASSERT_EQ(m.ticks_raised(), ticks);
  EXPECT_EQ(m.bios_tick_count(), ticks);
  EXPECT_EQ(m.ticks_held(), 0u);
  ASSERT_EQ(seen.size(), ticks);
  for (uint32_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], k);
}

// A handler that itself waits through several ticks (a bell waiting for the
// transmitter) gets them all afterwards, one after another.
TEST(IdleTicks, TicksRaisedWhileAHandlerWaitsFollowItsEoi) {
  SteppedHostClock clock;
  Machine m(clock);
  Handler bios = m.get_vector(0x08);
  int entered = 0;
  m.set_vector(0x08, [&](Regs& r) {
    if (++entered == 1) {
      m.sti();
      m.delay(300);  // about five more ticks fall due meanwhile
      m.cli();
    }
    bios(r);
  });
  m.delay(60);
  m.checkpoint();
  EXPECT_EQ(m.bios_tick_count(), m.ticks_raised());
  EXPECT_GE(m.bios_tick_count(), 6u);
  EXPECT_EQ(entered, static_cast<int>(m.bios_tick_count()));
}

// A new initialisation drops what the 8259 held; the ticks held back come
// on as requests again.
TEST(IdleTicks, ReinitialisingThePicReleasesAHeldTick) {
  SteppedHostClock clock;
  Machine m(clock);
  m.cli();
  m.delay(170);  // three ticks: one requested, two held
  // The overdue ticks of a wake-up are raised one per checkpoint.
  for (int i = 0; i < 3 && m.ticks_raised() < 3; ++i) m.checkpoint();
  ASSERT_EQ(m.ticks_raised(), 3u);
  EXPECT_EQ(m.pic().irr() & 1, 1);
  EXPECT_EQ(m.ticks_held(), 2u);
  m.outb(kPicCommand, 0x11);  // ICW1, then ICW2-ICW4
  m.outb(kPicData, 0x08);
  m.outb(kPicData, 0x04);
  m.outb(kPicData, 0x01);
  EXPECT_EQ(m.pic().irr() & 1, 1);
  EXPECT_EQ(m.ticks_held(), 1u);
  m.sti();
  EXPECT_EQ(m.bios_tick_count(), 2u);
}

}  // namespace
}  // namespace pc
