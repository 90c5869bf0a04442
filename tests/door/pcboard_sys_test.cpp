/*
 * Checks the PCBOARD.SYS reader and writer against images built by hand in two layouts, newer and
 * older. Image places fields at fixed offsets, newer_image() and older_image() supply one complete
 * caller each, and the tests decode them into a session, encode them back, or patch the copy held
 * in session.drop_image. Most tests share the global session, so they call session_reset() first
 * to drop what an earlier decode left. A decode result of 0 means a caller was found, 1 that there
 * is none.
 */
#include "door/pcboard_sys.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "door/session.h"

namespace door {
namespace {

// A PCBOARD.SYS image laid out byte by byte: blanks, then the fields.
struct Image {
  uint8_t bytes[kPcboardImageSize];
  Image() { std::memset(bytes, ' ', sizeof bytes); }
  // Copies the characters without a terminator, so the rest of a field keeps its blanks or
  // whatever an earlier call put there. The text must fit between `at` and the end of the image.
  Image& text(size_t at, const std::string& s) {
    std::memcpy(bytes + at, s.data(), s.size());
    return *this;
  }
  // Low byte first, negative values in two's complement: -30 is stored as E2h FFh.
  Image& word(size_t at, int16_t v) {
    bytes[at] = static_cast<uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    return *this;
  }
  Image& raw(size_t at, std::vector<uint8_t> v) {
    std::memcpy(bytes + at, v.data(), v.size());
    return *this;
  }
};

Image newer_image() {
  Image i;
  // Four two-character flags, \"-1\" for on and \" 0\" for off, then one letter at offset 8:
  // screen on, printer off, page bell on, caller alarm off, sysop next 'N'.
  i.text(0, "-1 0-1 0N").text(9, "-1").text(11, "Y").text(12, "U");
  i.text(13, "38400").text(18, "14400").word(23, 17).text(25, "JOHN").text(40, "SECRET");
  i.word(52, 600).word(54, -30).text(56, "10:00").word(61, 90).word(63, 2048);
  // The conference number 7, then five bytes of conferences visited (1 to 5) and five of
  // conferences scanned (6 to 10).
  i.raw(65, {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  i.word(76, 5).word(78, 12).text(80, ".ENG").text(84, "JOHN QUINCY ADAMS");
  i.word(109, 45).raw(111, {3}).text(112, "14:30").text(117, "-1 0");
  i.raw(121, {0x10, 0x20, 0x30, 0x40}).text(125, "2");
  return i;
}

Image older_image() {
  Image i;
  // The speed field has four characters here, so a local caller's \"Local\" is cut to \"Loca\";
  // the name starts right behind it at offset 14.
  i.text(0, " 0-1 0-1 ").text(10, "Loca").text(14, "ORLA VESK").text(41, "ORLA");
  i.text(56, "-1").text(58, "PASS").word(70, 3);
  // A four-byte real: the last byte is the exponent plus 128, and the mantissa's top bit is
  // implied, its place holding the sign. Here 90h gives 2^16 and the mantissa is 8CA000h / 2^24,
  // so the value is 8CA0h = 36000.
  i.raw(72, {0x00, 0xA0, 0x0C, 0x90});  // 36000 s, 10:00
  i.raw(76, {0x00, 0xC0, 0x28, 0x8C});  // 2700 s, 45 minutes
  i.text(84, "10:00").word(89, 2).word(109, 4).word(119, 8).text(121, ".FRA");
  i.raw(125, {1}).text(127, "A");
  return i;
}

TEST(PcboardImage, NewerLayoutFillsTheSession) {
  session_reset();
  const Image i = newer_image();
  ASSERT_EQ(decode_pcboard_image(i.bytes, session), 0);
  EXPECT_EQ(session.pcboard_old_layout, 0);
  EXPECT_EQ(session.text_drop_file, 0);
  EXPECT_EQ(session.screen_display, 1);
  EXPECT_EQ(session.printer_on, 0);
  EXPECT_EQ(session.page_bell, 1);
  EXPECT_EQ(session.caller_alarm, 0);
  EXPECT_EQ(session.sysop_next, 'N');
  EXPECT_EQ(session.error_corrected, 1);
  EXPECT_EQ(session.ansi_graphics, 1);
  EXPECT_EQ(session.node_chat_status, 'U');
  EXPECT_STREQ(session.dte_rate, "38400");
  EXPECT_STREQ(session.connect_speed, "14400");
  EXPECT_EQ(session.user_record_number, 17);
  EXPECT_STREQ(session.user_first_name, "JOHN");
  EXPECT_STREQ(session.user_password, "SECRET");
  EXPECT_EQ(session.logon_minute, 600);
  // The image holds -30; the session keeps the minutes used as a positive number.
  EXPECT_EQ(session.minutes_used_before, 30);
  EXPECT_STREQ(session.logon_time, "10:00");
  EXPECT_EQ(session.time_allowed, 90);
  EXPECT_EQ(session.download_k_allowed, 2048);
  EXPECT_EQ(session.conference_number, 7);
  // Six bytes are compared, the sixth being the literal's own terminator, so the byte after the
  // five conferences must be zero. The escapes in the next line are octal: \\10 to \\12 are 8 to
  // 10.
  EXPECT_EQ(std::memcmp(session.conferences_visited, "\1\2\3\4\5", 6), 0);
  EXPECT_EQ(std::memcmp(session.conferences_scanned, "\6\7\10\11\12", 6), 0);
  EXPECT_EQ(session.conference_add_time, 5);
  EXPECT_EQ(session.credit_minutes, 12);
  EXPECT_STREQ(session.language_ext, ".ENG");
  // The image says JOHN QUINCY ADAMS; the third word is expected to be gone.
  EXPECT_STREQ(session.user_full_name, "JOHN QUINCY");
  EXPECT_EQ(session.minutes_left_at_start, 45);
  EXPECT_STREQ(session.node_number, "3");
  EXPECT_STREQ(session.event_time, "14:30");
  EXPECT_EQ(session.event_active, 1);
  EXPECT_EQ(session.event_slides, 0);
  EXPECT_EQ(std::memcmp(session.memorized_message, "\x10\x20\x30\x40", 4), 0);
  EXPECT_EQ(session.com_port, 2);
  EXPECT_STREQ(session.com_port_text, "2");
}

TEST(PcboardImage, NewerLayoutGraphicsLetters) {
  // Of these letters only 'Y' turns ANSI on; '7' counts as no, like 'N'.
  for (const auto& [letter, ansi] : {std::pair{"Y", 1}, {"N", 0}, {"7", 0}}) {
    SCOPED_TRACE(letter);
    session_reset();
    Image i = newer_image();
    i.text(11, letter);
    ASSERT_EQ(decode_pcboard_image(i.bytes, session), 0);
    EXPECT_EQ(session.ansi_graphics, ansi);
  }
}

TEST(PcboardImage, OlderLayoutWithRealsAndLocalSpeed) {
  session_reset();
  const Image i = older_image();
  ASSERT_EQ(decode_pcboard_image(i.bytes, session), 0);
  EXPECT_EQ(session.pcboard_old_layout, 1);
  EXPECT_EQ(session.screen_display, 0);
  EXPECT_EQ(session.printer_on, 1);
  EXPECT_EQ(session.sysop_next, ' ');
  EXPECT_STREQ(session.connect_speed, "Local");
  EXPECT_EQ(session.com_port, 0);
  EXPECT_STREQ(session.user_full_name, "ORLA VESK");
  EXPECT_STREQ(session.user_first_name, "ORLA");
  EXPECT_EQ(session.ansi_graphics, 1);
  EXPECT_STREQ(session.user_password, "PASS");
  EXPECT_EQ(session.user_record_number, 3);
  // 36000 seconds are 600 minutes after midnight, and the 2700 seconds below are 45 minutes
  // allowed.
  EXPECT_EQ(session.logon_minute, 600);
  EXPECT_EQ(session.time_allowed, 45);
  EXPECT_STREQ(session.logon_time, "10:00");
  EXPECT_EQ(session.conference_number, 2);
  EXPECT_EQ(session.conference_add_time, 4);
  EXPECT_EQ(session.credit_minutes, 8);
  EXPECT_STREQ(session.language_ext, ".FRA");
  EXPECT_EQ(session.error_corrected, 1);
  EXPECT_EQ(session.node_chat_status, 'A');
  EXPECT_STREQ(session.node_number, "  ");

  Image remote = older_image();
  remote.text(10, "9600");
  // Decoded over the local caller without a reset, so the speed and the port must both be
  // replaced: the port goes from 0 to 1.
  ASSERT_EQ(decode_pcboard_image(remote.bytes, session), 0);
  EXPECT_STREQ(session.connect_speed, "9600");
  EXPECT_EQ(session.com_port, 1);
}

TEST(PcboardImage, RefusesAnImageWithoutACaller) {
  Image no_caller;
  no_caller.text(0, "-1-1-1-1 ").text(112, "14:30");
  Image blank_first = newer_image();
  blank_first.text(25, std::string(15, ' '));
  Image blank_old_first = older_image();
  // A blank in the first position is enough to count as no caller, although ORLA follows it.
  blank_old_first.text(41, " ORLA");
  for (const Image* i : {&no_caller, &blank_first, &blank_old_first}) {
    session_reset();
    EXPECT_EQ(decode_pcboard_image(i->bytes, session), 1);
  }
}

TEST(PcboardImage, NamesLoseTheirControlCharacters) {
  Image i = newer_image();
  const std::string full = "JO\x1bHN Q\nUINCY\x07";
  // Padded to the field's 25 characters because the new text is shorter than the old name: its 14
  // characters alone would leave \"AMS\" of ADAMS behind them.
  i.text(25, "JO\x1bHN").text(84, full + std::string(25 - full.size(), ' '));
  DoorSession s{};
  ASSERT_EQ(decode_pcboard_image(i.bytes, s), 0);
  EXPECT_STREQ(s.user_first_name, "JOHN");
  EXPECT_STREQ(s.user_full_name, "JOHN QUINCY");
  // A first name of nothing but control characters is no name.
  i.text(25, "\x1b\x07\r       ");
  EXPECT_EQ(decode_pcboard_image(i.bytes, s), 1);
}

TEST(PcboardImage, ShortFileReadsMissingBytesAsZero) {
  // The first 60 bytes of a newer image: the rest are zero, so the layout is
  // the older one and nothing reads past the image.
  uint8_t image[kPcboardImageSize] = {};
  std::memcpy(image, newer_image().bytes, 60);
  session_reset();
  decode_pcboard_image(image, session);
  EXPECT_EQ(session.pcboard_old_layout, 1);
  // A length below the buffer size shows that a terminator was found inside the buffer.
  EXPECT_LT(strnlen(session.user_full_name, sizeof session.user_full_name),
            sizeof session.user_full_name);
}

TEST(MbfReal, DecodesSeconds) {
  const struct {
    std::vector<uint8_t> bytes;
    int32_t seconds;
  } cases[] = {
      {{0x12, 0x34, 0x56, 0x00}, 0},   {{0, 0, 0x00, 0x81}, 1},
      {{0, 0, 0x80, 0x81}, -1},        {{0, 0xA0, 0x0C, 0x90}, 36000},
      {{0, 0xC0, 0x28, 0x8C}, 2700},   {{0, 0, 0x40, 0x82}, 3},  // 3.0
      {{0, 0, 0x00, 0x80}, 0},                                   // 0.5 truncates
      {{0, 0, 0x00, 0xFF}, INT32_MAX}, {{0, 0, 0x80, 0xFF}, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(mbf_to_seconds(c.bytes.data()), c.seconds);
  }
}

TEST(MbfReal, EncodesWholeSecondsBackExactly) {
  // The mantissa has 24 bits with the implied one, so whole numbers up to (1 << 24) - 1 come back
  // exactly.
  for (int32_t s : {1, -1, 59, 3600, 36000, 86399, -5000, 1 << 23, (1 << 24) - 1}) {
    SCOPED_TRACE(s);
    uint8_t mbf[4];
    mbf_from_seconds(s, mbf);
    EXPECT_EQ(mbf_to_seconds(mbf), s);
  }
}

TEST(PcboardImage, EncodedImagesDecodeToTheSameCaller) {
  for (bool old_layout : {false, true}) {
    SCOPED_TRACE(old_layout);
    session_reset();
    ASSERT_EQ(decode_pcboard_image(old_layout ? older_image().bytes : newer_image().bytes, session),
              0);
    static DoorSession first;
    first = session;
    uint8_t image[kPcboardImageSize];
    encode_pcboard_image(first, old_layout, image);
    // Reset before the second decode because whole structs are compared: old bytes behind a
    // string's terminator would count as a difference, as would a field the encoder did not write.
    session_reset();
    ASSERT_EQ(decode_pcboard_image(image, session), 0);
    EXPECT_EQ(std::memcmp(&first, &session, sizeof session), 0);
  }
}

TEST(PcboardImage, ANewerImageKeepsItsLayoutWhateverTheEventTime) {
  for (const char* event_time : {"", "2", "2 :30", "ab:cd", "14:30"}) {
    SCOPED_TRACE(event_time);
    session_reset();
    ASSERT_EQ(decode_pcboard_image(newer_image().bytes, session), 0);
    std::strcpy(session.event_time, event_time);
    uint8_t image[kPcboardImageSize];
    encode_pcboard_image(session, false, image);
    session_reset();
    ASSERT_EQ(decode_pcboard_image(image, session), 0);
    EXPECT_EQ(session.pcboard_old_layout, 0);
    EXPECT_STREQ(session.user_full_name, "JOHN QUINCY");
    // Only the well-formed time survives; the other four are written as 00:00, and the image still
    // reads as the newer layout.
    EXPECT_STREQ(session.event_time, std::strcmp(event_time, "14:30") ? "00:00" : "14:30");
  }
}

TEST(DropImagePatches, WordsAndToggles) {
  session_reset();
  std::memset(session.drop_image, ' ', kPcboardImageSize);
  patch_drop_word(-2, kPcbMinutesLeftOffset);
  EXPECT_EQ(session.drop_image[109], 0xFE);
  EXPECT_EQ(session.drop_image[110], 0xFF);

  EXPECT_EQ(toggle_drop_flag(0, kPcbPrinterOffset), 1);
  EXPECT_EQ(std::memcmp(session.drop_image + 2, "-1", 2), 0);
  EXPECT_EQ(toggle_drop_flag(1, kPcbPrinterOffset), 0);
  EXPECT_EQ(std::memcmp(session.drop_image + 2, " 0", 2), 0);
  // The byte after the flag is still blank, so the toggle wrote two characters and no terminator.
  EXPECT_EQ(session.drop_image[4], ' ');
}

TEST(PcboardFinish, CreditGoesToItsLayoutsOffset) {
  for (bool old_layout : {false, true}) {
    SCOPED_TRACE(old_layout);
    session_reset();
    session.pcboard_old_layout = old_layout;
    session.credit_minutes_saved = 10;
    session.credit_minutes = -3;
    pcboard_finish_image(session);
    const size_t at = old_layout ? kPcbOldCreditOffset : kPcbCreditOffset;
    // The new credit is added to the saved one, 10 + -3 = 7, and stored in the image. The pending
    // credit then becomes 0, so it is not counted twice.
    EXPECT_EQ(session.drop_image[at], 7);
    EXPECT_EQ(session.credit_minutes_saved, 7);
    EXPECT_EQ(session.credit_minutes, 0);
  }
}

TEST(PcboardFinish, LogoffBlanksOnlyTheCallerArea) {
  session_reset();
  const Image i = newer_image();
  std::memcpy(session.drop_image, i.bytes, kPcboardImageSize);
  session.exit_reason = EXIT_LOGOFF;
  session.credit_minutes = 9;
  pcboard_finish_image(session);
  EXPECT_EQ(std::memcmp(session.drop_image, i.bytes, 9), 0);
  // Offsets 9 to 127 are blanked, 128 - 9 = 119 bytes. The flags before them and everything from
  // 128 on stay as they were.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(session.drop_image) + 9, 119),
            std::string(119, ' '));
  EXPECT_EQ(std::memcmp(session.drop_image + 128, i.bytes + 128, kPcboardImageSize - 128), 0);
  // On logoff the pending credit is left alone instead of being added to the saved one.
  EXPECT_EQ(session.credit_minutes, 9);
  // The blanked image is what the reader takes as a file without a caller.
  DoorSession& s = session;
  // The image is a member of the session being filled, so source and target overlap in this call.
  EXPECT_EQ(decode_pcboard_image(s.drop_image, s), 1);
}

}  // namespace
}  // namespace door
