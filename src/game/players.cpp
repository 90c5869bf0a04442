#include "game/players.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/session.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/game_config.h"
#include "game/main_menu.h"
#include "pc/machine/regs.h"
#include "rtl/cpu.h"

namespace game {

PlayerRecord current_player;
uint16_t trained_today;
uint16_t tested_today;
uint16_t test_questions_asked;

namespace {

constexpr const char* kPlayerFile = "KARVUSER.FIL";
constexpr const char* kColorReset = game_colors[0];
constexpr const char* kColorBlinkingRed = game_colors[1];
constexpr int kColorYellow = 14;  // toolkit colours
constexpr int kColorWhite = 15;
constexpr uint32_t kNoticePauseMs = 2000;

constexpr const char* kEmptyNumberField = "    ";  // and the NUL after it
constexpr const char* kNewPointsText = "0000";
constexpr const char* kNewQuestionNumber = "0   ";  // and the NUL after it
constexpr char kEndMark = 'Q';
// A record number the field cannot hold is left as four blanks: the record
// is found and rewritten by its position in the file, never by this field.
constexpr const char* kUnfitRecordNumber = "";
// A question number the field cannot hold is saved as 0, so the caller's
// next visit starts again at the first question, as a number beyond the end
// of the question file would.
constexpr const char* kUnfitQuestionNumber = "0";

// DOS region locks (int 21h, 5Ch).
constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint8_t kDosLockFunction = 0x5C;
constexpr uint8_t kLockRegion = 0x00;
constexpr uint8_t kUnlockRegion = 0x01;
// Writing nothing (int 21h, 40h, with CX 0) cuts a file at the handle's position.
constexpr uint8_t kDosWriteFunction = 0x40;
// The lock bytes lie at 2 GiB less 64 KiB, far past the end of any player
// file (9999 records take under 1 MiB), so no read or write ever meets them.
constexpr uint32_t kLockBase = 0x7FFF0000;
constexpr uint32_t kLockLength = 1;
// DOS takes the offset and the length as two 16-bit halves each.
constexpr int kWordBits = 16;
constexpr uint32_t kLowWord = 0xFFFF;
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

constexpr size_t kReadChunk = 512;

// What a save rewrites: the record from its test date to the end of its
// question number, the NULs between the points and the question number
// included, so that it goes to the file in one write. A node stopped in the
// middle of a save then leaves the record as it was or as saved, never with
// the new points beside the old question number.
constexpr size_t kSavedSpanStart = kTestDateField;
constexpr size_t kSavedSpanEnd = kQuestionNumberField + kNumberFieldWidth;
constexpr size_t kSavedSpanLength = kSavedSpanEnd - kSavedSpanStart;

// Reads a decimal number: an optional minus sign, then digits up to the first
// other byte or the end of the field. Large values stop at INT32_MAX.
int32_t field_number(const char* p, size_t width) {
  size_t i = 0;
  bool negative = false;
  if (i < width && p[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t value = 0;
  for (; i < width && p[i] >= '0' && p[i] <= '9'; ++i) {
    value = value * 10 + (p[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// True when the record's name field holds exactly `name`: the name's bytes,
// then the NUL padding (a 25-character name is followed by the field's last
// NUL). A record whose name merely begins with `name` belongs to someone else.
bool name_field_is(const char* record, const char* name, size_t length) {
  return std::memcmp(record + kNameField, name, length) == 0 && record[kNameField + length] == '\0';
}

// Copies `text` into `width` bytes, padding with NULs.
void put_padded(char* dest, const char* text, size_t width) {
  size_t n = strnlen(text, width);
  std::memcpy(dest, text, n);
  std::memset(dest + n, 0, width - n);
}

// Fills current_player from record number `position` (1-based) of the file.
void take_record(const char* record, int32_t position) {
  current_player.record_number = position;
  put_padded(current_player.points_text, record + kPointsField, kPointsTextLen);
  current_player.points_text[kPointsTextLen] = '\0';
  current_player.points = field_number(current_player.points_text, kPointsTextLen);
  int32_t question = field_number(record + kQuestionNumberField, kNumberFieldWidth - 1);
  current_player.question_number = static_cast<int16_t>(question);
}

// The whole file from its start, as read in text mode.
std::string read_all(rtl::File* f) {
  std::string text;
  rtl::rewind(f);
  char chunk[kReadChunk];
  for (size_t n; (n = rtl::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  return text;
}

// The file's size as stored, or -1.
long stored_size(rtl::File* f) {
  if (rtl::fseek(f, 0, rtl::kSeekEnd) != 0) return -1;
  return rtl::ftell(f);
}

// True when the line at `start` is the named cadet's whole record: its name
// field, and its newline exactly where a record ends. A hand-edited or
// damaged line of another length would put the rewrite across its newline
// into the next cadet's record, so such a record is left alone.
bool record_in_place(rtl::File* f, long start, const char* name) {
  char record[kPlayerRecordChars];
  if (rtl::fseek(f, start, rtl::kSeekSet) != 0 ||
      rtl::fread(record, 1, sizeof record, f) != sizeof record)
    return false;
  const char* newline = static_cast<const char*>(std::memchr(record, '\n', sizeof record));
  return newline == record + kPlayerRecordChars - 1 &&
         name_field_is(record, name, strnlen(name, kPlayerNameLen));
}

// Completes a record that a failed write left short, so that the next record
// starts at its own place. Returns false when the file cannot be completed.
bool complete_torn_record(long size) {
  const size_t torn = static_cast<size_t>(size) % kPlayerRecordBytes;
  if (torn == 0) return true;
  char tail[kPlayerRecordBytes] = {};
  tail[kEndMarkField] = kEndMark;
  tail[kPlayerRecordBytes - 2] = '\r';
  tail[kPlayerRecordBytes - 1] = '\n';
  rtl::File* raw = rtl::fopen(kPlayerFile, "r+b");
  if (!raw) return false;
  bool ok =
      rtl::fseek(raw, 0, rtl::kSeekEnd) == 0 &&
      rtl::fwrite(tail + torn, 1, kPlayerRecordBytes - torn, raw) == kPlayerRecordBytes - torn;
  return rtl::fclose(raw) == 0 && ok;
}

// Cuts the file back to `size` bytes, so that a record the disk had room for
// only in part leaves no piece of itself behind.
void cut_back(rtl::File* f, long size) {
  if (rtl::fseek(f, size, rtl::kSeekSet) != 0) return;
  pc::Regs r;
  r.set_ah(kDosWriteFunction);
  r.bx = static_cast<uint16_t>(rtl::fileno(f));
  r.cx = 0;
  rtl::int86(kDosInterrupt, r);
}

// Appends a new record for `name` at the file's end; fills current_player.
bool add_record(rtl::File* f, const char* name, const char* today) {
  long size = stored_size(f);
  if (size < 0 || !complete_torn_record(size)) return false;
  const long whole = (size + kPlayerRecordBytes - 1) / kPlayerRecordBytes;
  char record[kPlayerRecordChars];
  player_new_record(name, static_cast<int32_t>(whole + 1), today, record);
  if (rtl::fwrite(record, 1, sizeof record, f) != sizeof record || rtl::fflush(f) != 0) {
    cut_back(f, whole * static_cast<long>(kPlayerRecordBytes));
    return false;
  }
  current_player.record_number = static_cast<int32_t>(whole + 1);
  return true;
}

// Reads the saved span of a record as stored, byte for byte (a text
// stream would drop a stray CR and shift what follows).
bool read_stored_span(long at, char span[kSavedSpanLength]) {
  rtl::File* raw = rtl::fopen(kPlayerFile, "rb");
  if (!raw) return false;
  const bool ok = rtl::fseek(raw, at, rtl::kSeekSet) == 0 &&
                  rtl::fread(span, 1, kSavedSpanLength, raw) == kSavedSpanLength;
  rtl::fclose(raw);
  return ok;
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

// Calls DOS to lock or unlock one lock byte of the stream's file.
bool region_call(rtl::File* f, uint8_t what, GameLock which) {
  const uint32_t offset = kLockBase + static_cast<uint32_t>(which);
  pc::Regs r;
  r.set_ah(kDosLockFunction);
  r.set_al(what);
  r.bx = static_cast<uint16_t>(rtl::fileno(f));
  r.cx = static_cast<uint16_t>(offset >> kWordBits);
  r.dx = static_cast<uint16_t>(offset & kLowWord);
  r.si = static_cast<uint16_t>(kLockLength >> kWordBits);
  r.di = static_cast<uint16_t>(kLockLength & kLowWord);
  rtl::int86(kDosInterrupt, r);
  return !r.carry();
}

// The welcome-back screen of a cadet found in the file.
void welcome_back(bool dated_today) {
  door::door_ansi_puts(kColorReset);
  door::door_cls();
  door::door_set_color(kColorYellow);
  door::door_gotoxy(4, 24);
  door::door_ansi_puts("Corvane Trivia Door");
  door::door_gotoxy(5, 25);
  door::door_ansi_puts("running on another Great BBS:");
  door::door_set_color(kColorWhite);
  door::door_gotoxy(7, 31);
  door::door_ansi_puts(game_config.board_name);
  door::door_gotoxy(10, 23);
  door::door_set_color(kColorYellow);
  door::door_ansi_puts(game_config.cfg_sysop_name);
  door::door_ansi_puts(" would like to");
  door::door_gotoxy(11, 23);
  door::door_set_color(kColorWhite);
  door::door_ansi_puts("WELCOME Back,");
  door::door_gotoxy(11, 37);
  door::door_set_color(kColorYellow);
  door::door_puts(current_player.name);
  door::door_gotoxy(13, 21);
  door::door_set_color(kColorWhite);
  door::door_puts("Your current point total is: ");
  door::door_gotoxy(13, 50);
  door::door_set_color(kColorYellow);
  door::door_puts(current_player.points_text);
  if (dated_today) show_already_tested();
  door::command_buffer[0] = '\0';
  door::door_gotoxy(22, 25);
  door::door_pause();
}

// The welcome of a cadet who was just added.
void welcome_new() {
  door::door_cls();
  door::door_gotoxy(12, 15);
  door::door_set_color(kColorWhite);
  door::door_ansi_puts("WELCOME To ZEPHRANE ACADEMY,");
  door::door_gotoxy(12, 45);
  door::door_set_color(kColorYellow);
  door::door_puts(current_player.name);
  door::door_gotoxy(21, 17);
  door::door_pause();
  current_player.question_number = 0;
  door::command_buffer[0] = '\0';
}

// The notice shown when the player file cannot be read at log-in.
void show_open_error() {
  door::door_cls();
  door::door_gotoxy(12, 20);
  door::door_ansi_puts(kColorBlinkingRed);
  door::door_ansi_puts("ERROR");
  door::door_ansi_puts(kColorReset);
  door::door_gotoxy(12, 27);
  door::door_ansi_puts("opening file!! Please notify SysOp!");
  rtl::delay(kNoticePauseMs);
}

}  // namespace

bool player_find(const char* name, std::string_view records, const char* today, bool* dated_today) {
  const size_t length = std::min(std::strlen(name), kPlayerNameLen);
  const size_t count = records.size() / kPlayerRecordChars;
  for (size_t i = 0; i < count; ++i) {
    const char* record = records.data() + i * kPlayerRecordChars;
    if (!name_field_is(record, name, length)) continue;
    // The record is rewritten at its real position, whatever its number
    // field says: a damaged or overflowing field can never point a save at
    // another cadet's line.
    take_record(record, static_cast<int32_t>(i + 1));
    *dated_today = std::strncmp(record + kTestDateField, today, kDateWidth) == 0;
    return true;
  }
  return false;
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
  rtl::File* f = rtl::fopen(kPlayerFile, "a+");
  if (!f) return 1;
  const bool locked = game_lock(f, PLAYER_LOCK);
  // Find and add under one lock, reading the file as it stands now, so a
  // cadet another node has just added is found and a new record takes the
  // place that is really free.
  const std::string records = read_all(f);
  *found = player_find(current_player.name, records, today, dated_today);
  // Without the lock a record is never added: another node may be adding
  // at the same place. The cadet then plays unrecorded rather than risk
  // another cadet's record.
  const bool ok = *found || (locked && add_record(f, current_player.name, today));
  if (locked) game_unlock(f, PLAYER_LOCK);
  const bool closed = rtl::fclose(f) == 0;
  return ok && closed ? 0 : 1;
}

void player_login() {
  rtl::File* probe = rtl::fopen(kPlayerFile, "r");
  if (!probe) show_open_error();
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
  const int32_t number = current_player.record_number;
  if (number < 1) return 1;
  rtl::File* f = rtl::fopen(kPlayerFile, "r+");
  if (!f) return 1;
  const bool locked = game_lock(f, PLAYER_LOCK);
  const long start = static_cast<long>(kPlayerRecordBytes) * (number - 1);
  char span[kSavedSpanLength];
  // Nothing is written without the lock: another node may be writing.
  bool ok = locked && stored_size(f) >= start + static_cast<long>(kPlayerRecordBytes) &&
            record_in_place(f, start, current_player.name) &&
            read_stored_span(start + kSavedSpanStart, span);
  if (ok) {
    fill_saved_span(span);
    ok = rtl::fseek(f, start + kSavedSpanStart, rtl::kSeekSet) == 0 &&
         rtl::fwrite(span, 1, sizeof span, f) == sizeof span;
  }
  if (locked) game_unlock(f, PLAYER_LOCK);
  const bool closed = rtl::fclose(f) == 0;
  return ok && closed ? 0 : 1;
}

void show_already_tested() {
  door::door_gotoxy(19, 18);
  door::door_ansi_puts(kColorBlinkingRed);
  door::door_ansi_puts("SORRY");
  door::door_ansi_puts(kColorReset);
  door::door_gotoxy(19, 25);
  door::door_ansi_puts("you have already tested today!!!");
  rtl::delay(kNoticePauseMs);
  trained_today = 1;
  tested_today = 1;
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
    if (region_call(f, kLockRegion, which)) return true;
    if (door::session.terminate_requested) return false;
    rtl::delay(kLockRetryMs / 2 + retry_spread(current_player.name, attempt));
  }
  return false;
}

void game_unlock(rtl::File* f, GameLock which) {
  rtl::fflush(f);  // what was written under the lock reaches the file first
  region_call(f, kUnlockRegion, which);
}

void players_reset() {
  std::memset(&current_player, 0, sizeof current_player);
  trained_today = 0;
  tested_today = 0;
  test_questions_asked = 0;
}

}  // namespace game
