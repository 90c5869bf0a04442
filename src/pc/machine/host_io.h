// Something at the host edge that the machine pumps: a line, the frontend.
#pragma once

#include <poll.h>

#include <vector>

#include "pc/machine/clock.h"

namespace pc {

class HostIo {
 public:
  virtual ~HostIo() = default;
  // Moves host input in and device state out without blocking. Called at
  // waits and about once a millisecond of machine time.
  virtual void pump(Nanos now) = 0;
  // Writes out what is batched for the host. Called before the machine sleeps.
  virtual void flush() {}
  // Adds the fds whose readiness should end a wait (input, or room for
  // pending output).
  virtual void add_poll_fds(std::vector<pollfd>& fds) { (void)fds; }
  // What the wait that just ended saw of the fds this side added (their
  // revents), before the pump that follows it: a side whose fds showed
  // nothing can skip reading them in that pump.
  virtual void polled(const pollfd* fds, size_t count) {
    (void)fds;
    (void)count;
  }
  // The earliest machine time at which this side needs pumping again without
  // any fd becoming ready (a scripted test caller), or kNever.
  virtual Nanos next_deadline() { return kNever; }
};

}  // namespace pc
