/*
 * Formats each log message into a stack buffer and writes it to the DOS printer handle, and words
 * DOS error codes as short phrases.
 */
#include "door/sysop_log.h"

#include <cstdarg>
#include <cstring>

#include "rtl/dos.h"
#include "rtl/format.h"

namespace door {

namespace {
// One log line: the text and its CR LF.
constexpr size_t kLogLineSize = 256;
}  // namespace

void sysop_log(const char* format, ...) {
  char line[kLogLineSize];
  va_list args;
  va_start(args, format);
  // Two of the 256 bytes are held back so CR LF still fits after the longest text.
  int n = rtl::vformat_text(line, sizeof line - 2, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = std::strlen(line);
  // CR overwrites the terminating NUL, so the write below must go by length.
  line[length++] = '\r';
  line[length++] = '\n';
  rtl::dos_write(rtl::kPrinterHandle, line, length);
}

const char* dos_error_reason(uint16_t dos_error) {
  switch (dos_error) {
    case rtl::kDosFileNotFound:
      return "no such file";
    case rtl::kDosPathNotFound:
      return "no such folder";
    case rtl::kDosTooManyOpenFiles:
      return "too many open files";
    case rtl::kDosAccessDenied:
      return "access denied";
    case rtl::kDosSharingViolation:
      return "another program holds it";
    // Codes not listed get a general phrase, so the result is never null.
    default:
      return "refused by DOS";
  }
}

}  // namespace door
