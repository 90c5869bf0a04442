// Code page 437, the PC's character set, as the screen shows it: every byte
// is a glyph, control bytes included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The byte length of the UTF-8 sequence that `lead` starts: 1 for ASCII,
// 2 to 4 for a lead byte, 0 for a byte that starts none.
size_t utf8_sequence_length(uint8_t lead);

// Decodes the UTF-8 sequence at `*at` in `text` and moves past it; nullopt,
// with `*at` left, when the bytes there are not well-formed UTF-8 (overlong,
// a surrogate, beyond U+10FFFF) or end too soon.
std::optional<char32_t> next_utf8_code_point(std::string_view text, size_t* at);

// The byte whose glyph is `cp`: ASCII and control bytes as they are, the rest
// looked up among the upper half's glyphs; nullopt when code page 437 has no
// such character.
std::optional<uint8_t> unicode_to_cp437(char32_t cp);

// Whether a byte of the upper half is a letter (accented Latin, Greek); the
// box-drawing, shading, symbol and currency glyphs are not.
bool cp437_letter(uint8_t b);

// The capital of a letter when code page 437 has it ("é" gives "É"), else
// the byte itself ("â" has no capital here, so it stays).
uint8_t cp437_upper(uint8_t b);

}  // namespace pc
