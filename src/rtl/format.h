// Text helpers for fixed-size, NUL-terminated byte strings: a bounded copy,
// upper-casing and bounded formatting.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace rtl {

// Copies `src` into `dst` of `cap` bytes, cutting it to cap - 1 characters
// and always terminating it (when cap > 0). Returns the characters copied.
// A null `src` copies nothing.
size_t copy_text(char* dst, size_t cap, const char* src);

// Changes a to z into A to Z in place; every other byte of code page 437
// (accented letters included) stays as it is. Returns `s`.
char* strupr(char* s);

// Formats into `dst` of `cap` bytes, cutting the text to what fits. Returns
// the characters stored, or -1 when the format itself fails.
int format_text(char* dst, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int vformat_text(char* dst, size_t cap, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace rtl
