#include "pc/machine/pic.h"

#include <bit>

namespace pc {

namespace {
constexpr uint8_t kIcw1 = 0x10;  // command byte with bit 4: start of initialisation
constexpr uint8_t kIcw1NeedsIcw4 = 0x01;
constexpr uint8_t kIcw1Single = 0x02;  // no cascade: no ICW3
constexpr uint8_t kOcw3 = 0x08;        // bits 4-3 = 01: OCW3
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2SpecificEoi = 0x60;
constexpr uint8_t kOcw2Mask = 0xE0;

uint8_t bit(int irq) {
  return static_cast<uint8_t>(1u << irq);
}
}  // namespace

Pic::Pic() = default;

// The command port's usual write is the EOI: it goes straight to it, and
// every other command the long way.
const PortHandlers Pic::kPorts[2] = {
    {[](void* p, uint16_t port) { return static_cast<Pic*>(p)->read_port(port); },
     [](void* p, uint16_t port, uint8_t value) {
       Pic& pic = *static_cast<Pic*>(p);
       if (value == kPicEoi) return pic.end_of_interrupt();
       pic.write_command(port, value);
     }},
    {[](void* p, uint16_t) { return static_cast<Pic*>(p)->imr(); },
     [](void* p, uint16_t port, uint8_t value) { static_cast<Pic*>(p)->write_port(port, value); }},
};

// Tells the listener of every watched level in `levels` that it is free again.
void Pic::release(uint8_t levels) {
  if (!on_release_) return;
  for (unsigned rest = levels & release_watch_; rest != 0; rest &= rest - 1) {
    on_release_(std::countr_zero(rest));
  }
}

uint8_t Pic::read_port(uint16_t port) {
  if (port == kPicData) return imr();
  return read_isr_ ? isr_ : irr();
}

void Pic::write_port(uint16_t port, uint8_t value) {
  if (port == kPicCommand && value == kPicEoi) {  // the usual case, first
    end_of_interrupt();
    return;
  }
  if (port == kPicData) {
    if (init_step_ > 0) {
      --init_step_;  // ICW2 (vector base), ICW3, ICW4: the PC's values are fixed
      return;
    }
    open_ = static_cast<uint8_t>(~value);
    note_requests();
    return;
  }
  if (value & kIcw1) {
    const uint8_t dropped = isr_ | irr();
    open_ = 0xFF;
    isr_ = 0;
    unmasked_ = 0;
    masked_ = 0;
    note_requests();
    read_isr_ = false;
    init_step_ = 1 + ((value & kIcw1Single) ? 0 : 1) + ((value & kIcw1NeedsIcw4) ? 1 : 0);
    release(dropped);
    return;
  }
  if ((value & 0x18) == kOcw3) {
    if (value & kOcw3ReadRegister) read_isr_ = value & kOcw3ReadIsr;
    return;
  }
  if (value == kPicEoi) {
    end_of_interrupt();
  } else if ((value & kOcw2Mask) == kOcw2SpecificEoi) {
    const uint8_t level = bit(value & 0x07);
    const bool was = isr_ & level;
    isr_ &= static_cast<uint8_t>(~level);
    if (was) release(level);
  }
}

}  // namespace pc
