#include "door/local_message.h"

#include "rtl/dos.h"

namespace door {

// Each character goes through DOS character output, so the console driver
// and the door's own hooks see it as they see any other output.
void local_message(const char* text) {
  for (const char* p = text; *p; ++p) rtl::dos_display_output(static_cast<uint8_t>(*p));
}

}  // namespace door
