// Machine time: what the devices and the program see as time passing.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace pc {

// Machine time in nanoseconds since the machine started.
using Nanos = uint64_t;
constexpr Nanos kMicro = 1000;
constexpr Nanos kMilli = 1000 * kMicro;
constexpr Nanos kSecond = 1000 * kMilli;
constexpr Nanos kNever = UINT64_MAX;

class Clock {
 public:
  virtual ~Clock() = default;
  // The current machine time.
  virtual Nanos now() = 0;
  // Charges the cost of one instruction-like step (a port access). Only a
  // virtual clock moves for it.
  virtual void charge(Nanos cost) = 0;
  // Waits until `deadline` or until one of `fds` is ready, whichever is first.
  // Returns true when an fd became ready.
  virtual bool wait(Nanos deadline, std::vector<pollfd>& fds) = 0;
  virtual bool is_virtual() const = 0;
};

// Follows the host's steady clock; with a scale of N, machine time runs N
// times faster than host time (a test aid).
class RealClock : public Clock {
 public:
  explicit RealClock(double scale = 1.0);
  Nanos now() override;
  void charge(Nanos) override {}
  bool wait(Nanos deadline, std::vector<pollfd>& fds) override;
  bool is_virtual() const override { return false; }
  // From now on machine time no longer waits for the host's: a wait only
  // looks at the fds and then jumps to its deadline, as a virtual clock
  // does, while time between waits still passes with the host's. For a
  // machine whose outside world has gone (the board hung up), so that its
  // timed waits pass at once.
  void stop_pacing() { paced_ = false; }
  bool paced() const { return paced_; }

 private:
  Nanos host_now();

  int64_t start_sec_ = 0;
  int64_t start_nsec_ = 0;
  double scale_;
  bool paced_ = true;
  Nanos skipped_ = 0;  // machine time jumped over by unpaced waits
};

// Moves only when the program waits (jumping straight to the deadline) or is
// charged for a port access, so every run is the same and long time-outs pass
// in microseconds of host time. Host fds are still looked at (without
// blocking): a ready fd ends a wait without moving time.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(Nanos start = 0) : now_(start) {}
  Nanos now() override { return now_; }
  void charge(Nanos cost) override { now_ += cost; }
  bool wait(Nanos deadline, std::vector<pollfd>& fds) override;
  bool is_virtual() const override { return true; }
  void advance_to(Nanos t) {
    if (t > now_) now_ = t;
  }

 private:
  Nanos now_;
};

}  // namespace pc
