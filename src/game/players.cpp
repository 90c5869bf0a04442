#include "game/players.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "door/session.h"
#include "door/sysop_log.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/game_config.h"
#include "game/game_screen.h"
#include "rtl/dos.h"

namespace game {

PlayerRecord current_player;
VisitState visit;

namespace {

constexpr int kColorYellow = 14;  // toolkit colours
constexpr int kColorWhite = 15;
constexpr uint32_t kNoticePauseMs = 2000;

constexpr const char* kEmptyNumberField = "    ";  // and the NUL after it
constexpr const char* kNewPointsText = "0000";
constexpr const char* kNewQuestionNumber = "0   ";  // and the NUL after it
constexpr char kEndMark = 'Q';
constexpr char kCr = '\r';
constexpr char kLf = '\n';
// A record number the field cannot hold is left as four blanks: the record
// is found and rewritten by its position in the file, never by this field.
constexpr const char* kUnfitRecordNumber = "";
// A question number the field cannot hold is saved as 0, so the caller's
// next visit starts again at the first question, as a number beyond the end
// of the question file would.
constexpr const char* kUnfitQuestionNumber = "0";

// A record whose line end lost its CR (a file saved with LF-only line ends).
constexpr size_t kLineFeedRecordBytes = kPlayerRecordBytes - 1;
// Mending such a file: the mended copy while it is written, then under the
// name that says it is whole and waits to be copied over the player file.
constexpr const char* kMendingFile = "KARVUSER.NEW";
constexpr const char* kMendedFile = "KARVUSER.$$$";

// The lock bytes lie at 2 GiB less 64 KiB, far past the end of any player
// file (9999 records take under 1 MiB), so no read or write ever meets them.
constexpr uint32_t kLockBase = 0x7FFF0000;
// The test claims: one byte per record position from 2 GiB on, where no
// DOS file position reaches, apart from the game locks.
constexpr uint32_t kClaimBase = 0x80000000;
constexpr uint32_t kLockLength = 1;
// A node holds a lock only while it reads or writes a few records, never
// across a screen or a key, so a refused lock is retried after a wait of
// half a timer tick to one and a half (27 to 82 ms, spread per node, 55 ms
// on average). After about five minutes of refusals (a node stopped while
// holding it) the node gives up and writes nothing: the cadet plays
// unrecorded rather than risk another cadet's record. A session that is
// ending (the caller hung up, the time is up) gives up at the first refusal
// instead: nobody is left to wait for, and the record stays as it was.
constexpr uint32_t kLockRetryMs = 55;
constexpr int kLockAttempts = 5455;  // about five minutes of retries

constexpr size_t kCopyChunk = 512;

// What a save rewrites: the record from its test date to the end of its
// question number, the NULs between the points and the question number
// included, so that it goes to the file in one write. A node stopped in the
// middle of a save then leaves the record as it was or as saved, never with
// the new points beside the old question number.
constexpr size_t kSavedSpanStart = kTestDateField;
constexpr size_t kSavedSpanEnd = kQuestionNumberField + kNumberFieldWidth;
constexpr size_t kSavedSpanLength = kSavedSpanEnd - kSavedSpanStart;

// The part of the caller's record that a save changes and that tells
// whether another node saved it meanwhile: the date and the points.
constexpr size_t kSeenSpanLength = kPointsField + kPointsFieldWidth - kTestDateField;

// The test claim this node holds: the player file kept open with its
// cadet's claim byte locked, from the start of a test until it is saved;
// and the caller's record as log-in found or made it.
struct TestClaim {
  rtl::File* file = nullptr;
  uint32_t offset = 0;
  char seen[kSeenSpanLength] = {};
  bool seen_at_login = false;  // `seen` holds what log-in found
};
TestClaim test_claim;

// Reads the decimal digits at the start of a field, up to the first other
// byte or the field's end. Large values stop at INT32_MAX.
int32_t field_digits(const char* p, size_t width) {
  int64_t value = 0;
  for (size_t i = 0; i < width && p[i] >= '0' && p[i] <= '9'; ++i) {
    value = std::min<int64_t>(value * 10 + (p[i] - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(value);
}

// A question number may have been stored with a minus sign (a damaged
// record); it reads negative, and the question file then starts over. The
// points field holds digits only, so a sign there reads as no digits.
int32_t signed_field(const char* p, size_t width) {
  if (width > 0 && p[0] == '-') return -field_digits(p + 1, width - 1);
  return field_digits(p, width);
}

// True when the record's name field holds exactly `name`: the name's bytes,
// then the NUL padding (a 25-character name is followed by the field's last
// NUL). A record whose name merely begins with `name` belongs to someone else.
bool name_field_is(const char* record, const char* name, size_t length) {
  return std::memcmp(record + kNameField, name, length) == 0 && record[kNameField + length] == '\0';
}

// Whether the stored record is the caller's own.
bool callers_record(const char* stored) {
  return player_record_in_place(stored) &&
         name_field_is(stored, current_player.name, strnlen(current_player.name, kPlayerNameLen));
}

// Copies `text` into `width` bytes, padding with NULs.
void put_padded(char* dest, const char* text, size_t width) {
  size_t n = strnlen(text, width);
  std::memcpy(dest, text, n);
  std::memset(dest + n, 0, width - n);
}

// Remembers the caller's record as log-in found or made it.
void remember_seen(const char* record) {
  std::memcpy(test_claim.seen, record + kTestDateField, kSeenSpanLength);
  test_claim.seen_at_login = true;
}

// Fills current_player from record number `position` (1-based) of the file.
void take_record(const char* record, int32_t position) {
  player_read_fields(record, position, &current_player);
  remember_seen(record);
}

// The file's size as stored, or -1 (for a file larger than a DOS position
// reaches, too).
long stored_size(rtl::File* f) {
  if (rtl::fseek(f, 0, rtl::kSeekEnd) != 0) return -1;
  return rtl::ftell(f);
}

long record_start(int32_t position) {
  return static_cast<long>(kPlayerRecordBytes) * (position - 1);
}

// Reads the stored bytes of record `position`; false when the file has no
// whole record there.
bool read_record_at(rtl::File* f, int32_t position, char stored[kPlayerRecordBytes]) {
  return rtl::fseek(f, record_start(position), rtl::kSeekSet) == 0 &&
         rtl::fread(stored, 1, kPlayerRecordBytes, f) == kPlayerRecordBytes;
}

// Says in the sysop's log where the player file stops fitting its records.
void report_misfit(const PlayerFileShape& shape, const char* unrecorded) {
  door::sysop_log(
      "%s does not fit its records from record %ld (byte %ld) on: it is not grown "
      "until it is mended%s%s%s",
      kPlayerFile, static_cast<long>(shape.in_place) + 1, record_start(shape.in_place + 1),
      unrecorded ? "; " : "", unrecorded ? unrecorded : "",
      unrecorded ? " plays without a record" : "");
}

// Whether the file is records of 80 bytes whose line ends lost their CRs and
// nothing else, so that giving every line end its CR back is the only way to
// read it.
bool line_feeds_only(rtl::File* f, long size) {
  if (size <= 0 || size % static_cast<long>(kLineFeedRecordBytes) != 0) return false;
  rtl::rewind(f);
  char record[kLineFeedRecordBytes];
  long records = 0;
  while (rtl::fread(record, 1, sizeof record, f) == sizeof record) {
    const void* lf = std::memchr(record, kLf, sizeof record);
    if (lf != record + sizeof record - 1 || record[sizeof record - 2] == kCr) return false;
    ++records;
  }
  return records * static_cast<long>(kLineFeedRecordBytes) == size;
}

// Copies the whole mended file over the player file (which it covers, being
// longer) and drops it. Run again after a node stopped midway, it ends the
// same way. True when nothing was left to finish or the copy is done.
bool copy_mended_over() {
  rtl::File* from = rtl::fopen(kMendedFile, "rb");
  if (!from) return rtl::last_dos_error() == rtl::kDosFileNotFound;
  rtl::File* to = rtl::fopen(kPlayerFile, "r+b");
  bool ok = to != nullptr;
  char chunk[kCopyChunk];
  long copied = 0;
  for (size_t n; ok && (n = rtl::fread(chunk, 1, sizeof chunk, from)) > 0;) {
    ok = rtl::fwrite(chunk, 1, n, to) == n;
    copied += static_cast<long>(n);
  }
  ok = ok && !rtl::ferror(from) && rtl::chsize(to, copied) == 0;
  if (to) ok = rtl::fclose(to) == 0 && ok;
  rtl::fclose(from);
  return ok && rtl::remove(kMendedFile) == 0;
}

// Gives every record of an LF-only player file its CR back. The mended copy
// is written whole beside the file and renamed as finished before it is
// copied over, so a node stopped at any point leaves the file as it was, or
// a finished copy that the next node puts in place. Under the player lock.
bool mend_line_ends(rtl::File* f) {
  rtl::File* out = rtl::fopen(kMendingFile, "wb");
  if (!out) return false;
  rtl::rewind(f);
  char record[kPlayerRecordBytes];
  bool ok = true;
  while (ok && rtl::fread(record, 1, kLineFeedRecordBytes, f) == kLineFeedRecordBytes) {
    record[kPlayerRecordBytes - 2] = kCr;
    record[kPlayerRecordBytes - 1] = kLf;
    ok = rtl::fwrite(record, 1, sizeof record, out) == sizeof record;
  }
  ok = rtl::fclose(out) == 0 && ok;
  if (!ok || rtl::rename(kMendingFile, kMendedFile) != 0) {
    rtl::remove(kMendingFile);
    return false;
  }
  return copy_mended_over();
}

// Mends a file whose records lost the CRs of their line ends, saying so.
// True when the file was mended and is to be read again.
bool mend_if_line_feeds_only(rtl::File* f, const PlayerFileShape& shape) {
  if (!shape.damaged || shape.in_place != 0 || !line_feeds_only(f, shape.size)) return false;
  if (!mend_line_ends(f)) {
    door::sysop_log("%s has line ends without CR and cannot be mended (%s)", kPlayerFile,
                    rtl::dos_error_text(rtl::last_dos_error()));
    return false;
  }
  door::sysop_log("%s had line ends without CR: every record now ends in CR LF", kPlayerFile);
  return true;
}

// Appends a new record for the caller at the file's end, completing a
// record that a failed write left short first, so that the new one starts at
// its own place; fills current_player. 0, or the DOS error (the file is then
// cut back to its size before).
uint16_t append_record(rtl::File* f, const PlayerFileShape& shape, const char* today) {
  char stored[2 * kPlayerRecordBytes] = {};
  size_t length = 0;
  int32_t position = shape.in_place + 1;
  if (shape.torn()) {
    const size_t have = static_cast<size_t>(shape.size - record_start(position));
    stored[kEndMarkField] = kEndMark;
    stored[kPlayerRecordBytes - 2] = kCr;
    stored[kPlayerRecordBytes - 1] = kLf;
    length = kPlayerRecordBytes - have;
    std::memmove(stored, stored + have, length);
    ++position;
  }
  char record[kPlayerRecordChars];
  player_new_record(current_player.name, position, today, record);
  std::memcpy(stored + length, record, kPlayerRecordChars - 1);
  stored[length + kPlayerRecordBytes - 2] = kCr;
  stored[length + kPlayerRecordBytes - 1] = kLf;
  length += kPlayerRecordBytes;
  if (rtl::fwrite(stored, 1, length, f) != length || rtl::fflush(f) != 0) {
    const uint16_t error = rtl::last_dos_error();
    rtl::chsize(f, shape.size);  // no piece of the record stays behind
    return error ? error : rtl::kDosDiskFull;
  }
  current_player.record_number = position;
  remember_seen(record);
  return 0;
}

// Adds the caller's record when the file may grow; otherwise says why not.
bool add_cadet(rtl::File* f, const PlayerFileShape& shape, bool locked, const char* today) {
  const char* cadet = current_player.name;
  if (!locked) {
    door::sysop_log("%s is held by another node: %s plays without a record", kPlayerFile, cadet);
    return false;
  }
  if (shape.damaged) {
    report_misfit(shape, cadet);
    return false;
  }
  const uint16_t error = append_record(f, shape, today);
  if (error) {
    door::sysop_log("%s cannot take a record for %s (%s): the cadet plays without one", kPlayerFile,
                    cadet, rtl::dos_error_text(error));
  }
  return error == 0;
}

// The points of a points field: its digits, up to the first other byte.
int32_t points_of(const char* field) {
  return field_digits(field, kPointsTextLen);
}

// When the stored points are no longer those log-in found, they were
// changed meanwhile: the sysop reset the scores, or (across midnight, which
// the daily rule does not see) another node saved a test of this cadet. The
// visit then adds its own points to the stored total instead of putting back
// the total it began with, so that a reset holds for a cadet who was playing
// through it and no node's test is lost.
void rebase_points(const char* stored) {
  const char* seen_points = test_claim.seen + (kPointsField - kTestDateField);
  const char* stored_points = stored + kPointsField;
  if (!test_claim.seen_at_login || std::memcmp(seen_points, stored_points, kPointsTextLen) == 0) {
    return;
  }
  const int64_t earned = int64_t{current_player.points} - points_of(seen_points);
  const int64_t total = std::clamp<int64_t>(points_of(stored_points) + earned, 0, INT32_MAX);
  current_player.points = static_cast<int32_t>(total);
  std::snprintf(current_player.points_text, sizeof current_player.points_text, "%ld",
                static_cast<long>(current_player.points));
}

// Puts the caller's date, points and question number into the saved span;
// the bytes between the points and the question number stay as stored.
void fill_saved_span(char span[kSavedSpanLength]) {
  put_padded(span + (kTestDateField - kSavedSpanStart), door::session.current_date, kDateWidth);
  span[kSeparatorField - kSavedSpanStart] = ' ';
  put_padded(span + (kPointsField - kSavedSpanStart), current_player.points_text,
             kPointsFieldWidth);
  player_number_field(current_player.question_number, kUnfitQuestionNumber,
                      span + (kQuestionNumberField - kSavedSpanStart));
}

// Rewrites the saved span of the caller's record through `f`; nullptr, or
// why it was not written.
const char* write_saved_span(rtl::File* f) {
  const int32_t number = current_player.record_number;
  char stored[kPlayerRecordBytes];
  // A hand-edited or damaged line of another length would put the rewrite
  // across its line end into the next cadet's record, so such a record is
  // left alone.
  if (!read_record_at(f, number, stored) || !callers_record(stored)) {
    return "the record is no longer the cadet's whole record";
  }
  rebase_points(stored);
  char* span = stored + kSavedSpanStart;
  fill_saved_span(span);
  if (rtl::fseek(f, record_start(number) + static_cast<long>(kSavedSpanStart), rtl::kSeekSet) !=
          0 ||
      rtl::fwrite(span, 1, kSavedSpanLength, f) != kSavedSpanLength || rtl::fflush(f) != 0) {
    return rtl::dos_error_text(rtl::last_dos_error());
  }
  return nullptr;
}

// Says in the sysop's log that the caller's points were not saved, and why.
int save_failed(const char* why) {
  door::sysop_log("%s: the points of %s (%s) were not saved: %s", kPlayerFile, current_player.name,
                  current_player.points_text, why);
  return 1;
}

// Locks or unlocks one lock byte of the stream's file.
bool lock_byte(rtl::File* f, uint32_t offset) {
  return rtl::dos_lock(rtl::fileno(f), offset, kLockLength);
}
bool unlock_byte(rtl::File* f, uint32_t offset) {
  return rtl::dos_unlock(rtl::fileno(f), offset, kLockLength);
}

// Whether the caller's record, read again, says that another node saved a
// test of the cadet today: it is dated today, and its date or its points are
// not what log-in found.
bool tested_elsewhere_today(rtl::File* f) {
  char stored[kPlayerRecordBytes];
  return read_record_at(f, current_player.record_number, stored) && callers_record(stored) &&
         std::strncmp(stored + kTestDateField, door::session.current_date, kDateWidth) == 0 &&
         std::memcmp(stored + kTestDateField, test_claim.seen, kSeenSpanLength) != 0;
}

// The welcome-back screen of a cadet found in the file.
constexpr ScreenText kWelcomeBack[] = {
    {0, 0, toolkit_ink(kColorYellow)},
    {4, 24, {}, "Corvane Trivia Door"},
    {5, 25, {}, "running on another Great BBS:"},
    {0, 0, toolkit_ink(kColorWhite)},
    {7, 31, {}, game_config.board_name},
    {10, 23, toolkit_ink(kColorYellow), game_config.cfg_sysop_name},
    {0, 0, {}, " would like to"},
    {11, 23, toolkit_ink(kColorWhite), "WELCOME Back,"},
    {11, 37, toolkit_ink(kColorYellow), current_player.name, true},
    {13, 21, toolkit_ink(kColorWhite), "Your current point total is: ", true},
    {13, 50, toolkit_ink(kColorYellow), current_player.points_text, true},
};

void welcome_back(bool dated_today) {
  game_color(kGameReset);
  door::door_cls();
  draw_screen(kWelcomeBack);
  if (dated_today) show_already_tested();
  door::input.command_buffer[0] = '\0';
  door::door_gotoxy(22, 25);
  door::door_pause();
}

// The welcome of a cadet who was just added.
constexpr ScreenText kWelcomeNew[] = {
    {12, 15, toolkit_ink(kColorWhite), "WELCOME To ZEPHRANE ACADEMY,"},
    {12, 45, toolkit_ink(kColorYellow), current_player.name, true},
    {21, 17},
};

void welcome_new() {
  door::door_cls();
  draw_screen(kWelcomeNew);
  door::door_pause();
  current_player.question_number = 0;
  door::input.command_buffer[0] = '\0';
}

// The notice shown when the player file cannot be read at log-in.
constexpr ScreenText kOpenError[] = {
    {12, 20, game_ink(kGameBlinkingRed), "ERROR"},
    {0, 0, game_ink(kGameReset)},
    {12, 27, {}, "opening file!! Please notify SysOp!"},
};

void show_open_error() {
  door::door_cls();
  draw_screen(kOpenError);
  rtl::delay(kNoticePauseMs);
}

// The refusal notice of the daily rule.
constexpr ScreenText kAlreadyTested[] = {
    {19, 18, game_ink(kGameBlinkingRed), "SORRY"},
    {0, 0, game_ink(kGameReset)},
    {19, 25, {}, "you have already tested today!!!"},
};

}  // namespace

bool player_record_in_place(const char* stored) {
  const void* lf = std::memchr(stored, kLf, kPlayerRecordBytes);
  return lf == stored + kPlayerRecordBytes - 1 && stored[kPlayerRecordBytes - 2] == kCr;
}

bool player_record_removed(const char* stored) {
  return name_field_is(stored, kRemovedName, std::strlen(kRemovedName));
}

void player_read_fields(const char* stored, int32_t position, PlayerRecord* record) {
  put_padded(record->name, stored + kNameField, kPlayerNameLen);
  record->name[kPlayerNameLen] = '\0';
  record->record_number = position;
  put_padded(record->points_text, stored + kPointsField, kPointsTextLen);
  record->points_text[kPointsTextLen] = '\0';
  record->points = points_of(record->points_text);
  int32_t question = signed_field(stored + kQuestionNumberField, kNumberFieldWidth - 1);
  record->question_number = static_cast<int16_t>(question);
}

PlayerFileShape read_player_records(rtl::File* f,
                                    const std::function<bool(const char*, int32_t)>& take) {
  PlayerFileShape shape;
  shape.size = stored_size(f);
  if (shape.size < 0) {
    // Larger than a DOS file can be: no record of it can be reached.
    shape.damaged = true;
    return shape;
  }
  rtl::rewind(f);
  char stored[kPlayerRecordBytes];
  bool wanted = true;
  for (;;) {
    const size_t got = rtl::fread(stored, 1, sizeof stored, f);
    if (got == sizeof stored && player_record_in_place(stored)) {
      ++shape.in_place;
      if (wanted) wanted = take(stored, shape.in_place);
      continue;
    }
    // The end of the file, or a record cut short there (which holds no line
    // end), or a record out of place.
    shape.damaged = got == sizeof stored || std::memchr(stored, kLf, got) != nullptr;
    return shape;
  }
}

bool player_find(rtl::File* f, const char* name, const char* today, bool* dated_today,
                 PlayerFileShape* shape) {
  const size_t length = std::min(std::strlen(name), kPlayerNameLen);
  bool found = false;
  *shape = read_player_records(f, [&](const char* stored, int32_t position) {
    if (!name_field_is(stored, name, length) || player_record_removed(stored)) return true;
    // The record is rewritten at its real position, whatever its number
    // field says: a damaged or overflowing field can never point a save at
    // another cadet's line.
    take_record(stored, position);
    *dated_today = std::strncmp(stored + kTestDateField, today, kDateWidth) == 0;
    found = true;
    return false;
  });
  return found;
}

void player_number_field(int32_t number, const char* unfit, char field[kNumberFieldWidth]) {
  std::memcpy(field, kEmptyNumberField, kNumberFieldWidth);  // four blanks and the NUL
  char digits[12];
  if (number >= 0 && number <= kLargestFieldNumber) {
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
  } else {
    std::snprintf(digits, sizeof digits, "%s", unfit);
  }
  if (digits[0] != '\0') std::memcpy(field, digits, std::strlen(digits) + 1);
}

void player_new_record(const char* name, int32_t record_number, const char* today,
                       char record[kPlayerRecordChars]) {
  std::memset(record, 0, kPlayerRecordChars);
  put_padded(record + kNameField, name, kPlayerNameLen);
  player_number_field(record_number, kUnfitRecordNumber, record + kRecordNumberField);
  put_padded(record + kTestDateField, today, kDateWidth);
  record[kSeparatorField] = ' ';
  std::memcpy(record + kPointsField, kNewPointsText, std::strlen(kNewPointsText));
  // A new record's question number is "0" and three blanks before the NUL,
  // unlike the "0", NUL form a save writes; both read back as 0.
  std::memcpy(record + kQuestionNumberField, kNewQuestionNumber, kNumberFieldWidth);
  record[kEndMarkField] = kEndMark;
  record[kPlayerRecordChars - 1] = '\n';
}

int player_enrol(const char* name, const char* today, bool* found, bool* dated_today) {
  *found = false;
  *dated_today = false;
  std::memset(&current_player, 0, sizeof current_player);
  put_padded(current_player.name, name, kPlayerNameLen);
  const char* cadet = current_player.name;
  rtl::File* f = rtl::fopen(kPlayerFile, "a+b");
  const bool writable = f != nullptr;
  if (!f) {
    // A file that cannot be written is still read, so a returning cadet is
    // known and the daily rule holds; nothing is written to it.
    const uint16_t why = rtl::last_dos_error();
    f = rtl::fopen(kPlayerFile, "rb");
    if (!f) {
      door::sysop_log("%s cannot be opened or made (%s): %s plays without a record", kPlayerFile,
                      rtl::dos_error_text(why), cadet);
      return 1;
    }
    door::sysop_log("%s cannot be written (%s): the points of %s will not be saved", kPlayerFile,
                    rtl::dos_error_text(why), cadet);
  }
  const bool locked = game_lock(f, PLAYER_LOCK);
  if (locked && writable) player_finish_mending();
  // Find and add under one lock, reading the file as it stands now, so a
  // cadet another node has just added is found and a new record takes the
  // place that is really free.
  PlayerFileShape shape;
  *found = player_find(f, cadet, today, dated_today, &shape);
  if (!*found && locked && writable && mend_if_line_feeds_only(f, shape)) {
    *found = player_find(f, cadet, today, dated_today, &shape);
  }
  bool ok = *found;
  if (*found && shape.damaged && writable) report_misfit(shape, nullptr);
  // Without the lock a record is never added: another node may be adding
  // at the same place. The cadet then plays unrecorded rather than risk
  // another cadet's record.
  if (!*found && writable) ok = add_cadet(f, shape, locked, today);
  if (locked) game_unlock(f, PLAYER_LOCK);
  const bool closed = rtl::fclose(f) == 0;
  return ok && closed ? 0 : 1;
}

void player_login() {
  rtl::File* probe = rtl::fopen(kPlayerFile, "r");
  if (!probe) {
    // The notice asks the caller to tell the sysop; the log tells the sysop.
    door::sysop_log("%s cannot be read (%s): %s is taken for a new cadet", kPlayerFile,
                    rtl::dos_error_text(rtl::last_dos_error()), door::session.user_full_name);
    show_open_error();
  }
  bool found = false;
  bool dated_today = false;
  player_enrol(door::session.user_full_name, door::session.current_date, &found, &dated_today);
  if (found) {
    welcome_back(dated_today);
  } else {
    welcome_new();
  }
  if (probe) rtl::fclose(probe);
}

int player_save() {
  if (current_player.record_number < 1) return save_failed("the cadet has no record");
  rtl::File* f = rtl::fopen(kPlayerFile, "r+b");
  if (!f) return save_failed(rtl::dos_error_text(rtl::last_dos_error()));
  const bool locked = game_lock(f, PLAYER_LOCK);
  if (locked) player_finish_mending();
  // Nothing is written without the lock: another node may be writing.
  const char* why = locked ? write_saved_span(f) : "another node holds the file";
  if (locked) game_unlock(f, PLAYER_LOCK);
  if (rtl::fclose(f) != 0 && !why) why = rtl::dos_error_text(rtl::last_dos_error());
  return why ? save_failed(why) : 0;
}

bool player_begin_test() {
  player_end_test();
  if (current_player.record_number < 1) return true;  // nothing of the cadet is saved
  rtl::File* f = rtl::fopen(kPlayerFile, "rb");
  if (!f) return true;  // the save at the end says what is wrong
  const uint32_t claim = kClaimBase + static_cast<uint32_t>(current_player.record_number);
  // The record is read again under the lock: another node may have saved a
  // test of this cadet since log-in. The claim then keeps a node that starts
  // a test of the same cadet meanwhile out until this one has saved.
  const bool locked = game_lock(f, PLAYER_LOCK);
  const bool may = !(locked && tested_elsewhere_today(f)) && lock_byte(f, claim);
  if (locked) game_unlock(f, PLAYER_LOCK);
  if (!may) {
    rtl::fclose(f);
    return false;
  }
  test_claim.file = f;
  test_claim.offset = claim;
  return true;
}

void player_end_test() {
  if (!test_claim.file) return;
  unlock_byte(test_claim.file, test_claim.offset);
  rtl::fclose(test_claim.file);
  test_claim.file = nullptr;
}

void show_already_tested() {
  draw_screen(kAlreadyTested);
  rtl::delay(kNoticePauseMs);
  visit.trained_today = 1;
  visit.tested_today = 1;
}

// Two nodes that try the lock at the same moment can both be refused; if
// they then retried in step they could keep refusing each other. Each node
// waits a little longer or shorter than the others: a spread drawn from its
// cadet's name and the attempt.
static uint32_t retry_spread(const char* name, int attempt) {
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(attempt);
  for (const char* c = name; *c; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
  return h % kLockRetryMs;
}

bool game_lock(rtl::File* f, GameLock which) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (lock_byte(f, kLockBase + which)) return true;
    if (door::session.terminate_requested) return false;
    rtl::delay(kLockRetryMs / 2 + retry_spread(current_player.name, attempt));
  }
  return false;
}

void game_unlock(rtl::File* f, GameLock which) {
  rtl::fflush(f);  // what was written under the lock reaches the file first
  unlock_byte(f, kLockBase + which);
}

void player_finish_mending() {
  // An unfinished mended copy is of no use and goes.
  copy_mended_over();
  rtl::remove(kMendingFile);
}

void players_reset() {
  current_player = PlayerRecord{};
  test_claim = {};
  visit = VisitState{};
}

}  // namespace game
