#include "players/cadet_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <set>

#include "game/bulletin.h"
#include "rtl/stream.h"

namespace players {

namespace {

using game::BulletinLines;

constexpr const char* kHeldMessage = "another node held the game's files past the wait";
constexpr const char* kBulletinsNotWritten = "index.hs and KAROV.HS were not rewritten";
// What a new cadet's record holds as points, until a test is finished.
constexpr const char* kUntestedPoints = "0000";
// The bulletin's heading: four lines above the ranking.
constexpr int kHeadingLines = 4;
constexpr size_t kIndent = 14;
// No bulletin the game writes comes near this; a larger file is not one.
constexpr size_t kLargestBulletin = 16 * 1024;

// The stored record's texts.
Cadet cadet_of(const char* stored, int32_t position) {
  game::PlayerRecord fields;
  game::player_read_fields(stored, position, &fields);
  Cadet c;
  c.record = position;
  // The name field's text: a field without a NUL holds a longer name than
  // any caller's, which log-in never matches, so it is kept whole.
  c.name.assign(stored + game::kNameField,
                strnlen(stored + game::kNameField, game::kNameFieldWidth));
  c.points = fields.points_text;
  c.points_value = fields.points;
  c.test_date.assign(stored + game::kTestDateField, game::kDateWidth);
  return c;
}

// Reads the records of the player file through `f`, which holds the player lock.
Roll read_locked(rtl::File* f) {
  Roll roll;
  roll.present = true;
  roll.shape = game::read_player_records(f, [&](const char* stored, int32_t position) {
    if (game::player_record_removed(stored)) {
      ++roll.removed;
    } else {
      roll.cadets.push_back(cadet_of(stored, position));
    }
    return true;
  });
  return roll;
}

// The player file opened with `mode` and its player lock taken, for a scope.
class LockedPlayers {
 public:
  explicit LockedPlayers(const char* mode) : file_(rtl::fopen(game::kPlayerFile, mode)) {
    if (!file_) {
      error_ = rtl::last_dos_error();
      return;
    }
    locked_ = game::game_lock(file_, game::PLAYER_LOCK);
    // A node stopped midway through a repair of the file leaves the
    // finished copy to be put in place before anything else reads it.
    if (locked_ && std::strchr(mode, '+')) game::player_finish_mending();
  }
  ~LockedPlayers() {
    if (locked_) game::game_unlock(file_, game::PLAYER_LOCK);
    if (file_) rtl::fclose(file_);
  }
  LockedPlayers(const LockedPlayers&) = delete;
  LockedPlayers& operator=(const LockedPlayers&) = delete;

  rtl::File* file() const { return locked_ ? file_ : nullptr; }
  bool missing() const { return error_ == rtl::kDosFileNotFound; }
  // Why the file could not be had: it cannot be opened, or the lock was held.
  std::string why() const {
    if (!file_) return std::string(game::kPlayerFile) + ": " + rtl::dos_error_text(error_);
    return kHeldMessage;
  }

 private:
  rtl::File* file_;
  uint16_t error_ = 0;
  bool locked_ = false;
};

// The text without the line end it stops at.
std::string without_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A score's digits without the zeros in front ("0" for none but zeros).
std::string plain_number(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Splits a ranking line into its score and its name.
RankedLine ranked_line(const std::string& stored) {
  RankedLine line;
  const std::string text = without_line_end(stored);
  line.text = text;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  line.score = text.substr(0, digits);
  const size_t at = game::kBulletinNameColumn;
  line.formed =
      digits >= game::kScoreDigits && text.size() > at && text.find_first_not_of(' ', digits) >= at;
  if (text.size() > at) line.name = text.substr(at);
  return line;
}

// The ranked lines of index.hs as the game reads them: at most eleven.
std::optional<std::vector<RankedLine>> ranking_lines(uint16_t* error) {
  BulletinLines lines;
  *error = game::read_ranking_file(lines);
  if (*error) return std::nullopt;
  std::vector<RankedLine> out;
  for (const auto& line : lines) {
    if (line[0] != '\0') out.push_back(ranked_line(line));
  }
  return out;
}

// The whole text of KAROV.HS as a text stream reads it, or nullopt when it
// cannot be read. It is opened as a node's display opens it, sharing with
// everyone, so that a caller reading it now does not keep it from the tool.
std::optional<std::string> bulletin_text() {
  rtl::File* f = rtl::fsopen(game::kBulletinFile, "r", rtl::kShareDenyNone);
  if (!f) return std::nullopt;
  std::string text;
  char chunk[512];
  for (size_t n; text.size() <= kLargestBulletin && (n = rtl::fread(chunk, 1, sizeof chunk, f));) {
    text.append(chunk, n);
  }
  rtl::fclose(f);
  return text;
}

// The ranked lines KAROV.HS shows below its heading: each after 14 blanks,
// a place the ranking leaves empty as the blanks alone. `formed` is false
// for a text the game would not write.
std::vector<RankedLine> bulletin_lines(const std::string& text, bool* formed) {
  std::vector<RankedLine> lines;
  size_t at = 0;
  for (int i = 0; i < kHeadingLines && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  *formed = at != std::string::npos && text.size() <= kLargestBulletin;
  const std::string indent(kIndent, ' ');
  int places = 0;
  while (*formed && at < text.size()) {
    *formed = text.compare(at, kIndent, indent) == 0;
    at += kIndent;
    ++places;
    if (at >= text.size() || text[at] == ' ') continue;  // an empty place
    const size_t end = text.find('\n', at);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(ranked_line(text.substr(at, next - at)));
    at = next;
  }
  *formed = *formed && places == game::kRankedLines;
  return lines;
}

// Lays ranking lines, best first, into the buffers as the writer takes them:
// the best in buffer 10, buffer 0 left empty.
void to_write_order(const std::vector<std::string>& best_first, BulletinLines& lines) {
  std::memset(lines, 0, sizeof(BulletinLines));
  const size_t n = std::min<size_t>(best_first.size(), game::kRankedLines);
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(lines[game::kBulletinBuffers - 1 - i], game::kBulletinLineSize, "%s\n",
                  best_first[i].c_str());
  }
}

// Writes both bulletins from ranking lines, best first; false after setting
// the change's error.
bool write_ranking(const std::vector<std::string>& best_first, Change* change) {
  BulletinLines lines;
  to_write_order(best_first, lines);
  if (game::write_bulletins(lines) != 0) {
    change->error = kBulletinsNotWritten;
    return false;
  }
  change->ranking_rewritten = true;
  change->ranked = static_cast<int32_t>(std::min<size_t>(best_first.size(), game::kRankedLines));
  return true;
}

// Whether a caller can have the name: the door takes every control
// character out of a caller's name, so a record whose name is empty or holds
// one (a damaged or hand-edited line) is nobody's, and ranking it would put
// a line end or an end of file (Ctrl-Z) into the ranking.
bool callers_name(const std::string& name) {
  return !name.empty() && name.size() <= game::kPlayerNameLen &&
         std::none_of(name.begin(), name.end(), [](char c) {
           const auto b = static_cast<unsigned char>(c);
           return b < 0x20 || b == 0x7F;
         });
}

// The ranking the player file gives: the cadets who finished a test (their
// points are no longer a new record's "0000"), best first, each name once
// (the first record of a name is the one log-in finds). Cadets of equal
// points keep the order of their records.
std::vector<std::string> ranking_of(const Roll& roll) {
  std::vector<std::string> lines;
  std::set<std::string> seen;
  for (const Cadet& c : roll.cadets) {
    if (!seen.insert(c.name).second || c.points == kUntestedPoints || !callers_name(c.name)) {
      continue;
    }
    char entry[game::kBulletinLineSize];
    game::build_bulletin_entry(c.name.c_str(), c.points_value, entry);
    lines.push_back(without_line_end(entry));
  }
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return game::compare_bulletin_keys(a.c_str(), b.c_str()) > 0;
  });
  return lines;
}

// Writes the 79 bytes before the line end of record `position`.
bool write_record(rtl::File* f, int32_t position, const char* record) {
  const long at = static_cast<long>(game::kPlayerRecordBytes) * (position - 1);
  const size_t length = game::kPlayerRecordChars - 1;
  return rtl::fseek(f, at, rtl::kSeekSet) == 0 && rtl::fwrite(record, 1, length, f) == length &&
         rtl::fflush(f) == 0;
}

// Writes a new cadet's points into the points field of record `position`.
bool write_untested_points(rtl::File* f, int32_t position) {
  char field[game::kPointsFieldWidth] = {};
  std::memcpy(field, kUntestedPoints, std::strlen(kUntestedPoints));
  const long at = static_cast<long>(game::kPlayerRecordBytes) * (position - 1) + game::kPointsField;
  return rtl::fseek(f, at, rtl::kSeekSet) == 0 &&
         rtl::fwrite(field, 1, sizeof field, f) == sizeof field && rtl::fflush(f) == 0;
}

// Runs a change under the bulletin lock, then the player lock, with the
// player file open in `mode`: `work` gets the file and its records.
Change change_files(const char* mode,
                    const std::function<void(rtl::File*, const Roll&, Change*)>& work) {
  Change change;
  const bool ran = game::with_bulletin_lock([&] {
    LockedPlayers players(mode);
    if (!players.file()) {
      change.error =
          players.missing() ? std::string(game::kPlayerFile) + " does not exist" : players.why();
      return;
    }
    const Roll roll = read_locked(players.file());
    change.shape = roll.shape;
    work(players.file(), roll, &change);
  });
  if (!ran) change.error = kHeldMessage;
  return change;
}

// The names of the roll that equal `name` but for the case of its letters.
std::vector<std::string> names_like(const Roll& roll, const std::string& name) {
  auto folded = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  std::vector<std::string> like;
  for (const Cadet& c : roll.cadets) {
    if (folded(c.name) == folded(name) &&
        std::find(like.begin(), like.end(), c.name) == like.end()) {
      like.push_back(c.name);
    }
  }
  return like;
}

// The error of a write to the player file.
std::string write_error(int32_t record) {
  return std::string(game::kPlayerFile) + ": record " + std::to_string(record) +
         " cannot be written (" + rtl::dos_error_text(rtl::last_dos_error()) + ")";
}

}  // namespace

Roll read_roll(std::string* error) {
  LockedPlayers players("rb");
  if (players.missing()) return Roll{};
  if (!players.file()) {
    *error = players.why();
    return Roll{};
  }
  return read_locked(players.file());
}

Standing read_standing(std::string* error) {
  Standing s;
  const bool ran = game::with_bulletin_lock([&] {
    uint16_t ranking_error = 0;
    s.ranking = ranking_lines(&ranking_error);
    if (!s.ranking) s.ranking_error = rtl::dos_error_text(ranking_error);
    if (std::optional<std::string> text = bulletin_text()) {
      s.bulletin = bulletin_lines(*text, &s.bulletin_formed);
    } else {
      s.bulletin_error = rtl::dos_error_text(rtl::last_dos_error());
    }
    s.roll = read_roll(error);
  });
  if (!ran) *error = kHeldMessage;
  return s;
}

bool bulletins_agree(const Standing& s) {
  if (!s.ranking || !s.bulletin || !s.bulletin_formed) return false;
  std::vector<std::string> ranked;
  for (const RankedLine& l : *s.ranking) ranked.push_back(l.text);
  // The game writes ten places at most: an eleventh line is never shown.
  if (ranked.size() > static_cast<size_t>(game::kRankedLines)) ranked.resize(game::kRankedLines);
  std::vector<std::string> shown;
  for (const RankedLine& l : *s.bulletin) shown.push_back(l.text);
  return ranked == shown;
}

std::vector<std::string> ranking_notes(const Standing& s) {
  std::vector<std::string> notes;
  if (!s.ranking || !s.roll.present) return notes;
  for (const RankedLine& line : *s.ranking) {
    if (!line.formed) {
      notes.push_back("index.hs holds a line that is not a ranking line: \"" + line.text + "\"");
      continue;
    }
    auto record = std::find_if(s.roll.cadets.begin(), s.roll.cadets.end(),
                               [&](const Cadet& c) { return c.name == line.name; });
    if (record == s.roll.cadets.end()) {
      notes.push_back(line.name + " is ranked but has no record in " + game::kPlayerFile);
    } else if (plain_number(line.score) != std::to_string(record->points_value)) {
      notes.push_back(line.name + " is ranked with " + line.score + " points; record " +
                      std::to_string(record->record) + " holds " + record->points);
    }
  }
  return notes;
}

// Removing a cadet blanks the record where it lies rather than closing the
// gap. A node that logged a cadet in keeps that record's position and aims
// its save there, and holds the test claim of that position while testing:
// closing the gap would move every later record under such nodes, so that
// their saves found another cadet's name (and were refused) and their claims
// covered other cadets. A blanked record is nobody's (its name field is the
// removed mark), so a save still aimed at it by a node of the removed cadet
// is refused, and every other record stays where the nodes expect it.
//
// The cadet leaves the bulletins before the records are blanked, so that a
// tool stopped between the two leaves a cadet unranked, never a ranking that
// shows a cadet the player file no longer has.
Change remove_cadet(const std::string& name) {
  return change_files("r+b", [&](rtl::File* f, const Roll& roll, Change* change) {
    std::vector<const Cadet*> records;
    for (const Cadet& c : roll.cadets) {
      if (c.name == name) records.push_back(&c);
    }
    if (records.empty()) {
      change->similar = names_like(roll, name);
      return;
    }
    // The cadet's lines go from the ranking; the others keep their order.
    uint16_t error = 0;
    if (std::optional<std::vector<RankedLine>> ranking = ranking_lines(&error)) {
      std::vector<std::string> kept;
      for (const RankedLine& line : *ranking) {
        if (line.name != name) kept.push_back(line.text);
      }
      change->ranked = static_cast<int32_t>(kept.size());
      if (kept.size() != ranking->size() && !write_ranking(kept, change)) return;
    }
    for (const Cadet* c : records) {
      char record[game::kPlayerRecordChars];
      game::player_new_record(game::kRemovedName, c->record, c->test_date.c_str(), record);
      if (!write_record(f, c->record, record)) {
        change->error = write_error(c->record);
        return;
      }
      change->records.push_back(c->record);
    }
  });
}

// The ranking is emptied first, as a removal takes its lines first.
Change reset_scores() {
  return change_files("r+b", [&](rtl::File* f, const Roll& roll, Change* change) {
    if (!write_ranking({}, change)) return;
    for (const Cadet& c : roll.cadets) {
      if (c.points == kUntestedPoints) continue;
      if (!write_untested_points(f, c.record)) {
        change->error = write_error(c.record);
        return;
      }
      change->records.push_back(c.record);
    }
  });
}

Change rebuild_bulletins() {
  return change_files("rb", [&](rtl::File*, const Roll& roll, Change* change) {
    write_ranking(ranking_of(roll), change);
  });
}

}  // namespace players
