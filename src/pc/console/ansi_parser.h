// The byte grammar of the PC's ANSI console driver: text, the four control
// bytes it acts on, and control sequences ESC [ params final.
//
// It follows the classic DOS driver rather than a modern terminal:
// - Only BEL, BS, LF and CR are controls; every other byte below 20h is text.
// - An ESC not followed by '[' is dropped and the byte after it is read anew
//   (shown, or the start of another sequence).
// - Inside a sequence, digits and ';' build the parameters and '=' or '?' is
//   noted as a private marker; any other byte ends the sequence as its final
//   byte. A final byte the backend does not take is read anew as ordinary
//   input, so an unknown command shows its letter and a stray ESC or CR in the
//   middle of a sequence acts at once.
// - Parameters are bytes: digits accumulate modulo 256, as the driver kept
//   them. An empty parameter is 0. At most kMaxParams are kept; further ones
//   are dropped and the sequence still runs with the first kMaxParams.
// - Quoted key-reassignment strings are not understood: a '"' ends the
//   sequence like any unknown final byte, so such a sequence shows as text and
//   remaps nothing.
// State lives in the parser, so a sequence may be split across writes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/machine/plain_function.h"

namespace pc {

// Receives what the parser recognised.
class AnsiBackend {
 public:
  virtual ~AnsiBackend() = default;
  // A byte to show as a glyph.
  virtual void print(uint8_t ch) = 0;
  // BEL, BS, LF or CR.
  virtual void control(uint8_t ch) = 0;
  // A complete sequence: its final byte, its parameters (an empty list when
  // none was written) and its private marker ('=', '?' or 0). Returns false
  // when the final byte names no command, so the parser shows it instead.
  virtual bool csi(uint8_t final, std::span<const uint8_t> params, uint8_t marker) = 0;
};

class AnsiParser {
 public:
  static constexpr int kMaxParams = 16;

  explicit AnsiParser(AnsiBackend& backend) : backend_(backend) {}

  void feed(uint8_t byte) {
    if (takes_as_text(byte)) [[likely]]
      return backend_.print(byte);
    step(byte);
  }
  // Text is most of what comes: with no sequence begun, every byte above ESC
  // shows as it is. One compare, as the states are numbered for it.
  bool takes_as_text(uint8_t byte) const { return byte > static_cast<uint16_t>(state_); }
  void feed(std::string_view bytes) {
    for (char c : bytes) feed(static_cast<uint8_t>(c));
  }
  // Back to plain text, dropping any sequence in progress.
  void reset();

 private:
  static constexpr uint8_t kEscByte = 0x1B;
  // Each state's number is the byte above which it takes bytes as plain
  // text: ground takes every byte above ESC, the states inside a sequence
  // lie past every byte and take none.
  enum class State : uint16_t { kGround = kEscByte, kEscape = 0x100, kCsiParams = 0x101 };
  // A row's action, called as a plain function (see as_plain_function).
  using Action = void (*)(AnsiParser&, uint8_t);
  // Bytes first..last (inclusive) run `action`, then the parser is in `next`.
  struct Transition {
    uint8_t first, last;
    Action action;
    State next;
  };

  static const Transition kGround[];
  static const Transition kEscape[];
  static const Transition kCsiParams[];

  static const Transition* table_of(State s);
  // A byte that is not plain text, or any byte inside a sequence.
  void step(uint8_t byte);

  void ignore(uint8_t) {}
  void print(uint8_t ch) { backend_.print(ch); }
  void control(uint8_t ch) { backend_.control(ch); }
  void begin_sequence(uint8_t);
  void digit(uint8_t ch);
  void separator(uint8_t);
  void mark_private(uint8_t ch);
  void dispatch(uint8_t final);
  void reread(uint8_t ch);

  AnsiBackend& backend_;
  State state_ = State::kGround;
  std::array<uint8_t, kMaxParams> params_{};
  int count_ = 0;          // parameters started so far (may exceed kMaxParams)
  bool in_param_ = false;  // a digit or ';' was seen in this sequence
  uint8_t marker_ = 0;
};

}  // namespace pc
