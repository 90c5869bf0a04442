/*
 * Translates a caller's record between the fixed-offset drop file image and the fields of a
 * DoorSession, in both directions and for both layouts. Decoding refuses an empty caller area
 * first, reads the toggles both layouts share, lets the event time's colon choose the layout, and
 * tests the first name last. Encoding blanks the image before it writes fields over it. During a
 * session the patch functions change the session's own drop image in place, and the finishing step
 * either wipes the caller's area or stores the credit total. That last step relies on the layout
 * flag set by the decoder.
 */
#include "door/pcboard_sys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/caller_names.h"

namespace door {

namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kFlagBit = 0x01;
constexpr uint8_t kGraphicsNoBit = 0x02;  // set in N and 7, clear in Y
constexpr uint8_t kMbfSignBit = 0x80;
constexpr uint8_t kMbfMantissaTop = 0x7F;
// The top mantissa bit of a nonzero real is always 1, so it is not stored; its place in byte 2
// holds the sign instead.
constexpr uint32_t kMbfHiddenBit = 0x800000;
// The mantissa counts as a fraction from one half up to 1, so 1.0 has exponent 129, not 128.
constexpr int kMbfBias = 128;
constexpr int kMbfMantissaBits = 24;
constexpr int kSecondsPerMinute = 60;

// Where the fields sit in the newer layout.
namespace newer {
constexpr uint16_t kErrorCorrected = 9;
constexpr uint16_t kGraphics = 11;
constexpr uint16_t kNodeChat = 12;
constexpr uint16_t kDteRate = 13;
constexpr uint16_t kConnectSpeed = 18;
constexpr uint16_t kRecordNumber = 23;
constexpr uint16_t kFirstName = 25;
constexpr uint16_t kPassword = 40;
constexpr uint16_t kLogonMinute = 52;
// Stored negated: 12 minutes used stand in the file as -12.
constexpr uint16_t kMinutesUsed = 54;
constexpr uint16_t kLogonTime = 56;
constexpr uint16_t kTimeAllowed = 61;
constexpr uint16_t kDownloadK = 63;
// One byte here, while the older layout gives the conference a whole word.
constexpr uint16_t kConference = 65;
constexpr uint16_t kConfVisited = 66;
constexpr uint16_t kConfScanned = 71;
constexpr uint16_t kConfAddTime = 76;
constexpr uint16_t kCredit = kPcbCreditOffset;
constexpr uint16_t kLanguage = 80;
constexpr uint16_t kFullName = 84;
constexpr uint16_t kMinutesLeft = kPcbMinutesLeftOffset;
constexpr uint16_t kNode = 111;
// The colon of HH:MM is the third character, so it falls on 114, the byte is_newer_layout tests.
constexpr uint16_t kEventTime = 112;
constexpr uint16_t kEventActive = 117;
constexpr uint16_t kEventSlides = 119;
constexpr uint16_t kMemorized = 121;
constexpr uint16_t kComPort = 125;
}  // namespace newer

// Where the fields sit in the older layout.
namespace older {
constexpr uint16_t kConnectSpeed = 10;
constexpr uint16_t kFullName = 14;
constexpr uint16_t kFirstName = 41;
constexpr uint16_t kGraphics = 56;
constexpr uint16_t kPassword = 58;
constexpr uint16_t kRecordNumber = 70;
constexpr uint16_t kLogonSeconds = 72;
constexpr uint16_t kAllowedSeconds = 76;
constexpr uint16_t kLogonTime = 84;
constexpr uint16_t kConference = 89;
constexpr uint16_t kConfAddTime = 109;
constexpr uint16_t kCredit = kPcbOldCreditOffset;
constexpr uint16_t kLanguage = 121;
constexpr uint16_t kErrorCorrected = 125;
constexpr uint16_t kNodeChat = 127;
}  // namespace older

constexpr size_t kSpeedLen = 5;
constexpr size_t kOldSpeedLen = 4;
constexpr size_t kTimeLen = 5;
constexpr char kMidnight[] = "00:00";
constexpr size_t kLanguageLen = 4;
constexpr size_t kMemorizedLen = 4;
// The older speed field is four bytes wide, so only the first four letters of the local marker
// fit; decode_older puts the whole word back.
constexpr char kOldLocalSpeed[] = "Loca";
constexpr char kLocalSpeed[] = "Local";

// A 16-bit number stored low byte first.
int16_t word_at(const uint8_t* image, uint16_t offset) {
  // The bytes are joined unsigned and only the result is taken as signed: 2C 01 gives 300, FF FF
  // gives -1.
  return static_cast<int16_t>(image[offset] | (image[offset + 1] << 8));
}

void put_word(uint8_t* image, uint16_t offset, int16_t value) {
  // Going through the unsigned type gives the two's complement bytes of a negative value: -12 is
  // stored as F4 FF.
  const auto bits = static_cast<uint16_t>(value);
  image[offset] = static_cast<uint8_t>(bits & 0xFF);
  image[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

// A flag word is "-1" or " 0"; bit 0 of its first byte is the value.
uint16_t flag_at(const uint8_t* image, uint16_t offset) {
  // The minus sign is 0x2D, with bit 0 set, and the blank is 0x20, with it clear. A zero byte from
  // a short file therefore reads as off.
  return image[offset] & kFlagBit;
}

void put_flag(uint8_t* image, uint16_t offset, uint16_t flag) {
  std::memcpy(image + offset, flag ? "-1" : " 0", 2);
}

// A zero ends a word as well as a blank does, because the bytes a short file lacks are 0.
bool ends_word(uint8_t c) {
  return c == kBlank || c == 0;
}

// A text field of width w is read up to its first blank; the field is w
// bytes whatever the text's length.
template <size_t N>
void text_at(const uint8_t* image, uint16_t offset, size_t width, char (&dst)[N]) {
  // Two limits apply: the field's width keeps the read out of the next field, and N - 1 leaves
  // room for the terminator in the destination.
  size_t n = 0;
  while (n < width && n < N - 1 && !ends_word(image[offset + n])) {
    dst[n] = static_cast<char>(image[offset + n]);
    ++n;
  }
  dst[n] = 0;
}

// The full name: its first word, a blank and its second word; later words
// are dropped. A one-word name gets no trailing blank.
template <size_t N>
void two_words_at(const uint8_t* image, uint16_t offset, size_t width, char (&dst)[N]) {
  // Example: "JOHN  Q PUBLIC" becomes "JOHN Q". The rest of a first word too long for dst is
  // skipped, so that it is not taken for the second word.
  const uint8_t* field = image + offset;
  size_t i = 0;
  size_t n = 0;
  while (i < width && !ends_word(field[i]) && n < N - 1) dst[n++] = static_cast<char>(field[i++]);
  while (i < width && !ends_word(field[i])) ++i;
  while (i < width && field[i] == kBlank) ++i;
  // Reaching the end of the field or a zero here means there is no second word, so no separating
  // blank is written.
  if (i < width && field[i] != 0 && n < N - 1) {
    dst[n++] = ' ';
    while (i < width && !ends_word(field[i]) && n < N - 1) dst[n++] = static_cast<char>(field[i++]);
  }
  dst[n] = 0;
}

// Writes a text into a field of the given width, padded with blanks.
void put_text(uint8_t* image, uint16_t offset, size_t width, const char* text) {
  // A text longer than its field is cut, and no terminator is stored, so the neighbouring field
  // stays untouched.
  const size_t len = std::min(std::strlen(text), width);
  std::memset(image + offset, kBlank, width);
  std::memcpy(image + offset, text, len);
}

// Copies bytes that may have any value, so unlike text_at it neither stops at a blank or zero nor
// adds a terminator.
template <size_t N>
void raw_at(const uint8_t* image, uint16_t offset, size_t width, uint8_t (&dst)[N]) {
  std::memcpy(dst, image + offset, std::min(width, N));
}

// Minutes in a 4-byte real of seconds, truncated and kept to 16 bits.
int16_t mbf_minutes_at(const uint8_t* image, uint16_t offset) {
  // Whole minutes only: 5430 seconds give 90.
  return static_cast<int16_t>(mbf_to_seconds(image + offset) / kSecondsPerMinute);
}

// The board toggles and the sysop-next byte open both layouts.
void decode_toggles(const uint8_t* image, DoorSession& s) {
  s.screen_display = flag_at(image, kPcbScreenDisplayOffset);
  s.printer_on = flag_at(image, kPcbPrinterOffset);
  s.page_bell = flag_at(image, kPcbPageBellOffset);
  s.caller_alarm = flag_at(image, kPcbCallerAlarmOffset);
  s.sysop_next = static_cast<char>(image[kPcbSysopNextOffset]);
}

// A digit of the COM port; a missing one (a short file) means no port.
void decode_com_digit(uint8_t digit, DoorSession& s) {
  s.com_port_text[0] = static_cast<char>(digit);
  s.com_port_text[1] = 0;
  s.com_port = digit ? static_cast<int16_t>(digit - '0') : 0;
}

void decode_newer(const uint8_t* image, DoorSession& s) {
  using namespace newer;
  s.error_corrected = flag_at(image, kErrorCorrected);
  // Y has this bit clear and turns graphics on; N and 7 have it set and turn them off.
  s.ansi_graphics = (image[kGraphics] & kGraphicsNoBit) ? 0 : 1;
  s.node_chat_status = static_cast<char>(image[kNodeChat]);
  text_at(image, kDteRate, kSpeedLen, s.dte_rate);
  text_at(image, kConnectSpeed, kSpeedLen, s.connect_speed);
  s.user_record_number = word_at(image, kRecordNumber);
  text_at(image, kFirstName, kFirstNameLen, s.user_first_name);
  text_at(image, kPassword, kPasswordLen, s.user_password);
  s.logon_minute = word_at(image, kLogonMinute);
  // Undoes the file's negative form, so the session holds a positive count; encode_newer negates
  // it again.
  s.minutes_used_before = static_cast<int16_t>(-word_at(image, kMinutesUsed));
  text_at(image, kLogonTime, kTimeLen, s.logon_time);
  s.time_allowed = word_at(image, kTimeAllowed);
  s.download_k_allowed = word_at(image, kDownloadK);
  s.conference_number = image[kConference];
  raw_at(image, kConfVisited, kConfMapLen, s.conferences_visited);
  raw_at(image, kConfScanned, kConfMapLen, s.conferences_scanned);
  s.conference_add_time = word_at(image, kConfAddTime);
  s.credit_minutes = word_at(image, kCredit);
  text_at(image, kLanguage, kLanguageLen, s.language_ext);
  two_words_at(image, kFullName, kFullNameLen, s.user_full_name);
  s.minutes_left_at_start = word_at(image, kMinutesLeft);
  // Node numbers above 99 do not fit the two-character text and lose their
  // last digit.
  char node[4];
  std::snprintf(node, sizeof node, "%u", static_cast<unsigned>(image[kNode]));
  // For a one-digit node the copy takes the terminator along: node 7 gives "7", while node 123
  // gives "12".
  std::memcpy(s.node_number, node, kNodeLen);
  s.node_number[kNodeLen] = 0;
  text_at(image, kEventTime, kTimeLen, s.event_time);
  s.event_active = flag_at(image, kEventActive);
  s.event_slides = flag_at(image, kEventSlides);
  raw_at(image, kMemorized, kMemorizedLen, s.memorized_message);
  decode_com_digit(image[kComPort], s);
  // pcboard_finish_image chooses the credit offset by this flag, so each decoder has to set it.
  s.pcboard_old_layout = 0;
}

// Session fields this layout has no place for, such as the event data and the conference maps, are
// not touched here and keep the values they had on entry.
void decode_older(const uint8_t* image, DoorSession& s) {
  using namespace older;
  // No port number is read from this layout. The local marker in the speed field means port 0, and
  // any other speed is taken as port 1.
  if (std::memcmp(image + kConnectSpeed, kOldLocalSpeed, kOldSpeedLen) == 0) {
    std::memcpy(s.connect_speed, kLocalSpeed, sizeof kLocalSpeed);
    decode_com_digit('0', s);
  } else {
    text_at(image, kConnectSpeed, kOldSpeedLen, s.connect_speed);
    decode_com_digit('1', s);
  }
  two_words_at(image, kFullName, kFullNameLen, s.user_full_name);
  text_at(image, kFirstName, kFirstNameLen, s.user_first_name);
  s.ansi_graphics = flag_at(image, kGraphics);
  text_at(image, kPassword, kPasswordLen, s.user_password);
  s.user_record_number = word_at(image, kRecordNumber);
  // This layout holds times as reals in seconds, the session in minutes: 36000 seconds become 600.
  s.logon_minute = mbf_minutes_at(image, kLogonSeconds);
  s.time_allowed = mbf_minutes_at(image, kAllowedSeconds);
  text_at(image, kLogonTime, kTimeLen, s.logon_time);
  s.conference_number = word_at(image, kConference);
  s.conference_add_time = word_at(image, kConfAddTime);
  s.credit_minutes = word_at(image, kCredit);
  text_at(image, kLanguage, kLanguageLen, s.language_ext);
  s.error_corrected = image[kErrorCorrected] & kFlagBit;
  s.node_chat_status = static_cast<char>(image[kNodeChat]);
  // The node is not read from this layout, so its text becomes two blanks; the extra byte copied
  // is the terminator.
  std::memcpy(s.node_number, "  ", kNodeLen + 1);
  s.pcboard_old_layout = 1;
}

// Only blanks count as empty. An area of zeros passes here and is left to the first-name test in
// decode_pcboard_image.
bool has_no_caller(const uint8_t* image) {
  for (uint16_t i = kPcbCallerAreaStart; i < kPcbNoCallerEnd; ++i)
    if (image[i] != kBlank) return false;
  return true;
}

// encode_older writes nothing at this offset, so the blank fill stays there and its images read
// back as the older layout.
bool is_newer_layout(const uint8_t* image) {
  return image[kPcbEventColonOffset] == ':';
}

// True for a time of day written HH:MM (digits around the colon).
bool is_clock_time(const char* text) {
  // Only the shape matters, since the colon has to land on the byte that marks the layout: "9:30"
  // fails at its second character. The first mismatch returns, so a shorter text is never read
  // past its terminator.
  constexpr size_t kColonAt = 2;
  for (size_t i = 0; i < kTimeLen; ++i) {
    const bool ok = i == kColonAt ? text[i] == ':' : text[i] >= '0' && text[i] <= '9';
    if (!ok) return false;
  }
  return true;
}

void encode_newer(const DoorSession& s, uint8_t* image) {
  using namespace newer;
  put_flag(image, kErrorCorrected, s.error_corrected);
  image[kGraphics] = s.ansi_graphics ? 'Y' : 'N';
  image[kNodeChat] = static_cast<uint8_t>(s.node_chat_status);
  put_text(image, kDteRate, kSpeedLen, s.dte_rate);
  put_text(image, kConnectSpeed, kSpeedLen, s.connect_speed);
  put_word(image, kRecordNumber, s.user_record_number);
  put_text(image, kFirstName, kFirstNameLen, s.user_first_name);
  put_text(image, kPassword, kPasswordLen, s.user_password);
  put_word(image, kLogonMinute, s.logon_minute);
  put_word(image, kMinutesUsed, static_cast<int16_t>(-s.minutes_used_before));
  put_text(image, kLogonTime, kTimeLen, s.logon_time);
  put_word(image, kTimeAllowed, s.time_allowed);
  put_word(image, kDownloadK, s.download_k_allowed);
  image[kConference] = static_cast<uint8_t>(s.conference_number);
  std::memcpy(image + kConfVisited, s.conferences_visited, kConfMapLen);
  std::memcpy(image + kConfScanned, s.conferences_scanned, kConfMapLen);
  put_word(image, kConfAddTime, s.conference_add_time);
  put_word(image, kCredit, s.credit_minutes);
  put_text(image, kLanguage, kLanguageLen, s.language_ext);
  put_text(image, kFullName, kFullNameLen, s.user_full_name);
  put_word(image, kMinutesLeft, s.minutes_left_at_start);
  // Two blanks, as decode_older leaves them, give node 0.
  image[kNode] = static_cast<uint8_t>(std::atoi(s.node_number));
  // The colon of the event time is what tells this layout from the older
  // one, so a time without it is written as midnight.
  put_text(image, kEventTime, kTimeLen, is_clock_time(s.event_time) ? s.event_time : kMidnight);
  put_flag(image, kEventActive, s.event_active);
  put_flag(image, kEventSlides, s.event_slides);
  std::memcpy(image + kMemorized, s.memorized_message, kMemorizedLen);
  // The field is a single character, so it can express ports 0 to 9 only.
  image[kComPort] = static_cast<uint8_t>('0' + s.com_port);
}

void encode_older(const DoorSession& s, uint8_t* image) {
  using namespace older;
  // Port 0 writes the marker that decode_older looks for; without it the caller would read back as
  // being on port 1.
  put_text(image, kConnectSpeed, kOldSpeedLen, s.com_port == 0 ? kOldLocalSpeed : s.connect_speed);
  put_text(image, kFullName, kFullNameLen, s.user_full_name);
  put_text(image, kFirstName, kFirstNameLen, s.user_first_name);
  put_flag(image, kGraphics, s.ansi_graphics);
  put_text(image, kPassword, kPasswordLen, s.user_password);
  put_word(image, kRecordNumber, s.user_record_number);
  // The product is computed in int, so even the largest 16-bit minute count does not overflow.
  mbf_from_seconds(s.logon_minute * kSecondsPerMinute, image + kLogonSeconds);
  mbf_from_seconds(s.time_allowed * kSecondsPerMinute, image + kAllowedSeconds);
  put_text(image, kLogonTime, kTimeLen, s.logon_time);
  put_word(image, kConference, s.conference_number);
  put_word(image, kConfAddTime, s.conference_add_time);
  put_word(image, kCredit, s.credit_minutes);
  put_text(image, kLanguage, kLanguageLen, s.language_ext);
  // A plain 0 or 1 in one byte, not a flag text; decode_older looks at its bit 0.
  image[kErrorCorrected] = s.error_corrected ? 1 : 0;
  image[kNodeChat] = static_cast<uint8_t>(s.node_chat_status);
}

}  // namespace

// The value is the 24-bit mantissa times 2 to the power exponent - 128 - 24. Example: bytes 00 00
// 34 87 give mantissa 0xB40000 and a shift of 135 - 152 = -17, and 0xB40000 >> 17 is 90.
int32_t mbf_to_seconds(const uint8_t* mbf) {
  const int exponent = mbf[3];
  // Exponent 0 means zero whatever the mantissa holds, so the hidden bit must not be added.
  if (exponent == 0) return 0;
  const uint32_t mantissa =
      kMbfHiddenBit | ((mbf[2] & kMbfMantissaTop) << 16) | (mbf[1] << 8) | mbf[0];
  const bool negative = mbf[2] & kMbfSignBit;
  const int shift = exponent - kMbfBias - kMbfMantissaBits;
  // With the hidden bit at 2^23, a left shift of 8 or more leaves 32 bits.
  constexpr int kLargestSafeShift = 7;
  // At a shift of 7 the largest mantissa gives 0x7FFFFF80, which still fits a signed 32-bit
  // number; anything beyond is held at the limit.
  if (shift > kLargestSafeShift) return negative ? INT32_MIN : INT32_MAX;
  // Stays 0 for a shift of -24 or less, where the value is below 1; this also keeps the right
  // shift under the width of the type.
  int32_t whole = 0;
  if (shift >= 0) {
    whole = static_cast<int32_t>(mantissa << shift);
  } else if (shift > -kMbfMantissaBits) {
    whole = static_cast<int32_t>(mantissa >> -shift);
  }
  // The sign is applied after the shift, so fractions are dropped toward zero: -1.5 gives -1.
  return negative ? -whole : whole;
}

// The inverse of mbf_to_seconds. For 90 the highest set bit is 6, so the mantissa is 90 << 17 =
// 0xB40000 and the exponent 128 + 7 = 135, stored as 00 00 34 87.
void mbf_from_seconds(int32_t seconds, uint8_t* mbf) {
  std::memset(mbf, 0, 4);
  // Zero is the four cleared bytes; it has no set bit, so the search below would never find one.
  if (seconds == 0) return;
  const bool negative = seconds < 0;
  // Subtracting in unsigned arithmetic also works for INT32_MIN, whose negation does not fit an
  // int32_t.
  uint32_t magnitude =
      negative ? 0u - static_cast<uint32_t>(seconds) : static_cast<uint32_t>(seconds);
  int top = 31;
  while (!(magnitude & (1u << top))) --top;
  // The highest set bit is moved to bit 23. A value of more than 24 bits loses its low bits:
  // 16777217 is stored as 16777216.
  const int mantissa_top = kMbfMantissaBits - 1;
  const uint32_t mantissa =
      top > mantissa_top ? magnitude >> (top - mantissa_top) : magnitude << (mantissa_top - top);
  mbf[0] = static_cast<uint8_t>(mantissa & 0xFF);
  mbf[1] = static_cast<uint8_t>((mantissa >> 8) & 0xFF);
  // The mask removes the hidden bit so that the sign can take its place.
  mbf[2] =
      static_cast<uint8_t>(((mantissa >> 16) & kMbfMantissaTop) | (negative ? kMbfSignBit : 0));
  mbf[3] = static_cast<uint8_t>(kMbfBias + top + 1);
}

int decode_pcboard_image(const uint8_t* image, DoorSession& s) {
  // Refused before anything is stored, so the session is unchanged; a refusal for the first name
  // comes after the fields have been filled.
  if (has_no_caller(image)) return 1;
  decode_toggles(image, s);
  if (is_newer_layout(image)) {
    decode_newer(image, s);
  } else {
    decode_older(image, s);
  }
  s.text_drop_file = 0;
  // Has to come before the return below, so that the first-name test sees the cleaned name.
  clean_drop_names(s);
  // A caller without a first name cannot be greeted; the file is refused.
  return ends_word(static_cast<uint8_t>(s.user_first_name[0])) ? 1 : 0;
}

void encode_pcboard_image(const DoorSession& s, bool old_layout, uint8_t* image) {
  std::memset(image, 0, kPcboardImageSize);
  // Blanks everything the chosen layout does not write, including the byte of the colon in the
  // older one, so it has to precede the field writes.
  std::memset(image + kPcbCallerAreaStart, kBlank, kPcboardImageSize - kPcbCallerAreaStart);
  put_flag(image, kPcbScreenDisplayOffset, s.screen_display);
  put_flag(image, kPcbPrinterOffset, s.printer_on);
  put_flag(image, kPcbPageBellOffset, s.page_bell);
  put_flag(image, kPcbCallerAlarmOffset, s.caller_alarm);
  image[kPcbSysopNextOffset] = s.sysop_next ? static_cast<uint8_t>(s.sysop_next) : kBlank;
  if (old_layout) {
    encode_older(s, image);
  } else {
    encode_newer(s, image);
  }
}

// The image is always at least the PCBOARD.SYS size, so every offset the
// toolkit uses is inside it; an offset past it is ignored.
void patch_drop_word(int16_t value, uint16_t offset) {
  // The sum is computed as unsigned int, so an offset near 65535 cannot wrap round and pass. In a
  // 144-byte image the last accepted offset is 142.
  if (offset + 2u > kPcboardImageSize) return;
  put_word(session.drop_image, offset, value);
}

// The new state follows from the flag passed in, not from what the image holds at that offset.
uint16_t toggle_drop_flag(uint16_t flag, uint16_t offset) {
  // With nowhere to store it, the caller still gets the flipped value.
  if (offset + 2u > kPcboardImageSize) return flag ? 0 : 1;
  put_flag(session.drop_image, offset, flag ? 0 : 1);
  return flag_at(session.drop_image, offset);
}

void pcboard_finish_image(DoorSession& s) {
  if (s.exit_reason == EXIT_LOGOFF) {
    // The blanks cover the bytes has_no_caller tests, so the image then reads as having no caller.
    // Both credit offsets, 78 and 119, lie in this area too, hence the return before credit is
    // written.
    std::memset(s.drop_image + kPcbCallerAreaStart, kBlank,
                kPcbLogoffBlankEnd - kPcbCallerAreaStart);
    return;
  }
  s.credit_minutes_saved = static_cast<int16_t>(s.credit_minutes_saved + s.credit_minutes);
  // Once added to the saved total the session's credit is cleared, so a second call does not count
  // it twice.
  s.credit_minutes = 0;
  // The offsets are not interchangeable: 119 holds an event flag in the newer layout, and 78 lies
  // inside the allowed-time real of the older one.
  put_word(s.drop_image, s.pcboard_old_layout ? kPcbOldCreditOffset : kPcbCreditOffset,
           s.credit_minutes_saved);
}

}  // namespace door
