/*
 * Carries one caller's record between the USERS file, its raw bytes in session.users_image and the
 * unpacked session.user. The read at start-up fills both copies and leaves the file open; an
 * update encodes a single member of session.user back into the image; the close at the end writes
 * the image out if it was marked changed. A change made in session.user alone therefore does not
 * reach the disk unless that member is also passed to door_user_update before the close. One table
 * of offsets drives both directions for the 400-byte layout, while the 256-byte layout has its own
 * decoder and is not written back.
 */
#include "door/users_file.h"

#include <cstddef>
#include <cstring>

#include "door/drop_files.h"
#include "door/local_message.h"
#include "door/sysop_log.h"
#include "rtl/dos.h"

namespace door {

namespace {

constexpr char kBlank = ' ';
constexpr int16_t kSysopRecord = 1;
constexpr char kSysopName[] = "SYSOP";

// kText is blank-padded in the record and zero-terminated in memory, kRaw is copied byte for byte
// with no terminator, and kWord is a signed 16-bit number stored low byte first.
enum class FieldKind : uint8_t { kText, kRaw, kWord };

// One field of the 400-byte record and where it is mirrored in UserRecord.
struct UserField {
  size_t member;  // offset in UserRecord
  uint16_t record_offset;
  uint16_t width;
  FieldKind kind;
};

#define USER_FIELD(name, at, width, kind)                  \
  UserField {                                              \
    offsetof(UserRecord, name), at, width, FieldKind::kind \
  }

// The rows leave no gaps: each offset is the previous offset plus its width, and the last row ends
// at 225, where the last-read pointers begin. A kText member of UserRecord needs one byte more
// than its width here, because decoding writes a terminator after it.
constexpr UserField kFields[] = {
    USER_FIELD(caller_name, 0, 25, kText),
    USER_FIELD(city, 25, 24, kText),
    USER_FIELD(password, 49, 12, kText),
    USER_FIELD(business_phone, 61, 13, kText),
    USER_FIELD(home_phone, 74, 13, kText),
    USER_FIELD(last_date_on, 87, 6, kRaw),
    USER_FIELD(last_time_on, 93, 5, kRaw),
    USER_FIELD(expert_flag, 98, 1, kRaw),
    USER_FIELD(protocol, 99, 1, kRaw),
    USER_FIELD(packed_flags, 100, 1, kRaw),
    USER_FIELD(last_dir_scan, 101, 6, kRaw),
    USER_FIELD(security_level, 107, 1, kRaw),
    USER_FIELD(times_on, 108, 2, kWord),
    USER_FIELD(page_length, 110, 1, kRaw),
    USER_FIELD(uploads, 111, 2, kWord),
    USER_FIELD(downloads, 113, 2, kWord),
    USER_FIELD(daily_download_bytes, 115, 8, kRaw),
    USER_FIELD(comment1, 123, 30, kText),
    USER_FIELD(comment2, 153, 30, kText),
    USER_FIELD(elapsed_minutes, 183, 2, kWord),
    USER_FIELD(expiration_date, 185, 6, kRaw),
    USER_FIELD(expired_security, 191, 1, kRaw),
    USER_FIELD(last_conference, 192, 1, kRaw),
    USER_FIELD(conf_enrolled, 193, 5, kRaw),
    USER_FIELD(conf_expired, 198, 5, kRaw),
    USER_FIELD(conf_selected, 203, 5, kRaw),
    USER_FIELD(total_download_bytes, 208, 8, kRaw),
    USER_FIELD(total_upload_bytes, 216, 8, kRaw),
    USER_FIELD(delete_flag, 224, 1, kRaw),
};

#undef USER_FIELD

// The last-read pointers follow the fields: one per conference.
constexpr uint16_t kLastReadOffset = 225;
constexpr size_t kLastReadBytes = kLastReadPointers * kLastReadPointerLen;

// Where the 256-byte record keeps the fields it has.
namespace older {
constexpr uint16_t kCallerName = 0;
constexpr uint16_t kCity = 25;
constexpr uint16_t kPassword = 49;
constexpr uint16_t kBusinessPhone = 61;
constexpr uint16_t kHomePhone = 74;
constexpr uint16_t kLastDate = 87;  // MM?DD?YY
// The date before it takes eight bytes instead of the newer layout's six, so this and the fields
// below sit two bytes further on than in kFields.
constexpr uint16_t kLastTime = 95;
constexpr uint16_t kExpertFlag = 100;
constexpr uint16_t kProtocol = 101;
constexpr uint16_t kPackedFlags = 102;
}  // namespace older

uint8_t* member_of(UserRecord& u, size_t member) {
  return reinterpret_cast<uint8_t*>(&u) + member;
}

// A text field loses its trailing blanks; one that is all blanks keeps one.
void take_trimmed(char* dst, const uint8_t* src, size_t width) {
  std::memcpy(dst, src, width);
  dst[width] = 0;
  // The length stops at an embedded zero, so trimming starts from there. "BOB" followed by blanks
  // becomes "BOB", and a field of blanks only stops at n = 1 and stays a single blank.
  size_t n = strnlen(dst, width);
  while (n > 1 && dst[n - 1] == kBlank) dst[--n] = 0;
}

void decode_field(const UserField& f, const uint8_t* image, UserRecord& u) {
  uint8_t* dst = member_of(u, f.member);
  const uint8_t* src = image + f.record_offset;
  switch (f.kind) {
    case FieldKind::kText:
      take_trimmed(reinterpret_cast<char*>(dst), src, f.width);
      break;
    case FieldKind::kWord: {
      // Bytes 0x2C 0x01 give 300, and 0xFF 0xFF give -1.
      const auto value = static_cast<int16_t>(src[0] | (src[1] << 8));
      std::memcpy(dst, &value, sizeof value);
      break;
    }
    case FieldKind::kRaw:
      std::memcpy(dst, src, f.width);
      break;
  }
}

// Copies a mirrored field into the record image at its width.
void encode_field(const UserField& f, UserRecord& u, uint8_t* image) {
  const uint8_t* src = member_of(u, f.member);
  uint8_t* dst = image + f.record_offset;
  switch (f.kind) {
    case FieldKind::kText: {
      const size_t n = strnlen(reinterpret_cast<const char*>(src), f.width);
      // Blanks go in first so that a shorter new text leaves nothing of a longer old one; the
      // terminator itself is not stored.
      std::memset(dst, kBlank, f.width);
      std::memcpy(dst, src, n);
      break;
    }
    case FieldKind::kWord: {
      int16_t value;
      std::memcpy(&value, src, sizeof value);
      const auto bits = static_cast<uint16_t>(value);
      dst[0] = static_cast<uint8_t>(bits & 0xFF);
      dst[1] = static_cast<uint8_t>(bits >> 8);
      break;
    }
    case FieldKind::kRaw:
      std::memcpy(dst, src, f.width);
      break;
  }
}

void decode_newer(const uint8_t* image, DoorSession& s) {
  for (const UserField& f : kFields) decode_field(f, image, s.user);
  std::memcpy(s.user.last_read, image + kLastReadOffset, kLastReadBytes);
  // Only this layout supplies a page length; decoding an older record leaves s.page_length as it
  // was.
  s.page_length = s.user.page_length;
}

// The older record keeps its last date as eight characters with the month
// in 0-1, the day in 3-4 and the year in 6-7.
void decode_older(const uint8_t* image, DoorSession& s) {
  using namespace older;
  UserRecord& u = s.user;
  take_trimmed(u.caller_name, image + kCallerName, 25);
  take_trimmed(u.city, image + kCity, 24);
  take_trimmed(u.password, image + kPassword, 12);
  take_trimmed(u.business_phone, image + kBusinessPhone, 13);
  take_trimmed(u.home_phone, image + kHomePhone, 13);
  const uint8_t* date = image + kLastDate;
  // Reordered to the newer record's six digits, skipping the separators at 2 and 5: "03/15/94"
  // becomes "940315".
  const uint8_t yymmdd[6] = {date[6], date[7], date[0], date[1], date[3], date[4]};
  std::memcpy(u.last_date_on, yymmdd, sizeof yymmdd);
  std::memcpy(u.last_time_on, image + kLastTime, 5);
  u.expert_flag = static_cast<char>(image[kExpertFlag]);
  u.protocol = static_cast<char>(image[kProtocol]);
  u.packed_flags = image[kPackedFlags];
}

uint16_t record_size() {
  return session.pcboard_old_layout ? kOldUsersRecordSize : kUsersRecordSize;
}

// Byte position of the caller's record, in 32 bits.
int32_t record_position() {
  // Record 1 starts at byte 0. With 400-byte records, record 83 starts at 82 * 400 = 32800,
  // already more than a signed 16-bit number holds.
  return (static_cast<int32_t>(session.user_record_number) - 1) * record_size();
}

// The field of session.user at this address, or null.
const UserField* find_field(const void* field, UserField& last_read) {
  const auto base = reinterpret_cast<uintptr_t>(&session.user);
  const auto at = reinterpret_cast<uintptr_t>(field);
  // Compared as integers, since the caller may pass an address that has nothing to do with
  // session.user.
  if (at < base || at >= base + sizeof(UserRecord)) return nullptr;
  const size_t member = at - base;
  for (const UserField& f : kFields)
    if (f.member == member) return &f;
  const size_t pointers = offsetof(UserRecord, last_read);
  if (member >= pointers && member < pointers + kLastReadBytes &&
      (member - pointers) % kLastReadPointerLen == 0) {
    // The table has no rows for the pointers, so a descriptor is built in the caller's storage;
    // the returned address is good only as long as that object lives.
    last_read = UserField{member, static_cast<uint16_t>(kLastReadOffset + (member - pointers)),
                          static_cast<uint16_t>(kLastReadPointerLen), FieldKind::kRaw};
    return &last_read;
  }
  return nullptr;
}

}  // namespace

void decode_users_record(const uint8_t* image, bool old_layout, DoorSession& s) {
  // Members the older record does not supply stay zero instead of keeping values from an earlier
  // decode.
  std::memset(&s.user, 0, sizeof s.user);
  if (old_layout) {
    decode_older(image, s);
  } else {
    decode_newer(image, s);
  }
  // Must follow the decoding, which would otherwise put the stored name back. The copy includes
  // the terminator.
  if (s.user_record_number == kSysopRecord)
    std::memcpy(s.user.caller_name, kSysopName, sizeof kSysopName);
  s.default_protocol[0] = s.user.protocol;
  s.default_protocol[1] = 0;
}

int read_users_record(const char* path) {
  session.users_changed = 0;
  const int handle = rtl::dos_open(path, kTextDropOpenAccess);
  if (handle < 0) {
    local_message("Unable to open USERS file!\n");
    sysop_log("cannot open the USERS file %s: %s", path, dos_error_reason(rtl::last_dos_error()));
    return 0;
  }
  // Record numbers start at 1; the file is closed again on every failure so
  // that no handle is left behind.
  const int32_t position = record_position();
  // Number 0 would give a negative position, so it is refused before the seek is tried.
  if (session.user_record_number < 1 || !rtl::dos_seek(handle, position, rtl::kSeekSet)) {
    local_message("Error finding USER record!\n");
    sysop_log("the USERS file %s has no record %d", path, session.user_record_number);
    rtl::dos_close(handle);
    return 0;
  }
  // A last record shorter than the request leaves the rest of the image zero.
  std::memset(session.users_image, 0, sizeof session.users_image);
  // Any positive count is accepted, and reading nothing, as at the end of the file, is a failure.
  // The request is 400 bytes for both layouts; decode_older uses none beyond offset 102.
  if (rtl::dos_read(handle, session.users_image, kUsersRecordSize) <= 0) {
    local_message("Error reading USERS\n");
    sysop_log("cannot read record %d of the USERS file %s", session.user_record_number, path);
    rtl::dos_close(handle);
    return 0;
  }
  // Back to the start of the caller's record for the write-back. The seek is
  // absolute, so a short last record still puts the file where it belongs.
  rtl::dos_seek(handle, position, rtl::kSeekSet);
  // Stored only once the read has succeeded, so after a failure users_file_close_at_exit is not
  // handed a handle that was already closed here.
  session.users_handle = static_cast<uint16_t>(handle);
  decode_users_record(session.users_image, session.pcboard_old_layout, session);
  return 1;
}

int door_user_update(const void* field) {
  if (session.pcboard_old_layout) {
    session.users_changed = 0;
    return 1;
  }
  UserField last_read{};
  const UserField* f = find_field(field, last_read);
  // Only the exact start of a member matches; an address inside a name, for example, is refused
  // and leaves the image and the changed mark alone.
  if (!f) return 1;
  encode_field(*f, session.user, session.users_image);
  session.users_changed = 1;
  return 0;
}

void users_file_close_at_exit() {
  // Zero means no open file, which also makes a second call do nothing.
  if (!session.users_handle) return;
  if (session.use_users_file && !session.pcboard_old_layout && session.users_changed &&
      session.user_record_number != kSysopRecord) {
    rtl::dos_seek(session.users_handle, record_position(), rtl::kSeekSet);
    // The whole image goes out, not just the changed fields, so a short last record is written at
    // the full 400 bytes with its zeroed tail.
    rtl::dos_write(session.users_handle, session.users_image, kUsersRecordSize);
  }
  rtl::dos_close(session.users_handle);
  session.users_handle = 0;
}

}  // namespace door
