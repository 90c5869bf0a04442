/*
 * Keeps text within fixed buffers by cutting it to fit, and upper-cases it in place. The variadic
 * formatter only wraps the va_list one.
 */
#include "rtl/format.h"

#include <cstdio>

namespace rtl {

size_t copy_text(char* dst, size_t cap, const char* src) {
  if (!dst || cap == 0) return 0;
  size_t n = 0;
  if (src) {
    while (n + 1 < cap && src[n] != '\0') {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = '\0';
  return n;
}

char* strupr(char* s) {
  if (!s) return s;
  for (char* p = s; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return s;
}

int format_text(char* dst, size_t cap, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = vformat_text(dst, cap, fmt, args);
  va_end(args);
  return n;
}

int vformat_text(char* dst, size_t cap, const char* fmt, va_list args) {
  if (!dst || cap == 0 || !fmt) return -1;
  const int wanted = std::vsnprintf(dst, cap, fmt, args);
  if (wanted < 0) {
    dst[0] = '\0';
    return -1;
  }
  // vsnprintf returns the length the whole text needs, not what it stored: with cap 8, a
  // 12-character text gives 7, and a 5-character one gives 5.
  const auto stored = static_cast<size_t>(wanted) < cap ? static_cast<size_t>(wanted) : cap - 1;
  return static_cast<int>(stored);
}

}  // namespace rtl
