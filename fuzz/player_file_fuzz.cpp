// Feeds an arbitrary player file and caller name to the player file: the
// log-in that finds or adds the caller, which never grows a file that does
// not fit its records and never adds a cadet it holds, and the save after a
// test, which must change the caller's record and no other.
//
// Input: one byte with the name's length, the name, then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/session.h"
#include "fuzz_check.h"
#include "game/game_state.h"
#include "game/players.h"
#include "program_runner.h"

namespace {

using karov_fuzz::expect;

constexpr char kPlayerFile[] = "KARVUSER.FIL";
constexpr char kToday[] = "12/22/26";
constexpr char kLaterDay[] = "12/23/26";

void expect_player_intact() {
  karov_fuzz::expect_text(game::current_player.name, "player name");
  karov_fuzz::expect_text(game::current_player.points_text, "player points_text");
}

// Every byte a save changed lies in one record place of the file (records
// are kPlayerRecordBytes apart), crosses no line end, and that place holds
// the caller's record: it starts with the caller's name field.
void expect_only_own_record_changed(const std::string& before, const std::string& after,
                                    const std::string& name) {
  expect(before.size() == after.size(), "save changed the file's size");
  size_t first = 0;
  while (first < before.size() && before[first] == after[first]) ++first;
  if (first == before.size()) return;
  size_t last = before.size() - 1;
  while (before[last] == after[last]) --last;

  const size_t place = first / game::kPlayerRecordBytes * game::kPlayerRecordBytes;
  expect(last < place + game::kPlayerRecordBytes, "save wrote across two record places");
  expect(before.find('\n', first) > last, "save wrote across a line end");
  const std::string record = before.substr(place, game::kPlayerRecordBytes);
  expect(record.compare(0, name.size(), name) == 0 && record.size() > name.size() &&
             record[name.size()] == '\0',
         "save wrote into another cadet's record");
}

// The file as the layout sees it: how many records lie in place from the
// start, whether one of them is the named cadet's, and whether what follows
// them is anything but a piece of a record cut short at the end.
struct Layout {
  size_t in_place = 0;
  bool holds_name = false;
  bool damaged = false;
};

Layout layout_of(const std::string& file, const std::string& name) {
  Layout l;
  const size_t n = game::kPlayerRecordBytes;
  for (size_t at = 0; at + n <= file.size(); at += n, ++l.in_place) {
    const std::string r = file.substr(at, n);
    if (r.find('\n') != n - 1 || r[n - 2] != '\r') {
      l.damaged = true;
      return l;
    }
    // A removed cadet's record is nobody's, whatever name is asked for.
    if (r.compare(0, name.size(), name) == 0 && r[name.size()] == '\0' &&
        !game::player_record_removed(r.data())) {
      l.holds_name = true;
    }
  }
  l.damaged = file.find('\n', l.in_place * n) != std::string::npos;
  return l;
}

// Only a file of 80-byte lines that lost their CRs may change shape: it is
// mended by putting them back.
bool line_feeds_only(const std::string& file) {
  if (file.empty() || file.size() % 80 != 0) return false;
  for (size_t at = 0; at < file.size(); at += 80) {
    if (file.find('\n', at) != at + 79 || file[at + 78] == '\r') return false;
  }
  return true;
}

// Log-in changes a file only by adding one record after the records in
// place (completing a piece cut short first), or by mending LF-only line
// ends; a cadet the file holds is never added again.
void expect_enrol_grew_soundly(const std::string& before, const std::string& after,
                               const std::string& name) {
  if (after == before) return;
  expect(!line_feeds_only(before) || after.size() >= before.size() / 80 * 81,
         "mending lost a record");
  if (line_feeds_only(before)) return;
  const Layout l = layout_of(before, name);
  expect(!l.damaged, "a file that does not fit its records grew");
  expect(!l.holds_name, "a cadet the file holds was added again");
  const size_t whole = (before.size() + game::kPlayerRecordBytes - 1) / game::kPlayerRecordBytes;
  expect(after.size() == (whole + 1) * game::kPlayerRecordBytes, "log-in added more than a record");
  expect(after.compare(0, before.size(), before) == 0, "log-in changed what the file held");
}

// The number fields hold what fits in them, whatever the number.
void expect_number_fields_fit(int32_t number) {
  for (const char* unfit : {"", "0", "9999"}) {
    char field[game::kNumberFieldWidth + 1];
    std::memset(field, '#', sizeof field);
    game::player_number_field(number, unfit, field);
    expect(field[game::kNumberFieldWidth] == '#', "number field overflowed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t name_len = std::min<size_t>(data[0] % (game::kPlayerNameLen + 1), size - 1);
  const std::string name(reinterpret_cast<const char*>(data + 1), name_len);
  const std::string file(reinterpret_cast<const char*>(data + 1 + name_len), size - 1 - name_len);

  game::game_reset();
  bool dated = false;
  int32_t probe = 0;
  std::memcpy(&probe, data, std::min(size, sizeof probe));
  expect_number_fields_fit(probe);

  karov_fuzz::ProgramRunner pc;
  pc.write_file(kPlayerFile, file);
  pc.run([&] {
    door::session_reset();
    game::game_reset();
    std::strcpy(door::session.current_date, kLaterDay);
    bool found = false;
    const int enrolled = game::player_enrol(name.c_str(), kToday, &found, &dated);
    expect_player_intact();
    expect_enrol_grew_soundly(file, pc.read_file(kPlayerFile),
                              std::string(game::current_player.name));
    if (enrolled != 0) return;
    expect(game::current_player.record_number >= 1, "enrolled without a record number");

    const std::string before = pc.read_file(kPlayerFile);
    std::strcpy(game::current_player.points_text, "1234");
    game::current_player.question_number = static_cast<int16_t>(probe);
    if (game::player_save() != 0) return;
    expect_only_own_record_changed(before, pc.read_file(kPlayerFile),
                                   std::string(game::current_player.name));
  });
  return 0;
}
