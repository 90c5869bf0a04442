#include "pc/machine/port_bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pc {
namespace {

// Answers every read with its tag and the port's low byte mixed, and keeps
// the writes it saw.
struct TagDevice : PortDevice {
  explicit TagDevice(uint8_t t) : tag(t) {}
  uint8_t read_port(uint16_t port) override { return static_cast<uint8_t>(tag ^ port); }
  void write_port(uint16_t port, uint8_t value) override { writes.push_back({port, value}); }
  struct Write {
    uint16_t port;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };
  uint8_t tag;
  std::vector<Write> writes;
};

// A device that gives one handler per port, which it is handed as `self`.
struct Registers : PortDevice {
  uint8_t read_port(uint16_t) override { return 0; }
  void write_port(uint16_t, uint8_t) override {}
  uint8_t regs[2] = {0x11, 0x22};
  static const PortHandlers kHandlers[2];
};
const PortHandlers Registers::kHandlers[2] = {
    {[](void* self, uint16_t) { return static_cast<Registers*>(self)->regs[0]; },
     [](void* self, uint16_t, uint8_t v) { static_cast<Registers*>(self)->regs[0] = v; }},
    {[](void* self, uint16_t) { return static_cast<Registers*>(self)->regs[1]; },
     [](void* self, uint16_t, uint8_t v) { static_cast<Registers*>(self)->regs[1] = v; }},
};

// Every port reaches the device mapped there last, through its own handlers
// when it gave them, above and below 400h, and no device once unmapped;
// maps and unmaps leave no port pointing at a stale one.
TEST(PortBus, EachPortReachesTheDeviceMappedThereLast) {
  PortBus bus;
  TagDevice a(0xA0), b(0xB0), high(0xC0);
  Registers regs;
  bus.map(0x3F8, 8, a);
  bus.map(0x2F8, 8, b);
  bus.map(0x20, 2, regs, Registers::kHandlers, &regs);
  bus.map(0x4000, 4, high);
  struct Case {
    uint16_t port;
    uint8_t value;
  };
  const auto check = [&bus](std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(bus.read(c.port), c.value) << std::hex << c.port;
  };
  check({{0x3F8, 0xA0 ^ 0xF8},
         {0x3FF, 0xA0 ^ 0xFF},
         {0x2FA, 0xB0 ^ 0xFA},
         {0x20, 0x11},
         {0x21, 0x22},
         {0x4001, 0xC0 ^ 0x01},
         {0x400, 0xFF},
         {0x3F7, 0xFF},
         {0xFFFF, 0xFF}});

  bus.write(0x21, 0x5A);
  bus.write(0x3F9, 7);
  bus.write(0x4003, 9);
  bus.write(0x300, 1);  // unmapped: ignored
  EXPECT_EQ(regs.regs[1], 0x5A);
  EXPECT_EQ(a.writes, (std::vector<TagDevice::Write>{{0x3F9, 7}}));
  EXPECT_EQ(high.writes, (std::vector<TagDevice::Write>{{0x4003, 9}}));

  // A map over part of another's range replaces that whole range; an unmap
  // takes only what it covers.
  bus.map(0x3FC, 4, b);
  check({{0x3F8, 0xFF}, {0x3FB, 0xFF}, {0x3FC, 0xB0 ^ 0xFC}, {0x2F8, 0xB0 ^ 0xF8}});
  bus.unmap(0x2F8, 8);
  check({{0x2F8, 0xFF}, {0x3FC, 0xB0 ^ 0xFC}, {0x20, 0x11}, {0x4000, 0xC0}});
  bus.unmap(0x0, 0xFFFF);
  check({{0x20, 0xFF}, {0x2F8, 0xFF}, {0x3FC, 0xFF}, {0x4000, 0xFF}});
}

}  // namespace
}  // namespace pc
