#include "game/bulletin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "door/session.h"
#include "door/terminal_out.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "rtl/cpu.h"
#include "rtl/stream.h"

namespace game {

namespace {

constexpr const char* kRankingFile = "index.hs";
constexpr const char* kRankingTemp = "INDEX.$$$";
constexpr const char* kBulletinFile = "KAROV.HS";
constexpr const char* kBulletinTemp = "KAROV.$$$";
constexpr const char* kPlayerFile = "KARVUSER.FIL";  // holds the bulletin lock
constexpr const char* kColorReset = game_colors[0];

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
// time, and not at all once the session is ending (the old file then stays).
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

// Takes the old file away and renames the finished temporary file in its
// place. DOS renames only onto a free name, so there is a moment with no file
// under the name; recover_unlocked() completes the rename after a node died
// in that moment. On failure the old file stays and the temporary one goes.
bool replace_with(const char* temp, const char* target) {
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    if (rtl::remove(target) == 0 || rtl::last_dos_error() == rtl::kDosFileNotFound) {
      return rtl::rename(temp, target) == 0;
    }
    if (door::session.terminate_requested) break;
    rtl::delay(kReplaceRetryMs);
  }
  rtl::remove(temp);
  return false;
}

// Finishes an interrupted replacement: the target is gone and the temporary
// file, written and closed before the target was taken away, is whole.
void recover_unlocked() {
  const char* pairs[][2] = {{kRankingTemp, kRankingFile}, {kBulletinTemp, kBulletinFile}};
  for (const auto& pair : pairs) {
    if (!file_present(pair[1]) && file_present(pair[0])) rtl::rename(pair[0], pair[1]);
  }
}

// Reads up to eleven lines of index.hs into the buffers, which start empty.
void read_ranking(rtl::File* f, BulletinLines& lines) {
  std::memset(lines, 0, sizeof(BulletinLines));
  for (int i = 0; i < kBulletinBuffers; ++i) {
    if (!rtl::fgets(lines[i], kBulletinLineRead, f)) break;
  }
}

// Writes buffers 10 down to 1 (best first) into a temporary file and puts it
// in place of `target`; `indent` goes before every buffer.
template <typename Heading>
bool write_ranked(const char* temp, const char* target, const BulletinLines& lines,
                  const char* indent, Heading heading) {
  rtl::File* f = rtl::fopen(temp, "w");
  if (!f) return false;
  heading(f);
  for (int i = kBulletinBuffers - 1; i >= 1; --i) rtl::fprintf(f, "%s%s", indent, lines[i]);
  if (rtl::fclose(f) != 0) {
    rtl::remove(temp);
    return false;
  }
  return replace_with(temp, target);
}

// The merge and the two rewrites; the bulletin lock is held by the caller.
int rewrite_locked(const char* name, int32_t points) {
  recover_unlocked();
  rtl::File* in = rtl::fopen(kRankingFile, "r");
  if (!in) {
    rtl::fputs(kReadError, rtl::err());
    rtl::delay(kErrorPauseMs);
    return 1;
  }
  BulletinLines lines;
  read_ranking(in, lines);
  rtl::fclose(in);
  merge_bulletin_entry(lines, name, points);
  auto no_heading = [](rtl::File*) {};
  if (!write_ranked(kRankingTemp, kRankingFile, lines, "", no_heading)) {
    rtl::fputs(kWriteError, rtl::out());
    return 1;
  }
  // A bulletin that cannot be written keeps the old one; no message, as the
  // ranking itself is safe.
  return write_ranked(kBulletinTemp, kBulletinFile, lines, kEntryIndent, write_heading) ? 0 : 1;
}

}  // namespace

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

int rewrite_bulletin(const char* name, int32_t points) {
  // Every node opens the player file, so its bulletin lock byte is the one
  // all of them honour. Without a player file there is no other node's
  // record to protect, and the rewrite goes on unlocked.
  rtl::File* lock_file = rtl::fopen(kPlayerFile, "r");
  const bool locked = lock_file && game_lock(lock_file, BULLETIN_LOCK);
  // A node that cannot get the lock leaves the files to the node that has
  // it: two rewrites at once would share the temporary files.
  const int result = lock_file && !locked ? 1 : rewrite_locked(name, points);
  if (locked) game_unlock(lock_file, BULLETIN_LOCK);
  if (lock_file) rtl::fclose(lock_file);
  return result;
}

void recover_bulletin_files() {
  rtl::File* lock_file = rtl::fopen(kPlayerFile, "r");
  const bool locked = lock_file && game_lock(lock_file, BULLETIN_LOCK);
  if (locked || !lock_file) recover_unlocked();
  if (locked) game_unlock(lock_file, BULLETIN_LOCK);
  if (lock_file) rtl::fclose(lock_file);
}

int update_bulletin() {
  door::door_ansi_puts(kColorReset);
  door::door_cls();
  door::door_gotoxy(11, 9);
  door::door_puts("Please wait while I update the High Score Bulletin\n\r");
  std::snprintf(current_player.points_text, sizeof current_player.points_text, "%ld",
                static_cast<long>(current_player.points));
  player_save();
  return rewrite_bulletin(current_player.name, current_player.points);
}

}  // namespace game
