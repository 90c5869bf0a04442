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
// Records are found by that stored layout: record r is the 81 bytes from
// 81 x (r - 1), and it is in place when they end in CR LF and hold no other
// line feed. A file that does not fit the layout is never grown: a record cut
// short at the end is completed, a file of LF-only line ends is given its CRs
// back, and any other damage is reported to the sysop and left for the sysop
// to mend, the cadets behind it playing without a record meanwhile.
//
// Several nodes of a board may share the folder. The find-or-add of log-in,
// the start of a test and the rewrite after it each run under a DOS region
// lock on a byte far past the end of the player file, which every node
// honours, so no two nodes ever add a record at the same place or mix up
// each other's lines. A node testing a cadet holds that cadet's test claim,
// another such byte, until the test is saved, so one cadet cannot test on
// two nodes at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "rtl/stream.h"

namespace game {

constexpr const char* kPlayerFile = "KARVUSER.FIL";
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

// The visit's state; one instance, `visit`.
struct VisitState {
  uint16_t trained_today = 0;         // the training room is closed
  uint16_t tested_today = 0;          // the test rooms are closed
  uint16_t test_questions_asked = 0;  // questions of the scored test asked in this visit
};
extern VisitState visit;

// How the player file lies against the stored layout.
struct PlayerFileShape {
  int32_t in_place = 0;  // records in place from the start of the file
  long size = 0;         // the file's size as stored
  // A record out of place before the end: its bytes are not 81 ending in CR
  // LF, or a piece cut short at the end holds a line feed.
  bool damaged = false;

  // Every byte belongs to a record in place.
  bool fits() const { return !damaged && size == in_place * static_cast<long>(kPlayerRecordBytes); }
  // Records in place, then a piece of one that a write cut short.
  bool torn() const { return !damaged && !fits(); }
};

// Whether the 81 bytes are a record in place: CR LF at their end and no
// other line feed.
bool player_record_in_place(const char* stored);

// The name field of a record whose cadet the sysop removed: a DEL byte, which
// no caller's name can hold (names lose their control characters), then
// NULs. No log-in ever finds such a record and no save lands on it, while it
// keeps its place, so that no other record moves.
constexpr const char* kRemovedName = "\x7F";
// Whether the stored record is one of a removed cadet.
bool player_record_removed(const char* stored);

// The fields of the stored record at `position` (1-based): its name, its
// position as record_number, the points and the question number.
void player_read_fields(const char* stored, int32_t position, PlayerRecord* record);

// Reads the player file through `f` (a binary stream) from its start, one
// record at a time with no more memory than one record, and hands each
// record in place with its position (1-based) to `take`, which returns
// false to be given no more. Reading stops at the first record out of place.
// The shape describes the file as far as it was read, and its size.
PlayerFileShape read_player_records(rtl::File* f,
                                    const std::function<bool(const char*, int32_t)>& take);

// Searches the player file, open as a binary stream, for the first record
// in place whose name field is exactly `name`, and fills current_player
// from it. Returns true on a match; `dated_today` then tells whether its test
// date is `today`. `shape` receives the file's shape.
bool player_find(rtl::File* f, const char* name, const char* today, bool* dated_today,
                 PlayerFileShape* shape);

// Builds the 80 characters of a new cadet's record (the last one a newline).
void player_new_record(const char* name, int32_t record_number, const char* today,
                       char record[kPlayerRecordChars]);

// The 5 bytes of a record number or question number field: the digits and
// a NUL over "    " and a NUL. A number the field cannot hold is stored as
// `unfit`, which the caller chooses (see players.cpp).
void player_number_field(int32_t number, const char* unfit, char field[kNumberFieldWidth]);

// Finds the caller in the player file or adds a record, under the player
// lock, creating the file when it is missing; fills current_player. A file
// that cannot be written is searched through a read-only handle. Returns 0,
// or 1 when the caller has no record (the file cannot be read, made or
// grown; the caller then plays without one, and the sysop's log says why).
// `found` and `dated_today` describe the record found.
int player_enrol(const char* name, const char* today, bool* found, bool* dated_today);

// Logs the session's caller in: finds or adds the record, shows the welcome
// screen, applies the daily rule and waits for Enter.
void player_login();

// Rewrites the caller's date, points_text and question number in place.
// Writes nothing unless the record lies whole in the file. When the stored
// points are no longer what log-in found (the sysop reset them meanwhile),
// the visit's own points are added to the stored ones instead, and `points`
// and points_text are set to the total saved. Returns 0, or 1 when nothing
// was written (the sysop's log then says why).
int player_save();

// At the start of a test: whether the cadet may take it. Under the player
// lock the cadet's record is read again, and a cadet whom another node has
// tested today (the record is dated today and no longer as log-in found it),
// or is testing now, is refused as the daily rule refuses.
// When the test may start, this node holds the cadet's test claim until
// player_end_test. A cadet without a record is never refused here.
bool player_begin_test();
// Gives the test claim back once the test is saved or left.
void player_end_test();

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

// Completes a repair of the player file's line ends that a node began and
// did not finish. Under the player lock, before the file is read or written.
void player_finish_mending();

// Back to the start values.
void players_reset();

}  // namespace game
