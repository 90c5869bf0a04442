// The PCBOARD.SYS image: its two layouts (told apart by the colon of the
// event time), the 4-byte reals of the older one, and the patches the
// session makes before the board reads the file back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "door/session.h"

namespace door {

// Offsets in the image that the session patches.
constexpr uint16_t kPcbScreenDisplayOffset = 0;
constexpr uint16_t kPcbPrinterOffset = 2;
constexpr uint16_t kPcbPageBellOffset = 4;
constexpr uint16_t kPcbCallerAlarmOffset = 6;
constexpr uint16_t kPcbSysopNextOffset = 8;
constexpr uint16_t kPcbMinutesLeftOffset = 109;  // newer layout only
constexpr uint16_t kPcbCreditOffset = 78;
constexpr uint16_t kPcbOldCreditOffset = 119;
// The caller's area: all blanks in 9 to 28 means no caller; a logoff blanks
// 9 to 127.
constexpr uint16_t kPcbCallerAreaStart = 9;
constexpr uint16_t kPcbNoCallerEnd = 29;
constexpr uint16_t kPcbLogoffBlankEnd = 128;
// The newer layout has the colon of its event time HH:MM here.
constexpr uint16_t kPcbEventColonOffset = 114;

// Seconds held in a 4-byte real of the older layout (mantissa in bytes 0 to
// 2 with the sign in the top bit of byte 2, exponent with bias 128 in byte 3),
// truncated toward zero; a value beyond 32 bits is held at the 32-bit limit.
int32_t mbf_to_seconds(const uint8_t* mbf);
// Stores a whole number of seconds as a 4-byte real of the older layout.
void mbf_from_seconds(int32_t seconds, uint8_t* mbf);

// Fills the session from a 144-byte image (bytes a short file lacks are 0);
// the names are taken without their control characters. Returns 0, or 1
// when the image has no caller or a blank first name.
int decode_pcboard_image(const uint8_t* image, DoorSession& s);
// Builds a 144-byte image of either layout from the session's fields, as a
// board would write it for this caller.
void encode_pcboard_image(const DoorSession& s, bool old_layout, uint8_t* image);

// Stores a 16-bit value, low byte first, into the session's drop image.
void patch_drop_word(int16_t value, uint16_t offset);
// Flips a board toggle in the drop image ("-1" when it was 0, " 0" when it
// was 1) and returns the new value.
uint16_t toggle_drop_flag(uint16_t flag, uint16_t offset);

// Makes the image ready for the board: a logoff blanks the caller's area,
// every other end writes the credit minutes (saved plus this session's).
void pcboard_finish_image(DoorSession& s);

}  // namespace door
