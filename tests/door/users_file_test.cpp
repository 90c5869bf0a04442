/*
 * Follows a caller's USERS record through a fake DOS: reading fills session.user with trimmed
 * fields and session.users_image with the raw bytes, an update copies one field back into that
 * image, and closing at exit writes the image to the file. The record number has to be chosen
 * before the read. The fake's files, writes, open handles and screen show what the door did.
 */
#include "door/users_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/session.h"
#include "support/fake_dos.h"

namespace door {
namespace {

// s must not be longer than width: the subtraction is unsigned and would wrap to a huge count.
std::string padded(const std::string& s, size_t width) {
  return s + std::string(width - s.size(), ' ');
}

// Record k of a 400-byte USERS file: recognisable in every field.
std::string record400(int k) {
  std::string r(kUsersRecordSize, '\0');
  // Replaces as many bytes as it puts in, so the record keeps its length and later offsets stay
  // true.
  auto put = [&](size_t at, const std::string& s) { r.replace(at, s.size(), s); };
  put(0, padded("CADET " + std::to_string(k), 25));
  put(25, padded("AUSTIN", 24));
  put(49, padded("HUSH", 12));
  put(61, padded("512-555-0100", 13));
  put(74, std::string(13, ' '));  // an all-blank home phone
  put(87, "931231");
  put(93, "10:15");
  put(98, "YZ");
  r[100] = 0x5A;
  put(101, "931230");
  r[107] = static_cast<char>(110);
  r[108] = static_cast<char>(k), r[109] = 0x01;  // times on 256 + k
  r[110] = 30;
  put(123, padded("FIRST COMMENT", 30));
  put(153, padded("", 30));
  put(193, "\x01\x02\x03\x04\x05");
  // Forty entries of four bytes run from 225 to 384, right up to the tail at 385. Entry p carries
  // p in its first byte, so entry 39 can be recognised at offset 381.
  for (int p = 0; p < 40; ++p) r[225 + 4 * p] = static_cast<char>(p);
  put(385, std::string(15, '#'));
  return r;
}

// Record k of a 256-byte USERS file.
std::string record256(int k) {
  std::string r(kOldUsersRecordSize, '\0');
  auto put = [&](size_t at, const std::string& s) { r.replace(at, s.size(), s); };
  put(0, padded("OLD CADET " + std::to_string(k), 25));
  put(25, padded("WACO", 24));
  // Eight characters with slashes, where the longer record has six digits; the reader must turn
  // this into 931231.
  put(87, "12/31/93");
  put(95, "23:59");
  put(100, "NX");
  return r;
}

class UsersFile : public ::testing::Test {
 protected:
  void SetUp() override { session_reset(); }

  std::string make_file(bool old_layout, int records) {
    std::string bytes;
    // Records count from 1, so record k starts at (k - 1) times the record size.
    for (int k = 1; k <= records; ++k) bytes += old_layout ? record256(k) : record400(k);
    original = bytes;
    return dos.put("USERS", bytes);
  }

  karov_test::FakeDosMachine machine;
  karov_test::FakeDos& dos = machine.dos();
  std::string original;
};

TEST_F(UsersFile, ReadsTheCallersRecordWithBlanksTrimmed) {
  const std::string path = make_file(false, 3);
  session.user_record_number = 2;
  ASSERT_EQ(read_users_record(path.c_str()), 1);
  EXPECT_EQ(dos.opens[0].access, 0x42);
  EXPECT_EQ(session.users_changed, 0);
  EXPECT_STREQ(session.user.caller_name, "CADET 2");
  EXPECT_STREQ(session.user.city, "AUSTIN");
  // An all-blank field comes back as one blank, not as an empty text.
  EXPECT_STREQ(session.user.home_phone, " ");
  EXPECT_STREQ(session.user.last_date_on, "931231");
  EXPECT_STREQ(session.user.last_time_on, "10:15");
  EXPECT_EQ(session.user.expert_flag, 'Y');
  EXPECT_EQ(session.user.protocol, 'Z');
  EXPECT_STREQ(session.default_protocol, "Z");
  EXPECT_EQ(session.user.packed_flags, 0x5A);
  EXPECT_EQ(session.user.security_level, 110);
  EXPECT_EQ(session.user.times_on, 258);
  EXPECT_EQ(session.user.page_length, 30);
  EXPECT_EQ(session.page_length, 30);
  EXPECT_STREQ(session.user.comment1, "FIRST COMMENT");
  EXPECT_STREQ(session.user.comment2, " ");
  EXPECT_STREQ(reinterpret_cast<char*>(session.user.conf_enrolled), "\x01\x02\x03\x04\x05");
  EXPECT_EQ(session.user.last_read[39][0], 39);
  EXPECT_EQ(std::memcmp(session.users_image, original.data() + 400, 400), 0);
}

TEST_F(UsersFile, ChangedFieldIsPaddedAndTheRecordWrittenInPlace) {
  const std::string path = make_file(false, 3);
  session.use_users_file = 1;
  session.user_record_number = 2;
  ASSERT_EQ(read_users_record(path.c_str()), 1);

  std::strcpy(session.user.city, "DALLAS");
  EXPECT_EQ(door_user_update(session.user.city), 0);
  EXPECT_EQ(session.users_changed, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(session.users_image) + 25, 24),
            "DALLAS" + std::string(18, ' '));
  // As a 16-bit word, low byte first, -2 is FE FF, the bytes expected at 108 and 109.
  session.user.times_on = -2;
  EXPECT_EQ(door_user_update(&session.user.times_on), 0);
  // One byte changes, but the update names the whole entry by its start. The byte lands at 225 + 4
  // * 3 + 1 = 238 in the record.
  session.user.last_read[3][1] = 0x77;
  EXPECT_EQ(door_user_update(session.user.last_read[3]), 0);

  users_file_close_at_exit();
  // Three updates end in a single write of the whole record, at (2 - 1) * 400.
  ASSERT_EQ(dos.writes.size(), 1u);
  EXPECT_EQ(dos.writes[0].offset, 400);
  EXPECT_EQ(dos.writes[0].length, 400u);
  EXPECT_EQ(dos.open_handles(), 0u);

  std::string expected = original;
  expected.replace(400 + 25, 24, "DALLAS" + std::string(18, ' '));
  expected[400 + 108] = '\xFE', expected[400 + 109] = '\xFF';
  expected[400 + 225 + 12 + 1] = 0x77;
  EXPECT_EQ(dos.file(path), expected);
}

// A field or a last_read entry is named by its starting address. Another session member, the
// middle of the city and a byte inside an entry each return 1 and mark nothing as changed.
TEST_F(UsersFile, RefusesAddressesThatAreNotFields) {
  const std::string path = make_file(false, 2);
  session.user_record_number = 2;
  ASSERT_EQ(read_users_record(path.c_str()), 1);
  EXPECT_EQ(door_user_update(session.user_full_name), 1);
  EXPECT_EQ(door_user_update(session.user.city + 1), 1);
  EXPECT_EQ(door_user_update(&session.user.last_read[3][2]), 1);
  EXPECT_EQ(session.users_changed, 0);
}

// Record 1 gets the name SYSOP in place of the file's CADET 1. An update still returns 0, yet
// closing writes nothing.
TEST_F(UsersFile, SysopRecordIsNamedAndNeverWritten) {
  const std::string path = make_file(false, 2);
  session.use_users_file = 1;
  session.user_record_number = 1;
  ASSERT_EQ(read_users_record(path.c_str()), 1);
  EXPECT_STREQ(session.user.caller_name, "SYSOP");
  std::strcpy(session.user.city, "DALLAS");
  EXPECT_EQ(door_user_update(session.user.city), 0);
  users_file_close_at_exit();
  EXPECT_TRUE(dos.writes.empty());
  EXPECT_EQ(dos.open_handles(), 0u);
  EXPECT_EQ(dos.file(path), original);
}

TEST_F(UsersFile, OlderLayoutReadsIn256ByteStepsAndRefusesUpdates) {
  const std::string path = make_file(true, 3);
  session.use_users_file = 1;
  session.pcboard_old_layout = 1;
  session.user_record_number = 3;  // the last one: the 400-byte read comes up short
  ASSERT_EQ(read_users_record(path.c_str()), 1);
  EXPECT_STREQ(session.user.caller_name, "OLD CADET 3");
  EXPECT_STREQ(session.user.city, "WACO");
  EXPECT_STREQ(session.user.last_date_on, "931231");
  EXPECT_STREQ(session.user.last_time_on, "23:59");
  EXPECT_EQ(session.user.expert_flag, 'N');
  EXPECT_EQ(session.user.protocol, 'X');
  EXPECT_EQ(session.page_length, 23);

  // Set beforehand to show that a refused update clears it.
  session.users_changed = 1;
  EXPECT_EQ(door_user_update(session.user.city), 1);
  EXPECT_EQ(session.users_changed, 0);
  users_file_close_at_exit();
  EXPECT_TRUE(dos.writes.empty());
  EXPECT_EQ(dos.open_handles(), 0u);
}

// Records 0 and -5 would start before the file, at -400 and -2400, so finding them fails. Record 4
// starts at 1200, exactly the end, so it is found but the read gets nothing.
TEST_F(UsersFile, FailuresReportAndLeaveNothingOpen) {
  const std::string path = make_file(false, 3);
  const struct {
    const char* name;
    std::string path;
    int16_t record;
    const char* message;
  } cases[] = {
      {"no file", "NONE", 2, "Unable to open USERS file!\n"},
      {"record 0", path, 0, "Error finding USER record!\n"},
      {"negative record", path, -5, "Error finding USER record!\n"},
      {"one past the end", path, 4, "Error reading USERS\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dos.screen.clear();
    session.user_record_number = c.record;
    EXPECT_EQ(read_users_record(c.path.c_str()), 0);
    EXPECT_EQ(dos.screen, c.message);
    EXPECT_EQ(dos.open_handles(), 0u);
    EXPECT_EQ(session.users_handle, 0);
  }
}

}  // namespace
}  // namespace door
