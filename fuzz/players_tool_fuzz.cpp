// Feeds an arbitrary player file, ranking and bulletin to the sysop's tool.
// Removing a cadet blanks that cadet's records where they lie and touches no
// other byte of the player file; a reset changes only points fields; a
// rebuild leaves the player file alone and writes bulletins that the
// tool's own ranking check finds agreeing with each other and with the
// player file; reading the ranking of any files never fails.
//
// Input: one byte choosing the action, one with the name's length, two bytes
// each (little-endian) with the lengths of the player file and of index.hs,
// then the name, the player file, index.hs, and KAROV.HS (the rest).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "game/bulletin.h"
#include "game/players.h"
#include "players/cadet_files.h"
#include "program_runner.h"

namespace {

using karov_fuzz::expect;

constexpr size_t kHeader = 6;
constexpr size_t kRecord = game::kPlayerRecordBytes;

// How many records lie in place from the start of the file.
size_t records_in_place(const std::string& file) {
  size_t n = 0;
  while ((n + 1) * kRecord <= file.size() &&
         game::player_record_in_place(file.data() + n * kRecord)) {
    ++n;
  }
  return n;
}

// The name field's text up to its first NUL (all 26 bytes without one).
std::string name_of(const std::string& record) {
  return record.substr(0, strnlen(record.data(), game::kNameFieldWidth));
}

std::string points_of(const std::string& record) {
  return record.substr(game::kPointsField,
                       strnlen(record.data() + game::kPointsField, game::kPointsTextLen));
}

// Only the records in place may change, each as `changed_ok` allows.
template <typename ChangedOk>
void expect_records_changed(const std::string& before, const std::string& after,
                            ChangedOk changed_ok) {
  expect(before.size() == after.size(), "the player file changed its size");
  const size_t n = records_in_place(before);
  expect(before.compare(n * kRecord, std::string::npos, after, n * kRecord, std::string::npos) == 0,
         "bytes past the records in place changed");
  for (size_t i = 0; i < n; ++i) {
    const std::string b = before.substr(i * kRecord, kRecord);
    const std::string a = after.substr(i * kRecord, kRecord);
    if (a != b) expect(changed_ok(b, a), "a record changed that was not to change");
    expect(game::player_record_in_place(a.data()), "a record is no longer in place");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const int action = data[0] % 4;
  size_t name_len = data[1] % (game::kPlayerNameLen + 1);
  size_t players_len = data[2] | (data[3] << 8);
  size_t ranking_len = data[4] | (data[5] << 8);
  const char* rest = reinterpret_cast<const char*>(data + kHeader);
  size_t left = size - kHeader;
  auto take = [&](size_t* len) {
    *len = std::min(*len, left);
    std::string s(rest, *len);
    rest += *len;
    left -= *len;
    return s;
  };
  const std::string name = take(&name_len);
  const std::string players = take(&players_len);
  const std::string ranking = take(&ranking_len);
  const std::string bulletin(rest, left);

  karov_fuzz::ProgramRunner pc;
  pc.write_file(game::kPlayerFile, players);
  pc.write_file(game::kRankingFile, ranking);
  pc.write_file(game::kBulletinFile, bulletin);
  pc.run([&] {
    std::string error;
    switch (action) {
      case 0: {
        const players::Change c = players::remove_cadet(name);
        expect(c.error.empty(), "remove failed");
        expect_records_changed(players, pc.read_file(game::kPlayerFile),
                               [&](const std::string& b, const std::string& a) {
                                 return name_of(b) == name && game::player_record_removed(a.data());
                               });
        break;
      }
      case 1: {
        const players::Change c = players::reset_scores();
        expect(c.error.empty(), "reset failed");
        expect_records_changed(players, pc.read_file(game::kPlayerFile),
                               [](const std::string& b, const std::string& a) {
                                 return points_of(a) == "0000" &&
                                        a.substr(0, game::kPointsField) ==
                                            b.substr(0, game::kPointsField) &&
                                        a.substr(game::kPointsField + game::kPointsFieldWidth) ==
                                            b.substr(game::kPointsField + game::kPointsFieldWidth);
                               });
        expect(pc.read_file(game::kRankingFile).empty(), "a reset left a ranking");
        break;
      }
      case 2: {
        const players::Change c = players::rebuild_bulletins();
        expect(c.error.empty(), "rebuild failed");
        expect(pc.read_file(game::kPlayerFile) == players, "a rebuild changed the player file");
        const players::Standing s = players::read_standing(&error);
        expect(error.empty(), "the ranking could not be read after a rebuild");
        expect(players::bulletins_agree(s), "the rebuilt bulletins disagree");
        expect(players::ranking_notes(s).empty(), "the rebuilt ranking disagrees with the records");
        break;
      }
      default: {
        const players::Standing s = players::read_standing(&error);
        expect(error.empty(), "the ranking could not be read");
        players::bulletins_agree(s);
        players::ranking_notes(s);
        break;
      }
    }
  });
  return 0;
}
