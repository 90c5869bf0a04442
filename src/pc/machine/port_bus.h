// The I/O port space that devices register address ranges on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

// A device reachable with IN and OUT.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t read_port(uint16_t port) = 0;
  virtual void write_port(uint16_t port, uint8_t value) = 0;
};

// How one port answers: the functions of the register behind it, each
// taking its device. A device that gives these reaches the register's own
// code in one call; one that does not is reached through its PortDevice.
struct PortHandlers {
  uint8_t (*read)(void* device, uint16_t port);
  void (*write)(void* device, uint16_t port, uint8_t value);
};

class PortBus {
 public:
  PortBus();
  // Not copied: a bus is the one its devices were mapped on.
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;
  // Maps ports first .. first+count-1 to `device` (replacing earlier maps).
  // `per_port`, when given, holds `count` handlers, one for each port, which
  // are handed `self` (the device as the class they were written for).
  void map(uint16_t first, uint16_t count, PortDevice& device,
           const PortHandlers* per_port = nullptr, void* self = nullptr);
  void unmap(uint16_t first, uint16_t count);
  // A mapped device changed its `per_port` handlers (as a UART's DLAB swaps
  // two registers): the ports take them again. Rare; it costs as much as a
  // map.
  void refresh();
  // An unmapped port reads FFh (a floating bus) and ignores writes.
  uint8_t read(uint16_t port) {
    if (port < kIsaPorts) return readers_[port](devices_[port], port);
    return read_slow(port);
  }
  void write(uint16_t port, uint8_t value) {
    if (port < kIsaPorts) return writers_[port](devices_[port], port, value);
    write_slow(port, value);
  }

 private:
  struct Range {
    uint16_t first;
    uint16_t count;
    PortDevice* device;
    const PortHandlers* per_port;
    void* self;
  };
  // The PC's own devices (the 8259, the UARTs) all sit below 400h: there
  // each port finds its register's code and the device it takes in three
  // tables indexed by the port number, each a load with no step between
  // (where one table of pointers to slots needs a load for the slot first).
  // Ports above are found in the list of ranges.
  static constexpr uint16_t kIsaPorts = 0x400;
  const Range* find(uint16_t port) const;
  void rebuild_index();
  uint8_t read_slow(uint16_t port);
  void write_slow(uint16_t port, uint8_t value);
  std::vector<Range> ranges_;  // no two overlap (see map)
  std::array<void*, kIsaPorts> devices_{};
  std::array<decltype(PortHandlers::read), kIsaPorts> readers_{};
  std::array<decltype(PortHandlers::write), kIsaPorts> writers_{};
};

}  // namespace pc
