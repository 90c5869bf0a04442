#include "door/serial_port.h"

#include "door/serial_irq.h"
#include "door/session.h"
#include "door/sysop_log.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "rtl/dos.h"

namespace door {

ComPort com;

namespace {

// Results of com_drain.
constexpr int kDrainDone = 0;
constexpr int kDrainGaveUp = 1;
constexpr uint16_t kDrainStallLimit = 5;
constexpr uint32_t kDrainWaitMs = 55;
constexpr uint16_t kRawDrainSteps = 5;

// A key code no keyboard produces: the drain's key polls only keep the
// sysop keys alive, the key itself is dropped.
constexpr uint16_t kAnyKey = 0xFFFF;

// One row of the standard port table.
struct StandardPort {
  uint16_t base;
  int irq;
};
constexpr StandardPort kStandardPorts[] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
constexpr int kFirstPort = 1;
constexpr int kLastPort = 4;

// Takes the address and IRQ for the port.
void set_port(uint16_t base, int irq) {
  com.base_address = base;
  for (uint16_t offset = 0; offset < kUartPortCount; ++offset) {
    com.uart_ports[offset] = static_cast<uint16_t>(base + offset);
  }
  com.ports_below_isa_end = base + kUartPortCount <= kIsaPortEnd ? 1 : 0;
  com.irq_vector = static_cast<uint8_t>(kFirstIrqVector + irq);
  com.irq_mask = static_cast<uint8_t>(1u << irq);
}

// Polls one key; sysop keys act, anything else is dropped.
void poll_key() {
  door_key_is(kAnyKey);
}

// True when the modem holds CTS up.
bool cts_up() {
  return uart_in(kUartMsr) & kMsrCts;
}

// How one stalled pass of the drain ended.
enum class PassEnd { kTerminated, kEmptied, kRanOut };

// Waits out one stalled pass of the drain: up to drain_steps waits of 55 ms.
PassEnd wait_stalled_pass() {
  for (uint16_t step = 0; step < com.drain_steps; ++step) {
    rtl::delay(kDrainWaitMs);
    poll_key();
    if (session.terminate_requested == 1) return PassEnd::kTerminated;
    if (com.tx_count == 0) return PassEnd::kEmptied;
  }
  return PassEnd::kRanOut;
}

// The drain's passes; see com_drain.
int drain_passes() {
  enum class Step { kCarrier, kPoll, kStalled, kHolding } step = Step::kCarrier;
  for (;;) {
    switch (step) {
      case Step::kCarrier:
        if (com.carrier_required && session.carrier_lost) return kDrainDone;
        step = Step::kPoll;
        break;
      case Step::kPoll:
        poll_key();
        if (session.terminate_requested == 1) return kDrainDone;
        step = Step::kStalled;
        if (com.tx_busy) {
          if (com.tx_count == 0) {
            step = Step::kHolding;
          } else if (cts_up()) {
            // The transmitter is making progress: wait without limit.
            com.drain_stalls = 0;
            rtl::release_time_slice();
            step = Step::kCarrier;
          }
        }
        break;
      case Step::kStalled: {
        poll_key();
        step = Step::kHolding;
        if (com.tx_count == 0) break;
        ++com.drain_stalls;
        PassEnd end = wait_stalled_pass();
        if (end == PassEnd::kTerminated) return kDrainDone;
        if (end == PassEnd::kEmptied) break;
        if (com.drain_stalls == kDrainStallLimit) return kDrainGaveUp;
        step = Step::kPoll;
        break;
      }
      case Step::kHolding:
        // The queue is empty; the last byte may still sit in the UART.
        if (uart_in(kUartLsr) & kLsrThrEmpty) return kDrainDone;
        rtl::release_time_slice();
        step = Step::kStalled;
        break;
    }
  }
}

// Saves the vector and points it at the door's handler.
void hook(uint8_t vector, rtl::Handler& saved, rtl::Handler handler) {
  saved = rtl::getvect(vector);
  rtl::setvect(vector, std::move(handler));
}

// Hooks the port's IRQ, saves what the board left, and unmasks the IRQ.
void install_port() {
  hook(com.irq_vector, com.saved_irq_vector, com_irq_handler);
  com.saved_lcr = uart_in(kUartLcr);
  com.saved_mcr = uart_in(kUartMcr);
  com.saved_pic_mask = rtl::inb(kPicMaskPort);
  com_uart_init();
  rtl::outb(kPicMaskPort, static_cast<uint8_t>(rtl::inb(kPicMaskPort) & ~com.irq_mask));
  rtl::outb(kPicCommandPort, kPicEndOfInterrupt);
}

// Hooks the timer, video, DOS and Ctrl-Break vectors, in that order.
void install_hooks() {
  hook(rtl::kTimerInterrupt, com.saved_timer_vector, timer_tick_handler);
  hook(rtl::kVideoInterrupt, com.saved_video_vector, window_video_hook);
  local_window.previous_video_handler = com.saved_video_vector;
  hook(rtl::kDosInterrupt, com.saved_dos_vector, window_dos_hook);
  local_window.previous_dos_handler = com.saved_dos_vector;
  hook(rtl::kBreakInterrupt, com.saved_break_vector, break_handler);
}

// Puts the UART, the 8259 and the port's vector back (interrupts off).
void restore_port() {
  uart_out(kUartIer, 0);
  uart_in(kUartData);
  uart_out(kUartLcr, com.saved_lcr);
  uint8_t mcr = com.saved_mcr;
  if (session.carrier_lost) mcr &= kMcrAfterCarrierLoss;
  uart_out(kUartMcr, mcr);
  if (com.tx_burst != kSingleByteBurst) {
    uart_out(kUartIir, kFifoEnableOnly);
    uart_out(kUartIir, kFifoOff);
  }
  // The port's mask bit goes back to what it was; the others stay.
  uint8_t mask = rtl::inb(kPicMaskPort);
  rtl::outb(kPicMaskPort,
            static_cast<uint8_t>((mask & ~com.irq_mask) | (com.saved_pic_mask & com.irq_mask)));
  rtl::setvect(com.irq_vector, com.saved_irq_vector);
}

}  // namespace

// Takes the port's address and IRQ from the PORT option.
void com_set_port_option(uint16_t base, int irq) {
  set_port(base, irq);
}

// Chooses the port, raises DTR and tests carrier.
void com_select_port(int port_number) {
  if (!session.port_option_given) {
    if (port_number < kFirstPort || port_number > kLastPort) {
      // No UART to talk to: the caller counts as absent, and the session
      // ends at once as after a lost carrier. Nothing samples address 0.
      sysop_log("the drop file names COM%d, a port this PC does not have: the session ends",
                port_number);
      com.port_open = 0;
      session.carrier_lost = 1;
      session.terminate_requested = 1;
      return;
    }
    const StandardPort& port = kStandardPorts[port_number - kFirstPort];
    set_port(port.base, port.irq);
  }
  com_raise_dtr();
  if (com_carrier()) {
    com.port_open = 1;
    return;
  }
  sysop_log("no carrier on the port at %03Xh as the door starts: the caller has gone",
            com.base_address);
  session.terminate_requested = 1;
  session.carrier_lost = 1;
  com.port_open = 0;
  com_drop_dtr();
}

// Opens the port and installs every handler and hook.
void com_open(int port_number) {
  com.port_open = 0;
  if (!session.local_mode) {
    com_select_port(port_number);
    if (com.port_open) install_port();
  }
  com.rx_xoff_sent = 0;
  com.tx_paused = 0;
  com.tx_refused = 0;
  input.output_aborted = 0;
  com.carrier_required = 1;
  install_hooks();
}

// Drains what is queued, then restores the UART, the 8259 and every vector.
void com_close() {
  if (!session.local_mode && (com.port_open & 1)) {
    if (com.tx_count != 0) {
      com.drain_steps = com.tx_count;
      com.carrier_required = 1;
      timer_resume();
      com_drain();
    }
    rtl::disable();
    restore_port();
  }
  rtl::disable();
  rtl::setvect(rtl::kTimerInterrupt, com.saved_timer_vector);
  rtl::setvect(rtl::kVideoInterrupt, com.saved_video_vector);
  rtl::setvect(rtl::kDosInterrupt, com.saved_dos_vector);
  rtl::setvect(rtl::kBreakInterrupt, com.saved_break_vector);
  rtl::enable();
}

// Quiets the UART, clears pending conditions, detects the FIFO and turns on
// receive interrupts with DTR, RTS and OUT2.
void com_uart_init() {
  uart_out(kUartIer, 0);
  uart_in(kUartData);
  uart_in(kUartMsr);
  uart_in(kUartLsr);
  com_fifo_detect();
  uart_out(kUartIer, kIerReceiveOnly);
  com.ier_value = kIerReceiveOnly;
  uart_out(kUartMcr, kMcrOnline);
}

// Switches a 16550A FIFO on and sets the transmit burst from the answer.
void com_fifo_detect() {
  uart_out(kUartIir, kFifoOnTrigger14);
  uint8_t iir = uart_in(kUartIir);
  com.tx_burst = (iir & kIirFifoWorking) ? kFifoBurst : kSingleByteBurst;
}

// Initialises the UART, which raises DTR.
void com_raise_dtr() {
  com_uart_init();
  com.dtr_state = 1;
}

// Drops DTR, RTS and OUT2.
void com_drop_dtr() {
  uart_out(kUartMcr, static_cast<uint8_t>(uart_in(kUartMcr) & kMcrDropDtrKeep));
  com.dtr_state = 0;
}

ModemCheck note_modem_status(uint8_t msr) {
  com.dsr_state = (msr & kMsrDsr) ? 1 : 0;
  const bool carrier = msr & kMsrCarrier;
  com.dcd_state = carrier ? 1 : 0;
  if (msr & kMsrCts) {
    com.cts_hold = 0;
    if (carrier) return ModemCheck::kReady;
    return com.carrier_required == 1 ? ModemCheck::kCarrierLost : ModemCheck::kReady;
  }
  com.cts_hold = 1;
  return carrier ? ModemCheck::kCtsHeld : ModemCheck::kCarrierLost;
}

// The modem status when carrier is present, else 0. With no UART selected
// there is no caller, so no carrier.
uint8_t com_carrier() {
  if (com.base_address == 0) return 0;
  uint8_t msr = uart_in(kUartMsr);
  return (msr & kMsrCarrier) ? msr : 0;
}

// Waits until the transmit queue and the UART are empty: 0 drained or
// stopped, 1 gave up after five stalled passes (also left in cts_hold).
int com_drain() {
  com.drain_stalls = 0;
  int result = drain_passes();
  com.cts_hold = static_cast<uint16_t>(result);
  return result;
}

// Empties the transmit ring.
void com_tx_flush() {
  rtl::InterruptsOff off;
  com.tx_count = 0;
  com.tx_head = 0;
  com.tx_tail = 0;
  com.tx_busy = 0;
  com.flow_byte_queued = 0;
}

// Sends a string straight to the UART, byte by byte, whatever was queued
// and whether or not carrier is present (the modem's commands).
void com_send_raw(const char* s) {
  {
    // What was queued is no longer sent. The read index joins the write
    // index, so that bytes queued later are the ones that leave.
    rtl::InterruptsOff off;
    com.tx_count = 0;
    com.tx_tail = com.tx_head;
    com.flow_byte_queued = 0;
  }
  com.carrier_required = 0;
  com.drain_steps = kRawDrainSteps;
  for (; *s; ++s) {
    {
      rtl::InterruptsOff off;
      uart_out(kUartData, static_cast<uint8_t>(*s));
    }
    com_drain();
  }
}

// Ctrl-Break or Ctrl-C at the sysop's keyboard ends the session in order.
void break_handler(rtl::Regs&) {
  session.terminate_requested = 1;
}

uint8_t UartPorts<false>::read(uint16_t offset) {
  return uart_in(offset);
}

void UartPorts<false>::write(uint16_t offset, uint8_t value) {
  uart_out(offset, value);
}

// Back to the state at load.
void serial_port_reset() {
  com = ComPort{};
}

}  // namespace door
