// The interrupt-driven heart of the serial driver: the receive and transmit
// rings, flow control, the UART interrupt, and the timer tick that samples
// carrier and counts idle time.
#pragma once

#include <cstdint>

#include "door/serial_port.h"
#include "rtl/dos.h"

namespace door {

// State kept with the timer handler; `volatile` marks what it shares with
// the code it interrupts.
struct TimerState {
  volatile uint16_t tick_count = 0;
  volatile uint16_t carrier_countdown = 10;
  volatile uint16_t timer_busy = 0;
  volatile uint16_t carrier_misses = 0;
  volatile uint8_t idle_minutes = 0;
  volatile uint8_t idle_seconds = 0;
};
extern TimerState timer;

constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kCtrlK = 0x0B;

void com_put(uint8_t b);
uint8_t com_get();
// Bytes waiting in the receive ring.
inline uint16_t com_rx_count() {
  return com.rx_count;
}
// Bytes waiting in the transmit ring.
inline uint16_t com_tx_count() {
  return com.tx_count;
}
uint16_t com_tx_free();
void remote_putc(uint8_t b);
void com_write(const char* s);
void com_tx_insert(uint8_t b);
void com_receive();
void com_transmit();
void com_irq_handler(rtl::Regs& r);
void timer_tick_handler(rtl::Regs& r);
void timer_suspend();
void timer_resume();
void tick_bell(uint8_t b);

void serial_irq_reset();

}  // namespace door
