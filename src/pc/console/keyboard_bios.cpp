#include "pc/console/keyboard_bios.h"

namespace pc {
namespace {

constexpr uint16_t kAsciiMask = 0x00FF;
constexpr uint16_t kScanMask = 0xFF00;
// Character byte of a grey (non-keypad) cursor key.
constexpr uint8_t kGreyKeyPrefix = 0xE0;
// Extended keys above this scan code come only from a 101-key keyboard.
constexpr uint8_t kLastClassicScan = 0x84;

uint8_t scan_of(uint16_t word) {
  return word >> 8;
}
uint8_t ascii_of(uint16_t word) {
  return word & kAsciiMask;
}

// An extended key that only the enhanced calls report (F11, F12 and friends).
bool is_enhanced_only(uint16_t word) {
  const uint8_t ascii = ascii_of(word);
  return (ascii == 0 || ascii == kGreyKeyPrefix) && scan_of(word) > kLastClassicScan;
}

// A grey cursor key as the plain calls show it: like its keypad twin.
uint16_t as_classic(uint16_t word) {
  if (ascii_of(word) == kGreyKeyPrefix && scan_of(word) != 0) return word & kScanMask;
  return word;
}

}  // namespace

std::atomic<KeyboardBios*> KeyboardBios::sole_{nullptr};

KeyboardBios::KeyboardBios(Machine& machine) : machine_(machine) {}

KeyboardBios::~KeyboardBios() {
  KeyboardBios* self = this;
  sole_.compare_exchange_strong(self, nullptr);
}

void KeyboardBios::install() {
  KeyboardBios* none = nullptr;
  if (sole_.compare_exchange_strong(none, this) || none == this)
    return machine_.set_vector(kKeyboardInterrupt, &call_sole);
  machine_.set_vector(kKeyboardInterrupt, Handler::member<&KeyboardBios::call>(*this));
}

// A program that shows text peeks at the buffer between bytes to see whether
// the sysop pressed a key: with none waiting, that is answered before the
// switch.
void KeyboardBios::call(Regs& r) {
  if (r.ah() == kKeyPeek && empty()) [[likely]] {
    r.set_zero(true);
    return;
  }
  call_other(r);
}

void KeyboardBios::call_other(Regs& r) {
  switch (r.ah()) {
    case kKeyRead:
      read(r, false);
      break;
    case kKeyPeek:
      peek(r, false);
      break;
    case kKeyShiftFlags:
      r.set_al(0);  // no shift, lock or Alt key is ever held
      break;
    case kKeyReadEnhanced:
      read(r, true);
      break;
    case kKeyPeekEnhanced:
      peek(r, true);
      break;
    default:
      break;
  }
}

bool KeyboardBios::push_key(uint16_t word) {
  if (next(tail_) == head_) return false;
  ring_[tail_] = word;
  tail_ = next(tail_);
  return true;
}

// 00h/10h: waits for a key and takes it; AX = key word.
void KeyboardBios::read(Regs& r, bool enhanced) {
  for (;;) {
    if (!enhanced) skip_enhanced_keys();
    if (!empty()) break;
    machine_.release_time_slice();
  }
  const uint16_t word = pop();
  r.ax = enhanced ? word : as_classic(word);
}

// 01h/11h: ZF set when no key waits; otherwise ZF clear and AX = the next key,
// which stays in the buffer.
void KeyboardBios::peek(Regs& r, bool enhanced) {
  if (!enhanced) skip_enhanced_keys();
  r.set_zero(empty());
  if (!empty()) r.ax = enhanced ? ring_[head_] : as_classic(ring_[head_]);
}

void KeyboardBios::skip_enhanced_keys() {
  while (!empty() && is_enhanced_only(ring_[head_])) pop();
}

uint16_t KeyboardBios::pop() {
  const uint16_t word = ring_[head_];
  head_ = next(head_);
  return word;
}

}  // namespace pc
