/*
 * Drives the keyboard BIOS as a program would, through its interrupt, while keys are pushed
 * straight into its buffer. The tests cover the buffer's limit and order, peeking against reading,
 * waiting for a key, and how plain and enhanced calls differ on the same keys. The last one runs
 * several machines side by side to show that none answers with another's keys.
 */
#include "pc/console/keyboard_bios.h"

#include <gtest/gtest.h>

#include <memory>

#include "pc/machine/machine.h"

namespace pc {
namespace {

// A machine with its keyboard BIOS installed.
struct KeyboardNode {
  KeyboardNode() { keyboard.install(); }
  // Returns the registers as the handler left them: the key is in AX, and after a peek the zero
  // flag tells that no key is waiting.
  Regs call(uint8_t ah) {
    Regs r;
    r.set_ah(ah);
    machine.int86(kKeyboardInterrupt, r);
    return r;
  }

  // The order matters: the machine is built on the clock and the keyboard on the machine, and they
  // are destroyed in reverse.
  VirtualClock clock;
  Machine machine{clock};
  KeyboardBios keyboard{machine};
};

class KeyboardBiosTest : public ::testing::Test, protected KeyboardNode {};

TEST_F(KeyboardBiosTest, BufferHoldsFifteenKeysAndWrapsAround) {
  // Repeating the fill and drain makes 45 keys pass through 15 places, so later rounds start from
  // wherever the earlier ones left the buffer.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < KeyboardBios::kCapacity; ++i) ASSERT_TRUE(keyboard.push_key(0x1E61 + i));
    EXPECT_FALSE(keyboard.push_key(kKeyEnter));
    EXPECT_EQ(keyboard.size(), 15);
    for (int i = 0; i < KeyboardBios::kCapacity; ++i) ASSERT_EQ(call(kKeyRead).ax, 0x1E61 + i);
    EXPECT_TRUE(keyboard.empty());
  }
}

TEST_F(KeyboardBiosTest, PeekLeavesTheKey) {
  EXPECT_TRUE(call(kKeyPeek).zero());
  keyboard.push_key(kKeyEsc);
  keyboard.push_key(kKeyF1);
  Regs r = call(kKeyPeek);
  EXPECT_FALSE(r.zero());
  EXPECT_EQ(r.ax, kKeyEsc);
  EXPECT_EQ(keyboard.size(), 2);
  EXPECT_EQ(call(kKeyRead).ax, kKeyEsc);
  EXPECT_EQ(call(kKeyPeekEnhanced).ax, kKeyF1);
}

TEST_F(KeyboardBiosTest, ReadWaitsOnMachineTimeForAKey) {
  // The key must be scheduled before the read, which finds the buffer empty and can return only if
  // machine events run while it waits.
  machine.schedule_in(2 * kSecond, [&] { keyboard.push_key(kKeyBackspace); });
  EXPECT_EQ(call(kKeyRead).ax, kKeyBackspace);
  EXPECT_GE(machine.now(), 2 * kSecond);
}

TEST_F(KeyboardBiosTest, PlainCallsHideEnhancedKeys) {
  constexpr uint16_t kF11 = 0x8500;
  constexpr uint16_t kGreyUp = 0x48E0;
  constexpr uint16_t kAlphaTyped = 0x00E0;  // Alt+224 on the keypad: a character
  // A plain call turns 0x48E0 into 0x4800 but keeps 0x00E0, whose high byte is zero. It discards
  // 0x8500, and even a peek does so, which is why the buffer ends up empty.
  for (uint16_t k : {kF11, kGreyUp, kAlphaTyped, kF11}) keyboard.push_key(k);
  EXPECT_EQ(call(kKeyReadEnhanced).ax, kF11);
  EXPECT_EQ(call(kKeyPeekEnhanced).ax, kGreyUp);
  EXPECT_EQ(call(kKeyPeek).ax, 0x4800);
  EXPECT_EQ(call(kKeyRead).ax, 0x4800);
  EXPECT_EQ(call(kKeyRead).ax, kAlphaTyped);
  EXPECT_TRUE(call(kKeyPeek).zero());  // the last F11 was dropped
  EXPECT_TRUE(keyboard.empty());
}

// Machines alive at once each answer from their own keyboard, whichever of
// them is reached through the plain function and whichever as a bound member,
// and a keyboard installed after the first one has gone takes its place.
TEST(KeyboardBiosMachines, EachMachinePeeksAndReadsItsOwnKeys) {
  using Node = KeyboardNode;
  // Held by pointer so that it can be destroyed while the second machine lives on.
  auto first = std::make_unique<Node>();
  Node second;
  // The target is non-null only if the handler holds a plain function pointer, so the two flags
  // differ when exactly one machine is reached that way.
  const bool first_plain = first->machine.get_vector(kKeyboardInterrupt).target<void (*)(Regs&)>();
  const bool second_plain = second.machine.get_vector(kKeyboardInterrupt).target<void (*)(Regs&)>();
  EXPECT_NE(first_plain, second_plain) << "one of each way";
  for (Node* n : {first.get(), &second}) {
    Node* other = n == first.get() ? &second : first.get();
    n->keyboard.push_key(kKeyEsc);
    EXPECT_TRUE(other->call(kKeyPeek).zero());
    const Regs peek = n->call(kKeyPeek);
    EXPECT_FALSE(peek.zero());
    EXPECT_EQ(peek.ax, kKeyEsc);
    EXPECT_EQ(n->call(kKeyRead).ax, kKeyEsc);
    EXPECT_TRUE(n->call(kKeyPeek).zero());
  }
  first.reset();
  Node third;
  third.keyboard.push_key(kKeyEnter);
  EXPECT_TRUE(second.call(kKeyPeek).zero());
  EXPECT_EQ(third.call(kKeyRead).ax, kKeyEnter);
}

}  // namespace
}  // namespace pc
