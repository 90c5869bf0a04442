// The player file KARVUSER.FIL: one fixed-width text record per cadet who
// ever played, found by name at log-in or added, and rewritten in place
// after a test. Also the daily rule that closes the rooms to a caller who
// has already tested today.
//
// A record is 80 characters counting its newline (81 bytes on disk, CR LF):
//   0-25  name, NUL padded          26-30 record number, "7\0  \0"
//   31-38 date of the last test     39    a blank
//   40-64 points as text, NUL ended 65-72 NULs
//   73-77 question number, "0   \0" 78    "Q", then the newline
//
// Several nodes of a board may share the folder. The find-or-add of log-in
// and the rewrite after a test each run under a DOS region lock on a byte far
// past the end of the player file, which every node honours, so no two nodes
// ever add a record at the same place or mix up each other's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtl/stream.h"

namespace game {

constexpr size_t kPlayerNameLen = 25;
constexpr size_t kPointsTextLen = 25;
constexpr size_t kPlayerRecordChars = 80;  // as read in text mode
constexpr size_t kPlayerRecordBytes = 81;  // as stored, the newline as CR LF
// Field offsets within a record.
constexpr size_t kNameField = 0;
constexpr size_t kNameFieldWidth = 26;
constexpr size_t kRecordNumberField = 26;
constexpr size_t kNumberFieldWidth = 5;
constexpr size_t kTestDateField = 31;
constexpr size_t kDateWidth = 8;
constexpr size_t kSeparatorField = 39;
constexpr size_t kPointsField = 40;
constexpr size_t kPointsFieldWidth = 26;  // the 25 of the text and one NUL
constexpr size_t kQuestionNumberField = 73;
constexpr size_t kEndMarkField = 78;
// A record number or question number the record can hold (four digits).
constexpr int32_t kLargestFieldNumber = 9999;

struct PlayerRecord {
  char name[kPlayerNameLen + 1];
  int32_t record_number;  // 1-based position in the file; 0 before log-in
  int32_t points;
  char points_text[kPointsTextLen + 1];
  int16_t question_number;  // the question file record last drawn
};

// The caller's record, filled at log-in.
extern PlayerRecord current_player;

// The visit's state: the training room is closed, the test rooms are closed,
// questions of the scored test already asked in this visit.
extern uint16_t trained_today;
extern uint16_t tested_today;
extern uint16_t test_questions_asked;

// Searches the records (the player file read in text mode) for the one whose
// name field is exactly `name` and fills current_player from it. Returns
// true on a match; `dated_today` then tells whether its test date is `today`.
bool player_find(const char* name, std::string_view records, const char* today, bool* dated_today);

// Builds the 80 characters of a new cadet's record (the last one a newline).
void player_new_record(const char* name, int32_t record_number, const char* today,
                       char record[kPlayerRecordChars]);

// The 5 bytes of a record number or question number field: the digits and
// a NUL over "    " and a NUL. A number the field cannot hold is stored as
// `unfit`, which the caller chooses (see players.cpp).
void player_number_field(int32_t number, const char* unfit, char field[kNumberFieldWidth]);

// Finds the caller in the player file or adds a record, under the player
// lock, creating the file when it is missing; fills current_player. Returns
// 0, or 1 when the file could not be opened or created (the caller then plays
// without a record). `found` and `dated_today` describe the record found.
int player_enrol(const char* name, const char* today, bool* found, bool* dated_today);

// Logs the session's caller in: finds or adds the record, shows the welcome
// screen, applies the daily rule and waits for Enter.
void player_login();

// Rewrites the caller's date, points_text and question number in place.
// Writes nothing unless the record lies whole in the file. Returns 0, or 1
// when nothing was written.
int player_save();

// The refusal notice of the daily rule; closes every room for the visit.
void show_already_tested();

// Region locks on the player file, shared by the player file and the
// bulletin. Each names one byte far past any data the file can hold.
enum GameLock : uint32_t {
  PLAYER_LOCK = 0,
  BULLETIN_LOCK = 1,
};
// Takes the lock on an open stream of the player file, waiting while another
// node holds it (for up to about ten seconds). Returns true when held.
bool game_lock(rtl::File* f, GameLock which);
// Gives the lock back.
void game_unlock(rtl::File* f, GameLock which);

// Back to the start values.
void players_reset();

}  // namespace game
