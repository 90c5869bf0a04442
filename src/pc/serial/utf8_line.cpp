/*
 * Looks each outgoing byte up in a table of ready UTF-8 strings and passes the result to the inner
 * line byte by byte. The untranslated byte then drives a small state machine. Its state lasts
 * between calls, so an erase sequence spread over many sends is still recognised.
 */
#include "pc/serial/utf8_line.h"

#include <array>

#include "pc/console/cp437.h"

namespace pc {
namespace {

constexpr uint8_t kLastControl = 0x1F;
constexpr uint8_t kDelete = 0x7F;

bool is_terminal_control(uint8_t b) {
  return b <= kLastControl || b == kDelete;
}

// The wire form of every byte, built once.
const std::array<std::string, 256>& wire_table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) {
      const auto b = static_cast<uint8_t>(i);
      if (is_terminal_control(b)) {
        t[i] = std::string(1, static_cast<char>(b));
      } else {
        append_utf8(t[i], cp437_to_unicode(b));
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string_view cp437_wire_utf8(uint8_t b) {
  return wire_table()[b];
}

// Hands the inner line the UTF-8 bytes of one glyph.
void Utf8Line::send(uint8_t byte) {
  for (char c : cp437_wire_utf8(byte)) inner().send(static_cast<uint8_t>(c));
  watch_for_erase(byte);
}

// After ESC [ n J (any n), sends ESC [ H.
void Utf8Line::watch_for_erase(uint8_t byte) {
  constexpr uint8_t kEsc = 0x1B;
  switch (scan_) {
    case EraseScan::kText:
      if (byte == kEsc) scan_ = EraseScan::kEscape;
      return;
    case EraseScan::kEscape:
      scan_ = byte == '[' ? EraseScan::kParameters : (byte == kEsc ? scan_ : EraseScan::kText);
      return;
    case EraseScan::kParameters:
      if ((byte >= '0' && byte <= '9') || byte == ';') return;
      // An ESC among the parameters starts a new sequence; other bytes end this one. ESC [ 2 J
      // runs kEscape, kParameters, kParameters, then J returns to kText and sends the home
      // straight to the inner line.
      scan_ = byte == kEsc ? EraseScan::kEscape : EraseScan::kText;
      if (byte == 'J') {
        for (char c : std::string_view("\x1b[H")) inner().send(static_cast<uint8_t>(c));
      }
      return;
  }
}

}  // namespace pc
