#include "pc/machine/machine.h"

#include <algorithm>
#include <cassert>

namespace pc {

namespace {
constexpr uint8_t kTimerVector = 0x08;
constexpr uint8_t kTimerUserHook = 0x1C;
constexpr uint8_t kBreakVector = 0x23;
constexpr int kTimerIrq = 0;
constexpr uint8_t kTimerLevel = 1u << kTimerIrq;
}  // namespace

Machine::Machine(Clock& clock) : clock_(clock), vclock_(dynamic_cast<VirtualClock*>(&clock)) {
  sample_clock();
  ports_.map(kPicCommand, 2, pic_, Pic::kPorts, &pic_);
  pic_.set_on_release([this](int irq) {
    if (irq == kTimerIrq) release_held_tick();
  });
  // Only a held tick waits for an EOI (see raise_tick).
  pic_.watch_releases(0);
  set_vector(kTimerVector, Handler::member<&Machine::bios_timer_tick>(*this));
  next_pump_ = now();
  schedule_tick();
}

// PIT channel 0: one IRQ0 edge per tick, on exact multiples of the period.
void Machine::schedule_tick() {
  Nanos at = tick_time(ticks_raised_ + 1);
  note_due(at);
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
    pic_.watch_releases(kTimerLevel);
    return;
  }
  pic_.pulse(kTimerIrq);
}

// IRQ0 is free again: the oldest held tick becomes its request.
void Machine::release_held_tick() {
  if (ticks_held_ == 0 || ((pic_.irr() | pic_.isr()) & kTimerLevel)) return;
  if (--ticks_held_ == 0) pic_.watch_releases(0);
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

void Machine::set_vector(uint8_t n, Handler h) {
  std::unique_ptr<Vector> node;
  functions_[n] = nullptr;
  if (h) {
    if (auto* f = h.target<void (*)(Regs&)>()) functions_[n] = *f;
    node = std::make_unique<Vector>();
    node->handler = std::move(h);
  }
  if (handlers_running_ > 0 && vectors_[n]) retired_.push_back(std::move(vectors_[n]));
  vectors_[n] = std::move(node);
}

// INT n on the checked path: the clock check, then the handler; an observer
// sees the registers in and out.
void Machine::int86_checked(uint8_t n, Regs& r) {
  check_clock();
  deliver_pending_checked();
  if (!observer_) return call_vector(n, r);
  const Regs in = r;
  call_vector(n, r);
  observer_->software_interrupt(n, in, r, now());
}

// A checkpoint whose countdown ran out: on the real clock, time to read the
// host clock; on a virtual one, a comparison with the next deadlines.
void Machine::check_clock() {
  if (!vclock_) {
    if ((observer_ || break_requested_) && --until_sample_ != 0) {
      set_check_count(1);
      return;
    }
    return run_events_and_pump(false);
  }
  set_check_count(1);
  const Nanos t = vclock_->now();
  if (t >= next_pump_ || t >= events_.next_due()) run_events_and_pump(false);
}

// A checkpoint whose countdown ran out.
void Machine::checkpoint_checked() {
  check_clock();
  deliver_pending_checked();
}

// A port access on the checked path: its cost on a virtual clock, the clock
// check, and the observer.
uint8_t Machine::inb_checked(uint16_t port) {
  if (vclock_) vclock_->charge(kPortAccessCost);
  check_clock();
  deliver_pending_checked();
  const uint8_t v = ports_.read(port);
  if (observer_) observer_->port_read(port, v, now());
  return v;
}

void Machine::outb_checked(uint16_t port, uint8_t value) {
  if (vclock_) vclock_->charge(kPortAccessCost);
  check_clock();
  deliver_pending_checked();
  ports_.write(port, value);
  if (observer_) observer_->port_written(port, value, now());
  deliver_pending_checked();
}

void Machine::checkpoint_slow() {
  if (cpu().count_ran_out()) return checkpoint_checked();
  deliver_interrupts();
}

uint8_t Machine::inb_slow(uint16_t port) {
  if (cpu().count_ran_out()) return inb_checked(port);
  deliver_interrupts();
  return ports_.read(port);
}

// A port write whose checkpoint found interrupts to deliver first (not its
// count run out): their handlers may have passed a checked checkpoint that
// asked for a break, which the check after the write then looks for.
void Machine::outb_slow(uint16_t port, uint8_t value) {
  if (cpu().count_ran_out()) return outb_checked(port, value);
  deliver_interrupts();
  ports_.write(port, value);
  deliver_pending_checked();
}

void Machine::int86_slow(uint8_t n, Regs& r) {
  if (cpu().count_ran_out()) return int86_checked(n, r);
  deliver_interrupts();
  call_vector(n, r);
}

void Machine::run_events_and_pump(bool force_pump) {
  if (in_events_) {
    set_countdown(kClockStride);  // the pass under way reads the clock
    return;
  }
  Nanos t = sample_clock();
  // The common case: nothing due yet costs one comparison.
  if (!force_pump && t < next_pump_ && t < events_.next_due()) return;
  run_due_and_pump(t, force_pump);
}

// The events due by `t`, then the host edges when their time has come (or
// `force_pump`): out of line, so that a clock reading with nothing due
// stays short.
void Machine::run_due_and_pump(Nanos t, bool force_pump) {
  in_events_ = true;
  if (events_.next_due() <= t) events_.run_due(t);
  if (force_pump || t >= next_pump_) {
    next_pump_ = t + kPumpInterval;
    pumping_.assign(host_io_.begin(), host_io_.end());
    for (HostIo* io : pumping_) io->pump(t);
  }
  in_events_ = false;
  // Events this pass scheduled that are due already run at the next checkpoint.
  if (events_.next_due() <= t) set_countdown(1);
}

// The break a host pump asked for: INT 23h, outside every interrupt handler.
void Machine::deliver_break() {
  break_requested_ = false;
  // The checkpoints go back to their count (kept in until_sample_ meanwhile).
  set_countdown(until_sample_);
  Regs r;
  int86(kBreakVector, r);
}

void Machine::deliver_interrupts() {
  if (break_requested_ && delivery_depth_ == 0) [[unlikely]]
    deliver_break();
  take_interrupts();
}

template <bool kMayBeWatched>
void Machine::take_pass() {
  assert(cpu().enabled && pic_.unmasked_requests());
  // Said to the compiler too: the 8259's search then needs no answer for
  // "nothing requested".
  if (!pic_.unmasked_requests()) __builtin_unreachable();
  const int irq = pic_.deliverable_latched();
  if (irq < 0) return;
  // One pass of handlers counts once: the depth only keeps a break out of
  // them, and nothing between two of them looks at it.
  ++delivery_depth_;
  take_one<kMayBeWatched>(irq);
  if (pic_.unmasked_requests()) [[unlikely]]
    take_more();
  --delivery_depth_;
}

void Machine::take_requested() {
  take_pass<true>();
}

void Machine::take_after_write() {
  assert(!observer_);
  take_pass<false>();
}

// A request latched while the last handler ran (a level rose again, or one
// the handler let nest waits): the next ones, highest first, until none is
// left or the in-service levels hold the rest back.
void Machine::take_more() {
  do {
    cpu().countdown |= InterruptInput::kRequest;  // the flag is on again (as flag_on)
    const int irq = pic_.deliverable_latched();
    if (irq < 0) return;
    take_one(irq);
  } while (pic_.unmasked_requests());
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
  const Nanos event_wake = vclock_ ? events_.next_due() : idle_wake();
  clock_.wait(std::min({deadline, event_wake, host_wake}), fds);
  for (size_t i = 0; i < host_io_.size(); ++i) {
    host_io_[i]->polled(fds.data() + first_fd[i], first_fd[i + 1] - first_fd[i]);
  }
  run_events_and_pump(true);
  deliver_pending_checked();
}

// A program that waits, giving up its time slice or in a delay, sleeps past
// timer ticks, up to kIdleTickBatch of them, when nothing else is due before
// (and a delay never past its own end): the ticks are then delivered one
// after another, in order, at the wake-up (which any input brings at once),
// each one held until the one before it has had its EOI. This is where
// lateness is decided: a tick reaches a waiting program at most
// kIdleTickBatch - 1 periods late (about 440 ms of machine time), never lost,
// a tick due by a delay's end is raised by the first checkpoint after it, and
// the host wakes kIdleTickBatch times less often.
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
