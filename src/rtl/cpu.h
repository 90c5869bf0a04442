// The program's view of the PC, as a DOS C compiler's run-time library gives
// it: port I/O, software interrupts, the interrupt flag, vectors and waits.
// The host binds the machine the program runs on before calling its entry.
#pragma once

#include <cstdint>

#include "pc/machine/machine.h"
#include "pc/machine/regs.h"

namespace rtl {

void bind_machine(pc::Machine* m);
bool machine_bound();

namespace detail {
// The machine bind_machine bound; every port access and interrupt call of
// the program goes through it, so finding it is a load, not a call.
inline pc::Machine* bound_machine = nullptr;
[[noreturn]] void no_machine_bound();
}  // namespace detail

// The bound machine. An optimised build trusts the host to have bound one
// before the program runs (this is then a single load); a build with
// assertions stops with a message when none is.
inline pc::Machine& machine() {
#ifndef NDEBUG
  if (!detail::bound_machine) [[unlikely]]
    detail::no_machine_bound();
#endif
  return *detail::bound_machine;
}

inline uint8_t inb(uint16_t port) {
  return machine().inb(port);
}
inline void outb(uint16_t port, uint8_t v) {
  machine().outb(port, v);
}
inline void int86(uint8_t n, pc::Regs& r) {
  machine().int86(n, r);
}
inline void disable() {
  machine().cli();
}
inline void enable() {
  machine().sti();
}
inline bool interrupts_enabled() {
  return machine().interrupts_enabled();
}
inline pc::Handler getvect(uint8_t n) {
  return machine().get_vector(n);
}
inline void setvect(uint8_t n, pc::Handler h) {
  machine().set_vector(n, std::move(h));
}
// Waits `ms` milliseconds of machine time; interrupts keep coming.
inline void delay(uint32_t ms) {
  machine().delay(ms);
}
// Gives up the time slice while a polling loop found nothing to do.
inline void release_time_slice() {
  machine().release_time_slice();
}

// Interrupts off for a scope, restoring the previous flag at its end.
class InterruptsOff {
 public:
  InterruptsOff() : guard_(machine()) {}

 private:
  pc::InterruptsOff guard_;
};

}  // namespace rtl
