#include "pc/machine/clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace pc {

RealClock::RealClock(double scale) : scale_(scale > 0 ? scale : 1.0) {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  start_sec_ = ts.tv_sec;
  start_nsec_ = ts.tv_nsec;
}

Nanos RealClock::now() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t ns = (static_cast<int64_t>(ts.tv_sec) - start_sec_) * 1'000'000'000 + ts.tv_nsec - start_nsec_;
  if (scale_ == 1.0) return static_cast<Nanos>(ns);
  return static_cast<Nanos>(static_cast<double>(ns) * scale_);
}

bool RealClock::wait(Nanos deadline, std::vector<pollfd>& fds) {
  Nanos t = now();
  int timeout_ms = 0;
  if (deadline == kNever) {
    timeout_ms = -1;
  } else if (deadline > t) {
    // Round up so a wait never returns before its deadline.
    double host_ns = static_cast<double>(deadline - t) / scale_;
    timeout_ms = static_cast<int>(std::ceil(host_ns / 1e6));
  }
  int n = ::poll(fds.data(), fds.size(), timeout_ms);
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
