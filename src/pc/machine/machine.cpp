#include "pc/machine/machine.h"

#include <algorithm>

namespace pc {

namespace {
constexpr uint8_t kTimerVector = 0x08;
constexpr uint8_t kTimerUserHook = 0x1C;
constexpr uint8_t kBreakVector = 0x23;
constexpr int kTimerIrq = 0;
constexpr uint8_t kTimerLevel = 1u << kTimerIrq;
}  // namespace

Machine::Machine(Clock& clock) : clock_(clock), virtual_(clock.is_virtual()) {
  sample_clock();
  ports_.map(kPicCommand, 2, pic_);
  pic_.set_on_release([this](int irq) {
    if (irq == kTimerIrq) release_held_tick();
  });
  set_vector(kTimerVector, [this](Regs& r) { bios_timer_tick(r); });
  next_pump_ = now();
  schedule_tick();
}

// PIT channel 0: one IRQ0 edge per tick, on exact multiples of the period.
void Machine::schedule_tick() {
  Nanos at = tick_time(ticks_raised_ + 1);
  tick_event_ = events_.schedule(at, [this] {
    ++ticks_raised_;
    raise_tick();
    schedule_tick();
  });
}

// A real PIT edge comes 55 ms after the last, long after its handler has
// acknowledged it. Here an overdue tick (the host slept through it, or a
// handler ran long) can come while the last one is still requested or in
// service, where the 8259 would merge the two edges into one request. Such a
// tick is held instead, and requested at the EOI of the one before, so every
// tick reaches the int 08h chain once and in order.
void Machine::raise_tick() {
  if ((pic_.irr() | pic_.isr()) & kTimerLevel) {
    ++ticks_held_;
    return;
  }
  pic_.pulse(kTimerIrq);
}

// IRQ0 is free again: the oldest held tick becomes its request.
void Machine::release_held_tick() {
  if (ticks_held_ == 0 || ((pic_.irr() | pic_.isr()) & kTimerLevel)) return;
  --ticks_held_;
  pic_.pulse(kTimerIrq);
}

// The BIOS tick: count at 40:6C, wrap at midnight, user hook 1Ch, EOI.
void Machine::bios_timer_tick(Regs&) {
  if (++bios_ticks_ >= kTicksPerDay) {
    bios_ticks_ = 0;
    midnight_flag_ = 1;
  }
  Regs hook;
  int86(kTimerUserHook, hook);
  outb(kPicCommand, kPicEoi);
}

void Machine::sti() {
  if_ = true;
  checkpoint();
}

void Machine::restore_interrupts(bool enabled) {
  if_ = enabled;
  if (enabled) checkpoint();
}

void Machine::int86(uint8_t n, Regs& r) {
  checkpoint();
  Handler h = vectors_[n];
  if (observer_) {
    const Regs in = r;
    if (h) h(r);
    observer_->software_interrupt(n, in, r, now());
    return;
  }
  if (h) h(r);
}

// A port access is a checkpoint. On the real clock the host clock is read
// on every kClockStride-th access only: the accesses in between take a
// microsecond or two together, far below any device deadline.
void Machine::port_checkpoint() {
  if (!virtual_ && (++port_accesses_ % kClockStride) != 0) {
    deliver_interrupts();
    return;
  }
  checkpoint();
}

uint8_t Machine::inb(uint16_t port) {
  clock_.charge(kPortAccessCost);
  port_checkpoint();
  uint8_t v = ports_.read(port);
  if (observer_) observer_->port_read(port, v, now());
  return v;
}

void Machine::outb(uint16_t port, uint8_t value) {
  clock_.charge(kPortAccessCost);
  port_checkpoint();
  ports_.write(port, value);
  if (observer_) observer_->port_written(port, value, now());
  // A write may raise a device's request (an IER kick, an unmask): deliver now.
  deliver_interrupts();
}

void Machine::checkpoint() {
  run_events_and_pump(false);
  deliver_interrupts();
}

void Machine::run_events_and_pump(bool force_pump) {
  if (in_events_) return;
  Nanos t = sample_clock();
  // The common case: nothing due yet costs one comparison.
  if (!force_pump && t < next_pump_ && t < events_.next_due()) return;
  in_events_ = true;
  if (events_.next_due() <= t) events_.run_due(t);
  if (force_pump || t >= next_pump_) {
    next_pump_ = t + kPumpInterval;
    for (HostIo* io : std::vector<HostIo*>(host_io_)) io->pump(t);
  }
  in_events_ = false;
}

void Machine::deliver_interrupts() {
  if (!if_) return;
  if (!break_requested_ && (pic_.irr() & ~pic_.imr()) == 0) return;
  if (break_requested_ && if_ && delivery_depth_ == 0) {
    break_requested_ = false;
    Regs r;
    int86(kBreakVector, r);
  }
  while (if_) {
    std::optional<int> irq = pic_.deliverable();
    if (!irq) break;
    pic_.acknowledge(*irq);
    if (observer_) observer_->interrupt_taken(*irq, now());
    // As the CPU takes an interrupt: flag cleared, handler runs, IRET
    // brings the flag back.
    if_ = false;
    ++delivery_depth_;
    Regs r;
    Handler h = vectors_[kPicVectorBase + *irq];
    if (h) h(r);
    --delivery_depth_;
    if_ = true;
  }
}

void Machine::wait_until(Nanos deadline) {
  for (HostIo* io : host_io_) io->flush();
  std::vector<pollfd> fds;
  std::vector<size_t> first_fd(host_io_.size() + 1);
  Nanos host_wake = kNever;
  for (size_t i = 0; i < host_io_.size(); ++i) {
    first_fd[i] = fds.size();
    host_io_[i]->add_poll_fds(fds);
    host_wake = std::min(host_wake, host_io_[i]->next_deadline());
  }
  first_fd[host_io_.size()] = fds.size();
  Nanos event_wake = events_.next_due();
  if (deadline == kNever && !virtual_) event_wake = idle_wake();
  clock_.wait(std::min({deadline, event_wake, host_wake}), fds);
  for (size_t i = 0; i < host_io_.size(); ++i) {
    host_io_[i]->polled(fds.data() + first_fd[i], first_fd[i + 1] - first_fd[i]);
  }
  run_events_and_pump(true);
  deliver_interrupts();
}

// A program that only gives up its time slice sleeps past timer ticks, up
// to kIdleTickBatch of them, when nothing else is due before: the ticks are
// then delivered one after another, in order, at the wake-up (which any
// input brings at once), each one held until the one before it has had its
// EOI. This is where lateness is decided: a tick reaches an idle program at
// most kIdleTickBatch - 1 periods late (about 110 ms of machine time), never
// lost, and the host wakes three times less often.
Nanos Machine::idle_wake() {
  Nanos batched = tick_time(ticks_raised_ + kIdleTickBatch);
  return std::min(batched, events_.next_due_except(tick_event_));
}

void Machine::delay(uint32_t ms) {
  Nanos deadline = sample_clock() + static_cast<Nanos>(ms) * kMilli;
  checkpoint();
  while (sample_clock() < deadline) wait_until(deadline);
}

void Machine::release_time_slice() {
  wait_until(kNever);
}

void Machine::add_host_io(HostIo& io) {
  if (std::find(host_io_.begin(), host_io_.end(), &io) == host_io_.end()) host_io_.push_back(&io);
}

void Machine::remove_host_io(HostIo& io) {
  std::erase(host_io_, &io);
}

}  // namespace pc
