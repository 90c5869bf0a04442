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
  // Not copied: each port's pointer leads into this bus's own slots.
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
    if (port < kIsaPorts) {
      const Slot& s = *isa_[port];
      return s.handlers.read(s.device, port);
    }
    return read_slow(port);
  }
  void write(uint16_t port, uint8_t value) {
    if (port < kIsaPorts) {
      const Slot& s = *isa_[port];
      s.handlers.write(s.device, port, value);
      return;
    }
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
  // One port below 400h: its handlers and the device they take.
  struct Slot {
    PortHandlers handlers;
    void* device;
  };
  // The PC's own devices (the 8259, the UARTs) all sit below 400h: there
  // each port finds its register's code with one look-up, of a pointer (one
  // load from the port number, where an array of slots needs its index
  // scaled first) to its slot in slots_ or to the unmapped one.
  static constexpr uint16_t kIsaPorts = 0x400;
  static constexpr int kBlockShift = 3;  // devices decode ports in blocks of 8
  static constexpr int kBlocks = 0x10000 >> kBlockShift;
  // Per block of 8 ports: the one range mapped there, or nullptr when none
  // or several are (then the list is searched).
  const Range* find(uint16_t port) const;
  void rebuild_index();
  uint8_t read_slow(uint16_t port);
  void write_slow(uint16_t port, uint8_t value);
  std::vector<Range> ranges_;
  std::vector<int16_t> block_index_ = std::vector<int16_t>(kBlocks, -1);  // -1 none, -2 mixed
  std::vector<Slot> slots_;  // one for each mapped port below 400h (see rebuild_index)
  std::array<const Slot*, kIsaPorts> isa_{};
};

}  // namespace pc
