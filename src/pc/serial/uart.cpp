#include "pc/serial/uart.h"

#include <algorithm>

namespace pc {

namespace uart {

namespace {

// One interrupt source: the cause bit, the IER bit that enables it and the
// identification it reports.
struct Source {
  uint8_t cause;
  uint8_t enable;
  uint8_t id;
};

// Highest priority first. The time-out shares the receive priority and is
// checked before the trigger level.
constexpr std::array<Source, 5> kSources{{
    {kCauseLineStatus, kIerLineStatus, kIirLineStatus},
    {kCauseTimeout, kIerRxData, kIirTimeout},
    {kCauseRxData, kIerRxData, kIirRxData},
    {kCauseThre, kIerThre, kIirThre},
    {kCauseModemStatus, kIerModemStatus, kIirModemStatus},
}};

// Receive FIFO trigger levels selected by FCR bits 7-6.
constexpr std::array<size_t, 4> kTriggerLevels{1, 4, 8, 14};

constexpr uint16_t kLowByte = 0x00FF;
constexpr uint16_t kHighByte = 0xFF00;
constexpr int kByteBits = 8;
constexpr uint32_t kLargestDivisor = 0xFFFF;
// A divisor of 0 counts the full 16-bit range.
constexpr Nanos kDivisorZeroMeans = 0x10000;

}  // namespace

// The causes that each value of IER's four enable bits lets through.
constexpr std::array<uint8_t, 16> kEnabledCauses = [] {
  std::array<uint8_t, 16> table{};
  for (int ier = 0; ier < 16; ++ier) {
    for (const Source& s : kSources) {
      if (ier & s.enable) table[ier] |= s.cause;
    }
  }
  return table;
}();

// The identification of the highest-priority cause in each set of enabled
// causes (five cause bits: 32 sets).
constexpr std::array<uint8_t, 32> kIdOfCauses = [] {
  std::array<uint8_t, 32> table{};
  for (int causes = 0; causes < 32; ++causes) {
    table[causes] = kIirNone;
    for (const Source& s : kSources) {
      if (causes & s.cause) {
        table[causes] = s.id;
        break;
      }
    }
  }
  return table;
}();

uint8_t interrupt_id(uint8_t causes, uint8_t ier) {
  return kIdOfCauses[causes & kEnabledCauses[ier & kIerStored]];
}

static_assert(Line::kCts == kMsrCts && Line::kDsr == kMsrDsr && Line::kRi == kMsrRi &&
              Line::kDcd == kMsrDcd);

}  // namespace uart

using namespace uart;

// --- the queue behind RBR and THR

// Appends a byte (the caller checks for room).
void Uart::ByteQueue::push(uint8_t b) {
  bytes[(head + count) % bytes.size()] = b;
  ++count;
}

// Takes the oldest byte (the caller checks it is not empty).
uint8_t Uart::ByteQueue::pop() {
  uint8_t b = bytes[head];
  head = (head + 1) % bytes.size();
  --count;
  return b;
}

// Overwrites the most recent byte, as an overrun overwrites RBR.
void Uart::ByteQueue::replace_newest(uint8_t b) {
  bytes[(head + count - 1) % bytes.size()] = b;
}

// --- set-up

// Puts the chip on the bus at `base` and joins the machine's host pumps.
Uart::Uart(Machine& machine, UartVariant variant, uint16_t base, int irq)
    : machine_(machine),
      variant_(variant),
      base_(base),
      irq_(irq),
      irq_bit_(static_cast<uint8_t>(1u << irq)) {
  note_irq_causes();
  machine_.ports().map(base_, kPortCount, *this, registers_.data(), this);
  machine_.add_host_io(*this);
}

// Takes the chip off the bus, lets go of the line and the IRQ line.
Uart::~Uart() {
  cancel_events();
  if (owns_line()) line_->set_owner(nullptr);
  if (irq_level_) machine_.pic().line_falls(irq_bit_);
  machine_.remove_host_io(*this);
  machine_.ports().unmap(base_, kPortCount);
}

// Connects the wire; its signals are the baseline for the delta bits.
void Uart::attach(Line* line) {
  if (owns_line()) line_->set_owner(nullptr);
  line_ = line;
  note_wire();
  set_msr(modem_inputs());
  causes_ &= static_cast<uint8_t>(~kCauseModemStatus);
  update_irq();
}

// Sets the pacing rate and the divisor the board programmed for it.
void Uart::set_speed(uint32_t bps) {
  paced_char_time_ = bps == 0 ? 0 : kBitsPerChar * kSecond / bps;
  note_wire();
  uint32_t divisor = bps == 0 ? 1 : kDivisorBaseBps / bps;
  divisor_ = static_cast<uint16_t>(std::clamp<uint32_t>(divisor, 1, uart::kLargestDivisor));
}

// True when the program opened the line through this UART.
bool Uart::owns_line() const {
  return line_ != nullptr && line_->owner() == this;
}

// A line claimed through another UART is invisible here.
bool Uart::line_visible() const {
  if (line_ == nullptr) return false;
  const void* owner = line_->owner();
  return owner == nullptr || owner == this;
}

// --- port access

// The eight ports, each with its register's own code: an access is one call
// straight to it. The IRQ line is brought up to date where the access may
// have moved a cause or an enable: most reads (the line status with no
// error, the modem status with no change, the identification of anything
// but THRE) move none, and a driver makes a dozen of them for every byte.
const PortHandlers Uart::kRegisters[kPortCount] = {
    {&reader<&Uart::read_data>, &writer<&Uart::write_data>},
    {&reader<&Uart::read_ier>, &writer<&Uart::write_ier_port>},
    {&reader<&Uart::read_iir>, &writer<&Uart::write_fcr_port>},
    {&reader<&Uart::read_lcr>, &writer<&Uart::write_lcr>},
    {&reader<&Uart::read_mcr>, &writer<&Uart::write_mcr_port>},
    {&reader<&Uart::read_lsr>, &writer<&Uart::write_read_only>},
    {&reader<&Uart::read_msr>, &writer<&Uart::write_read_only>},
    {&reader<&Uart::read_scr>, &writer<&Uart::write_scr>},
};

// Offsets 0 and 1 while DLAB is set: the divisor latch. LCR swaps them in
// and out (see write_lcr), so that the data and IER registers' own code,
// run for every byte, never asks.
const PortHandlers Uart::kDivisorLatch[2] = {
    {&reader<&Uart::read_dll>, &writer<&Uart::write_dll>},
    {&reader<&Uart::read_dlm>, &writer<&Uart::write_dlm>},
};

uint8_t Uart::read_port(uint16_t port) {
  return registers_[(port - base_) & (kPortCount - 1)].read(this, port);
}

void Uart::write_port(uint16_t port, uint8_t value) {
  registers_[(port - base_) & (kPortCount - 1)].write(this, port, value);
}

// Brings in the caller's bytes and modem signals.
void Uart::pump(Nanos now) {
  sample_modem_status();
  take_from_line(now);
  update_irq();
}

// Offset 0: the receiver.
uint8_t Uart::read_data() {
  const uint8_t value = read_rbr();
  update_irq();
  return value;
}

// Offset 1: the interrupt enables.
uint8_t Uart::read_ier() {
  return enables_.ier;
}

// Offsets 0 and 1 with DLAB: the divisor's two bytes.
uint8_t Uart::read_dll() {
  return static_cast<uint8_t>(divisor_ & uart::kLowByte);
}

uint8_t Uart::read_dlm() {
  return static_cast<uint8_t>(divisor_ >> uart::kByteBits);
}

void Uart::write_dll(uint8_t value) {
  divisor_ = static_cast<uint16_t>((divisor_ & uart::kHighByte) | value);
}

void Uart::write_dlm(uint8_t value) {
  divisor_ = static_cast<uint16_t>((divisor_ & uart::kLowByte) | (value << uart::kByteBits));
}

uint8_t Uart::read_lcr() {
  return lcr_;
}

uint8_t Uart::read_mcr() {
  return mcr_;
}

// The 8250 has no scratch register.
uint8_t Uart::read_scr() {
  return variant_ == UartVariant::k8250 ? kNoRegister : scr_;
}

// Offset 0: the transmitter.
void Uart::write_data(uint8_t value) {
  // The usual byte (see note_thr_wire), with the line's window having room:
  // it goes straight into the window and THRE is raised again, as write_thr
  // does; the access stays a leaf.
  if (OutputWindow* window = *thr_window_; window->has_room()) {
    window->put(static_cast<uint8_t>(value & word_mask_));
    causes_ |= kCauseThre;
    raise_irq_if_due();
    return;
  }
  write_thr_slowly(value);
}

void Uart::write_thr_slowly(uint8_t value) {
  write_thr(value);
  update_irq();
}

// Offset 1: the interrupt enables.
void Uart::write_ier_port(uint8_t value) {
  const unsigned ier = value & kIerStored;
  if (ier == 0) return write_ier_off();
  // Enabling THRE while the transmitter holds nothing raises it again, on
  // every such write, so "IER 0, then IER" restarts a transmitter. A driver
  // writes a non-zero IER about three times a byte sent: the re-arm is a
  // mask, not a test.
  const Enables enables = enables_of_ier_[ier];
  enables_ = enables;
  causes_ |= enables.causes & thre_rearm_;
  update_irq();
}

// Every enable off (the first half of a driver's kick): no cause can raise
// the line any more, and nothing is re-armed.
void Uart::write_ier_off() {
  enables_ = Enables{};
  if (irq_level_) lower_irq();
}

void Uart::write_fcr_port(uint8_t value) {
  write_fcr(value);
  update_irq();
}

void Uart::write_lcr(uint8_t value) {
  const bool was_dlab = lcr_ & kLcrDlab;
  lcr_ = value;
  constexpr int kShortestWord = 5;
  word_mask_ = static_cast<uint8_t>((1u << (kShortestWord + (lcr_ & kLcrWordLength))) - 1);
  const bool dlab = lcr_ & kLcrDlab;
  if (dlab == was_dlab) return;
  // DLAB turns offsets 0 and 1 into the divisor latch and back. Rare (a
  // driver sets the speed when it opens the port): the bus takes the
  // handlers again.
  registers_[kData] = dlab ? kDivisorLatch[0] : kRegisters[kData];
  registers_[kIer] = dlab ? kDivisorLatch[1] : kRegisters[kIer];
  machine_.ports().refresh();
}

void Uart::write_mcr_port(uint8_t value) {
  // The driver's usual write: the value MCR holds, on a line this UART has
  // claimed, with no modem input moved and no delta waiting to be read. It
  // changes no cause and no enable, so the IRQ line (brought up to date at
  // the end of every access and event) stands as it is.
  if (static_cast<uint8_t>(value & kMcrStored) != mcr_ || !owned_and_unchanged()) {
    write_mcr_slowly(value);
  }
}

void Uart::write_mcr_slowly(uint8_t value) {
  write_mcr(value);
  update_irq();
}

void Uart::write_scr(uint8_t value) {
  scr_ = value;
}

// LSR and MSR are read-only.
void Uart::write_read_only(uint8_t) {}

// --- receiver

// Bytes that make the receiver report data: the FIFO trigger, or one.
size_t Uart::rx_trigger() const {
  return rx_trigger_;
}

// The oldest received byte; an empty receiver repeats the last one.
uint8_t Uart::read_rbr() {
  if (rx_.empty()) return last_rbr_;
  last_rbr_ = rx_.pop();
  note_rx_level();
  note_lsr();
  restart_timeout();
  if (paced_char_time_ != 0) take_from_line(machine_.now());
  return last_rbr_;
}

// Pulls caller bytes while the receiver has room: all at once when unpaced,
// one character time per byte from `start` when paced.
void Uart::take_from_line(Nanos start) {
  if (!owns_line() || loopback()) return;
  if (paced_char_time_ == 0) {
    while (rx_.count < capacity()) {
      std::optional<uint8_t> b = line_->receive();
      if (!b) {
        if (line_->input_drained()) report_timeout_now();
        return;
      }
      accept_byte(*b);
    }
    return;
  }
  if (rx_event_ != 0 || rx_.count >= capacity()) return;
  std::optional<uint8_t> b = line_->receive();
  if (!b) return;
  rx_shift_ = *b;
  Nanos done = start + paced_char_time_;
  rx_event_ = machine_.schedule_at(done, [this, done] {
    rx_event_ = 0;
    accept_byte(rx_shift_);
    take_from_line(done);
    update_irq();
  });
}

// A complete character at the receiver. With no room it is an overrun: the
// RBR is overwritten, while a full FIFO keeps its bytes and loses the new one.
void Uart::accept_byte(uint8_t byte) {
  byte &= word_mask();
  if (rx_.count < capacity()) {
    rx_.push(byte);
    note_rx_level();
  } else {
    line_errors_ |= kLsrOverrun;
    causes_ |= kCauseLineStatus;
    if (!fifo_on_) rx_.replace_newest(byte);
  }
  note_lsr();
  restart_timeout();
}

// The caller's burst is all in: bytes waiting below the trigger level are
// reported now rather than after four character times of a line that is
// already quiet.
void Uart::report_timeout_now() {
  if (!fifo_on_ || rx_.empty() || rx_.count >= rx_trigger() || (causes_ & kCauseTimeout)) return;
  if (timeout_event_ != 0) machine_.cancel(timeout_event_);
  timeout_event_ = 0;
  causes_ |= kCauseTimeout;
  update_irq();
}

// FIFO activity: the time-out clock starts again while bytes wait.
void Uart::restart_timeout() {
  if (timeout_event_ != 0) machine_.cancel(timeout_event_);
  timeout_event_ = 0;
  causes_ &= static_cast<uint8_t>(~kCauseTimeout);
  if (!fifo_on_ || rx_.empty()) return;
  timeout_event_ = machine_.schedule_in(kTimeoutChars * divisor_char_time(), [this] {
    timeout_event_ = 0;
    causes_ |= kCauseTimeout;
    update_irq();
  });
}

// The character time the divisor latch sets.
Nanos Uart::divisor_char_time() const {
  Nanos divisor = divisor_ == 0 ? kDivisorZeroMeans : divisor_;
  return divisor * kBitsPerChar * kSecond / kDivisorBaseBps;
}

// --- transmitter

// A byte for the caller: held, then shifted out; THRE is consumed.
void Uart::write_thr(uint8_t value) {
  if (paced_char_time_ == 0 && !shifting_out_ && tx_.empty()) {
    // Unpaced, the shift register is idle and the holding register (FIFO)
    // empty between writes: the byte goes straight out and THRE is raised
    // again, as the queue below would do.
    causes_ |= kCauseThre;
    put_on_wire(value & word_mask());
    return;
  }
  causes_ &= static_cast<uint8_t>(~kCauseThre);
  if (tx_.count < capacity()) tx_.push(value & word_mask());  // a full FIFO loses the byte
  // Only a paced line needs to know when the byte starts.
  start_transmitter(paced_char_time_ == 0 ? 0 : machine_.now());
}

// Moves the next held byte into an idle shift register at `start`; the
// holding register (FIFO) running empty raises THRE. Back-to-back characters
// follow each other's due times, so a late event does not stretch the line.
void Uart::start_transmitter(Nanos start) {
  while (!shifting_out_ && !tx_.empty()) {
    tx_shift_ = tx_.pop();
    shifting_out_ = true;
    if (tx_.empty()) causes_ |= kCauseThre;
    if (paced_char_time_ == 0) {
      finish_shift();
    } else {
      Nanos done = start + paced_char_time_;
      tx_event_ = machine_.schedule_at(done, [this, done] {
        tx_event_ = 0;
        finish_shift();
        start_transmitter(done);
        update_irq();
      });
    }
  }
  note_lsr();
}

// The shift register has sent its character.
void Uart::finish_shift() {
  shifting_out_ = false;
  note_lsr();
  put_on_wire(tx_shift_);
}

// Loopback feeds the receiver; otherwise the byte goes to the caller, if
// this UART has the line. The usual byte is a store in the line's window
// with room in it; everything else goes the long way.
void Uart::put_on_wire(uint8_t byte) {
  if (wire_ != nullptr) {
    if (OutputWindow* window = *wire_->direct_output_address(); window->has_room()) {
      window->put(byte);
      return;
    }
  }
  put_on_wire_slowly(byte);
}

void Uart::put_on_wire_slowly(uint8_t byte) {
  if (loopback()) {
    accept_byte(byte);
  } else if (owns_line()) {
    line_->send(byte);
  }
}

// --- registers with side effects

// Reading the identification consumes a THRE indication it reports, which
// is the only cause a read of it can change.
uint8_t Uart::read_iir() {
  const uint8_t id = id_of_causes_[causes_ & enables_.causes];
  if (id == kIirThre) {
    causes_ &= static_cast<uint8_t>(~kCauseThre);
    lower_irq_if_idle();
  }
  return static_cast<uint8_t>(id | iir_fifo_bits_);
}

// Switching the FIFO on or off empties both; the clear bits and the trigger
// take effect only in a write that keeps the FIFO enabled.
void Uart::write_fcr(uint8_t value) {
  if (!has_fifo()) return;
  bool enable = value & kFcrEnable;
  bool had_tx = !tx_.empty();
  if (enable != fifo_on_) {
    rx_.clear();
    tx_.clear();
    fifo_on_ = enable;
    iir_fifo_bits_ = enable ? kIirFifoOn : 0;
  }
  if (enable) {
    if (value & kFcrClearRx) rx_.clear();
    if (value & kFcrClearTx) tx_.clear();
    trigger_bits_ = static_cast<uint8_t>(value >> kFcrTriggerShift);
  }
  rx_trigger_ = fifo_on_ ? uart::kTriggerLevels[trigger_bits_] : 1;
  note_rx_level();
  if (had_tx && tx_.empty()) causes_ |= kCauseThre;
  note_lsr();
  restart_timeout();
}

// Line status; reading clears the error bits, and with them a line-status
// cause (the only one a read of it can change).
uint8_t Uart::read_lsr() {
  const uint8_t lsr = lsr_;
  if (lsr & kLsrErrors) return read_lsr_clearing();
  return lsr;
}

uint8_t Uart::read_lsr_clearing() {
  const uint8_t lsr = lsr_;
  line_errors_ = 0;
  causes_ &= static_cast<uint8_t>(~kCauseLineStatus);
  note_lsr();
  update_irq();
  return lsr;
}

// The line status as a read finds it, kept with every change of the
// receiver, the transmitter and the errors (a read is then a load).
void Uart::note_lsr() {
  uint8_t lsr = line_errors_;
  if (!rx_.empty()) lsr |= kLsrDataReady;
  if (tx_.empty()) lsr |= shifting_out_ ? kLsrThre : static_cast<uint8_t>(kLsrThre | kLsrTemt);
  lsr_ = lsr;
  thre_rearm_ = tx_.empty() ? kCauseThre : 0;
  note_thr_wire();
}

// Modem status; reading clears the delta bits, and with them a modem-status
// cause. The usual read (nothing moved, no delta to clear: one comparison)
// is a load; the rest samples the line (which changes nothing if nothing
// moved) first.
uint8_t Uart::read_msr() {
  if (owned_and_unchanged()) return msr_;
  return read_msr_latching();
}

uint8_t Uart::read_msr_latching() {
  latch_modem_status();
  return take_msr();
}

uint8_t Uart::take_msr() {
  const uint8_t msr = msr_;
  if (msr & kMsrDeltas) {
    set_msr(msr & kMsrInputs);
    causes_ &= static_cast<uint8_t>(~kCauseModemStatus);
    update_irq();
  }
  return msr;
}

// Modem control: may open the line, drives DTR and RTS, and OUT2 gates the
// IRQ; every write samples the modem inputs. A driver rewrites the same value
// before every byte it sends: then only the sample is left to do.
void Uart::write_mcr(uint8_t value) {
  const auto stored = static_cast<uint8_t>(value & kMcrStored);
  if (stored != mcr_ || (line_ != nullptr && line_->owner() == nullptr)) change_mcr(stored);
  sample_modem_status();
}

// A write of MCR that changes it, or that may claim the line.
void Uart::change_mcr(uint8_t value) {
  bool was_loopback = loopback();
  mcr_ = value;
  note_irq_causes();
  maybe_claim_line();
  note_wire();
  push_line_outputs();
  // Leaving loopback, the receiver may take caller bytes again.
  if (was_loopback && !loopback()) take_from_line(machine_.now());
}

// The program opens the line through this UART the first time it raises DTR
// or OUT2 here (a loopback self-test does not count).
void Uart::maybe_claim_line() {
  if (line_ == nullptr || line_->owner() != nullptr || loopback()) return;
  if (!(mcr_ & (kMcrDtr | kMcrOut2))) return;
  line_->set_owner(this);
  line_dtr_ = !(mcr_ & kMcrDtr);
  line_rts_ = !(mcr_ & kMcrRts);
}

// DTR and RTS as the wire sees them: forced off in loopback.
void Uart::push_line_outputs() {
  if (!owns_line()) return;
  bool dtr = !loopback() && (mcr_ & kMcrDtr);
  bool rts = !loopback() && (mcr_ & kMcrRts);
  if (dtr != line_dtr_) line_->set_dtr(dtr);
  if (rts != line_rts_) line_->set_rts(rts);
  line_dtr_ = dtr;
  line_rts_ = rts;
}

// --- modem status

// CTS, DSR, RI and DCD as MSR bits 4-7. Loopback wires RTS, DTR, OUT1 and
// OUT2 back to them.
uint8_t Uart::modem_inputs() const {
  uint8_t in = 0;
  if (loopback()) {
    if (mcr_ & kMcrRts) in |= kMsrCts;
    if (mcr_ & kMcrDtr) in |= kMsrDsr;
    if (mcr_ & kMcrOut1) in |= kMsrRi;
    if (mcr_ & kMcrOut2) in |= kMsrDcd;
  } else if (line_visible()) {
    in = line_->sampled_signals();
  }
  return in;
}

// Where a byte sent goes without further questions: the line, while this
// UART has claimed it and is not looping back. Kept with every change of the
// line, its owner (which only a UART sets) and loopback.
void Uart::note_wire() {
  wire_ = (owns_line() && !loopback()) ? line_ : nullptr;
  wire_word_ = wire_ != nullptr ? wire_->pushed_word_address() : &kNoWireWord;
  note_thr_wire();
}

// Where a byte written to THR goes at once: the wire's window, while the
// line is unpaced and the transmitter idle (TEMT: nothing held, nothing
// shifting). Kept with every change of those two; the line may offer or
// withdraw its window at any time, so the window itself is read at the write.
void Uart::note_thr_wire() {
  const bool straight = paced_char_time_ == 0 && (lsr_ & kLsrTemt);
  thr_window_ =
      straight && wire_ != nullptr ? wire_->direct_output_address() : &closed_output_window_slot;
}

// The usual sample: the line pushes its signals, it is visible here, and
// none moved since the last sample.
bool Uart::inputs_unchanged() const {
  if (loopback() || !line_visible() || !line_->pushes_signals()) return false;
  return line_->sampled_signals() == (msr_ & kMsrInputs);
}

// The same, on a line this UART owns, with no delta latched in MSR (the
// usual case of a driver's accesses).
bool Uart::owned_and_unchanged() const {
  return *wire_word_ == msr_inputs_word_;
}

// MSR, and its inputs as the line's pushed word while it holds no delta
// (else a word no line pushes: see owned_and_unchanged).
void Uart::set_msr(uint8_t value) {
  msr_ = value;
  msr_inputs_word_ = (value & kMsrDeltas) ? kDeltasLatched : Line::pushed_word(value & kMsrInputs);
}

void Uart::sample_modem_status() {
  if (inputs_unchanged()) return;
  latch_modem_status();
}

// Latches the delta bits for inputs that changed since the last sample: each
// delta sits four bits below its input (RI's only on its trailing edge).
void Uart::latch_modem_status() {
  const uint8_t now = modem_inputs();
  const uint8_t was = msr_ & kMsrInputs;
  // Nothing moved: the deltas and the cause stand.
  if (now == was) return;
  const uint8_t changed = now ^ was;
  static_assert(kMsrCts >> 4 == kMsrDeltaCts && kMsrDsr >> 4 == kMsrDeltaDsr &&
                kMsrRi >> 4 == kMsrTrailingRi && kMsrDcd >> 4 == kMsrDeltaDcd);
  const uint8_t deltas =
      static_cast<uint8_t>((msr_ & kMsrDeltas) | ((changed & (kMsrCts | kMsrDsr | kMsrDcd)) >> 4) |
                           ((was & ~now & kMsrRi) >> 4));
  set_msr(now | deltas);
  if (deltas) causes_ |= kCauseModemStatus;
}

// --- interrupts

// Whether the receiver holds enough bytes to report them (the FIFO's
// trigger level, or one).
void Uart::note_rx_level() {
  causes_ = static_cast<uint8_t>(rx_.count >= rx_trigger_ ? causes_ | kCauseRxData
                                                          : causes_ & ~kCauseRxData);
}

// The causes that each IER value enables, and those that raise the IRQ
// line: the same while OUT2 is set, none while it is not. Kept with OUT2,
// so that an IER write is one look-up.
void Uart::note_irq_causes() {
  const bool out2 = mcr_ & kMcrOut2;
  for (size_t ier = 0; ier < enables_of_ier_.size(); ++ier) {
    const uint8_t causes = kEnabledCauses[ier];
    enables_of_ier_[ier] = Enables{causes, out2 ? causes : uint8_t{0}, static_cast<uint8_t>(ier)};
  }
  enables_ = enables_of_ier_[enables_.ier];
}

// The IRQ line is high while OUT2 is set and an enabled cause is pending.
void Uart::update_irq() {
  // Same answer as asking interrupt_id for a source, without the priority
  // walk. Tested by the way it would go, so that each edge's code knows it.
  if (causes_ & enables_.irq) {
    if (irq_level_) return;
    irq_level_ = true;
    machine_.pic().line_rises(irq_bit_);
  } else {
    if (!irq_level_) return;
    irq_level_ = false;
    machine_.pic().line_falls(irq_bit_);
  }
}

// The same after a cause was added (the line can only go up) ...
void Uart::raise_irq_if_due() {
  if (irq_level_ || !(causes_ & enables_.irq)) return;
  irq_level_ = true;
  machine_.pic().line_rises(irq_bit_);
}

// ... or taken away (it can only go down).
void Uart::lower_irq_if_idle() {
  if (!irq_level_ || (causes_ & enables_.irq)) return;
  irq_level_ = false;
  machine_.pic().line_falls(irq_bit_);
}

// The line goes low (nothing enabled can raise it any more).
void Uart::lower_irq() {
  irq_level_ = false;
  machine_.pic().line_falls(irq_bit_);
}

// Withdraws the chip's scheduled character and time-out events.
void Uart::cancel_events() {
  for (EventId* id : {&tx_event_, &rx_event_, &timeout_event_}) {
    if (*id != 0) machine_.cancel(*id);
    *id = 0;
  }
}

}  // namespace pc
