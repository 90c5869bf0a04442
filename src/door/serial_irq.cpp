#include "door/serial_irq.h"

#include "door/serial_port.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "rtl/dos.h"

namespace door {

TimerState timer;

namespace {

// Receive ring thresholds.
constexpr uint16_t kRxMostHeld = kRxQueueSize - 1;
constexpr uint16_t kRxSendXoffAt = 48;
constexpr uint16_t kRxSendXonAt = 32;

// The writer fills slots 0 to 4094 freely; the last slot only once the reader
// has reached it. A full ring holds this many queued bytes.
constexpr uint16_t kTxLastSlot = kTxQueueSize - 1;
constexpr uint16_t kTxMostQueued = kTxQueueSize - 1;

// The timer's counts.
constexpr uint16_t kCarrierSampleEvery = 9;
constexpr uint16_t kCarrierMissesAllowed = 9;
constexpr uint16_t kTicksPerCountedSecond = 19;
constexpr uint8_t kSecondsPerCountedMinute = 59;
constexpr uint8_t kFirstWarningMinute = 2;
constexpr uint8_t kTimeoutMinute = 5;
constexpr uint8_t kBell = 0x07;

// com_write's waits.
constexpr uint32_t kRoomWaitMs = 200;
constexpr uint16_t kRoomWaitsWhenIdle = 200;
constexpr uint16_t kAnyKey = 0xFFFF;

// One more in a counter the interrupts share; gives the new count.
template <typename T>
T count_up(volatile T& v) {
  T n = static_cast<T>(v + 1);
  v = n;
  return n;
}

// One fewer in a counter the interrupts share; gives the new count.
template <typename T>
T count_down(volatile T& v) {
  T n = static_cast<T>(v - 1);
  v = n;
  return n;
}

// Turns the transmitter-empty interrupt off.
template <typename Ports>
void stop_transmit_interrupt(Ports uart) {
  com.ier_value = kIerReceiveOnly;
  uart.write(kUartIer, kIerReceiveOnly);
}
void stop_transmit_interrupt() {
  stop_transmit_interrupt(AnyUartPorts{});
}

// Turns the transmitter-empty interrupt on; writing the register afresh makes
// an idle UART raise it at once.
template <typename Ports>
void kick_transmitter(Ports uart) {
  com.ier_value = kIerTransmitting;
  uart.write(kUartIer, 0);
  uart.write(kUartIer, kIerTransmitting);
}

// Starts the transmitter after a byte was queued, unless DTR is down and the
// interrupt is already on.
template <typename Ports>
void start_transmitter(Ports uart) {
  if (com.dtr_state == 0 && (uart.read(kUartIer) & kIerThrEmpty)) return;
  kick_transmitter(uart);
}

// Abort is active while a file display listens for Ctrl-K and one came.
// (Asked before every byte queued: the Ctrl-K is tested first, since it is
// nearly always absent, while a display listens nearly always.)
bool abort_active() {
  return input.output_aborted && input.abort_check;
}

// True when the ring, its write index at `head`, has no slot for another
// queued byte.
bool tx_slot_taken(uint16_t head) {
  if (com.tx_count >= kTxMostQueued) return true;
  return head == kTxLastSlot && com.tx_tail < kTxLastSlot;
}

// One more in the ring's count, with interrupts off (the interrupt takes
// bytes from it). kInterruptsOn: the caller knows they are on, as they nearly
// always are, so they are turned off and on again with no flag to keep and
// test; otherwise they are put back as they were.
template <bool kInterruptsOn>
[[gnu::always_inline]] inline void count_queued() {
  if constexpr (kInterruptsOn) {
    rtl::disable();
    count_up(com.tx_count);
    rtl::enable();
  } else {
    rtl::InterruptsOff off;
    count_up(com.tx_count);
  }
}

// Queues one byte and starts the transmitter; false when the byte was
// refused. Every byte for the caller passes here, so it is inline.
template <bool kInterruptsOn, typename Ports>
[[gnu::always_inline]] inline bool queue_byte(Ports uart, uint8_t b) {
  // Read once: nothing here lets an interrupt (whose flush may reset it) in
  // before the store.
  const uint16_t head = com.tx_head;
  if (tx_slot_taken(head)) {
    count_up(com.tx_refused);
    return false;
  }
  com.tx_queue[head] = b;
  com.tx_head = static_cast<uint16_t>((head + 1) % kTxQueueSize);
  count_queued<kInterruptsOn>();
  start_transmitter(uart);
  return true;
}

// Takes the byte the UART holds into the ring, acting on Ctrl-K, XOFF and
// the caller's resume.
void take_received() {
  uint8_t b = uart_in(kUartData);
  timer.idle_seconds = 0;
  timer.idle_minutes = 0;
  if (b == kCtrlK) {
    input.output_aborted = 1;
    if (input.abort_check) {
      stop_transmit_interrupt();
      com_tx_flush();
    }
    return;
  }
  if (b == kXoff) {
    com.tx_paused = 1;
    return;
  }
  if (com.tx_paused) {
    // Any byte resumes output; the byte itself is dropped.
    com.tx_paused = 0;
    return;
  }
  if (com.rx_xoff_sent) return;
  if (com.rx_count >= kRxMostHeld) {
    com.rx_tail = static_cast<uint16_t>((com.rx_tail + 1) % kRxQueueSize);
    count_down(com.rx_count);
  }
  com.rx_queue[com.rx_head] = b;
  com.rx_head = static_cast<uint16_t>((com.rx_head + 1) % kRxQueueSize);
  count_up(com.rx_count);
  if (com.rx_count >= kRxSendXoffAt) {
    com.rx_xoff_sent = 1;
    com_tx_insert(kXoff);
  }
}

// Takes one received byte from the UART, if it holds one. Each interrupt
// asks, so the question is built into the handler.
template <typename Ports>
[[gnu::always_inline]] inline void receive(Ports uart) {
  if (uart.read(kUartLsr) & kLsrDataReady) take_received();
}

// The transmitter has nothing to send (the ring is empty, or the caller
// paused output): its interrupt goes off. Inline: a burst that empties the
// ring ends in it, which is how most bytes leave.
template <typename Ports>
[[gnu::always_inline]] inline void stop_idle_transmitter(Ports uart) {
  stop_transmit_interrupt(uart);
  com.tx_busy = 0;
}

// The end of a burst that sent `sent` of the `held` bytes the ring held, its
// read index now at `tail`.
template <typename Ports>
[[gnu::always_inline]] inline void end_burst(Ports uart, uint16_t tail, uint16_t sent,
                                             uint16_t burst, uint16_t held) {
  if (sent != 0) com.flow_byte_queued = 0;
  com.tx_tail = tail;
  com.tx_count = static_cast<uint16_t>(held - sent);
  // A full burst leaves the interrupt on for the next one. (Interrupts are
  // off here: nothing looks at tx_busy before the stop's write.)
  if (sent == burst) {
    com.tx_busy = 1;
    return;
  }
  stop_idle_transmitter(uart);
}

// Feeds the UART up to one burst from a ring that holds bytes, output not
// paused, a modem check before each byte; turns the transmitter-empty
// interrupt off once the ring or the line stops the burst.
template <typename Ports>
[[gnu::noinline]] void send_burst(Ports uart) {
  // The burst is set when the port is opened, never by an interrupt.
  const uint16_t burst = com.tx_burst;
  // At most a burst, at most what the ring holds.
  const uint16_t held = com.tx_count;
  const uint16_t most = held < burst ? held : burst;
  uint16_t tail = com.tx_tail;
  uint16_t sent = 0;
  while (sent < most) {
    const ModemCheck modem = modem_check(uart);
    if (modem == ModemCheck::kCtsHeld || modem == ModemCheck::kCarrierLost) break;
    uart.write(kUartData, com.tx_queue[tail]);
    tail = static_cast<uint16_t>((tail + 1) % kTxQueueSize);
    ++sent;
  }
  end_burst(uart, tail, sent, burst, held);
}

// The same for a burst of one byte (the ring holds one, or the UART takes
// one at a time), which is how most bytes leave: a byte queued starts the
// transmitter at once. Built into the interrupt handler, without the loop's
// counts to keep across the accesses (and the registers they would take):
// the ring's state is read afresh after each access, which moves none of it
// (only this and the code it interrupts do, which cannot run before the end).
template <typename Ports>
[[gnu::always_inline]] inline void send_one(Ports uart) {
  const ModemCheck modem = modem_check(uart);
  if (modem == ModemCheck::kCtsHeld || modem == ModemCheck::kCarrierLost) {
    return end_burst(uart, com.tx_tail, 0, com.tx_burst, com.tx_count);
  }
  uart.write(kUartData, com.tx_queue[com.tx_tail]);
  end_burst(uart, static_cast<uint16_t>((com.tx_tail + 1) % kTxQueueSize), 1, com.tx_burst,
            com.tx_count);
}

// A burst from a ring that holds `held` bytes, output not paused.
template <typename Ports>
[[gnu::always_inline]] inline void send_held(Ports uart, uint16_t held) {
  if (held == 1 || com.tx_burst == 1) return send_one(uart);
  send_burst(uart);
}

// The same from any state of the ring.
template <typename Ports>
void transmit_burst(Ports uart) {
  const uint16_t held = com.tx_count;
  if (com.tx_paused || held == 0) return stop_idle_transmitter(uart);
  send_held(uart, held);
}

// Waits until the UART's holding register is empty.
void wait_thr_empty() {
  while (!(uart_in(kUartLsr) & kLsrThrEmpty)) rtl::release_time_slice();
}

// Serves a transmitter-empty interrupt, given the line status just read
// (built into the handler: every byte sent comes this way).
template <typename Ports>
[[gnu::always_inline]] inline void serve_thr_empty(Ports uart, uint8_t lsr) {
  if (!(lsr & kLsrThrEmpty) || com.ier_value != kIerTransmitting) {
    receive(uart);
    return;
  }
  const bool cts = uart.read(kUartMsr) & kMsrCts;
  // Read once: the handler runs with interrupts off, and nothing else moves
  // the pause or the ring's count.
  const uint8_t paused = com.tx_paused;
  const uint16_t held = com.tx_count;
  if (!cts) {
    stop_transmit_interrupt(uart);
  } else if (paused || held == 0) {
    stop_idle_transmitter(uart);
    // Paused output has the interrupt turned off once more.
    if (paused == 1) stop_transmit_interrupt(uart);
  } else {
    send_held(uart, held);
  }
  receive(uart);
}

// Serves a modem-status interrupt: CTS going low stops output, CTS high
// starts it again.
template <typename Ports>
void serve_modem_status(Ports uart, uint8_t lsr) {
  const bool cts = uart.read(kUartMsr) & kMsrCts;
  if (!cts) {
    stop_transmit_interrupt(uart);
    receive(uart);
    return;
  }
  kick_transmitter(uart);
  serve_thr_empty(uart, lsr);
}

// Acts on an identification other than the transmitter's. Out of line, so
// that the usual path's code stays apart from theirs.
template <typename Ports>
[[gnu::noinline]] void serve_other(Ports uart, uint8_t iir, uint8_t lsr) {
  switch (iir & kIirCauseBits) {
    case kIirReceived:
      receive(uart);
      break;
    case kIirLineStatus:
      // Line errors are read and dropped; the byte is taken by the next receive.
      if (uart.read(kUartLsr) & kLsrErrors) uart.read(kUartMsr);
      break;
    case kIirModemStatus:
      serve_modem_status(uart, lsr);
      break;
  }
}

// Acts on one interrupt identification.
template <typename Ports>
[[gnu::always_inline]] inline void serve(Ports uart, uint8_t iir, uint8_t lsr) {
  // The transmitter's, first: one for every byte sent.
  if ((iir & kIirCauseBits) == kIirThrEmpty) [[likely]] {
    serve_thr_empty(uart, lsr);
    return;
  }
  serve_other(uart, iir, lsr);
}

// The EOI of a handler called with interrupts on: they go off around it.
[[gnu::noinline]] void end_of_interrupt_apart() {
  rtl::InterruptsOff off;
  rtl::outb(kPicCommandPort, kPicEndOfInterrupt);
}

// The port's interrupt: serves every pending cause, then acknowledges. Out
// of line for each kind of port access, so that the handler is a test and a
// jump, and the inline kind's registers are saved for its own needs only.
template <typename Ports>
[[gnu::noinline]] void serve_interrupt(Ports uart) {
  uint8_t iir = uart.read(kUartIir);
  if (!(iir & kIirNothingPending)) {
    uint8_t lsr = uart.read(kUartLsr);
    do {
      serve(uart, iir, lsr);
      lsr = uart.read(kUartLsr);
      iir = uart.read(kUartIir);
    } while (!(iir & kIirNothingPending));
  }
  // Taken as an interrupt, the handler already runs with interrupts off.
  if (rtl::interrupts_enabled()) [[unlikely]] {
    end_of_interrupt_apart();
  } else {
    rtl::outb(kPicCommandPort, kPicEndOfInterrupt);
  }
  // A condition still pending raises a new interrupt.
  uart.write(kUartIer, 0);
  uart.write(kUartIer, com.ier_value);
}

// Writes the bell (or any byte) on the local screen, page 0.
void local_teletype(uint8_t b) {
  rtl::Regs r;
  r.set_ah(rtl::kVideoTeletype);
  r.set_al(b);
  r.set_bh(0);
  rtl::int86(rtl::kVideoInterrupt, r);
}

// One sample of carrier; true when the tenth miss ended the session.
bool sample_carrier() {
  if (count_down(timer.carrier_countdown) != 0) return false;
  timer.carrier_countdown = kCarrierSampleEvery;
  if (com_carrier()) return false;
  if (count_up(timer.carrier_misses) <= kCarrierMissesAllowed) return false;
  session.carrier_lost = 1;
  session.terminate_requested = 1;
  return true;
}

// A counted idle minute: the minute tick, the warnings and the time-out.
void count_idle_minute() {
  timer.idle_seconds = 0;
  session.minute_tick = 1;
  count_up(timer.idle_minutes);
  if (timer.idle_minutes < kFirstWarningMinute) return;
  bool timed_out = timer.idle_minutes == kTimeoutMinute;
  if (timed_out) session.idle_timeout = 1;
  tick_bell(kBell);
  if (timed_out) session.terminate_requested = 1;
}

// The work of one tick, with interrupts on.
void tick_work() {
  if (session.carrier_lost == 1) return;
  count_up(timer.tick_count);
  if (!session.local_mode && sample_carrier()) return;
  if (timer.tick_count < kTicksPerCountedSecond) return;
  timer.tick_count = 0;
  if (count_up(timer.idle_seconds) >= kSecondsPerCountedMinute) count_idle_minute();
}

// com_write's wait for room in the ring; false when the rest of the string is
// dropped (the session ends, the line went, or output was aborted).
bool wait_for_room() {
  uint16_t waits = com.tx_count != 0 ? com.tx_count : kRoomWaitsWhenIdle;
  bool room = false;
  for (uint16_t i = 0; i < waits; ++i) {
    if (session.terminate_requested) return false;
    if (com.tx_count == 0 || abort_active() || com.tx_paused) {
      room = true;
      break;
    }
    // After the caller's XOFF only a newly queued byte restarts output, and
    // the byte waiting here was refused: once the caller has resumed, start
    // the transmitter again so that the ring can drain.
    if (com.tx_busy == 0) start_transmitter(AnyUartPorts{});
    rtl::delay(kRoomWaitMs);
    door_key_is(kAnyKey);
  }
  if (!room && com_modem_check() == ModemCheck::kCarrierLost) {
    com.cts_hold = 1;
    session.terminate_requested = 1;
    session.carrier_lost = 1;
    return false;
  }
  com.tx_refused = 0;
  com.cts_hold = 0;
  if (abort_active()) return false;
  // Let the transmitter empty the ring before the byte is offered again.
  for (;;) {
    if (session.idle_timeout == 1) return false;
    if (com_modem_check() == ModemCheck::kCarrierLost) {
      com.cts_hold = 1;
      session.terminate_requested = 1;
      session.carrier_lost = 1;
      return false;
    }
    if (com.tx_busy == 0 || input.output_aborted) return true;
    rtl::release_time_slice();
  }
}

// Queues a byte the ring refused, once wait_for_room has found room; false
// when the rest of the string is dropped. Out of line: most bytes find room
// at once.
template <typename Ports>
[[gnu::noinline]] bool queue_after_waits(Ports uart, uint8_t b) {
  for (bool first = true;; first = false) {
    // A wait that found room at once (the caller paused output) gives up
    // the time slice before it looks again.
    if (!first) rtl::release_time_slice();
    if (!wait_for_room()) return false;
    if (queue_byte<false>(uart, b)) return true;
  }
}

// Queues the string, waiting for room; false when the rest was dropped.
// kInterruptsOn: they were on when it began. Nothing but a wait for room
// runs other main-line code here (an interrupt's handler gives the flag
// back as it found it); after one, the rest goes the general way if the
// sysop's keys it served left them off.
template <bool kInterruptsOn, typename Ports>
bool write_bytes(Ports uart, const char* s) {
  for (; *s; ++s) {
    if (abort_active()) return false;
    const uint8_t b = static_cast<uint8_t>(*s);
    if (queue_byte<kInterruptsOn>(uart, b)) [[likely]]
      continue;
    if (!queue_after_waits(uart, b)) return false;
    if (kInterruptsOn && !rtl::interrupts_enabled()) return write_bytes<false>(uart, s + 1);
  }
  return true;
}

}  // namespace

// Queues a byte for the caller; a refused byte is only counted.
void com_put(uint8_t b) {
  queue_byte<false>(AnyUartPorts{}, b);
}

// Takes the oldest received byte, or 0; sends XON when reading has made room.
uint8_t com_get() {
  {
    rtl::InterruptsOff off;
    if (com.rx_count == 0) return 0;
  }
  uint8_t b = com.rx_queue[com.rx_tail];
  com.rx_tail = static_cast<uint16_t>((com.rx_tail + 1) % kRxQueueSize);
  {
    rtl::InterruptsOff off;
    count_down(com.rx_count);
  }
  if (com.rx_xoff_sent) {
    rtl::InterruptsOff off;
    if (com.rx_count <= kRxSendXonAt) {
      com.rx_xoff_sent = 0;
      com_tx_insert(kXon);
    }
  }
  return b;
}

// Room left in the transmit ring; 0 when the port is not open.
uint16_t com_tx_free() {
  if (!(com.port_open & 1)) return 0;
  uint16_t count;
  {
    rtl::InterruptsOff off;
    count = com.tx_count;
  }
  return count >= kTxMostQueued ? 0 : static_cast<uint16_t>(kTxMostQueued - count);
}

// Queues one byte for the caller if there is room; never waits.
void remote_putc(uint8_t b) {
  if (session.local_mode || !(com.port_open & 1) || com_tx_free() == 0) return;
  com_put(b);
}

// Queues a string for the caller, waiting for room.
void com_write(const char* s) {
  if (!session.local_mode && (com.port_open & 1)) {
    with_uart_ports([s](auto uart) {
      if (rtl::interrupts_enabled()) return write_bytes<true>(uart, s);
      return write_bytes<false>(uart, s);
    });
  }
  if (!input.abort_check) input.output_aborted = 0;
}

// Puts a flow-control byte in front of everything queued so that it leaves
// next. Flow-control bytes alternate, so when the one in front has not gone
// out yet, the caller still stands where the new one wants it: the two
// cancel. A flow-control byte therefore never stacks on an unsent one, and
// the ring (at most 4095 queued bytes, plus one in front) never overflows.
void com_tx_insert(uint8_t b) {
  if (com.flow_byte_queued && com.tx_count != 0) {
    if (com.tx_queue[com.tx_tail] == b) return;
    com.tx_tail = static_cast<uint16_t>((com.tx_tail + 1) % kTxQueueSize);
    count_down(com.tx_count);
    com.flow_byte_queued = 0;
    return;
  }
  com.tx_tail = static_cast<uint16_t>((com.tx_tail + kTxQueueSize - 1) % kTxQueueSize);
  com.tx_queue[com.tx_tail] = b;
  count_up(com.tx_count);
  com.flow_byte_queued = 1;
  if (com.tx_busy != 0) return;
  com.tx_busy = 1;
  com_transmit();
  wait_thr_empty();
  com.tx_busy = 0;
}

// Takes one received byte from the UART into the ring, acting on Ctrl-K,
// XOFF and the caller's resume.
void com_receive() {
  receive(AnyUartPorts{});
}

// Feeds the UART up to one burst from the ring, a modem check before each
// byte; turns the transmitter-empty interrupt off once the ring or the line
// stops the burst.
void com_transmit() {
  transmit_burst(AnyUartPorts{});
}

void com_irq_handler(rtl::Regs&) {
  with_uart_ports([](auto uart) { serve_interrupt(uart); });
}

// Interrupt 08h: carrier samples, the idle clock, then the BIOS tick.
void timer_tick_handler(rtl::Regs& r) {
  bool entry_flag = rtl::interrupts_enabled();
  rtl::disable();
  if (timer.timer_busy != 1) {
    timer.timer_busy = 1;
    // Higher-priority interrupts may come while the tick works.
    rtl::enable();
    tick_work();
    timer.timer_busy = 0;
  }
  rtl::enable();
  // Back to the flags at entry, then on to the BIOS, which acknowledges.
  if (!entry_flag) rtl::disable();
  if (com.saved_timer_vector) com.saved_timer_vector(r);
}

// Suspends the tick's work (the DOS shell).
void timer_suspend() {
  rtl::InterruptsOff off;
  timer.timer_busy = 1;
}

// Lets the tick work again, with carrier required.
void timer_resume() {
  rtl::InterruptsOff off;
  timer.timer_busy = 0;
  com.carrier_required = 1;
}

// Rings the bell locally and, while the caller is there, straight through the
// UART; no carrier or a time-out ends the session instead.
void tick_bell(uint8_t b) {
  local_teletype(b);
  if (session.local_mode || com.tx_busy == 1) return;
  if (!com_carrier() || session.idle_timeout) {
    session.terminate_requested = 1;
    return;
  }
  while (!(uart_in(kUartLsr) & kLsrThrEmpty) && !session.idle_timeout) {
    rtl::release_time_slice();
  }
  rtl::InterruptsOff off;
  uart_out(kUartData, b);
}

// Back to the state at load.
void serial_irq_reset() {
  timer = TimerState{};
}

}  // namespace door
