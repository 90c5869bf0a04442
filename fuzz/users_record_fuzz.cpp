// Feeds arbitrary bytes to the USERS record decoder (the first byte chooses
// the record layout), then copies every field back into the record image as
// the application does and decodes the result again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "door/session.h"
#include "door/users_file.h"
#include "fuzz_check.h"

namespace {

using karov_fuzz::expect;

// Offers every byte address of the user record to the field update; those
// that are not a field are refused.
void update_every_field() {
  const auto* base = reinterpret_cast<const uint8_t*>(&door::session.user);
  for (size_t at = 0; at < sizeof(door::UserRecord); ++at) door::door_user_update(base + at);
}

// Decodes the session's own record image once more.
door::UserRecord decode_own_image(bool old_layout) {
  uint8_t image[door::kUsersRecordSize];
  std::memcpy(image, door::session.users_image, sizeof image);
  door::decode_users_record(image, old_layout, door::session);
  karov_fuzz::expect_session_intact(door::session);
  return door::session.user;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool old_layout = data[0] & 1;
  uint8_t image[door::kUsersRecordSize] = {};
  std::memcpy(image, data + 1, std::min(size - 1, sizeof image));

  door::session_reset();
  door::session.pcboard_old_layout = old_layout;
  door::session.use_users_file = 1;
  std::memcpy(door::session.users_image, image, sizeof image);
  door::decode_users_record(image, old_layout, door::session);
  karov_fuzz::expect_session_intact(door::session);

  update_every_field();
  if (old_layout) {
    expect(door::session.users_changed == 0, "an old-layout record was changed");
    return 0;
  }
  // Once written back by the door, a record reads and writes unchanged.
  decode_own_image(false);
  update_every_field();
  const door::UserRecord once = decode_own_image(false);
  update_every_field();
  const door::UserRecord twice = decode_own_image(false);
  expect(std::memcmp(&once, &twice, sizeof once) == 0, "user record does not settle");
  return 0;
}
