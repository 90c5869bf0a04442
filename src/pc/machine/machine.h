// The CPU side of the PC stand-in: interrupt flag, vectors, ports, the 8259,
// the timer tick, machine time and the waits of a polling DOS program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pc/machine/clock.h"
#include "pc/machine/event_queue.h"
#include "pc/machine/host_io.h"
#include "pc/machine/pic.h"
#include "pc/machine/port_bus.h"
#include "pc/machine/regs.h"

namespace pc {

// PIT channel 0 at its BIOS setting: 1193182 Hz / 65536 = 18.2065 Hz.
constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kPitDivisor = 65536;
constexpr uint32_t kTicksPerDay = 0x1800B0;
// Machine time of timer tick k (integer ticks of machine time, no drift).
// Whole seconds and the remainder are scaled apart: k * 65536 * 10^9 would
// pass 64 bits after some 4.3 hours of ticks.
constexpr Nanos tick_time(uint64_t k) {
  const uint64_t pit_counts = k * kPitDivisor;
  return pit_counts / kPitHz * kSecond + pit_counts % kPitHz * kSecond / kPitHz;
}

// What every port access costs on a virtual clock.
constexpr Nanos kPortAccessCost = kMicro;
// On the real clock, the host clock is read at every this many checkpoints
// (port accesses, software interrupts, interrupts turned back on). A byte
// shown passes some twenty of them, so the checkpoints in between are about
// twelve bytes' work, about a microsecond together (a byte on a 115200 bps
// line takes 87), and every wait reads it afresh.
constexpr uint32_t kClockStride = 256;
// On the real clock, how many timer ticks an idle program may sleep through
// (the later ones then reach it up to kIdleTickBatch - 1 periods late, under
// half a second). Every wake-up costs the host far more than the ticks it
// brings (a door's wake-up about 100 us of CPU here, its nine ticks a few
// microseconds), and nothing a caller or the sysop does waits for a tick:
// their input wakes the program at once.
constexpr uint64_t kIdleTickBatch = 9;
// How often host I/O is pumped between waits, in machine time.
constexpr Nanos kPumpInterval = kMilli;

// Sees what the program and its devices do with the machine, in order: for
// tests that compare the sequence of events of a whole run.
class MachineObserver {
 public:
  virtual ~MachineObserver() = default;
  virtual void port_read(uint16_t port, uint8_t value, Nanos at) = 0;
  virtual void port_written(uint16_t port, uint8_t value, Nanos at) = 0;
  // The CPU takes hardware interrupt `irq`.
  virtual void interrupt_taken(int irq, Nanos at) = 0;
  // INT n with the registers as it was raised and as it returned.
  virtual void software_interrupt(uint8_t n, const Regs& in, const Regs& out, Nanos at) = 0;
};

// Hardware interrupts are delivered only at checkpoints: every inb/outb,
// every int86, sti, the end of an interrupts-off section, delay and
// release_time_slice. One thread; "disable interrupts" is the flag here.
class Machine {
 public:
  explicit Machine(Clock& clock);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Clock& clock() { return clock_; }
  // Machine time. On the real clock this is the time the host clock was
  // last read (see kClockStride), not once per device call.
  Nanos now() { return vclock_ ? vclock_->now() : real_now_; }

  // --- interrupt flag
  bool interrupts_enabled() const { return cpu().enabled; }
  void cli() {
    cpu().enabled = false;
    cpu().countdown &= InterruptInput::kCount;
  }
  void sti() {
    flag_on();
    checkpoint();
  }
  // Sets the flag to a saved value (as POPF/IRET); a checkpoint when it
  // turns interrupts on. The same as sti() or cli(), written so that the flag
  // and the count are each stored once whichever way it goes: after a cli()
  // with no port access or call between (an interrupts-off section around a
  // shared counter), the compiler then drops the cli's stores and leaves the
  // checkpoint alone.
  void restore_interrupts(bool enabled) {
    InterruptInput& in = cpu();
    const int32_t count = in.countdown & InterruptInput::kCount;
    in.enabled = enabled;
    if (!enabled) {
      in.countdown = count;
      return;
    }
    // As flag_on, then checkpoint (the request bits a count keeps while the
    // flag is on are these, so masking them first changes nothing).
    const int32_t next = (pic_.unmasked_requests() ? count | InterruptInput::kRequest : count) - 1;
    in.countdown = next;
    if (next < 0) [[unlikely]]
      checkpoint_slow();
  }

  // --- vectors and software interrupts
  Handler get_vector(uint8_t n) const { return vectors_[n] ? vectors_[n]->handler : Handler(); }
  void set_vector(uint8_t n, Handler h);
  // INT n: a checkpoint, then the handler in the vector (the interrupt flag
  // is left as the caller had it). An empty vector does nothing.
  // An observer watches only while every checkpoint takes the checked path,
  // so it is looked for there.
  void int86(uint8_t n, Regs& r) {
    if (checkpoint_due()) [[unlikely]]
      return int86_slow(n, r);
    call_vector(n, r);
  }

  // --- ports and devices
  PortBus& ports() { return ports_; }
  Pic& pic() { return pic_; }
  // A port access is a checkpoint, then the device's register. The time
  // check, the virtual clock's charge, the observer and an interrupt to take
  // are all behind the one countdown (see checkpoint_due).
  uint8_t inb(uint16_t port) {
    if (checkpoint_due()) [[unlikely]]
      return inb_slow(port);
    return ports_.read(port);
  }
  void outb(uint16_t port, uint8_t value) {
    if (checkpoint_due()) [[unlikely]]
      return outb_slow(port, value);
    ports_.write(port, value);
    // A write may raise a device's request (an IER kick, an unmask): deliver
    // now. No break can wait here: one asked for sends every checkpoint,
    // this write's too, the checked way.
    if (cpu().requested()) [[unlikely]]
      take_after_write();
  }

  // --- time and events
  EventQueue& events() { return events_; }
  EventId schedule_at(Nanos at, std::function<void()> fn) {
    note_due(at);
    return events_.schedule(at, std::move(fn));
  }
  EventId schedule_in(Nanos delay, std::function<void()> fn) {
    return schedule_at(now() + delay, std::move(fn));
  }
  void cancel(EventId id) { events_.cancel(id); }

  // Brings devices up to the current machine time and, while the flag is
  // set, runs the handlers of pending unmasked IRQs (highest first). With
  // nothing due, this is one decrement and test.
  void checkpoint() {
    if (checkpoint_due()) [[unlikely]]
      checkpoint_slow();
  }
  // The run-time library's wait: machine time passes, interrupts keep coming.
  void delay(uint32_t ms);
  // Give up the time slice: flush host output, then sleep until the next
  // event, host input or key (on a virtual clock: jump to the next event).
  void release_time_slice();

  // --- host edges
  void add_host_io(HostIo& io);
  void remove_host_io(HostIo& io);
  // Asks for INT 23h (Ctrl-Break) at the next checkpoint. Safe to call from
  // a host pump; the handler runs on the program's thread. Until it runs,
  // every checkpoint takes the checked path, which looks for it.
  void request_break() {
    const uint32_t count = every_checkpoint_checked() ? until_sample_ : count_left();
    break_requested_ = true;
    set_countdown(count);
  }

  // Watches the machine from now on (nullptr: nobody).
  void set_observer(MachineObserver* observer) {
    // The real clock's count goes on from where it stands.
    const uint32_t count = every_checkpoint_checked() ? until_sample_ : count_left();
    observer_ = observer;
    set_countdown(count);
  }

  // --- BIOS data the timer tick keeps (40:6C and 40:70)
  uint32_t bios_tick_count() const { return bios_ticks_; }
  uint8_t bios_midnight_flag() const { return midnight_flag_; }
  // Timer ticks raised since the machine started.
  uint64_t ticks_raised() const { return ticks_raised_; }
  // Ticks raised but waiting for the one before them to be acknowledged.
  uint64_t ticks_held() const { return ticks_held_; }

 private:
  void schedule_tick();
  void raise_tick();
  void release_held_tick();
  Nanos idle_wake();
  void bios_timer_tick(Regs& r);
  void run_events_and_pump(bool force_pump);
  [[gnu::noinline]] void run_due_and_pump(Nanos t, bool force_pump);
  void check_clock();
  void checkpoint_checked();
  uint8_t inb_checked(uint16_t port);
  void outb_checked(uint16_t port, uint8_t value);
  // A checkpoint whose countdown went to zero or below: the checked path
  // when its count ran out, else only the interrupts to take first.
  [[gnu::noinline]] void checkpoint_slow();
  [[gnu::noinline]] uint8_t inb_slow(uint16_t port);
  [[gnu::noinline]] void outb_slow(uint16_t port, uint8_t value);
  [[gnu::noinline]] void int86_slow(uint8_t n, Regs& r);
  // The break a host asked for first, then the interrupts the 8259 has for
  // the CPU, while its flag is set ...
  void deliver_interrupts();
  // ... or only the interrupts.
  void take_interrupts() {
    if (cpu().enabled && pic_.unmasked_requests()) take_requested();
  }
  // The same when the CPU's request bits are set, which they are exactly
  // while its flag is set and the 8259 has an unmasked request latched.
  void take_requested();
  // The same after a port write on the usual path, which skips both tests on
  // the request bits alone. No observer watches there (one watching sends
  // every access the checked way, and a device's register code sets none),
  // so the first interrupt needs no look for one.
  [[gnu::noinline]] void take_after_write();
  template <bool kMayBeWatched>
  void take_pass();
  // As the CPU takes an interrupt: in service, flag cleared, handler run
  // (with registers of its own, zero), and IRET's flag back on.
  template <bool kMayBeWatched = true>
  void take_one(int irq) {
    pic_.cpu_takes(irq);
    if (kMayBeWatched && observer_) [[unlikely]]
      observer_->interrupt_taken(irq, now());
    Regs r;
    // (As a size_t, the vector's place is the IRQ's plus a constant, with no
    // wrap to a byte to compute first.)
    call_vector(size_t{kPicVectorBase} + static_cast<unsigned>(irq), r);
    cpu().enabled = true;
  }
  [[gnu::noinline]] void take_more();
  [[gnu::noinline]] void deliver_break();
  void wait_until(Nanos deadline);
  void int86_checked(uint8_t n, Regs& r);
  // Runs the handler in vector `n`, if any, on its own node (see vectors_).
  // A plain function is called by its pointer, from a table of its own, and
  // a bound member as its object and function: neither needs its node once
  // called, so the node may go at once if the handler replaces its vector.
  void call_vector(size_t n, Regs& r) {
    if (auto* f = functions_[n]) return f(r);
    const Vector* v = vectors_[n].get();
    if (!v) return;
    if (!v->handler.owns_callable()) return v->handler(r);
    call_owned(static_cast<uint8_t>(n), r);
  }
  // A handler with a callable of its own, which its node keeps alive while it runs.
  [[gnu::noinline]] void call_owned(uint8_t n, Regs& r) {
    Running running(*this);
    vectors_[n]->handler(r);
  }
  struct Vector {
    Handler handler;
  };
  // Counts the handlers running, so that a vector replaced meanwhile keeps
  // its node until none runs.
  struct Running {
    Machine& m;
    explicit Running(Machine& machine) : m(machine) { ++m.handlers_running_; }
    ~Running() {
      if (--m.handlers_running_ == 0 && !m.retired_.empty()) [[unlikely]]
        m.retired_.clear();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  };

  // On the real clock, an event due by the host clock's last reading (one
  // scheduled late, or by the pass that ran the events before it) runs at the
  // next checkpoint.
  void note_due(Nanos at) {
    if (at <= real_now_) set_countdown(1);
  }
  // Checkpoints until the host clock is read again. On a virtual clock, and
  // while an observer watches, every checkpoint takes the checked path
  // (which charges port accesses and compares the deadlines, or tells the
  // observer); the real clock's own count then goes on in until_sample_.
  void set_countdown(uint32_t n) {
    until_sample_ = n;
    set_check_count(every_checkpoint_checked() ? 1 : n);
  }
  // The interrupt flag and the checkpoint count, with the 8259's request in
  // the count's top bits (see InterruptInput).
  InterruptInput& cpu() { return pic_.cpu_input(); }
  const InterruptInput& cpu() const { return pic_.cpu_input(); }
  // One checkpoint passed: true when the count ran out or an interrupt waits
  // for the CPU.
  bool checkpoint_due() { return --cpu().countdown < 0; }
  // The checkpoints to the next checked one (that one included), and setting
  // them; the 8259's request bits stay.
  uint32_t count_left() const {
    return static_cast<uint32_t>(cpu().countdown & InterruptInput::kCount) + 1;
  }
  void set_check_count(uint32_t n) { cpu().set_count(n, pic_.unmasked_requests() != 0); }
  // Interrupts on (as STI before its checkpoint, or IRET).
  void flag_on() {
    cpu().enabled = true;
    if (pic_.unmasked_requests()) cpu().countdown |= InterruptInput::kRequest;
  }
  // On a virtual clock, while an observer watches and while a break waits.
  bool every_checkpoint_checked() const { return vclock_ || observer_ || break_requested_; }
  // The CPU takes interrupts only with the flag set and something requested.
  // A waiting break keeps the checkpoints on the checked path, so only that
  // path looks for it.
  void deliver_pending_checked() {
    if (cpu().enabled && (pic_.unmasked_requests() | static_cast<uint8_t>(break_requested_)))
      deliver_interrupts();
  }
  Nanos sample_clock() {
    real_now_ = clock_.now();
    set_countdown(events_.next_due() <= real_now_ ? 1 : kClockStride);
    return real_now_;
  }

  Clock& clock_;
  VirtualClock* vclock_;
  Nanos real_now_ = 0;
  uint32_t until_sample_ = kClockStride;  // real clock: checkpoints to its next reading
  // Each handler lives in a node of its own, so that a handler that replaces
  // a vector (its own included) while it runs keeps running on what it was:
  // a replaced node is kept until no handler runs any more.
  std::array<std::unique_ptr<Vector>, 256> vectors_{};
  // The vectors whose handler is a plain function, as that function.
  std::array<void (*)(Regs&), 256> functions_{};
  std::vector<std::unique_ptr<Vector>> retired_;
  int handlers_running_ = 0;
  PortBus ports_;
  Pic pic_;
  EventQueue events_;
  std::vector<HostIo*> host_io_;
  std::vector<HostIo*> pumping_;  // the list a pump goes through (it may change meanwhile)
  Nanos next_pump_ = 0;
  uint64_t ticks_raised_ = 0;
  uint64_t ticks_held_ = 0;
  uint32_t bios_ticks_ = 0;
  uint8_t midnight_flag_ = 0;
  EventId tick_event_ = 0;
  bool in_events_ = false;
  bool break_requested_ = false;
  int delivery_depth_ = 0;
  MachineObserver* observer_ = nullptr;
};

// Interrupts off for a scope; the previous flag comes back at its end (a
// checkpoint when that turns them on again).
class InterruptsOff {
 public:
  explicit InterruptsOff(Machine& m) : m_(m), was_(m.interrupts_enabled()) { m_.cli(); }
  ~InterruptsOff() { m_.restore_interrupts(was_); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  Machine& m_;
  bool was_;
};

}  // namespace pc
