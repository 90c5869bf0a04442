// The caller's line for a plain UTF-8 terminal: every code page 437 byte the
// door sends leaves as the UTF-8 of the glyph it stands for (box drawing and
// shading included). Control bytes 00h-1Fh and 7Fh are the terminal's
// controls (CR, LF, BS, BEL, FF, ESC of a colour sequence) and pass as they
// are; so does everything the caller sends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/serial/forwarding_line.h"

namespace pc {

// How the door's bytes reach the caller.
enum class Charset {
  kCp437,  // as they are: what board terminals expect
  kUtf8,   // translated for a plain UTF-8 terminal
};

// The wire bytes that code page 437 byte `b` becomes on a UTF-8 line.
std::string_view cp437_wire_utf8(uint8_t b);

// Wraps another line; only the bytes sent change. The inner line still does
// the batching, so one flush is still one write. A board terminal homes the
// cursor when it erases the display (the door's clear screen relies on it);
// a plain terminal does not, so each erase of the display is followed by a
// cursor home here.
class Utf8Line : public ForwardingLine {
 public:
  explicit Utf8Line(std::unique_ptr<Line> inner) : ForwardingLine(std::move(inner)) {}

  void send(uint8_t byte) override;

 private:
  // Where the bytes sent so far stand in an erase-display sequence.
  enum class EraseScan { kText, kEscape, kParameters };
  void watch_for_erase(uint8_t byte);

  EraseScan scan_ = EraseScan::kText;
};

}  // namespace pc
