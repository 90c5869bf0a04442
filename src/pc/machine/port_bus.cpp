#include "pc/machine/port_bus.h"

#include <algorithm>

namespace pc {

namespace {
constexpr int16_t kNoRange = -1;
constexpr int16_t kMixed = -2;

bool contains(uint16_t first, uint16_t count, uint32_t port) {
  return port >= first && port < static_cast<uint32_t>(first) + count;
}

// A device without handlers of its own is reached through its interface.
constexpr PortHandlers kThroughDevice = {
    [](void* d, uint16_t port) { return static_cast<PortDevice*>(d)->read_port(port); },
    [](void* d, uint16_t port, uint8_t v) { static_cast<PortDevice*>(d)->write_port(port, v); },
};
constexpr uint8_t kFloating = 0xFF;
constexpr PortHandlers kUnmapped = {
    [](void*, uint16_t) { return kFloating; },
    [](void*, uint16_t, uint8_t) {},
};
}  // namespace

PortBus::PortBus() {
  rebuild_index();
}

void PortBus::map(uint16_t first, uint16_t count, PortDevice& device, const PortHandlers* per_port,
                  void* self) {
  unmap(first, count);
  ranges_.push_back({first, count, &device, per_port, self});
  rebuild_index();
}

void PortBus::unmap(uint16_t first, uint16_t count) {
  std::erase_if(ranges_, [&](const Range& r) {
    return r.first < first + count && first < r.first + r.count;
  });
  rebuild_index();
}

void PortBus::refresh() {
  // The slots are rebuilt in place: the handler that asked (an access to one
  // of these ports) has been called already and its slot is not read again.
  rebuild_index();
}

// Every access goes through here, so the usual case is one table look-up.
void PortBus::rebuild_index() {
  std::fill(block_index_.begin(), block_index_.end(), kNoRange);
  static constexpr Slot kUnmappedSlot{kUnmapped, nullptr};
  isa_.fill(&kUnmappedSlot);
  for (size_t i = 0; i < ranges_.size(); ++i) {
    const Range& r = ranges_[i];
    for (uint32_t port = r.first; port < static_cast<uint32_t>(r.first) + r.count; ++port) {
      int16_t& slot = block_index_[port >> kBlockShift];
      if (slot == kNoRange) {
        slot = static_cast<int16_t>(i);
      } else if (slot != static_cast<int16_t>(i)) {
        slot = kMixed;
      }
    }
  }
  // Room for every mapped port below 400h first, so that the pointers stay
  // put while the list is filled.
  slots_.clear();
  size_t mapped = 0;
  for (const Range& r : ranges_) {
    const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(r.first) + r.count, kIsaPorts);
    if (r.first < end) mapped += end - r.first;
  }
  slots_.reserve(mapped);
  for (uint32_t port = 0; port < kIsaPorts; ++port) {
    const Range* r = find(static_cast<uint16_t>(port));
    if (!r) continue;
    if (r->per_port) {
      slots_.push_back(Slot{r->per_port[port - r->first], r->self});
    } else {
      slots_.push_back(Slot{kThroughDevice, r->device});
    }
    isa_[port] = &slots_.back();
  }
}

const PortBus::Range* PortBus::find(uint16_t port) const {
  int16_t slot = block_index_[port >> kBlockShift];
  if (slot >= 0) {
    const Range& r = ranges_[static_cast<size_t>(slot)];
    return contains(r.first, r.count, port) ? &r : nullptr;
  }
  if (slot == kNoRange) return nullptr;
  for (const Range& r : ranges_) {
    if (contains(r.first, r.count, port)) return &r;
  }
  return nullptr;
}

uint8_t PortBus::read_slow(uint16_t port) {
  const Range* r = find(port);
  return r ? r->device->read_port(port) : kFloating;
}

void PortBus::write_slow(uint16_t port, uint8_t value) {
  if (const Range* r = find(port)) r->device->write_port(port, value);
}

}  // namespace pc
