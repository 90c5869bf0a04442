// The serial port: its state, selection, UART set-up, the door's interrupt
// handlers and hooks, modem control, draining and the restore at the end.
#pragma once

#include <cstdint>

#include "pc/machine/regs.h"

namespace door {

constexpr int kRxQueueSize = 64;
constexpr int kTxQueueSize = 4096;
constexpr uint8_t kIerReceiveOnly = 0x0D;   // receive data, line status, modem status
constexpr uint8_t kIerTransmitting = 0x0B;  // receive data, transmitter empty, modem status

// UART register offsets from the base address.
constexpr uint16_t kUartData = 0;
constexpr uint16_t kUartIer = 1;
constexpr uint16_t kUartIir = 2;  // read; FIFO control on write
constexpr uint16_t kUartLcr = 3;
constexpr uint16_t kUartMcr = 4;
constexpr uint16_t kUartLsr = 5;
constexpr uint16_t kUartMsr = 6;

// The port's state; one instance, zero at load except where noted.
struct ComPort {
  uint16_t base_address = 0;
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
  uint16_t dsr_state = 0, dtr_state = 0, dcd_state = 0;
  volatile uint16_t carrier_required = 1;
  uint16_t drain_steps = 0;
  uint16_t drain_stalls = 0;
  uint8_t saved_lcr = 0, saved_mcr = 0, saved_pic_mask = 0;
  // The handlers the door's own handlers chain to or put back at the end.
  pc::Handler saved_irq_vector, saved_timer_vector, saved_video_vector, saved_dos_vector,
      saved_break_vector;
};
extern ComPort com;

void com_open(int port_number);
void com_close();
void com_select_port(int port_number);
void com_uart_init();
void com_fifo_detect();
void com_raise_dtr();
void com_drop_dtr();
uint8_t com_carrier();
int com_modem_check();
int com_drain();
void com_tx_flush();
void com_send_raw(const char* s);
// Interrupt 23h: the sysop's Ctrl-Break ends the session in order.
void break_handler(pc::Regs& r);
// Sets the base address and IRQ from a PORT option (start-up).
void com_set_port_option(uint16_t base, int irq);

void serial_port_reset();

}  // namespace door
