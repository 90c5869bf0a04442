// Feeds arbitrary bytes to the PCBOARD.SYS image decoder, then sends the
// session through the board toggles and the write-back the door makes at
// the end, and through the image a board would write for the same caller.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/pcboard_sys.h"
#include "door/session.h"
#include "fuzz_check.h"

namespace {

using karov_fuzz::expect;

// A 4-byte real holds 24 bits of mantissa: whole numbers below this
// magnitude survive a trip through one exactly.
constexpr int32_t kExactSeconds = 1 << 24;

constexpr uint16_t kToggleOffsets[] = {door::kPcbScreenDisplayOffset, door::kPcbPrinterOffset,
                                       door::kPcbPageBellOffset, door::kPcbCallerAlarmOffset};

// A whole number of seconds comes back from a 4-byte real as it went in.
void expect_seconds_round_trip(const uint8_t* image) {
  int32_t seconds = 0;
  std::memcpy(&seconds, image, sizeof seconds);
  seconds %= kExactSeconds;
  uint8_t mbf[4];
  door::mbf_from_seconds(seconds, mbf);
  expect(door::mbf_to_seconds(mbf) == seconds, "seconds round trip through a 4-byte real");
  door::mbf_to_seconds(image + door::kPcbOldCreditOffset);
}

// The image a board writes for the decoded caller decodes to a session that
// writes the very same image again.
void expect_encoding_settles(bool old_layout) {
  uint8_t first[door::kPcboardImageSize];
  uint8_t second[door::kPcboardImageSize];
  door::encode_pcboard_image(door::session, old_layout, first);
  door::session_reset();
  if (door::decode_pcboard_image(first, door::session) != 0) return;
  karov_fuzz::expect_session_intact(door::session);
  door::encode_pcboard_image(door::session, old_layout, second);
  for (size_t i = 0; i < sizeof first; ++i) {
    if (first[i] == second[i]) continue;
    std::fprintf(stderr, "image byte %zu: %02X then %02X\n", i, first[i], second[i]);
    karov_fuzz::fail("encoded image does not settle");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t image[door::kPcboardImageSize] = {};
  std::memcpy(image, data, std::min(size, sizeof image));
  const uint8_t ending = size > sizeof image ? data[sizeof image] : 0;

  expect_seconds_round_trip(image);

  door::session_reset();
  std::memcpy(door::session.drop_image, image, sizeof image);
  door::session.drop_image_length = static_cast<uint16_t>(std::min(size, sizeof image));
  const int refused = door::decode_pcboard_image(image, door::session);
  karov_fuzz::expect_session_intact(door::session);
  karov_fuzz::expect_names_clean(door::session);
  if (refused) return 0;

  for (uint16_t offset : kToggleOffsets) door::toggle_drop_flag(ending & 1, offset);
  door::patch_drop_word(static_cast<int16_t>(ending * 257), door::kPcbMinutesLeftOffset);
  door::session.exit_reason = static_cast<door::ExitReason>(ending % (door::EXIT_LOGOFF + 1));
  door::session.credit_minutes = static_cast<int16_t>(ending * 131);
  door::pcboard_finish_image(door::session);
  karov_fuzz::expect_session_intact(door::session);

  expect_encoding_settles(door::session.pcboard_old_layout != 0);
  return 0;
}
