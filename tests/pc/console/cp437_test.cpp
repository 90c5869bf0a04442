/*
 * Checks the conversions between code page 437 bytes, Unicode and UTF-8 in both directions, mostly
 * from small tables of input and expected result. Bytes below 0x20 count as glyphs here, not as
 * controls. Decoding and reverse lookup report failure with an empty optional, while encoding puts
 * U+FFFD in place of a value that is no valid character.
 */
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
  // The cast makes a failure print the byte's number, as a uint8_t would be streamed as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437Test, Utf8EncodesEveryLengthAndReplacesInvalid) {
  std::string out;
  for (char32_t cp : {U'A', U'é', U'═', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}})
    append_utf8(out, cp);
  EXPECT_EQ(out, "Aé═😀\uFFFD\uFFFD");
}

TEST(Cp437Test, ConvertsScreenBytes) {
  // The length of 7 is needed because the literal holds a zero byte, where a string built from the
  // pointer alone would end.
  EXPECT_EQ(cp437_to_utf8(std::string("\xC9\xCD\xBB\x01 A\x00", 7)), "╔═╗☺ A ");
}

TEST(Cp437Test, DecodesUtf8AndRefusesWhatIsNotWellFormed) {
  struct {
    const char* bytes;
    std::optional<char32_t> cp;
    // Judged from the first byte alone, so a malformed sequence still has one: 0xC3 announces 2
    // bytes even when none follow. It is 0 for a byte that cannot start a sequence.
    size_t length;
  } const cases[] = {
      {"A", U'A', 1},
      {"\xc3\xa9", U'é', 2},
      {"\xe2\x95\x90", U'═', 3},
      {"\xf0\x9f\x98\x80", U'\U0001F600', 4},
      {"\xc1\x81", std::nullopt, 2},          // overlong "A"
      {"\xed\xa0\x80", std::nullopt, 3},      // a surrogate
      {"\xf4\x90\x80\x80", std::nullopt, 4},  // beyond U+10FFFF
      {"\xc3", std::nullopt, 2},              // ends too soon
      {"\xc3(", std::nullopt, 2},             // no continuation
      {"\xa9", std::nullopt, 0},              // a stray continuation
      {"\xff", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const std::string_view text(c.bytes);
    size_t at = 0;
    EXPECT_EQ(next_utf8_code_point(text, &at), c.cp) << c.bytes;
    // The position moves past the character on success and stays at 0 on failure, so a caller must
    // step over bad bytes itself.
    EXPECT_EQ(at, c.cp ? text.size() : 0u) << c.bytes;
    EXPECT_EQ(utf8_sequence_length(static_cast<uint8_t>(text[0])), c.length) << c.bytes;
  }
}

TEST(Cp437Test, FindsTheByteOfACharacterAndTellsLettersAndCapitals) {
  EXPECT_EQ(unicode_to_cp437(U'A'), 0x41);
  EXPECT_EQ(unicode_to_cp437(U'é'), 0x82);
  EXPECT_EQ(unicode_to_cp437(U'═'), 0xCD);
  EXPECT_EQ(unicode_to_cp437(U'ł'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);

  struct {
    char32_t glyph;
    // False for plain 'A' as well as for signs such as '£' and 'µ'.
    bool letter;
    char32_t capital;
  } const cases[] = {
      {U'é', true, U'É'},  {U'ü', true, U'Ü'},  {U'ñ', true, U'Ñ'},  {U'æ', true, U'Æ'},
      {U'â', true, U'â'},  // no capital in the code page
      {U'ÿ', true, U'ÿ'},  {U'ß', true, U'ß'},  {U'Ç', true, U'Ç'},  {U'σ', true, U'Σ'},
      {U'ƒ', true, U'ƒ'},  {U'£', false, U'£'}, {U'╔', false, U'╔'}, {U'÷', false, U'÷'},
      {U'µ', false, U'µ'}, {U'A', false, U'A'},
  };
  for (const auto& c : cases) {
    // Each glyph in the table must exist in the code page, since the optional is dereferenced
    // unchecked.
    const uint8_t b = *unicode_to_cp437(c.glyph);
    EXPECT_EQ(cp437_letter(b), c.letter) << int(b);
    EXPECT_EQ(cp437_to_unicode(cp437_upper(b)), c.capital) << int(b);
  }
}

}  // namespace
}  // namespace pc
