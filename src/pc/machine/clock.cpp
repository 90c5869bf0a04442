/*
 * Derives scaled machine time from the host's monotonic clock and sleeps on it in ppoll, or moves
 * a virtual clock straight to the deadline. Unpaced and virtual waits poll without blocking first,
 * so a ready fd leaves time unjumped.
 */
#include "pc/machine/clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace pc {

// Zero, negative and NaN scales all become 1.0.
RealClock::RealClock(double scale) : scale_(scale > 0 ? scale : 1.0) {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  start_sec_ = ts.tv_sec;
  start_nsec_ = ts.tv_nsec;
}

Nanos RealClock::now() {
  return host_now() + skipped_;
}

Nanos RealClock::host_now() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // The nanosecond part may go negative: from 1.9 s to 2.1 s is 1e9 + 1e8 - 9e8 = 2e8.
  int64_t ns =
      (static_cast<int64_t>(ts.tv_sec) - start_sec_) * 1'000'000'000 + ts.tv_nsec - start_nsec_;
  if (scale_ == 1.0) return static_cast<Nanos>(ns);
  return static_cast<Nanos>(static_cast<double>(ns) * scale_);
}

bool RealClock::wait(Nanos deadline, std::vector<pollfd>& fds) {
  Nanos t = now();
  if (!paced_) {
    timespec none{0, 0};
    if (::ppoll(fds.data(), fds.size(), &none, nullptr) > 0) return true;
    if (deadline != kNever && deadline > t) skipped_ += deadline - t;
    return false;
  }
  // ppoll takes a nanosecond time-out: a device deadline a few hundred
  // microseconds ahead (a FIFO time-out) is not rounded up to a millisecond.
  timespec timeout{0, 0};
  timespec* limit = &timeout;
  if (deadline == kNever) {
    limit = nullptr;
  } else if (deadline > t) {
    // Rounded up so the sleep cannot end early: 1001 ns at scale 2 sleeps 501.
    auto host_ns = static_cast<uint64_t>(std::ceil(static_cast<double>(deadline - t) / scale_));
    timeout.tv_sec = static_cast<time_t>(host_ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(host_ns % 1'000'000'000);
  }
  int n = ::ppoll(fds.data(), fds.size(), limit, nullptr);
  // A signal also returns false, possibly before the deadline.
  return n > 0;
}

bool VirtualClock::wait(Nanos deadline, std::vector<pollfd>& fds) {
  if (!fds.empty()) {
    int n = ::poll(fds.data(), fds.size(), 0);
    if (n > 0) return true;
  }
  if (deadline != kNever) advance_to(deadline);
  return false;
}

}  // namespace pc
