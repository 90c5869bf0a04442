// The sysop's work on the game's files: the cadets of the player file, the
// ranking as index.hs and KAROV.HS hold it, and the changes (remove a
// cadet, reset the scores, rebuild the bulletins). Every function runs as
// the program on a PC stand-in whose current folder is the game folder, and
// reaches the files through the game's own readers and writers, under the
// same DOS region locks as every node: the bulletin lock, then the player
// lock, the order in which a node's end of test takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/players.h"

namespace players {

// One cadet's record, its texts in code page 437 as stored.
struct Cadet {
  int32_t record = 0;  // the record's position in the player file, from 1
  std::string name;
  std::string points;  // the points field; "0000" until a test is finished
  int32_t points_value = 0;
  std::string test_date;  // MM/DD/YY of the last test (of the first visit before one)
};

// The player file as read under the player lock.
struct Roll {
  bool present = false;         // the file exists
  std::vector<Cadet> cadets;    // in file order, removed cadets left out
  int32_t removed = 0;          // records of removed cadets
  game::PlayerFileShape shape;  // how the file lies against its records
};

// One line of the ranking: the score's digits and the name.
struct RankedLine {
  std::string text;    // the line as stored, without its line end
  std::string score;   // the digits it starts with
  std::string name;    // from column 33 on
  bool formed = true;  // the layout a ranking line has
};

// The ranking as both files hold it, read under the bulletin lock.
struct Standing {
  std::optional<std::vector<RankedLine>> ranking;   // index.hs, best first
  std::optional<std::vector<RankedLine>> bulletin;  // KAROV.HS, best first
  std::string ranking_error;                        // why index.hs could not be read
  std::string bulletin_error;                       // why KAROV.HS could not be read
  bool bulletin_formed = false;                     // laid out as the game writes it
  Roll roll;                                        // the player file at the same moment
};

// What a change did, or why it did nothing.
struct Change {
  std::string error;               // empty when the change was made
  std::vector<int32_t> records;    // the records it touched
  int32_t ranked = 0;              // the cadets the bulletins rank afterwards
  bool ranking_rewritten = false;  // index.hs and KAROV.HS were written
  game::PlayerFileShape shape;
  std::vector<std::string> similar;  // remove: names that differ only in case
};

// The player file's cadets. `error` is set when the file exists and cannot
// be read, or another node held it past the wait.
Roll read_roll(std::string* error);

// index.hs and KAROV.HS, with the player file. `error` as read_roll.
Standing read_standing(std::string* error);

// Whether the two bulletins show the same ranking.
bool bulletins_agree(const Standing& s);
// What the sysop should hear of where the ranking and the player file part:
// a ranked name without a record, a ranked score the record does not hold.
std::vector<std::string> ranking_notes(const Standing& s);

// Takes the cadet whose name field is exactly `name` out of the player file
// and the bulletins. The record is blanked where it lies (see cadet_files.cpp).
Change remove_cadet(const std::string& name);

// Sets every cadet's points to "0000", as a new cadet's record holds them,
// and empties the ranking.
Change reset_scores();

// Writes index.hs and KAROV.HS anew from the player file: the ten best of
// the cadets who finished a test.
Change rebuild_bulletins();

}  // namespace players
