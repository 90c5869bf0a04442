#include "game/bulletin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "door/session.h"
#include "door/sysop_log.h"
#include "door/terminal_out.h"
#include "game/game_screen.h"
#include "game/players.h"
#include "rtl/cpu.h"
#include "rtl/stream.h"

namespace game {

namespace {

constexpr const char* kRankingTemp = "INDEX.$$$";
constexpr const char* kBulletinTemp = "KAROV.$$$";

constexpr const char* kReadError =
    "\n\n\n       ERROR! File cannot be accessed!, Please notify SysOp!";
constexpr const char* kWriteError = "\n\nError opening/writing File \"Index.hs\"";
constexpr uint32_t kErrorPauseMs = 2000;
constexpr const char* kEntryIndent = "              ";  // 14 blanks
constexpr const char* kEntryEnd = "\n\r";

constexpr uint8_t kDoubleRule = 0xCD;  // the double horizontal line of code page 437
constexpr size_t kRuleIndent = 13;
constexpr size_t kRuleLength = 43;
constexpr size_t kRuleTrail = 17;

// A node showing the bulletin keeps it open, which stops it from being taken
// away; the rewrite waits for it for about five seconds, a timer tick at a
// time, and not at all once the session is ending (the file is then
// rewritten in place).
constexpr uint32_t kReplaceRetryMs = 55;
constexpr int kReplaceAttempts = 91;

// The length of the run of digits a line starts with.
size_t digit_run(const char* line) {
  size_t n = 0;
  while (line[n] >= '0' && line[n] <= '9') ++n;
  return n;
}

// True when the line's name, from column 33 to its newline, is exactly `name`.
bool line_names(const char* line, const char* name) {
  if (strnlen(line, kBulletinLineSize) < kBulletinNameColumn) return false;
  const char* at = line + kBulletinNameColumn;
  const size_t length = std::strlen(name);
  if (std::strncmp(at, name, length) != 0) return false;
  const char after = at[length];
  return after == '\0' || after == '\n' || after == '\r';
}

// Writes the four heading lines of KAROV.HS.
void write_heading(rtl::File* f) {
  char rule[kRuleIndent + kRuleLength + kRuleTrail + 2];
  std::memset(rule, ' ', kRuleIndent);
  std::memset(rule + kRuleIndent, kDoubleRule, kRuleLength);
  std::memset(rule + kRuleIndent + kRuleLength, ' ', kRuleTrail);
  std::strcpy(rule + kRuleIndent + kRuleLength + kRuleTrail, "\n");
  rtl::fprintf(f, "%20s%s%24s\n", "", "Corvane", "");
  rtl::fputs(rule, f);
  rtl::fprintf(f, "%25s%s%31s\n", "", "TOP RANKED CADETS", "");
  rtl::fputs(rule, f);
}

// True when the file can be opened for reading.
bool file_present(const char* path) {
  rtl::File* f = rtl::fopen(path, "r");
  if (!f) return false;
  rtl::fclose(f);
  return true;
}

// The DOS error of a call that failed, never 0, so that a failure cannot
// pass for success.
uint16_t failure() {
  const uint16_t error = rtl::last_dos_error();
  return error ? error : rtl::kDosInvalidFunction;
}

// How putting a finished temporary file in place of the old one went.
enum class Replaced { kDone, kHeld, kFailed };

// Takes the old file away and renames the finished temporary file in its
// place. DOS renames only onto a free name, so there is a moment with no file
// under the name; recover_unlocked() completes the rename after a node died
// in that moment. While another node keeps the old file open (it shows the
// bulletin) it cannot be taken away: the wait for it is bounded and ends with
// this session, and the old file then stays and the temporary one goes.
Replaced replace_with(const char* temp, const char* target) {
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    if (rtl::remove(target) == 0 || rtl::last_dos_error() == rtl::kDosFileNotFound) {
      return rtl::rename(temp, target) == 0 ? Replaced::kDone : Replaced::kFailed;
    }
    if (door::session.terminate_requested) break;
    rtl::delay(kReplaceRetryMs);
  }
  rtl::remove(temp);
  return Replaced::kHeld;
}

// Finishes an interrupted replacement: the target is gone and the temporary
// file, written and closed before the target was taken away, is whole.
void recover_unlocked() {
  const char* pairs[][2] = {{kRankingTemp, kRankingFile}, {kBulletinTemp, kBulletinFile}};
  for (const auto& pair : pairs) {
    if (!file_present(pair[1]) && file_present(pair[0])) rtl::rename(pair[0], pair[1]);
  }
}

// Writes the text of one file into `f`: the heading, then buffers 10 down to
// 1 (best first), each after `indent`. 0, or the DOS error.
template <typename Heading>
uint16_t write_text(rtl::File* f, const BulletinLines& lines, const char* indent, Heading heading) {
  heading(f);
  for (int i = kBulletinBuffers - 1; i >= 1; --i) rtl::fprintf(f, "%s%s", indent, lines[i]);
  return rtl::fflush(f) == 0 && !rtl::ferror(f) ? 0 : failure();
}

// Rewrites `target` where it stands, for a folder where no file can be made
// and for a bulletin another node keeps open. The bulletin lock keeps every
// other rewrite out meanwhile; a node showing the file shares it, as its
// display opens it to share.
template <typename Heading>
uint16_t rewrite_in_place(const char* target, const BulletinLines& lines, const char* indent,
                          Heading heading) {
  rtl::File* f = rtl::fsopen(target, "r+", rtl::kShareDenyNone);
  if (!f) f = rtl::fopen(target, "r+");
  if (!f) return failure();
  uint16_t error = write_text(f, lines, indent, heading);
  if (!error && rtl::chsize(f, rtl::ftell(f)) != 0) error = failure();
  if (rtl::fclose(f) != 0 && !error) error = failure();
  return error;
}

// Writes one file of the ranking into a temporary file and puts it in place
// of `target`, so a node that dies midway leaves the old file or the new
// one; in place where neither can be. 0, or the DOS error.
template <typename Heading>
uint16_t store_ranked(const char* temp, const char* target, const BulletinLines& lines,
                      const char* indent, Heading heading) {
  rtl::File* f = rtl::fopen(temp, "w");
  if (!f) return rewrite_in_place(target, lines, indent, heading);
  uint16_t error = write_text(f, lines, indent, heading);
  if (rtl::fclose(f) != 0 && !error) error = failure();
  if (error) {
    // A disk without room keeps the old file whole.
    rtl::remove(temp);
    return error;
  }
  switch (replace_with(temp, target)) {
    case Replaced::kDone:
      return 0;
    case Replaced::kHeld:
      return rewrite_in_place(target, lines, indent, heading);
    case Replaced::kFailed:
      break;
  }
  return failure();
}

// The merge and the two rewrites; the bulletin lock is held by the caller.
int rewrite_locked(const char* name, int32_t points) {
  BulletinLines lines;
  if (uint16_t error = read_ranking_file(lines)) {
    door::sysop_log(
        "%s cannot be read (%s): the ranking and %s were not updated; an empty %s "
        "starts the ranking",
        kRankingFile, rtl::dos_error_text(error), kBulletinFile, kRankingFile);
    rtl::fputs(kReadError, rtl::err());
    rtl::delay(kErrorPauseMs);
    return 1;
  }
  merge_bulletin_entry(lines, name, points);
  return write_bulletins(lines);
}

// Says in the sysop's log that another node kept the bulletin lock.
int held_elsewhere(const char* name) {
  door::sysop_log("%s and %s were not updated for %s: another node held them", kRankingFile,
                  kBulletinFile, name);
  return 1;
}

}  // namespace

int write_bulletins(const BulletinLines& lines) {
  auto no_heading = [](rtl::File*) {};
  if (uint16_t error = store_ranked(kRankingTemp, kRankingFile, lines, "", no_heading)) {
    door::sysop_log("%s cannot be rewritten (%s): the ranking and %s were not updated",
                    kRankingFile, rtl::dos_error_text(error), kBulletinFile);
    rtl::fputs(kWriteError, rtl::out());
    return 1;
  }
  if (uint16_t error =
          store_ranked(kBulletinTemp, kBulletinFile, lines, kEntryIndent, write_heading)) {
    door::sysop_log("%s cannot be rewritten (%s): it does not show the new ranking of %s",
                    kBulletinFile, rtl::dos_error_text(error), kRankingFile);
    return 1;
  }
  return 0;
}

int compare_bulletin_keys(const char* a, const char* b) {
  // Scores of a million or more have more than six digits, so a line's whole
  // run of digits decides between two well-formed scores of different
  // lengths; lines of six digits compare over their six bytes as always.
  const size_t run_a = digit_run(a);
  const size_t run_b = digit_run(b);
  if (run_a >= kScoreDigits && run_b >= kScoreDigits && run_a != run_b) {
    return run_a < run_b ? -1 : 1;
  }
  return std::strncmp(a, b, std::max({run_a, run_b, kScoreDigits}));
}

void sort_bulletin_lines(char lines[][kBulletinLineSize], int count) {
  char held[kBulletinLineSize];
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      if (compare_bulletin_keys(lines[i], lines[j]) <= 0) continue;
      std::memcpy(held, lines[i], kBulletinLineSize);
      std::memcpy(lines[i], lines[j], kBulletinLineSize);
      std::memcpy(lines[j], held, kBulletinLineSize);
    }
  }
}

void build_bulletin_entry(const char* name, int32_t points, char entry[kBulletinLineSize]) {
  // The name always starts at column 33: a score of seven digits or more
  // takes its room from the blanks.
  char score[12];
  std::snprintf(score, sizeof score, "%06ld", static_cast<long>(std::max<int32_t>(points, 0)));
  const int blanks = static_cast<int>(kBulletinNameColumn - std::strlen(score));
  std::snprintf(entry, kBulletinLineSize, "%s%*s%.25s%s", score, blanks, "", name, kEntryEnd);
}

int find_bulletin_line(const BulletinLines& lines, const char* name) {
  int found = -1;
  for (int i = 0; i < kRankedLines; ++i) {
    if (line_names(lines[i], name)) found = i;
  }
  return found;
}

void merge_bulletin_entry(BulletinLines& lines, const char* name, int32_t points) {
  const int match = find_bulletin_line(lines, name);
  build_bulletin_entry(name, points, lines[match >= 0 ? match : kRankedLines]);
  sort_bulletin_lines(lines, kBulletinBuffers);
}

uint16_t read_ranking_file(BulletinLines& lines) {
  std::memset(lines, 0, sizeof(BulletinLines));
  rtl::File* f = rtl::fopen(kRankingFile, "r");
  if (!f) return failure();
  for (int i = 0; i < kBulletinBuffers; ++i) {
    if (!rtl::fgets(lines[i], kBulletinLineRead, f)) break;
  }
  const uint16_t error = rtl::ferror(f) ? failure() : 0;
  rtl::fclose(f);
  return error;
}

bool with_bulletin_lock(const std::function<void()>& work) {
  // Every node opens the player file, so its bulletin lock byte is the one
  // all of them honour. Without a player file there is no other node's
  // record to protect, and the work goes on unlocked.
  rtl::File* lock_file = rtl::fopen(kPlayerFile, "r");
  const bool locked = lock_file && game_lock(lock_file, BULLETIN_LOCK);
  // A node that cannot get the lock leaves the files to the node that has
  // it: two rewrites at once would share the temporary files.
  const bool may = locked || !lock_file;
  if (may) {
    recover_unlocked();
    work();
  }
  if (locked) game_unlock(lock_file, BULLETIN_LOCK);
  if (lock_file) rtl::fclose(lock_file);
  return may;
}

int rewrite_bulletin(const char* name, int32_t points) {
  int result = 1;
  if (!with_bulletin_lock([&] { result = rewrite_locked(name, points); })) {
    return held_elsewhere(name);
  }
  return result;
}

void recover_bulletin_files() {
  with_bulletin_lock([] {});
}

int update_bulletin() {
  game_color(kGameReset);
  door::door_cls();
  door::door_gotoxy(11, 9);
  door::door_puts("Please wait while I update the High Score Bulletin\n\r");
  std::snprintf(current_player.points_text, sizeof current_player.points_text, "%ld",
                static_cast<long>(current_player.points));
  // The save and the merge happen under one hold of the bulletin lock, so
  // that the sysop's tool, which changes the player file and the bulletins
  // under the same lock, never comes between them: the ranking never shows
  // a total the player file does not hold.
  int result = 1;
  auto save_and_rank = [&] {
    if (player_save() != 0) {
      door::sysop_log("%s and %s were not updated: the points of %s are not in %s", kRankingFile,
                      kBulletinFile, current_player.name, kPlayerFile);
      return;
    }
    result = rewrite_locked(current_player.name, current_player.points);
  };
  if (with_bulletin_lock(save_and_rank)) return result;
  // Another node kept the lock: the record is saved all the same, and the
  // bulletins are left to that node.
  if (player_save() != 0) return 1;
  return held_elsewhere(current_player.name);
}

void report_bulletin_unreadable() {
  rtl::File* f = rtl::fopen(kBulletinFile, "r");
  const uint16_t error = f ? 0 : rtl::last_dos_error();
  if (f) rtl::fclose(f);
  door::sysop_log("%s cannot be shown in the briefing room (%s)", kBulletinFile,
                  error ? rtl::dos_error_text(error) : "it could not be opened");
}

}  // namespace game
