// Player files damaged by hand or by other programs, hostile names in drop
// files, and devices or FIFOs under the game's file names, met by the built
// door: it keeps every cadet's points where the file lets it, never grows a
// file it cannot read by its layout, keeps control bytes away from other
// callers, never blocks, and tells the sysop in its log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "faults/fault_visit.h"

namespace faults {
namespace {

// The seeded folder, and its player file as the test damages it.
class DamagedFolder : public SeededFolderTest {
 protected:
  std::string players() const { return read_file(dir() / kPlayerFile); }
  // The seeded player file with `edit` made to it.
  void edit_players(const std::function<void(std::string&)>& edit) {
    std::string bytes = players();
    edit(bytes);
    write_file(dir() / kPlayerFile, bytes);
  }
};

// The points field of record `position` (1-based) of a file in place.
std::string points_of(const std::string& players, size_t position) {
  const std::string field = players.substr(kPlayerRecordBytes * (position - 1) + 40, 25);
  return field.substr(0, field.find('\0'));
}

TEST_F(DamagedFolder, LineEndsWithoutCrAreMendedAndTheCadetKeepsThePoints) {
  const std::string seeded = players();
  edit_players([](std::string& b) {
    for (size_t at; (at = b.find("\r\n")) != std::string::npos;) b.erase(at, 1);
  });
  EXPECT_EQ(whole_visit(dir(), kTester, args()), kExitNormal);
  const std::string now = players();
  EXPECT_TRUE(players_intact(now));
  ASSERT_EQ(now.size(), seeded.size());
  EXPECT_EQ(now.substr(0, kPlayerRecordBytes), seeded.substr(0, kPlayerRecordBytes));
  EXPECT_EQ(points_of(now, 2), "18000");  // 9000 before, 9000 won
  EXPECT_TRUE(logged("KARVUSER.FIL had line ends without CR: every record now ends in CR LF"));
  EXPECT_TRUE(
      bulletin_shows_ranking(read_file(dir() / kRankingFile), read_file(dir() / kBulletinFile)));
}

// One record a byte too long: the cadet behind it is not found, and is not
// added again at every visit; the sysop hears where the damage is.
TEST_F(DamagedFolder, ARecordOfAnotherLengthIsReportedAndTheFileNeverGrows) {
  edit_players([](std::string& b) { b.insert(b.begin() + 50, 'x'); });
  const GameFiles before = snapshot(dir());
  for (int visit = 0; visit < 2; ++visit) {
    EXPECT_EQ(whole_visit(dir(), kTester, args()), kExitNormal);
    EXPECT_EQ(snapshot(dir()), before);  // and the ranking shows nothing the file lacks
  }
  for (const char* line :
       {"KARVUSER.FIL does not fit its records from record 1 (byte 0) on: it is not grown until "
        "it is mended; BRAM TWO plays without a record",
        "KARVUSER.FIL: the points of BRAM TWO (9000) were not saved: the cadet has no record",
        "index.hs and KAROV.HS were not updated: the points of BRAM TWO are not in KARVUSER.FIL"}) {
    EXPECT_TRUE(logged(line));
  }
}

// A lone CR or a Ctrl-Z that a name left inside the first record hides no
// later cadet: the next one keeps the points, and is ranked once.
TEST_F(DamagedFolder, ControlBytesInAnEarlierNameLoseNoLaterCadet) {
  for (const char* odd : {"AVA\rONE", "AVA\x1AONE"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(odd)));
    copy_folder(seeded_folder(), dir());
    edit_players([&](std::string& b) { std::memcpy(b.data(), odd, std::strlen(odd)); });
    EXPECT_EQ(whole_visit(dir(), kTester, args()), kExitNormal);
    const std::string now = players();
    EXPECT_EQ(now.size(), 2 * kPlayerRecordBytes);
    EXPECT_EQ(points_of(now, 2), "18000");
    const std::string ranking = read_file(dir() / kRankingFile);
    EXPECT_EQ(ranking.find(kTester), ranking.rfind(kTester)) << ranking;
    EXPECT_NE(ranking.find(std::string("018000") + std::string(27, ' ') + kTester),
              std::string::npos)
        << ranking;
  }
}

// A drop-file name made of escape sequences and a bell reaches the files and
// the next caller's screen as plain text only.
TEST_F(DamagedFolder, AHostileNameReachesNoOtherCallerAsControlBytes) {
  const std::string hostile = "\x1b[2J \x1b[5;31mOWNED \x1b]0;x\a";
  EXPECT_EQ(whole_visit(dir(), hostile, args()), kExitNormal);
  for (const char* file : {kPlayerFile, kRankingFile, kBulletinFile}) {
    const std::string bytes = read_file(dir() / file);
    EXPECT_EQ(bytes.find_first_of("\x1b\a"), std::string::npos) << file;
    EXPECT_NE(bytes.find("[2J [5;31mOWNED ]0;x"), std::string::npos) << file;
  }
  // Another cadet reads the bulletin in the briefing room.
  Caller reader(dir(), "AVA ONE", args());
  ASSERT_TRUE(log_in(reader));
  ASSERT_TRUE(reader.when("Your Choice", "B\r"));
  ASSERT_TRUE(reader.wait_for("[2J [5;31mOWNED ]0;x"));
  ASSERT_TRUE(reader.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(reader.when("Your Choice", "Q\r"));
  EXPECT_EQ(reader.door().wait(seconds(30)), kExitNormal);
  EXPECT_EQ(reader.door().received().find("\x1b]"), std::string::npos);
  EXPECT_EQ(reader.door().received().find("\x1b[2J "), std::string::npos);
}

// What replaces a game file, and what a visit must still do.
struct OddFile {
  const char* what;
  const char* name;
  enum Kind { kZeroDevice, kRandomDevice, kFifo, kHugeSparse } kind;
};

void put_odd_file(const fs::path& dir, const OddFile& f) {
  const fs::path p = dir / f.name;
  fs::remove(p);
  switch (f.kind) {
    case OddFile::kZeroDevice:
      fs::create_symlink("/dev/zero", p);
      break;
    case OddFile::kRandomDevice:
      fs::create_symlink("/dev/urandom", p);
      break;
    case OddFile::kFifo:
      ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0);
      break;
    case OddFile::kHugeSparse:
      write_file(p, "");
      fs::resize_file(p, 3ull << 30);
      break;
  }
}

class OddGameFile : public DamagedFolder, public ::testing::WithParamInterface<OddFile> {
 protected:
  // The three files, but for the one named.
  GameFiles snapshot_except(const char* name) const {
    auto read = [&](const char* file) -> std::optional<std::string> {
      if (std::strcmp(file, name) == 0 || !fs::exists(dir() / file)) return std::nullopt;
      return read_file(dir() / file);
    };
    return {read(kPlayerFile), read(kRankingFile), read(kBulletinFile)};
  }
};

// Whatever stands under the name, a whole visit with a test runs and ends in
// order, the other files stay whole, and the file is not grown.
TEST_P(OddGameFile, AVisitRunsAndEndsInOrder) {
  const OddFile& f = GetParam();
  put_odd_file(dir(), f);
  Caller c(dir(), kTester, args());
  ASSERT_TRUE(log_in(c)) << c.screen_text();
  ASSERT_TRUE(c.when("Your Choice", "K\r"));
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));
  if (std::strcmp(f.name, "CORVANE.DAT") == 0) {
    ASSERT_TRUE(c.when("Question file NOT found", "\r"));
  } else {
    ASSERT_TRUE(c.answer() && c.answer() && c.answer()) << c.screen_text();
    ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));
  }
  ASSERT_TRUE(c.when("Your Choice", "B\r"));
  ASSERT_TRUE(c.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(c.when("Your Choice", "Q\r"));
  EXPECT_EQ(c.door().wait(seconds(30)), kExitNormal);
  // The other files are whole (the odd one itself is not read here: it
  // would not end, or not fit in memory).
  GameFiles others = snapshot_except(f.name);
  EXPECT_TRUE(files_whole(others));
  if (f.kind == OddFile::kHugeSparse) {
    EXPECT_EQ(fs::file_size(dir() / f.name), 3ull << 30);
  } else {
    EXPECT_EQ(fs::status(dir() / f.name).type(),
              f.kind == OddFile::kFifo ? fs::file_type::fifo : fs::file_type::character);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OddGameFile,
    ::testing::Values(
        OddFile{"PlayerFileIsTheZeroDevice", kPlayerFile, OddFile::kZeroDevice},
        OddFile{"PlayerFileIsAFifo", kPlayerFile, OddFile::kFifo},
        OddFile{"PlayerFileIsThreeGigabytesOfHoles", kPlayerFile, OddFile::kHugeSparse},
        OddFile{"ConfigIsTheZeroDevice", "KAROV.CFG", OddFile::kZeroDevice},
        OddFile{"ConfigIsAFifo", "KAROV.CFG", OddFile::kFifo},
        OddFile{"OpeningScreenIsTheRandomDevice", "KAROV.OPG", OddFile::kRandomDevice},
        OddFile{"RoomScreenIsAFifo", "TESTING.RM", OddFile::kFifo},
        OddFile{"QuestionsAreAFifo", "CORVANE.DAT", OddFile::kFifo},
        OddFile{"RankingIsAFifo", kRankingFile, OddFile::kFifo},
        OddFile{"BulletinIsTheZeroDevice", kBulletinFile, OddFile::kZeroDevice}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace faults
