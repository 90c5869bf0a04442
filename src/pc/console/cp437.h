// Code page 437, the PC's character set, as the screen shows it: every byte
// is a glyph, control bytes included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The Unicode code point of the glyph that byte `b` shows as a screen cell.
char32_t cp437_to_unicode(uint8_t b);

// Appends the UTF-8 encoding of `cp` to `out` (code points above U+10FFFF and
// surrogates become U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// Converts screen bytes to UTF-8 text, one glyph per byte.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace pc
