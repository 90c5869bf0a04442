#include "door/sysop_log.h"

#include <cstdarg>
#include <cstring>

#include "rtl/cpu.h"
#include "rtl/format.h"

namespace door {

namespace {
constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint8_t kDosWrite = 0x40;
constexpr uint16_t kPrinterHandle = 4;
// One log line: the text and its CR LF.
constexpr size_t kLogLineSize = 256;
}  // namespace

void sysop_log(const char* format, ...) {
  char line[kLogLineSize];
  va_list args;
  va_start(args, format);
  int n = rtl::vformat_text(line, sizeof line - 2, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = std::strlen(line);
  line[length++] = '\r';
  line[length++] = '\n';
  pc::Regs r;
  r.set_ah(kDosWrite);
  r.bx = kPrinterHandle;
  r.cx = static_cast<uint16_t>(length);
  r.ptr = line;
  rtl::int86(kDosInterrupt, r);
}

}  // namespace door
