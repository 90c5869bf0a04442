// The primary 8259 interrupt controller of the PC (ports 20h and 21h).
#pragma once

#include <bit>
#include <cstdint>
#include <functional>

#include "pc/machine/port_bus.h"

namespace pc {

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicData = 0x21;
constexpr uint8_t kPicEoi = 0x20;
constexpr uint8_t kPicVectorBase = 0x08;

// The CPU's side of the 8259's interrupt output: the interrupt flag, and the
// word the CPU's checkpoints count down (see Machine), the 8259's request in
// its top bits. A checkpoint's one decrement and sign test then finds both a
// clock check due and an interrupt to look at.
struct InterruptInput {
  // Set exactly while the flag is set and an unmasked request is latched.
  // Two bits, so that a count run out under it borrows bit 30 and leaves the
  // word negative.
  static constexpr int32_t kRequest = static_cast<int32_t>(0xC0000000u);
  // Below them: the checkpoints still passing before the checked one; the
  // decrement that takes it below zero is the checked one (all ones here).
  static constexpr int32_t kCount = 0x3FFFFFFF;
  int32_t countdown = 0;
  bool enabled = true;

  // Whether the request bits are set: the word is then below -1 whatever
  // the count (and -1 is a count run out without them).
  bool requested() const { return countdown < -1; }
  // Whether the decrement just made ran the count out.
  bool count_ran_out() const { return (countdown & kCount) == kCount; }
  // After a change of what the 8259 requests (`any`: something unmasked).
  void note_requests(bool any) {
    countdown = (countdown & kCount) | (any && enabled ? kRequest : 0);
  }
  // A new count of `n` checkpoints to the checked one, `any` as above. (The
  // bits a run-out count left above it are no guide to the request.)
  void set_count(uint32_t n, bool any) {
    countdown = static_cast<int32_t>(n - 1) | (any && enabled ? kRequest : 0);
  }
};

// Fixed priority, IRQ0 highest. A request is latched in IRR on a rising edge
// of its line (or a pulse); a level line that falls before the CPU took the
// request withdraws it. A masked request stays latched and is delivered once
// unmasked. While an IRQ is in service the same and lower levels wait.
class Pic : public PortDevice {
 public:
  Pic();
  // Level-driven line: rising edge requests, falling withdraws (a request
  // withdrawn before the CPU took it is lost).
  void set_line(int irq, bool level) { set_line_bit(static_cast<uint8_t>(1u << irq), level); }
  // The same, for a device that keeps its level's bit (`b`, one bit set).
  void set_line_bit(uint8_t b, bool level) {
    const uint8_t want = level ? b : 0;
    if ((lines_ & b) == want) return;
    lines_ ^= b;
    if (level) {
      latch(b);
    } else {
      withdraw(b);
    }
  }
  // The same, for a device that keeps its own level and tells only its
  // edges (the UART: a rise only while its level was low, a fall only while
  // it was high). The level is the device's own: the 8259 keeps no line for
  // it, and another device on the same level neither hides an edge of it nor
  // is hidden by one.
  void line_rises(uint8_t b) { latch(b); }
  void line_falls(uint8_t b) { withdraw(b); }
  // Edge request that needs no falling edge (the timer).
  void pulse(int irq) { latch(static_cast<uint8_t>(1u << irq)); }
  // The IRQ the CPU would take now, or -1 (nothing unmasked, or it waits
  // for the EOI of a level at or above it).
  int deliverable() const { return unmasked_ == 0 ? -1 : deliverable_latched(); }
  // The same while an unmasked request is known to be latched (as the CPU's
  // request bits tell): only the in-service levels are left to look at.
  int deliverable_latched() const {
    const int irq = std::countr_zero(unsigned{unmasked_});
    const unsigned in_service = isr_;
    if (in_service == 0) return irq;  // the usual case: nothing to wait for
    return (in_service & ((2u << irq) - 1)) ? -1 : irq;
  }
  // The CPU takes the request: IRR bit to ISR bit.
  void acknowledge(int irq) {
    const auto b = static_cast<uint8_t>(1u << irq);
    withdraw(b);
    isr_ |= b;
  }
  // The same as the CPU enters the handler: its flag goes off with it, so
  // that nothing is requested of it until the handler returns.
  void cpu_takes(int irq) {
    const auto b = static_cast<uint8_t>(1u << irq);
    unmasked_ &= static_cast<uint8_t>(~b);
    cpu_.enabled = false;
    cpu_.countdown &= InterruptInput::kCount;
    isr_ |= b;  // (an unmasked request is not among the masked ones)
  }
  // Clears the highest-priority in-service bit (a non-specific EOI).
  // (With nothing in service it clears nothing and releases no level: no
  // test for it is needed.)
  void end_of_interrupt() {
    const uint8_t isr = isr_;
    isr_ = static_cast<uint8_t>(isr & (isr - 1));
    // Which level that was is worked out only while a watched one is in
    // service (release passes on only the watched ones).
    if (isr & release_watch_) [[unlikely]]
      release(static_cast<uint8_t>(isr ^ isr_));
  }
  // Called with an IRQ whose in-service bit has just been cleared (an EOI,
  // or a new initialisation, which also drops what was requested): the
  // level is free to take its next request.
  void set_on_release(std::function<void(int irq)> fn) { on_release_ = std::move(fn); }
  // The levels whose EOI the listener is told of (all unless narrowed): an
  // EOI of any other level is then only the bit it clears.
  void watch_releases(uint8_t levels) { release_watch_ = levels; }

  // The CPU's input this 8259 drives: the CPU keeps its flag and its
  // checkpoint count here, so that raising the request is one store.
  InterruptInput& cpu_input() { return cpu_; }
  const InterruptInput& cpu_input() const { return cpu_; }

  // The requests latched and not masked, as bits (they may still wait for
  // an EOI): what a checkpoint looks at first.
  uint8_t unmasked_requests() const { return unmasked_; }
  uint8_t imr() const { return static_cast<uint8_t>(~open_); }
  uint8_t irr() const { return static_cast<uint8_t>(unmasked_ | masked_); }
  uint8_t isr() const { return isr_; }

  uint8_t read_port(uint16_t port) override;
  void write_port(uint16_t port, uint8_t value) override;
  // The command and data ports' handlers, for the port bus (they take the Pic).
  static const PortHandlers kPorts[2];

 private:
  // IRR is kept as its two halves, the requests the mask lets through and
  // those it holds back, so that a request latched or taken is one update of
  // the half it is in. No two of unmasked_, masked_, ISR and the lines sit
  // side by side: a request taken or a line changed updates several of them,
  // and the compiler would merge two neighbours' byte updates into one
  // word's, which costs more.
  uint8_t unmasked_ = 0;  // IRR & ~IMR
  // The levels the mask lets through (the IMR's complement, which is what a
  // raised line is tested against).
  uint8_t open_ = 0xFF;
  uint8_t masked_ = 0;  // IRR & IMR
  bool read_isr_ = false;
  uint8_t lines_ = 0;  // the levels set_line was given
  uint8_t release_watch_ = 0xFF;
  uint8_t isr_ = 0;
  int init_step_ = 0;  // ICW2..ICW4 expected after an ICW1
  std::function<void(int)> on_release_;
  InterruptInput cpu_;

  [[gnu::noinline]] void release(uint8_t was_in_service);
  [[gnu::noinline]] void write_command(uint16_t port, uint8_t value) {
    Pic::write_port(port, value);
  }
  // Latches request `b` in IRR, in the half the mask puts it in; an unmasked
  // one reaches the CPU's input while its flag is set.
  void latch(uint8_t b) {
    if (b & open_) {
      unmasked_ |= b;
      if (cpu_.enabled) cpu_.countdown |= InterruptInput::kRequest;
    } else {
      masked_ |= b;
    }
  }
  // Takes request `b` out of IRR (whichever half holds it).
  void withdraw(uint8_t b) {
    unmasked_ &= static_cast<uint8_t>(~b);
    if (unmasked_ == 0) cpu_.countdown &= InterruptInput::kCount;
    masked_ &= static_cast<uint8_t>(~b);
  }
  // After a change of the mask: IRR split again by it.
  void note_requests() {
    const uint8_t latched = irr();
    unmasked_ = static_cast<uint8_t>(latched & open_);
    masked_ = static_cast<uint8_t>(latched & ~open_);
    cpu_.note_requests(unmasked_ != 0);
  }
};

}  // namespace pc
