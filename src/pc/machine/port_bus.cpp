#include "pc/machine/port_bus.h"

namespace pc {

namespace {
constexpr uint8_t kFloatingBus = 0xFF;
}

void PortBus::map(uint16_t first, uint16_t count, PortDevice& device) {
  unmap(first, count);
  ranges_.push_back({first, count, &device});
}

void PortBus::unmap(uint16_t first, uint16_t count) {
  std::erase_if(ranges_, [&](const Range& r) {
    return r.first < first + count && first < r.first + r.count;
  });
}

uint8_t PortBus::read(uint16_t port) {
  for (const Range& r : ranges_) {
    if (port >= r.first && port < r.first + r.count) return r.device->read_port(port);
  }
  return kFloatingBus;
}

void PortBus::write(uint16_t port, uint8_t value) {
  for (const Range& r : ranges_) {
    if (port >= r.first && port < r.first + r.count) {
      r.device->write_port(port, value);
      return;
    }
  }
}

}  // namespace pc
