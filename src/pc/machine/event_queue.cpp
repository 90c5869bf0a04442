#include "pc/machine/event_queue.h"

#include <vector>

namespace pc {

EventId EventQueue::schedule(Nanos at, std::function<void()> fn) {
  EventId id = next_id_++;
  events_.emplace(Key{at, id}, std::move(fn));
  due_of_.emplace(id, at);
  if (at < next_due_) next_due_ = at;
  return id;
}

void EventQueue::cancel(EventId id) {
  auto it = due_of_.find(id);
  if (it == due_of_.end()) return;
  events_.erase(Key{it->second, id});
  due_of_.erase(it);
  note_next_due();
}

Nanos EventQueue::next_due_except(EventId id) const {
  for (const auto& [key, fn] : events_) {
    if (key.id != id) return key.at;
  }
  return kNever;
}

void EventQueue::run_due(Nanos now) {
  // Only events that existed when the pass began may fire in it.
  EventId limit = next_id_;
  while (!events_.empty()) {
    auto it = events_.begin();
    if (it->first.at > now) break;
    if (it->first.id >= limit) {
      // A newer event is due; skip past it to older ones due later.
      auto jt = it;
      bool found = false;
      for (; jt != events_.end() && jt->first.at <= now; ++jt) {
        if (jt->first.id < limit) {
          found = true;
          break;
        }
      }
      if (!found) break;
      it = jt;
    }
    auto fn = std::move(it->second);
    due_of_.erase(it->first.id);
    events_.erase(it);
    note_next_due();
    fn();
  }
}

}  // namespace pc
