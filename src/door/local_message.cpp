#include "door/local_message.h"

#include "rtl/cpu.h"

namespace door {

namespace {
constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint8_t kDosCharacterOutput = 0x02;
}  // namespace

// Each character goes through DOS character output, so the console driver
// and the door's own hooks see it as they see any other output.
void local_message(const char* text) {
  for (const char* p = text; *p; ++p) {
    pc::Regs r;
    r.set_ah(kDosCharacterOutput);
    r.set_dl(static_cast<uint8_t>(*p));
    rtl::int86(kDosInterrupt, r);
  }
}

}  // namespace door
