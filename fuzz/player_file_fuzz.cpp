// Feeds an arbitrary player file and caller name to the player file: the
// name search over the records, the log-in that finds or adds the caller,
// and the save after a test, which must change the caller's record and no
// other.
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
  // The name as the game reads it: text mode drops CRs.
  std::string text = before.substr(place, game::kPlayerRecordBytes);
  std::erase(text, '\r');
  expect(text.compare(0, name.size(), name) == 0 && text.size() > name.size() &&
             text[name.size()] == '\0',
         "save wrote into another cadet's record");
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
  game::player_find(name.c_str(), file, kToday, &dated);
  expect_player_intact();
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
    if (game::player_enrol(name.c_str(), kToday, &found, &dated) != 0) return;
    expect_player_intact();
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
