// The high-score bulletin: the ranking file index.hs (the ten best cadets,
// best first) and the bulletin KAROV.HS that the briefing room shows, both
// rewritten after every finished test.
//
// A ranking line is the score as six digits, blanks up to column 33 and the
// cadet's name. Both files are rewritten under the bulletin lock of the
// player file by writing a temporary file in the same folder and putting it
// in place of the old one, so a node that dies mid-write leaves the old file
// or the new one, never a torn one. Where no temporary file can be made (a
// folder the door may not add to), or another node keeps the old file open
// past a short wait (it shows the bulletin), the file is rewritten in place,
// still under the lock: both files then hold the same ranking after every
// finished test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace game {

constexpr const char* kRankingFile = "index.hs";
constexpr const char* kBulletinFile = "KAROV.HS";

constexpr int kBulletinBuffers = 11;  // ten ranked lines and the newcomer
constexpr int kRankedLines = 10;
constexpr size_t kBulletinLineSize = 80;
constexpr int kBulletinLineRead = 79;  // one read takes 78 characters and the NUL
constexpr size_t kBulletinNameColumn = 33;
constexpr size_t kScoreDigits = 6;

using BulletinLines = char[kBulletinBuffers][kBulletinLineSize];

// Orders ranking lines by score, lowest first (an empty line lowest of all),
// with the exchange sort the bulletin has always used.
void sort_bulletin_lines(char lines[][kBulletinLineSize], int count);

// Compares the scores at the start of two ranking lines: below, equal to or
// above zero as `a` ranks below, with or above `b`.
int compare_bulletin_keys(const char* a, const char* b);

// Builds the caller's ranking line, ending in "\n\r".
void build_bulletin_entry(const char* name, int32_t points, char entry[kBulletinLineSize]);

// The last of buffers 0 to 9 whose name is exactly `name`, or -1.
int find_bulletin_line(const BulletinLines& lines, const char* name);

// Puts the caller's new line in place of the old one (or of buffer 10) and
// sorts the buffers.
void merge_bulletin_entry(BulletinLines& lines, const char* name, int32_t points);

// Merges the caller into index.hs and rewrites KAROV.HS, under the bulletin
// lock. Returns 0 when both files were written, 1 otherwise (after a line in
// the sysop's log, and a message on the local console when index.hs cannot
// be read or rewritten).
int rewrite_bulletin(const char* name, int32_t points);

// Writes index.hs and then KAROV.HS from sorted buffers (the best in buffer
// 10), so that both hold the same ranking. The caller holds the bulletin
// lock. Returns 0 when both were written, 1 after a line in the sysop's log
// (index.hs failing leaves KAROV.HS as it was).
int write_bulletins(const BulletinLines& lines);

// Reads up to eleven lines of index.hs, in file order (the best in buffer 0),
// into the buffers, which start empty. 0, or the DOS error.
uint16_t read_ranking_file(BulletinLines& lines);

// Runs `work` under the bulletin lock, which every rewrite of index.hs and
// KAROV.HS holds, once a replacement a node left unfinished is completed.
// Without a player file there is no lock to take and `work` runs unlocked.
// Returns false, `work` not run, when another node held the lock past the
// wait of game_lock.
bool with_bulletin_lock(const std::function<void()>& work);

// Says in the sysop's log why the briefing room found no bulletin to show.
void report_bulletin_unreadable();

// Puts a finished bulletin file in place when a node stopped between taking
// the old file away and renaming the new one in. Readers of karov.hs call it
// before they open the file; the rewrite calls it first as well.
void recover_bulletin_files();

// The end of a test: the wait message, the caller's record saved, the
// ranking and the bulletin rewritten. A record that could not be saved
// leaves both as they were, so they never disagree with the player file.
// Returns as rewrite_bulletin.
int update_bulletin();

}  // namespace game
