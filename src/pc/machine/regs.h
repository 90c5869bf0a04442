// The register set that interrupt handlers and software interrupts work on.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

// Bits of the flags word.
constexpr uint16_t kFlagCarry = 0x0001;
constexpr uint16_t kFlagZero = 0x0040;
constexpr uint16_t kFlagInterrupt = 0x0200;

// AX, BX, CX, DX, SI, DI, DS, ES and the flags, as a DOS program sees them.
// A far pointer argument (DS:DX, DS:SI) travels in `ptr`; a second one
// (ES:BX, ES:DI) in `ptr2`. Segment values themselves carry no meaning here.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
  void* ptr = nullptr;
  void* ptr2 = nullptr;

  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }

  bool carry() const { return flags & kFlagCarry; }
  void set_carry(bool on) { flags = on ? (flags | kFlagCarry) : (flags & ~kFlagCarry); }
  bool zero() const { return flags & kFlagZero; }
  void set_zero(bool on) { flags = on ? (flags | kFlagZero) : (flags & ~kFlagZero); }
};

// An interrupt vector: what runs when the interrupt is raised. A hook keeps
// the previous Handler and calls it to chain, as a DOS program does.
using Handler = std::function<void(Regs&)>;

}  // namespace pc
