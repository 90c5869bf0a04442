#include "pc/machine/pic.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace pc {
namespace {

// A device that keeps its own level tells the 8259 only its edges; that
// must leave the 8259 exactly as the level call does, whatever else happens
// between: masks, acknowledges, EOIs, pulses, a new initialisation. Every
// way, the CPU's input shows a request exactly while its flag is set and one
// is unmasked, and its count is never touched.
TEST(Pic, RaisingAndLoweringABitMatchSettingItsLevel) {
  std::mt19937 rng(17);
  for (int run = 0; run < 200; ++run) {
    Pic by_level;
    Pic by_edge;
    uint8_t edge_levels = 0;  // the levels by_edge's devices keep
    const bool enabled = run % 2;
    const auto all = {&by_level, &by_edge};
    for (Pic* pic : all) {
      pic->cpu_input().enabled = enabled;
      pic->cpu_input().set_count(5, false);
    }
    for (int step = 0; step < 60; ++step) {
      const int irq = static_cast<int>(rng() % 8);
      const auto b = static_cast<uint8_t>(1u << irq);
      switch (rng() % 7) {
        case 0:
        case 1: {
          const bool level = rng() % 2;
          by_level.set_line_bit(b, level);
          if (level && !(edge_levels & b)) by_edge.line_rises(b);
          if (!level && (edge_levels & b)) by_edge.line_falls(b);
          edge_levels = static_cast<uint8_t>(level ? edge_levels | b : edge_levels & ~b);
          break;
        }
        case 2: {
          const auto mask = static_cast<uint8_t>(rng());
          for (Pic* pic : all) pic->write_port(kPicData, mask);
          break;
        }
        case 3:
          for (Pic* pic : all) pic->pulse(irq);
          break;
        case 4:
          if (const int taken = by_level.deliverable(); taken >= 0) {
            for (Pic* pic : all) pic->acknowledge(taken);
          }
          break;
        case 5:
          for (Pic* pic : all) pic->end_of_interrupt();
          break;
        case 6:
          for (Pic* pic : all) {
            pic->write_port(kPicCommand, 0x13);  // ICW1, then ICW2 and ICW4
            pic->write_port(kPicData, kPicVectorBase);
            pic->write_port(kPicData, 0x01);
          }
          break;
      }
      SCOPED_TRACE(testing::Message() << "run " << run << " step " << step);
      ASSERT_EQ(by_edge.irr(), by_level.irr());
      ASSERT_EQ(by_edge.isr(), by_level.isr());
      ASSERT_EQ(by_edge.imr(), by_level.imr());
      ASSERT_EQ(by_edge.unmasked_requests(), by_level.unmasked_requests());
      ASSERT_EQ(by_edge.deliverable(), by_level.deliverable());
      ASSERT_EQ(by_edge.read_port(kPicCommand), by_level.read_port(kPicCommand));
      ASSERT_EQ(by_edge.cpu_input().countdown, by_level.cpu_input().countdown);
      for (const Pic* pic : all) {
        // The request bits alone send a port write's interrupt the short way.
        ASSERT_EQ(pic->cpu_input().requested(), enabled && pic->unmasked_requests() != 0);
        if (pic->unmasked_requests()) {
          ASSERT_EQ(pic->deliverable_latched(), pic->deliverable());
        }
        ASSERT_EQ(pic->cpu_input().countdown & InterruptInput::kCount, 4);
      }
    }
  }
}

// The level the CPU would take, worked out from the registers as the 8259
// does: the lowest unmasked request, unless a level at or above it is still
// in service. The CPU's taking it moves it in service and turns its flag
// off; acknowledging it alone leaves the flag. IRR itself is held to the
// edges: a rise or a pulse latches, a fall or the CPU's taking it clears,
// and the mask never moves it.
TEST(Pic, TheDeliverableLevelAndTakingItFollowTheRegisters) {
  std::mt19937 rng(25);
  for (int run = 0; run < 200; ++run) {
    Pic pic;
    Pic acknowledged;
    uint8_t lines = 0;
    uint8_t irr = 0;
    for (Pic* p : {&pic, &acknowledged}) p->cpu_input().set_count(5, false);
    for (int step = 0; step < 60; ++step) {
      const int irq = static_cast<int>(rng() % 8);
      const bool enabled = rng() % 4 != 0;
      const bool level = rng() % 2;
      const auto mask = static_cast<uint8_t>(rng() & rng());
      for (Pic* p : {&pic, &acknowledged}) {
        p->cpu_input().enabled = enabled;
        p->cpu_input().note_requests(p->unmasked_requests() != 0);
      }
      switch (rng() % 5) {
        case 0: {
          for (Pic* p : {&pic, &acknowledged}) p->set_line(irq, level);
          const auto b = static_cast<uint8_t>(1u << irq);
          if (level && !(lines & b)) irr |= b;
          if (!level && (lines & b)) irr &= static_cast<uint8_t>(~b);
          lines = static_cast<uint8_t>(level ? lines | b : lines & ~b);
          break;
        }
        case 1:
          for (Pic* p : {&pic, &acknowledged}) p->pulse(irq);
          irr |= static_cast<uint8_t>(1u << irq);
          break;
        case 2:
          for (Pic* p : {&pic, &acknowledged}) p->write_port(kPicData, mask);
          break;
        case 3:
          for (Pic* p : {&pic, &acknowledged}) p->end_of_interrupt();
          break;
        case 4:
          if (const int taken = pic.deliverable(); taken >= 0) {
            pic.cpu_takes(taken);
            acknowledged.acknowledge(taken);
            irr &= static_cast<uint8_t>(~(1u << taken));
            ASSERT_FALSE(pic.cpu_input().enabled);
            ASSERT_FALSE(pic.cpu_input().requested());
            ASSERT_EQ(acknowledged.cpu_input().enabled, enabled);
          }
          break;
      }
      SCOPED_TRACE(testing::Message() << "run " << run << " step " << step);
      const unsigned pending = pic.irr() & ~pic.imr() & 0xFFu;
      int expected = -1;
      if (pending != 0) {
        const int lowest = std::countr_zero(pending);
        if ((pic.isr() & ((2u << lowest) - 1)) == 0) expected = lowest;
      }
      ASSERT_EQ(pic.deliverable(), expected);
      ASSERT_EQ(pic.unmasked_requests(), pending);
      ASSERT_EQ(pic.irr(), irr);
      ASSERT_EQ(pic.read_port(kPicCommand), irr);
      ASSERT_EQ(pic.irr(), acknowledged.irr());
      ASSERT_EQ(pic.isr(), acknowledged.isr());
      ASSERT_EQ(pic.cpu_input().countdown & InterruptInput::kCount, 4);
    }
  }
}

}  // namespace
}  // namespace pc
