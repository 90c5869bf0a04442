#include "pc/machine/regs.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pc {
namespace {

// Each half names the byte of its word a DOS program means by it (AH the
// high one), and setting one leaves the other half as it was.
TEST(Regs, EachHalfIsItsByteOfTheWordAndSettingOneKeepsTheOther) {
  struct Half {
    const char* name;
    uint16_t Regs::*word;
    uint8_t (Regs::*get)() const;
    void (Regs::*set)(uint8_t);
    bool high;
  };
  const Half halves[] = {
      {"ah", &Regs::ax, &Regs::ah, &Regs::set_ah, true},
      {"al", &Regs::ax, &Regs::al, &Regs::set_al, false},
      {"bh", &Regs::bx, &Regs::bh, &Regs::set_bh, true},
      {"bl", &Regs::bx, &Regs::bl, &Regs::set_bl, false},
      {"ch", &Regs::cx, &Regs::ch, &Regs::set_ch, true},
      {"cl", &Regs::cx, &Regs::cl, &Regs::set_cl, false},
      {"dh", &Regs::dx, &Regs::dh, &Regs::set_dh, true},
      {"dl", &Regs::dx, &Regs::dl, &Regs::set_dl, false},
  };
  for (const Half& h : halves) {
    SCOPED_TRACE(h.name);
    Regs r;
    r.ax = 0x1234;
    r.bx = 0x5678;
    r.cx = 0x9ABC;
    r.dx = 0xDEF0;
    const Regs before = r;
    const uint16_t word = r.*h.word;
    EXPECT_EQ((r.*h.get)(), h.high ? word >> 8 : word & 0xFF);

    (r.*h.set)(0xA5);
    const uint16_t want = h.high ? static_cast<uint16_t>((word & 0x00FF) | 0xA500)
                                 : static_cast<uint16_t>((word & 0xFF00) | 0x00A5);
    EXPECT_EQ(r.*h.word, want);
    EXPECT_EQ((r.*h.get)(), 0xA5);
    // The other registers are untouched.
    for (uint16_t Regs::*other : {&Regs::ax, &Regs::bx, &Regs::cx, &Regs::dx}) {
      if (other == h.word) continue;
      EXPECT_EQ(r.*other, before.*other);
    }
  }
}

}  // namespace
}  // namespace pc
