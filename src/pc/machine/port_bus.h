// The I/O port space that devices register address ranges on.
#pragma once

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

class PortBus {
 public:
  // Maps ports first .. first+count-1 to `device` (replacing earlier maps).
  void map(uint16_t first, uint16_t count, PortDevice& device);
  void unmap(uint16_t first, uint16_t count);
  // An unmapped port reads FFh (a floating bus) and ignores writes.
  uint8_t read(uint16_t port) {
    if (PortDevice* d = whole_block_[port >> kBlockShift]) return d->read_port(port);
    return read_slow(port);
  }
  void write(uint16_t port, uint8_t value) {
    if (PortDevice* d = whole_block_[port >> kBlockShift]) return d->write_port(port, value);
    write_slow(port, value);
  }

 private:
  struct Range {
    uint16_t first;
    uint16_t count;
    PortDevice* device;
  };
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
  // Per block of 8 ports: the device when one range covers all eight (the
  // usual case: a UART), so that an access is one look-up and one call.
  std::vector<PortDevice*> whole_block_ = std::vector<PortDevice*>(kBlocks, nullptr);
};

}  // namespace pc
