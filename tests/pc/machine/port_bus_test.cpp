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

// A bank of registers that gives its own handlers and answers the same
// through its interface: below 400h the bus calls the handlers from its
// tables, above it finds the range and calls the interface. Both ways
// reach the same register with the same port, for reads and writes, and
// again once the bank has swapped its handlers for a second set and the bus
// has taken them (as a UART's DLAB does).
struct Bank : PortDevice {
  Bank() { swap(false); }
  uint8_t read_port(uint16_t port) override { return regs[index(port, swapped)]; }
  void write_port(uint16_t port, uint8_t value) override { regs[index(port, swapped)] = value; }
  static size_t index(uint16_t port, bool second) { return (port & 3u) + (second ? 4 : 0); }
  template <bool kSecond>
  static uint8_t read(void* self, uint16_t port) {
    return static_cast<Bank*>(self)->regs[index(port, kSecond)];
  }
  template <bool kSecond>
  static void write(void* self, uint16_t port, uint8_t v) {
    static_cast<Bank*>(self)->regs[index(port, kSecond)] = v;
  }
  void swap(bool second) {
    swapped = second;
    for (PortHandlers& h : handlers) {
      h = second ? PortHandlers{&read<true>, &write<true>}
                 : PortHandlers{&read<false>, &write<false>};
    }
  }
  uint8_t regs[8] = {};
  bool swapped = false;
  PortHandlers handlers[4];
};

TEST(PortBus, PortsBelow400hAnswerAsTheRangeListDoesAbove) {
  PortBus bus;
  Bank low, high;
  bus.map(0x3F8, 4, low, low.handlers, &low);
  bus.map(0x7F8, 4, high);
  for (bool swapped : {false, true}) {
    low.swap(swapped);
    high.swap(swapped);
    bus.refresh();
    for (uint16_t i = 0; i < 4; ++i) {
      const auto v = static_cast<uint8_t>(0x40 + i + (swapped ? 8 : 0));
      bus.write(static_cast<uint16_t>(0x3F8 + i), v);
      bus.write(static_cast<uint16_t>(0x7F8 + i), v);
    }
    for (uint16_t i = 0; i < 4; ++i) {
      EXPECT_EQ(bus.read(static_cast<uint16_t>(0x3F8 + i)),
                bus.read(static_cast<uint16_t>(0x7F8 + i)));
      EXPECT_EQ(bus.read(static_cast<uint16_t>(0x3F8 + i)), 0x40 + i + (swapped ? 8 : 0));
    }
    EXPECT_EQ(std::vector<uint8_t>(low.regs, low.regs + 8),
              std::vector<uint8_t>(high.regs, high.regs + 8));
  }
}

}  // namespace
}  // namespace pc
