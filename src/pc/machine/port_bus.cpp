#include "pc/machine/port_bus.h"

#include <algorithm>

namespace pc {

namespace {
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
  // The tables are rebuilt in place: the handler that asked (an access to
  // one of these ports) has been called already and its entries are not
  // read again.
  rebuild_index();
}

// Every access below 400h goes through the tables, so the usual case is
// one look-up in each.
void PortBus::rebuild_index() {
  readers_.fill(kUnmapped.read);
  writers_.fill(kUnmapped.write);
  devices_.fill(nullptr);
  for (const Range& r : ranges_) {
    const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(r.first) + r.count, kIsaPorts);
    for (uint32_t port = r.first; port < end; ++port) {
      const PortHandlers& handlers = r.per_port ? r.per_port[port - r.first] : kThroughDevice;
      readers_[port] = handlers.read;
      writers_[port] = handlers.write;
      devices_[port] = r.per_port ? r.self : r.device;
    }
  }
}

const PortBus::Range* PortBus::find(uint16_t port) const {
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
