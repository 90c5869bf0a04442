// Device timing: callbacks due at a machine time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "pc/machine/clock.h"

namespace pc {

using EventId = uint64_t;

// Events ordered by due time, then by the order they were scheduled. An event
// scheduled while events run does not fire in the same pass.
class EventQueue {
 public:
  EventId schedule(Nanos at, std::function<void()> fn);
  void cancel(EventId id);
  // Due time of the earliest event, or kNever. Kept up to date, so asking
  // costs a load: every checkpoint asks.
  Nanos next_due() const { return next_due_; }
  // Due time of the earliest event other than `id`, or kNever.
  Nanos next_due_except(EventId id) const;
  // Runs every event due at or before `now` that existed when the pass began.
  void run_due(Nanos now);
  bool empty() const { return events_.empty(); }

 private:
  struct Key {
    Nanos at;
    EventId id;
    bool operator<(const Key& o) const { return at != o.at ? at < o.at : id < o.id; }
  };
  std::map<Key, std::function<void()>> events_;
  std::map<EventId, Nanos> due_of_;
  EventId next_id_ = 1;
  Nanos next_due_ = kNever;

  void note_next_due() { next_due_ = events_.empty() ? kNever : events_.begin()->first.at; }
};

}  // namespace pc
