// The keyboard BIOS (int 16h): the 16-slot type-ahead buffer of key words
// (scan code << 8 | character) and the calls that read it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "pc/machine/machine.h"
#include "pc/machine/regs.h"

namespace pc {

// Keyboard BIOS functions (AH) this BIOS answers.
constexpr uint8_t kKeyRead = 0x00;
constexpr uint8_t kKeyPeek = 0x01;
constexpr uint8_t kKeyShiftFlags = 0x02;
constexpr uint8_t kKeyReadEnhanced = 0x10;
constexpr uint8_t kKeyPeekEnhanced = 0x11;

constexpr uint8_t kKeyboardInterrupt = 0x16;

// Key words of a few keys.
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyBackspace = 0x0E08;
constexpr uint16_t kKeyF1 = 0x3B00;

class KeyboardBios {
 public:
  // Slots in the ring; one always stays free, so one key fewer fits.
  static constexpr int kSlots = 16;
  static constexpr int kCapacity = kSlots - 1;

  explicit KeyboardBios(Machine& machine);
  ~KeyboardBios();
  KeyboardBios(const KeyboardBios&) = delete;
  KeyboardBios& operator=(const KeyboardBios&) = delete;

  // Puts this BIOS's handler in vector 16h.
  void install();
  // Runs one keyboard call as the default handler does.
  void call(Regs& r);

  // Stores a key as the keyboard interrupt would; false when the buffer is full.
  bool push_key(uint16_t word);
  bool empty() const { return head_ == tail_; }
  int size() const { return (tail_ - head_) & (kSlots - 1); }

 private:
  static_assert((kSlots & (kSlots - 1)) == 0, "slots wrap with a mask");
  static int next(int slot) { return (slot + 1) & (kSlots - 1); }

  // Every call but a peek at an empty buffer.
  [[gnu::noinline]] void call_other(Regs& r);

  // A program that shows text peeks before every byte, and the machine calls
  // a plain function in a vector more cheaply than a bound member. So the
  // first keyboard installed while no other is answers through one, found
  // here; any other keyboard alive meanwhile installs itself as a member.
  static std::atomic<KeyboardBios*> sole_;
  // As call, with the peek at an empty buffer answered before the keyboard's
  // other calls are looked up, which keep the registers where they came.
  static void call_sole(Regs& r) {
    if (r.ah() == kKeyPeek && sole_.load(std::memory_order_relaxed)->empty()) [[likely]] {
      r.set_zero(true);
      return;
    }
    call_sole_other(r);
  }
  [[gnu::noinline]] static void call_sole_other(Regs& r) {
    sole_.load(std::memory_order_relaxed)->call_other(r);
  }

  void read(Regs& r, bool enhanced);
  void peek(Regs& r, bool enhanced);
  // Drops keys that a plain (non-enhanced) call does not see.
  void skip_enhanced_keys();
  uint16_t pop();

  Machine& machine_;
  std::array<uint16_t, kSlots> ring_{};
  int head_ = 0;
  int tail_ = 0;
};

}  // namespace pc
