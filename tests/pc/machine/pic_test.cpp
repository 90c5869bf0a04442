#include "pc/machine/pic.h"

#include <gtest/gtest.h>

#include <random>

namespace pc {
namespace {

// A device that knows which way its level went raises or lowers its bit;
// that must leave the 8259 exactly as the level call does, whatever else
// happens between: masks, acknowledges, EOIs, pulses, a shared line.
TEST(Pic, RaisingAndLoweringABitMatchSettingItsLevel) {
  std::mt19937 rng(17);
  for (int run = 0; run < 200; ++run) {
    Pic by_level;
    Pic by_direction;
    for (int step = 0; step < 60; ++step) {
      const int irq = static_cast<int>(rng() % 8);
      const auto b = static_cast<uint8_t>(1u << irq);
      switch (rng() % 6) {
        case 0:
        case 1: {
          const bool level = rng() % 2;
          by_level.set_line_bit(b, level);
          if (level) {
            by_direction.raise_line_bit(b);
          } else {
            by_direction.lower_line_bit(b);
          }
          break;
        }
        case 2: {
          const auto mask = static_cast<uint8_t>(rng());
          by_level.write_port(kPicData, mask);
          by_direction.write_port(kPicData, mask);
          break;
        }
        case 3:
          by_level.pulse(irq);
          by_direction.pulse(irq);
          break;
        case 4:
          if (const int taken = by_level.deliverable(); taken >= 0) {
            by_level.acknowledge(taken);
            by_direction.acknowledge(taken);
          }
          break;
        case 5:
          by_level.end_of_interrupt();
          by_direction.end_of_interrupt();
          break;
      }
      SCOPED_TRACE(testing::Message() << "run " << run << " step " << step);
      ASSERT_EQ(by_direction.irr(), by_level.irr());
      ASSERT_EQ(by_direction.isr(), by_level.isr());
      ASSERT_EQ(by_direction.imr(), by_level.imr());
      ASSERT_EQ(by_direction.unmasked_requests(), by_level.unmasked_requests());
      ASSERT_EQ(by_direction.deliverable(), by_level.deliverable());
    }
  }
}

}  // namespace
}  // namespace pc
