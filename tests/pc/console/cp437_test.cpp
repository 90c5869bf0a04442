#include "pc/console/cp437.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

TEST(Cp437Test, GlyphsIncludeControlBytes) {
  struct {
    uint8_t byte;
    char32_t glyph;
  } const cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x1B, U'←'},
      {0x20, U' '}, {0x41, U'A'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0xB0, U'░'},
      {0xC9, U'╔'}, {0xCD, U'═'}, {0xE1, U'ß'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437Test, Utf8EncodesEveryLengthAndReplacesInvalid) {
  std::string out;
  for (char32_t cp : {U'A', U'é', U'═', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}})
    append_utf8(out, cp);
  EXPECT_EQ(out, "Aé═😀\uFFFD\uFFFD");
}

TEST(Cp437Test, ConvertsScreenBytes) {
  EXPECT_EQ(cp437_to_utf8(std::string("\xC9\xCD\xBB\x01 A\x00", 7)), "╔═╗☺ A ");
}

}  // namespace
}  // namespace pc
