// A PC serial port chip at register level: 8250, 16450 or 16550A. The
// program's driver talks to it through eight I/O ports; behind it is a Line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/machine/event_queue.h"
#include "pc/machine/host_io.h"
#include "pc/machine/machine.h"
#include "pc/machine/port_bus.h"
#include "pc/serial/line.h"

namespace pc {

enum class UartVariant { k8250, k16450, k16550A };

namespace uart {

// Register offsets from the base address. DLAB (LCR bit 7) turns offsets 0
// and 1 into the divisor latch.
constexpr uint16_t kData = 0;  // RBR read, THR write; DLL with DLAB
constexpr uint16_t kIer = 1;   // DLM with DLAB
constexpr uint16_t kIir = 2;   // read; FCR when written
constexpr uint16_t kFcr = 2;
constexpr uint16_t kLcr = 3;
constexpr uint16_t kMcr = 4;
constexpr uint16_t kLsr = 5;
constexpr uint16_t kMsr = 6;
constexpr uint16_t kScr = 7;
constexpr uint16_t kPortCount = 8;

// Interrupt enable register.
constexpr uint8_t kIerRxData = 0x01;  // with the FIFO on, the time-out too
constexpr uint8_t kIerThre = 0x02;
constexpr uint8_t kIerLineStatus = 0x04;
constexpr uint8_t kIerModemStatus = 0x08;
constexpr uint8_t kIerStored = 0x0F;

// Interrupt identification register.
constexpr uint8_t kIirNone = 0x01;
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirThre = 0x02;
constexpr uint8_t kIirRxData = 0x04;
constexpr uint8_t kIirLineStatus = 0x06;
constexpr uint8_t kIirTimeout = 0x0C;
constexpr uint8_t kIirFifoOn = 0xC0;

// FIFO control register (16550A).
constexpr uint8_t kFcrEnable = 0x01;
constexpr uint8_t kFcrClearRx = 0x02;
constexpr uint8_t kFcrClearTx = 0x04;
constexpr int kFcrTriggerShift = 6;

// Line control register.
constexpr uint8_t kLcrWordLength = 0x03;
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kLcr8N1 = 0x03;

// Modem control register.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;  // gates the interrupt onto the IRQ line
constexpr uint8_t kMcrLoop = 0x10;
constexpr uint8_t kMcrStored = 0x1F;

// Line status register.
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrParity = 0x04;
constexpr uint8_t kLsrFraming = 0x08;
constexpr uint8_t kLsrBreak = 0x10;
constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;
constexpr uint8_t kLsrThre = 0x20;
constexpr uint8_t kLsrTemt = 0x40;

// Modem status register.
constexpr uint8_t kMsrDeltaCts = 0x01;
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrTrailingRi = 0x04;
constexpr uint8_t kMsrDeltaDcd = 0x08;
constexpr uint8_t kMsrDeltas = 0x0F;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;
constexpr uint8_t kMsrInputs = 0xF0;

// What the 8250 answers at the scratch offset, where it has no register.
constexpr uint8_t kNoRegister = 0xFF;

constexpr size_t kFifoSize = 16;
// The divisor latch counts a 1.8432 MHz crystal over 16: divisor 1 is 115200 bps.
constexpr uint32_t kDivisorBaseBps = 115200;
// Start bit, eight data bits, stop bit.
constexpr Nanos kBitsPerChar = 10;
// Character times without FIFO activity before the receiver reports a time-out.
constexpr Nanos kTimeoutChars = 4;

// Interrupt causes a UART can have pending, one bit each.
constexpr uint8_t kCauseLineStatus = 0x01;
constexpr uint8_t kCauseRxData = 0x02;
constexpr uint8_t kCauseTimeout = 0x04;
constexpr uint8_t kCauseThre = 0x08;
constexpr uint8_t kCauseModemStatus = 0x10;

// The IIR identification (bits 3-0) for the pending causes that IER enables:
// the highest-priority one, or kIirNone.
uint8_t interrupt_id(uint8_t causes, uint8_t ier);
// The tables behind it: the causes each value of IER's enable bits lets
// through, and the identification of each set of enabled causes.
extern const std::array<uint8_t, 16> kEnabledCauses;
extern const std::array<uint8_t, 32> kIdOfCauses;

}  // namespace uart

class Uart : public PortDevice, public HostIo {
 public:
  Uart(Machine& machine, UartVariant variant, uint16_t base, int irq);
  ~Uart() override;
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  // Connects the wire (nullptr disconnects). The line's current signals are
  // the starting point: attaching raises no modem-status change.
  void attach(Line* line);
  // The line's speed and the divisor the board left programmed. 0: bytes
  // move as fast as the host takes them; otherwise each character takes ten
  // bit times at that rate.
  void set_speed(uint32_t bps);
  // True once the program has opened the line through this UART.
  bool owns_line() const;
  // The level this UART drives onto its IRQ line.
  bool irq_asserted() const { return irq_level_; }

  uint8_t read_port(uint16_t port) override;
  void write_port(uint16_t port, uint8_t value) override;
  void pump(Nanos now) override;

 private:
  // A byte queue of at most one FIFO's worth; with the FIFO off, capacity 1.
  struct ByteQueue {
    std::array<uint8_t, uart::kFifoSize> bytes{};
    size_t head = 0;
    size_t count = 0;
    bool empty() const { return count == 0; }
    void push(uint8_t b);
    uint8_t pop();
    void replace_newest(uint8_t b);
    void clear() { head = count = 0; }
  };
  // One port's handlers, calling the register's member function.
  template <uint8_t (Uart::*Read)()>
  static uint8_t reader(void* self, uint16_t) {
    return (static_cast<Uart*>(self)->*Read)();
  }
  template <void (Uart::*Write)(uint8_t)>
  static void writer(void* self, uint16_t, uint8_t value) {
    (static_cast<Uart*>(self)->*Write)(value);
  }
  static const PortHandlers kRegisters[uart::kPortCount];
  static const PortHandlers kDivisorLatch[2];

  uint8_t read_data();
  uint8_t read_ier();
  uint8_t read_dll();
  uint8_t read_dlm();
  void write_dll(uint8_t value);
  void write_dlm(uint8_t value);
  uint8_t read_lcr();
  uint8_t read_mcr();
  uint8_t read_scr();
  void write_data(uint8_t value);
  void write_ier_port(uint8_t value);
  void write_fcr_port(uint8_t value);
  void write_lcr(uint8_t value);
  void write_mcr_port(uint8_t value);
  [[gnu::noinline]] void write_mcr_slowly(uint8_t value);
  void write_scr(uint8_t value);
  void write_read_only(uint8_t value);
  uint8_t read_rbr();
  uint8_t read_iir();
  uint8_t read_lsr();
  [[gnu::noinline]] uint8_t read_lsr_clearing();
  void note_lsr();
  uint8_t read_msr();
  [[gnu::noinline]] uint8_t read_msr_latching();
  uint8_t take_msr();
  void write_thr(uint8_t value);
  [[gnu::noinline]] void write_thr_slowly(uint8_t value);
  void write_fcr(uint8_t value);
  void write_mcr(uint8_t value);
  // The rare halves of the registers' work, kept out of the way of the usual
  // access (so that it stays a leaf).
  [[gnu::noinline]] void change_mcr(uint8_t value);

  bool has_fifo() const { return variant_ == UartVariant::k16550A; }
  size_t capacity() const { return fifo_on_ ? uart::kFifoSize : 1; }
  size_t rx_trigger() const;
  uint8_t word_mask() const { return word_mask_; }
  bool loopback() const { return mcr_ & uart::kMcrLoop; }
  bool line_visible() const;
  Nanos divisor_char_time() const;

  void start_transmitter(Nanos start);
  void finish_shift();
  void note_wire();
  void note_thr_wire();
  void put_on_wire(uint8_t byte);
  [[gnu::noinline]] void put_on_wire_slowly(uint8_t byte);
  void take_from_line(Nanos start);
  void accept_byte(uint8_t byte);
  void restart_timeout();
  void report_timeout_now();
  void maybe_claim_line();
  void push_line_outputs();
  uint8_t modem_inputs() const;
  void sample_modem_status();
  bool inputs_unchanged() const;
  bool owned_and_unchanged() const;
  void set_msr(uint8_t value);
  [[gnu::noinline]] void latch_modem_status();
  void note_rx_level();
  void note_irq_causes();
  // Inline everywhere: most accesses end in it, and most of them with the
  // line where it was.
  [[gnu::always_inline]] inline void update_irq();
  [[gnu::always_inline]] inline void raise_irq_if_due();
  [[gnu::always_inline]] inline void lower_irq_if_idle();
  [[gnu::noinline]] void lower_irq();
  [[gnu::noinline]] void write_ier_off();
  void cancel_events();

  Machine& machine_;
  UartVariant variant_;
  uint16_t base_;
  int irq_;
  uint8_t irq_bit_;  // irq_ as the 8259's bit
  Line* line_ = nullptr;
  // line_ while this UART owns it and is not looping back (see note_wire),
  // else nullptr: where the usual byte sent goes, and whose pushed signals
  // the usual modem status sample compares with MSR's.
  Line* wire_ = nullptr;
  // The window the usual THR byte goes to, kept where the line keeps it (see
  // note_thr_wire), or the closed window (one with no room).
  OutputWindow* const* thr_window_ = &closed_output_window_slot;
  // The pushed word of wire_ (see Line::pushed_word), or one no UART's word
  // equals: owned_and_unchanged is then one comparison.
  static constexpr uint16_t kNoWireWord = 0;
  // What msr_inputs_word_ holds while MSR has a delta latched: no line's word
  // (nor kNoWireWord), so that the usual read's comparison also says none is.
  static constexpr uint16_t kDeltasLatched = 0xFFFF;
  static_assert(Line::pushed_word(0xFF) != kDeltasLatched);
  const uint16_t* wire_word_ = &kNoWireWord;
  Nanos paced_char_time_ = 0;  // 0: unpaced

  // The handlers the bus has for the eight ports: kRegisters, with the
  // divisor latch at offsets 0 and 1 while DLAB is set.
  std::array<PortHandlers, uart::kPortCount> registers_ = std::to_array(kRegisters);
  uint16_t divisor_ = 1;
  uint8_t lcr_ = uart::kLcr8N1;
  uint8_t word_mask_ = 0xFF;  // the data bits of LCR's word length
  uint8_t mcr_ = uart::kMcrDtr | uart::kMcrRts;
  uint8_t scr_ = 0;
  uint8_t msr_ = 0;
  uint16_t msr_inputs_word_ = Line::pushed_word(0);  // see set_msr
  uint8_t line_errors_ = 0;
  uint8_t lsr_ = uart::kLsrThre | uart::kLsrTemt;  // see note_lsr
  // kCauseThre while the transmitter holds nothing (kept with lsr_): the
  // THRE cause an IER write enabling it raises again.
  uint8_t thre_rearm_ = uart::kCauseThre;
  uint8_t trigger_bits_ = 0;
  size_t rx_trigger_ = 1;  // what the trigger bits and the FIFO switch make of it
  uint8_t last_rbr_ = 0;
  bool fifo_on_ = false;

  ByteQueue rx_;
  ByteQueue tx_;
  bool shifting_out_ = false;
  uint8_t tx_shift_ = 0;
  uint8_t rx_shift_ = 0;
  EventId tx_event_ = 0;
  EventId rx_event_ = 0;
  EventId timeout_event_ = 0;
  // Every interrupt cause pending, enabled or not (uart::kCause* bits): each
  // register access and event that moves one sets or clears its bit, so the
  // IRQ line and the identification are one mask away.
  uint8_t causes_ = 0;
  uint8_t iir_fifo_bits_ = 0;  // IIR bits 7-6: the FIFO is on

  bool line_dtr_ = false;
  bool line_rts_ = false;
  bool irq_level_ = false;
  // IER, what it lets through (the causes it enables, and those of them that
  // raise the IRQ line: see note_irq_causes), in one word, so that a write
  // of it is one load and one store.
  struct alignas(4) Enables {
    uint8_t causes = 0;
    uint8_t irq = 0;
    uint8_t ier = 0;     // the register's value
    uint8_t unused = 0;  // makes it a whole word, copied in one move
  };
  Enables enables_;
  // The two tables, kept with the registers: a look-up is then one load
  // from the UART itself.
  std::array<uint8_t, 32> id_of_causes_ = uart::kIdOfCauses;
  std::array<Enables, 16> enables_of_ier_{};
};

}  // namespace pc
