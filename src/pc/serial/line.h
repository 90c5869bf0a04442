// What is behind the UART's wire: the caller's connection and its modem
// signals. One backend per file (socket, stdio, tty, test).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pc/machine/host_io.h"

namespace pc {

// Room at the end of a line's output, where a UART puts the bytes it sends
// itself while sending one is no more than storing it: the next byte goes
// at `next`, while `next` is short of `end`. The line takes what was put
// there into its output before it next looks at its output.
struct OutputWindow {
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;
  bool has_room() const { return next != end; }
  void put(uint8_t byte) { *next++ = byte; }
};

// The window where none is offered: it has no room (so it is never written
// to), and whoever looks there for room sends the byte the long way.
inline OutputWindow closed_output_window;
// Somewhere that points at it, for a UART with no line's window to look at.
inline OutputWindow* const closed_output_window_slot = &closed_output_window;

class Line : public HostIo {
 public:
  // --- modem status inputs, as the UART's MSR sees them
  virtual bool dcd() const = 0;  // carrier: the connection is open
  virtual bool cts() const = 0;  // clear to send: the host side can take more
  virtual bool dsr() const = 0;
  virtual bool ri() const { return false; }
  // All four at once, as bits (the UART's modem status register has them in
  // this order): one call where the UART samples them, which it does on
  // every modem status read and modem control write.
  static constexpr uint8_t kCts = 0x10;
  static constexpr uint8_t kDsr = 0x20;
  static constexpr uint8_t kRi = 0x40;
  static constexpr uint8_t kDcd = 0x80;
  virtual uint8_t signals() const {
    return static_cast<uint8_t>((cts() ? kCts : 0) | (dsr() ? kDsr : 0) | (ri() ? kRi : 0) |
                                (dcd() ? kDcd : 0));
  }
  // The same four as the UART samples them: a line that keeps them current
  // itself (see push_signals) answers with a load; any other is asked.
  uint8_t sampled_signals() const {
    return pushes_signals_ ? static_cast<uint8_t>(pushed_) : signals();
  }
  bool pushes_signals() const { return pushes_signals_; }
  // The word the line keeps while it keeps its signals current itself and
  // they are `bits`: the UART's usual sample compares it with the one it
  // makes whenever its own copy changes. The line's word is at
  // pushed_word_address (0 until the line first pushes, which no word made
  // here is), so the comparison is one load.
  static constexpr uint16_t pushed_word(uint8_t bits) {
    return static_cast<uint16_t>(kPushing | bits);
  }
  const uint16_t* pushed_word_address() const { return &pushed_; }

  // --- modem control outputs from the UART's MCR
  virtual void set_dtr(bool on) = 0;
  virtual void set_rts(bool on) = 0;

  // --- data
  // The next byte from the caller, if one has arrived. The UART takes one
  // only when its receiver has room, so nothing is lost to overruns here.
  virtual std::optional<uint8_t> receive() = 0;
  // True when the caller's last burst has been handed over whole: the host
  // read that brought it found nothing behind it. A receiver holding bytes
  // below its trigger level may then report them at once, as nothing more
  // can arrive within the character times it would otherwise wait.
  virtual bool input_drained() const { return false; }
  // A byte the UART put on the wire. Batched; written out at flush.
  virtual void send(uint8_t byte) = 0;
  // While sending a byte is no more than storing it, the window to store it
  // in: the UART then puts bytes there itself (a full window: it sends them).
  // nullptr: every byte goes to send.
  OutputWindow* direct_output() const {
    return direct_output_ == &closed_output_window ? nullptr : direct_output_;
  }
  // Where the line keeps it: a UART reading it there for every byte sent
  // makes one load, where the line and then its field are two. It points at
  // closed_output_window while none is offered, so that the byte's one
  // question is whether the window has room.
  OutputWindow* const* direct_output_address() const { return &direct_output_; }

  // What the door said to the modem after a hang-up (commands such as
  // "ATH1\r" go here rather than to the caller).
  virtual const std::string& modem_commands() const = 0;

  // --- which UART the program opened the line through
  // The host attaches one caller line to every UART it creates; the first one
  // the program opens claims it, and the others then see an idle wire.
  const void* owner() const { return owner_; }
  void set_owner(const void* owner) { owner_ = owner; }

 protected:
  // For a line whose signals change only in its own calls: it gives them
  // here whenever one may have changed (from its first call on, what it
  // gives is what sampled_signals answers).
  void push_signals(uint8_t bits) {
    pushed_ = static_cast<uint16_t>(kPushing | bits);
    pushes_signals_ = true;
  }
  // Offers (or, with nullptr, withdraws) the window of direct_output. A line
  // withdraws it before a byte sent would need more than the store, and
  // takes the bytes in it first.
  void set_direct_output(OutputWindow* window) {
    direct_output_ = window != nullptr ? window : &closed_output_window;
  }

 private:
  const void* owner_ = nullptr;
  // The pushed signals in the low byte, kPushing above them once the line
  // pushes (so that the UART's comparison is one load).
  static constexpr uint16_t kPushing = 0x100;
  bool pushes_signals_ = false;
  uint16_t pushed_ = 0;
  OutputWindow* direct_output_ = &closed_output_window;
};

}  // namespace pc
