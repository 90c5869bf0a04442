/*
 * Exercises the runtime's text helpers on small buffers: copying and formatting cut to the
 * capacity, keep a byte for the terminator and return the length stored.
 */
#include "rtl/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CopyText, CutsToTheCapacityAndAlwaysTerminates) {
  struct Case {
    size_t cap;
    const char* src;
    std::string copied;
  };
  const Case cases[] = {
      {10, "abc", "abc"}, {4, "abcdef", "abc"}, {4, "abc", "abc"}, {1, "abc", ""}, {5, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    char dst[16];
    // The largest capacity, 10, leaves dst[cap] inside the 16 bytes, still '#' unless overrun.
    std::fill(std::begin(dst), std::end(dst), '#');
    EXPECT_EQ(rtl::copy_text(dst, c.cap, c.src), c.copied.size());
    EXPECT_EQ(std::string(dst), c.copied);
    EXPECT_EQ(dst[c.cap], '#');  // nothing written past the capacity
  }
}

TEST(Strupr, ChangesOnlyAsciiLetters) {
  char text[] = "cadet \x82\x81 az`{ 9!";  // e-acute and u-umlaut of code page 437
  EXPECT_EQ(rtl::strupr(text), text);
  EXPECT_EQ(std::string(text), "CADET \x82\x81 AZ`{ 9!");
}

TEST(FormatText, CutsTheTextToTheBufferAndCountsWhatWasStored) {
  char dst[8];
  // The full text has 13 characters; 7 fit beside the terminator, and 7 is returned, not 13.
  EXPECT_EQ(rtl::format_text(dst, sizeof dst, "points: %d", 12345), 7);
  EXPECT_EQ(std::string(dst), "points:");
  EXPECT_EQ(rtl::format_text(dst, sizeof dst, "%03d", 7), 3);
  EXPECT_EQ(std::string(dst), "007");
}

}  // namespace
