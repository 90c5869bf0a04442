// The board's USERS file: the caller's whole user record, read at start-up,
// patched field by field by the application and written back at the end.
// Records are 400 bytes, or 256 bytes beside a PCBOARD.SYS of the older
// layout, and the first record is the sysop's.
#pragma once

#include <cstdint>

#include "door/session.h"

namespace door {

constexpr uint16_t kOldUsersRecordSize = 256;

// Reads record session.user_record_number of the USERS file into
// session.users_image and session.user, and leaves the file open at the start
// of that record. Returns 1, or 0 after a message on the local screen.
int read_users_record(const char* path);

// Copies one field of session.user (passed by its address) into the record
// image and marks the record changed. Returns 0, or 1 when refused: for a
// record of the older layout (which also drops any earlier change) and for
// an address that is not a field of session.user.
int door_user_update(const void* field);

// At the end of the session: writes a changed record back in place (never
// the sysop's, never one of the older layout), then closes the file. Write
// errors are ignored.
void users_file_close_at_exit();

// Fills session fields from a record image; `old_layout` selects the
// 256-byte record.
void decode_users_record(const uint8_t* image, bool old_layout, DoorSession& s);

}  // namespace door
