// The serial port: its state, selection, UART set-up, the door's interrupt
// handlers and hooks, modem control, draining and the restore at the end.
#pragma once

#include <cstdint>

#include "door/uart_registers.h"
#include "rtl/dos.h"

namespace door {

constexpr int kRxQueueSize = 64;
constexpr int kTxQueueSize = 4096;
// Bytes one transmitter-empty interrupt feeds the UART: a 16550A's FIFO
// less one, or a single byte.
constexpr uint16_t kFifoBurst = 15;
constexpr uint16_t kSingleByteBurst = 1;

// The port's state; one instance, zero at load except where noted.
// `volatile` marks the fields the interrupt handlers share with the code
// they interrupt.
struct ComPort {
  uint16_t base_address = 0;
  // base_address plus each register's offset, set with it: an access loads
  // its port instead of adding the offset (the driver makes about fifteen
  // for every byte it sends).
  uint16_t uart_ports[kUartPortCount] = {0, 1, 2, 3, 4, 5, 6, 7};
  // All eight of uart_ports sit below kIsaPortEnd (set with them; every
  // standard port does).
  uint8_t ports_below_isa_end = 1;
  uint8_t irq_vector = 0;
  uint8_t irq_mask = 0;
  volatile uint8_t ier_value = 0;
  volatile uint8_t rx_xoff_sent = 0;
  volatile uint8_t tx_paused = 0;
  uint8_t port_open = 0;
  volatile uint16_t tx_busy = 0;
  uint8_t rx_queue[kRxQueueSize] = {};
  volatile uint16_t rx_head = 0, rx_tail = 0, rx_count = 0;
  uint8_t tx_queue[kTxQueueSize] = {};
  volatile uint16_t tx_head = 0, tx_tail = 0, tx_count = 0;
  volatile uint16_t tx_refused = 0;
  // The byte at tx_tail is a flow-control byte the door put in front and the
  // transmitter has not taken yet.
  volatile uint8_t flow_byte_queued = 0;
  uint16_t tx_burst = 0;
  volatile uint16_t cts_hold = 0;
  // Side by side, so that the modem check's usual stores of DSR and carrier
  // up are one.
  uint16_t dsr_state = 0, dcd_state = 0;
  uint16_t dtr_state = 0;
  volatile uint16_t carrier_required = 1;
  uint16_t drain_steps = 0;
  uint16_t drain_stalls = 0;
  uint8_t saved_lcr = 0, saved_mcr = 0, saved_pic_mask = 0;
  // The handlers the door's own handlers chain to or put back at the end.
  rtl::Handler saved_irq_vector, saved_timer_vector, saved_video_vector, saved_dos_vector,
      saved_break_vector;
};
extern ComPort com;

// Reads a register of the port's UART.
inline uint8_t uart_in(uint16_t offset) {
  return rtl::inb(com.uart_ports[offset]);
}

// Writes a register of the port's UART.
inline void uart_out(uint16_t offset, uint8_t value) {
  rtl::outb(com.uart_ports[offset], value);
}

// The UART's registers as the driver's hot paths reach them (an interrupt's
// service, a queued byte's start of the transmitter: about fifteen accesses
// for every byte sent). UartPorts<true>, chosen where com.ports_below_isa_end
// holds: every access is inline and says its port is below kIsaPortEnd,
// which lets the port bus's own look-up for those ports go without its
// range test.
template <bool kBelowIsaEnd>
struct UartPorts {
  static_assert(kBelowIsaEnd);
  static uint8_t read(uint16_t offset) { return rtl::inb(port(offset)); }
  static void write(uint16_t offset, uint8_t value) { rtl::outb(port(offset), value); }
  static uint16_t port(uint16_t offset) {
    const uint16_t p = com.uart_ports[offset];
    if (p >= kIsaPortEnd) __builtin_unreachable();
    return p;
  }
};
// Where the ports may sit anywhere (a PORT option at 400h or above), and on
// the driver's rarer paths: every access is a call, so that the code built
// for them stays small.
template <>
struct UartPorts<false> {
  static uint8_t read(uint16_t offset);
  static void write(uint16_t offset, uint8_t value);
};
using AnyUartPorts = UartPorts<false>;

// Runs `f` with the UartPorts the port's addresses allow.
template <typename F>
[[gnu::always_inline]] inline auto with_uart_ports(F&& f) {
  if (com.ports_below_isa_end) return f(UartPorts<true>{});
  return f(AnyUartPorts{});
}

void com_open(int port_number);
void com_close();
void com_select_port(int port_number);
void com_uart_init();
void com_fifo_detect();
void com_raise_dtr();
void com_drop_dtr();
uint8_t com_carrier();
int com_drain();
void com_tx_flush();
void com_send_raw(const char* s);

// Stores what the modem status `msr` says of DSR, carrier and CTS, and
// tells what it leaves the transmitter to do: the long way, for any status.
ModemCheck note_modem_status(uint8_t msr);

// Raises DTR and RTS again and reports what the modem status says. The
// transmitter runs it before every byte, so it is inline, and the status it
// nearly always finds (CTS, DSR and carrier up: ready, whatever else the
// status holds) is stored as constants; any other goes the long way.
template <bool kBelowIsaEnd>
[[gnu::always_inline]] inline ModemCheck modem_check(UartPorts<kBelowIsaEnd> uart) {
  uart.write(kUartMcr, kMcrOnline);
  com.dtr_state = 1;
  const uint8_t msr = uart.read(kUartMsr);
  if ((msr & kMsrOnline) != kMsrOnline) [[unlikely]]
    return note_modem_status(msr);
  com.dsr_state = 1;
  com.dcd_state = 1;
  com.cts_hold = 0;
  return ModemCheck::kReady;
}
inline ModemCheck com_modem_check() {
  return modem_check(AnyUartPorts{});
}

// Interrupt 23h: the sysop's Ctrl-Break ends the session in order.
void break_handler(rtl::Regs& r);
// Sets the base address and IRQ from a PORT option (start-up).
void com_set_port_option(uint16_t base, int irq);

void serial_port_reset();

}  // namespace door
