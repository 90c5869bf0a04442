#include "game/players.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/game_config.h"
#include "game_files_fixture.h"

namespace {

using game::current_player;
using game_test::GameFilesTest;
using game_test::kToday;
using game_test::kYesterday;
using namespace std::string_literals;

// A record as the game writes it, with the newline as read in text mode.
std::string record(const std::string& name, const std::string& number, const std::string& date,
                   const std::string& points, const std::string& question) {
  std::string r(game::kPlayerRecordChars, '\0');
  r.replace(0, name.size(), name);
  r.replace(26, 5, "    \0"s);
  r.replace(26, number.size() + 1, number + '\0');
  r.replace(31, 8, date);
  r[39] = ' ';
  r.replace(40, points.size(), points);
  r.replace(73, 5, question + std::string(5 - question.size(), '\0'));
  r[78] = 'Q';
  r[79] = '\n';
  return r;
}

// The same record as stored on disk.
std::string stored(const std::string& text_record) {
  return text_record.substr(0, game::kPlayerRecordChars - 1) + "\r\n";
}

// A text as a text stream stores it: every line feed as CR LF.
std::string written(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? "\r\n"s : std::string(1, c);
  return out;
}

std::string number_field(int32_t n, const char* unfit) {
  char field[game::kNumberFieldWidth];
  game::player_number_field(n, unfit, field);
  return std::string(field, sizeof field);
}

TEST(PlayerRecord, ANewCadetsRecordIsLaidOutByteForByte) {
  char r[game::kPlayerRecordChars];
  game::player_new_record("JOHN SMITH", 1, kToday, r);
  const std::string expected = "JOHN SMITH"s + std::string(16, '\0') + "1\0  \0"s + kToday +
                               " 0000" + std::string(29, '\0') + "0   \0"s + "Q\n";
  ASSERT_EQ(expected.size(), 80u);
  EXPECT_EQ(std::string(r, sizeof r), expected);
}

TEST(PlayerRecord, NumberFieldsHoldFourDigitsAndOtherwiseTheChosenText) {
  EXPECT_EQ(number_field(7, ""), "7\0  \0"s);
  EXPECT_EQ(number_field(9999, ""), "9999\0"s);
  EXPECT_EQ(number_field(10000, ""), "    \0"s);    // a record number past the field
  EXPECT_EQ(number_field(10000, "0"), "0\0  \0"s);  // a question number past the field
  EXPECT_EQ(number_field(-3, "0"), "0\0  \0"s);
}

class PlayerFileTest : public GameFilesTest {
 protected:
  // Runs the find-or-add for `name`; returns whether the cadet was found.
  bool enrol(const char* name, bool* dated_today = nullptr, int expected_result = 0) {
    bool found = false, today = false;
    int result = 1;
    run([&] { result = game::player_enrol(name, kToday, &found, &today); });
    EXPECT_EQ(result, expected_result);
    if (dated_today) *dated_today = today;
    return found;
  }
  // Searches `file` (as stored) for `name` as log-in does, without adding.
  bool find(const char* name, const std::string& file, bool* dated_today = nullptr,
            game::PlayerFileShape* shape = nullptr) {
    dir().write("KARVUSER.FIL", file);
    bool found = false, today = false;
    game::PlayerFileShape seen;
    run([&] {
      rtl::File* f = rtl::fopen("KARVUSER.FIL", "rb");
      found = game::player_find(f, name, kToday, &today, &seen);
      rtl::fclose(f);
    });
    if (dated_today) *dated_today = today;
    if (shape) *shape = seen;
    return found;
  }
  // Saves the current player; returns player_save's result.
  int save(const char* points_text) {
    std::strcpy(current_player.points_text, points_text);
    int result = -1;
    run([&] { result = game::player_save(); });
    return result;
  }
  // What the program said in the sysop's log.
  const std::string& sysop_log() const { return session_.printed(); }
};

TEST_F(PlayerFileTest, FindMatchesOnlyTheWholeName) {
  const std::string file = stored(record("JOHN SMITHERS", "1", kYesterday, "9000", "0   ")) +
                           stored(record("JOHN SMITH", "2", kYesterday, "3000", "12  "));
  ASSERT_TRUE(find("JOHN SMITH", file));
  EXPECT_EQ(current_player.record_number, 2);
  EXPECT_EQ(current_player.points, 3000);

  const std::string only_longer = stored(record("JOHN SMITHERS", "1", kYesterday, "9000", "0   "));
  EXPECT_FALSE(find("JOHN SMITH", only_longer));
  EXPECT_FALSE(find("john smithers", only_longer));  // case counts

  const std::string name25(25, 'N');
  EXPECT_TRUE(find(name25.c_str(), stored(record(name25, "1", kToday, "0000", "0   "))));
}

TEST_F(PlayerFileTest, FindTakesTheFieldsAndTheDailyRuleFromTheRecord) {
  bool today = false;
  ASSERT_TRUE(find("ANN", stored(record("ANN", "1", kToday, "0000", "0   ")), &today));
  EXPECT_TRUE(today);  // added or tested today: the rooms are closed
  EXPECT_STREQ(current_player.points_text, "0000");

  ASSERT_TRUE(find("ANN", stored(record("ANN", "1", kYesterday, "3000", "17  ")), &today));
  EXPECT_FALSE(today);
  EXPECT_EQ(current_player.points, 3000);
  EXPECT_STREQ(current_player.points_text, "3000");
  EXPECT_EQ(current_player.question_number, 17);

  // The points field holds digits only: a sign there is no number.
  ASSERT_TRUE(find("ANN", stored(record("ANN", "1", kYesterday, "-500", "-3  ")), &today));
  EXPECT_EQ(current_player.points, 0);
  EXPECT_STREQ(current_player.points_text, "-500");  // shown as stored
  EXPECT_EQ(current_player.question_number, -3);     // the question file starts over
}

TEST_F(PlayerFileTest, FindCountsTheRecordsPositionNotItsNumberField) {
  // A damaged number field must never send a later save to another line.
  const std::string file = stored(record("ANN", "1", kYesterday, "10", "0   ")) +
                           stored(record("BOB", "xx", kYesterday, "20", "0   ")) +
                           stored(record("CY", "1", kYesterday, "30", "0   "));
  ASSERT_TRUE(find("BOB", file));
  EXPECT_EQ(current_player.record_number, 2);
  ASSERT_TRUE(find("CY", file));
  EXPECT_EQ(current_player.record_number, 3);
}

// Records lie where the saves put them, 81 bytes apart, whatever bytes an
// earlier name left inside them: a lone CR or a Ctrl-Z in a name hides no
// later cadet and moves no later save.
TEST_F(PlayerFileTest, ControlBytesInANameMoveNoLaterRecord) {
  for (const std::string& odd : {"A\rB"s, "A\x1A"s, "\r"s}) {
    SCOPED_TRACE(::testing::PrintToString(odd));
    const std::string file = stored(record(odd, "1", kYesterday, "9000", "0   ")) +
                             stored(record("KIRA VALE", "2", kYesterday, "4000", "0   "));
    dir().write("KARVUSER.FIL", file);
    ASSERT_TRUE(enrol("KIRA VALE"));
    EXPECT_EQ(current_player.record_number, 2);
    EXPECT_EQ(current_player.points, 4000);
    EXPECT_EQ(save("7000"), 0);
    const std::string after = dir().read("KARVUSER.FIL");
    EXPECT_EQ(after.substr(0, 81), file.substr(0, 81));
    EXPECT_EQ(after.substr(81 + 40, 5), "7000\0"s);
    EXPECT_TRUE(enrol("KIRA VALE"));
    EXPECT_EQ(dir().read("KARVUSER.FIL").size(), file.size());  // found, nothing added
  }
}

TEST_F(PlayerFileTest, TheFirstCadetCreatesTheFileWithRecordOne) {
  EXPECT_FALSE(enrol("JOHN SMITH"));
  EXPECT_EQ(current_player.record_number, 1);
  EXPECT_EQ(current_player.points, 0);
  EXPECT_STREQ(current_player.points_text, "");
  EXPECT_EQ(dir().read("KARVUSER.FIL"), stored(record("JOHN SMITH", "1", kToday, "0000", "0   ")));
}

TEST_F(PlayerFileTest, ASecondVisitTheSameDayFindsTheRecordDatedToday) {
  enrol("JOHN SMITH");
  const std::string after_first = dir().read("KARVUSER.FIL");
  bool today = false;
  EXPECT_TRUE(enrol("JOHN SMITH", &today));
  EXPECT_TRUE(today);
  EXPECT_STREQ(current_player.points_text, "0000");
  EXPECT_EQ(dir().read("KARVUSER.FIL"), after_first);  // nothing added
}

TEST_F(PlayerFileTest, ACadetWhoTestedYesterdayIsWelcomedWithThePoints) {
  dir().write("KARVUSER.FIL", stored(record("KIRA VALE", "1", kYesterday, "3000", "3   ")));
  bool today = true;
  EXPECT_TRUE(enrol("KIRA VALE", &today));
  EXPECT_FALSE(today);
  EXPECT_STREQ(current_player.points_text, "3000");
  EXPECT_EQ(current_player.question_number, 3);
}

TEST_F(PlayerFileTest, ANewCadetAfterATornRecordStartsAtAWholeRecord) {
  const std::string first = stored(record("ANN", "1", kYesterday, "10", "0   "));
  dir().write("KARVUSER.FIL", first + first.substr(0, 40));  // a write cut short
  EXPECT_FALSE(enrol("BOB"));
  EXPECT_EQ(current_player.record_number, 3);
  const std::string file = dir().read("KARVUSER.FIL");
  ASSERT_EQ(file.size(), 3 * game::kPlayerRecordBytes);
  EXPECT_EQ(file.substr(162), stored(record("BOB", "3", kToday, "0000", "0   ")));
}

// A file that does not fit the stored layout past some record (a hand edit
// that added or dropped a byte, a name whose LF became CR LF) is never grown
// by a duplicate: the cadets before the damage are found and saved, the ones
// behind it play unrecorded, and the sysop hears where the damage lies.
TEST_F(PlayerFileTest, AFileThatDoesNotFitItsRecordsIsNeverGrown) {
  const std::string ann = stored(record("ANN", "1", kYesterday, "1000", "0   "));
  const std::string bob = stored(record("BOB", "2", kYesterday, "2000", "0   "));
  const std::string cy = stored(record("CY", "3", kYesterday, "3000", "0   "));
  struct Case {
    const char* what;
    std::string damaged;  // BOB's record as it ended up
  };
  const Case cases[] = {
      {"a byte added", bob.substr(0, 50) + "x" + bob.substr(50)},
      {"a byte dropped", bob.substr(0, 50) + bob.substr(51)},
      {"a line feed in the name", written(record("BO\nB", "2", kYesterday, "2000", "0   "))},
      {"a line end without CR", bob.substr(0, 79) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = ann + c.damaged + cy;
    dir().write("KARVUSER.FIL", file);
    EXPECT_FALSE(enrol("CY", nullptr, 1));
    EXPECT_FALSE(enrol("DEE NEW", nullptr, 1));
    EXPECT_EQ(dir().read("KARVUSER.FIL"), file);
    EXPECT_NE(sysop_log().find("KARVUSER.FIL does not fit its records from record 2 (byte 81) "
                               "on: it is not grown until it is mended; CY plays without a record"),
              std::string::npos)
        << sysop_log();
    // The cadet before the damage keeps the record and the points.
    EXPECT_TRUE(enrol("ANN"));
    EXPECT_EQ(save("1500"), 0);
    EXPECT_EQ(dir().read("KARVUSER.FIL").substr(40, 5), "1500\0"s);
  }
}

TEST_F(PlayerFileTest, LineEndsWithoutCrAreMendedAndEveryCadetKeepsTheRecord) {
  std::string lf_only, mended;
  for (const char* name : {"ANN", "BOB", "CY"}) {
    const std::string r = record(name, "1", kYesterday, "2000", "4   ");
    lf_only += r;
    mended += stored(r);
  }
  dir().write("KARVUSER.FIL", lf_only);
  bool today = true;
  EXPECT_TRUE(enrol("BOB", &today));
  EXPECT_FALSE(today);
  EXPECT_EQ(current_player.record_number, 2);
  EXPECT_EQ(current_player.points, 2000);
  EXPECT_EQ(dir().read("KARVUSER.FIL"), mended);
  EXPECT_FALSE(dir().exists("KARVUSER.NEW"));
  EXPECT_FALSE(dir().exists("KARVUSER.$$$"));
  EXPECT_NE(sysop_log().find("KARVUSER.FIL had line ends without CR: every record now ends in "
                             "CR LF"),
            std::string::npos);
  EXPECT_EQ(save("5000"), 0);
  EXPECT_EQ(dir().read("KARVUSER.FIL").substr(81 + 40, 5), "5000\0"s);
  EXPECT_FALSE(enrol("DEE"));
  EXPECT_EQ(current_player.record_number, 4);
}

// A node stopped while it mended the file leaves the file as it was (the
// mended copy unfinished) or a finished copy, which the next node puts in
// place before it reads.
TEST_F(PlayerFileTest, AMendingStoppedMidwayIsFinishedOrForgotten) {
  std::string lf_only, mended;
  for (const char* name : {"ANN", "BOB"}) {
    lf_only += record(name, "1", kYesterday, "2000", "4   ");
    mended += stored(record(name, "1", kYesterday, "2000", "4   "));
  }
  // Stopped while copying the finished copy over the file.
  dir().write("KARVUSER.FIL", mended.substr(0, 100) + lf_only.substr(100));
  dir().write("KARVUSER.$$$", mended);
  EXPECT_TRUE(enrol("BOB"));
  EXPECT_EQ(dir().read("KARVUSER.FIL"), mended);
  EXPECT_FALSE(dir().exists("KARVUSER.$$$"));

  // Stopped while writing the copy: it is dropped and the mending starts over.
  dir().write("KARVUSER.FIL", lf_only);
  dir().write("KARVUSER.NEW", mended.substr(0, 50));
  EXPECT_TRUE(enrol("ANN"));
  EXPECT_EQ(dir().read("KARVUSER.FIL"), mended);
  EXPECT_FALSE(dir().exists("KARVUSER.NEW"));
}

// A player file that cannot be written is read through a read-only handle:
// the returning cadet is known, and nothing is written to it.
TEST_F(PlayerFileTest, AReadOnlyFileIsSearchedAndNeverWritten) {
  const std::string file = stored(record("KIRA VALE", "1", kToday, "4000", "2   "));
  dir().write("KARVUSER.FIL", file);
  std::filesystem::permissions(dir() / "KARVUSER.FIL", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
  bool today = false;
  EXPECT_TRUE(enrol("KIRA VALE", &today, 0));
  EXPECT_TRUE(today);  // the daily rule holds
  EXPECT_EQ(current_player.points, 4000);
  EXPECT_EQ(save("7000"), 1);
  EXPECT_FALSE(enrol("NEW CADET", nullptr, 1));
  EXPECT_EQ(dir().read("KARVUSER.FIL"), file);
  for (const char* line :
       {"KARVUSER.FIL cannot be written (access denied): the points of KIRA VALE will not be saved",
        "KARVUSER.FIL: the points of KIRA VALE (7000) were not saved: access denied",
        "KARVUSER.FIL cannot be written (access denied): the points of NEW CADET will not be "
        "saved"}) {
    EXPECT_NE(sysop_log().find(line), std::string::npos) << line << "\n" << sysop_log();
  }
}

// A file larger than a DOS file can be (here 3 GiB of holes) is read with
// no more memory than a record, and is never grown.
TEST_F(PlayerFileTest, AHugeFileIsNeitherHeldInMemoryNorGrown) {
  dir().write("KARVUSER.FIL", "");
  std::filesystem::resize_file(dir() / "KARVUSER.FIL", 3ull << 30);
  EXPECT_FALSE(enrol("KIRA VALE", nullptr, 1));
  EXPECT_EQ(std::filesystem::file_size(dir() / "KARVUSER.FIL"), 3ull << 30);
  EXPECT_NE(sysop_log().find("KARVUSER.FIL does not fit its records"), std::string::npos);
}

TEST_F(PlayerFileTest, SavingWritesOnlyTheDatePointsAndQuestionNumber) {
  std::string file;
  for (const char* name : {"ANN", "BOB", "CY"}) {
    file += stored(record(name, "1", kYesterday, "123456789", "5   "));
  }
  dir().write("KARVUSER.FIL", file);
  std::strcpy(current_player.name, "CY");
  current_player.record_number = 3;
  std::strcpy(current_player.points_text, "4000");
  current_player.question_number = 42;
  int result = 1;
  run([&] { result = game::player_save(); });
  EXPECT_EQ(result, 0);

  const std::string after = dir().read("KARVUSER.FIL");
  ASSERT_EQ(after.size(), file.size());
  for (size_t i = 0; i < after.size(); ++i) {
    const bool written = (i >= 193 && i <= 227) || (i >= 235 && i <= 239);
    if (!written) {
      EXPECT_EQ(after[i], file[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(after.substr(193, 35), kToday + " 4000"s + std::string(22, '\0'));
  EXPECT_EQ(after.substr(235, 5), "42\0 \0"s);
}

TEST_F(PlayerFileTest, SavingNeverWritesOutsideTheCallersRecord) {
  const std::string file = stored(record("ANN", "1", kYesterday, "10", "0   "));
  dir().write("KARVUSER.FIL", file);
  std::strcpy(current_player.points_text, "9");
  for (int32_t number : {0, 2, -4}) {
    current_player.record_number = number;
    int result = 0;
    run([&] { result = game::player_save(); });
    EXPECT_EQ(result, 1) << number;
  }
  EXPECT_EQ(dir().read("KARVUSER.FIL"), file);

  std::strcpy(current_player.name, "ANN");
  current_player.record_number = 1;
  current_player.question_number = 12000;  // beyond the four digits
  run([] { game::player_save(); });
  EXPECT_EQ(dir().read("KARVUSER.FIL").substr(73, 5), "0\0  \0"s);
}

TEST_F(PlayerFileTest, ALineThatIsNotTheCallersWholeRecordIsNotRewritten) {
  const std::string ann = stored(record("ANN", "1", kYesterday, "10", "0   "));
  const std::string bob = stored(record("BOB", "2", kYesterday, "20", "0   "));
  struct Case {
    const char* what;
    std::string file;
    const char* name;
    int32_t number;
  };
  const Case cases[] = {
      // A save at ANN's place would run across her line end into BOB's name.
      {"short line", ann.substr(0, 60) + "\r\n" + bob, "ANN", 1},
      {"another cadet's record", ann + bob, "ANN", 2},
      {"no line end", ann + bob.substr(0, 79) + "xx", "BOB", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir().write("KARVUSER.FIL", c.file);
    std::strcpy(current_player.name, c.name);
    current_player.record_number = c.number;
    std::strcpy(current_player.points_text, "9999");
    int result = 0;
    run([&] { result = game::player_save(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dir().read("KARVUSER.FIL"), c.file);
  }
}

// A removed cadet's record keeps its place: nobody's log-in finds it, not
// even a caller without a name, a new cadet is added after it, and a save
// still aimed at it by a node that logged its cadet in before the removal
// writes nothing.
TEST_F(PlayerFileTest, ARemovedCadetsRecordIsNobodysAndKeepsItsPlace) {
  const std::string removed = stored(record(game::kRemovedName, "1", kYesterday, "0000", "0   "));
  const std::string bob = stored(record("BOB", "2", kYesterday, "20", "0   "));
  std::string file = removed + bob;
  for (const char* name : {"", "\x7F", "ANN"}) {
    dir().write("KARVUSER.FIL", file);
    EXPECT_FALSE(enrol(name)) << name;
    EXPECT_EQ(current_player.record_number, 3) << name;
    EXPECT_EQ(dir().read("KARVUSER.FIL").substr(0, file.size()), file);
  }
  char in_place[game::kPlayerRecordBytes];
  std::memcpy(in_place, removed.data(), sizeof in_place);
  EXPECT_TRUE(game::player_record_removed(in_place));
  std::memcpy(in_place, bob.data(), sizeof in_place);
  EXPECT_FALSE(game::player_record_removed(in_place));

  dir().write("KARVUSER.FIL", file);
  std::strcpy(current_player.name, "ANN");
  current_player.record_number = 1;
  EXPECT_EQ(save("4000"), 1);
  EXPECT_EQ(dir().read("KARVUSER.FIL"), file);
}

// Points the sysop reset while the cadet played are not brought back by the
// save at the end of the visit: the visit's own points are added to what the
// record holds now. A record nobody changed takes the total as it is.
TEST_F(PlayerFileTest, ASaveAfterAResetKeepsOnlyTheVisitsPoints) {
  struct Case {
    const char* stored_now;  // the points field when the save comes
    const char* saved;
  };
  for (const Case& c : {Case{"9000", "12000"}, Case{"0000", "3000"}, Case{"500", "3500"}}) {
    SCOPED_TRACE(c.stored_now);
    dir().write("KARVUSER.FIL", stored(record("ANN", "1", kYesterday, "9000", "4   ")));
    ASSERT_TRUE(enrol("ANN"));
    dir().write("KARVUSER.FIL", stored(record("ANN", "1", kYesterday, c.stored_now, "4   ")));
    current_player.points += 3000;
    char total[16];
    std::snprintf(total, sizeof total, "%d", static_cast<int>(current_player.points));
    EXPECT_EQ(save(total), 0);
    EXPECT_STREQ(current_player.points_text, c.saved);
    EXPECT_EQ(current_player.points, std::atoi(c.saved));
    EXPECT_EQ(dir().read("KARVUSER.FIL").substr(40, std::strlen(c.saved) + 1),
              std::string(c.saved) + '\0');
  }
}

// Adds `count` cadets named after `prefix` in `folder`, from a machine of
// this process's own.
void enrol_many(const std::filesystem::path& folder, const std::string& prefix, int count) {
  karov_test::SessionConfig config;
  config.real_clock = true;
  karov_test::Session s(config);
  GameFilesTest::run_in(s, [&] {
    std::filesystem::current_path(folder);
    for (int i = 0; i < count; ++i) {
      bool found = false, today = false;
      const std::string name = prefix + std::to_string(i);
      game::player_enrol(name.c_str(), kToday, &found, &today);
    }
  });
}

class PlayerLockTest : public PlayerFileTest {
 protected:
  static std::set<std::string> names_in(const std::string& file, bool* numbered_in_place) {
    std::set<std::string> names;
    *numbered_in_place = file.size() % game::kPlayerRecordBytes == 0;
    for (size_t at = 0; at + game::kPlayerRecordBytes <= file.size();
         at += game::kPlayerRecordBytes) {
      names.insert(file.substr(at, file.find('\0', at) - at));
      const std::string expected = std::to_string(at / game::kPlayerRecordBytes + 1);
      if (file.compare(at + 26, expected.size(), expected) != 0) *numbered_in_place = false;
    }
    return names;
  }
};

TEST_F(PlayerLockTest, TwoNodesAddingCadetsAtOnceKeepEveryRecord) {
  constexpr int kEach = 100;
  const std::filesystem::path folder = dir().path();
  std::vector<pid_t> nodes;
  for (const char* prefix : {"NODE ONE ", "NODE TWO "}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      enrol_many(folder, prefix, kEach);
      ::_exit(0);
    }
    nodes.push_back(pid);
  }
  for (pid_t pid : nodes) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  bool numbered_in_place = false;
  const std::set<std::string> names = names_in(dir().read("KARVUSER.FIL"), &numbered_in_place);
  EXPECT_EQ(names.size(), 2u * kEach);
  EXPECT_TRUE(numbered_in_place);
  EXPECT_EQ(dir().read("KARVUSER.FIL").size(), 2 * kEach * game::kPlayerRecordBytes);
}

TEST_F(PlayerLockTest, AHeldLockMakesTheOtherNodeWaitThenGoOn) {
  // One node holds the player lock; the other's find-or-add waits for it.
  dir().write("KARVUSER.FIL", "");
  uint64_t waited = 0;
  run([&] {
    rtl::File* holder = rtl::fopen("KARVUSER.FIL", "r");
    ASSERT_TRUE(game::game_lock(holder, game::PLAYER_LOCK));
    rtl::File* other = rtl::fopen("KARVUSER.FIL", "r");
    const uint64_t start = now_ms();
    EXPECT_FALSE(game::game_lock(other, game::PLAYER_LOCK));  // gives up after about 5 minutes
    waited = now_ms() - start;
    EXPECT_TRUE(game::game_lock(other, game::BULLETIN_LOCK));  // a different byte is free
    game::game_unlock(holder, game::PLAYER_LOCK);
    EXPECT_TRUE(game::game_lock(other, game::PLAYER_LOCK));
    rtl::fclose(other);
    rtl::fclose(holder);
  });
  EXPECT_GE(waited, 270000u);
  EXPECT_LE(waited, 330000u);
}

TEST_F(PlayerLockTest, ANodeWithoutTheLockNeitherAddsNorSaves) {
  // Another node holds the lock for longer than this one waits: nothing of
  // this node reaches the file, so it cannot land on another cadet's place.
  char record[game::kPlayerRecordChars];
  game::player_new_record("NODE ONE", 1, kToday, record);
  const std::string file = std::string(record, game::kPlayerRecordChars - 1) + "\r\n";
  dir().write("KARVUSER.FIL", file);
  int added = 0, saved = 0;
  run([&] {
    rtl::File* holder = rtl::fopen("KARVUSER.FIL", "r");
    ASSERT_TRUE(game::game_lock(holder, game::PLAYER_LOCK));
    bool found = false, today = false;
    added = game::player_enrol("NODE TWO", kToday, &found, &today);
    EXPECT_FALSE(found);
    std::strcpy(game::current_player.name, "NODE ONE");
    game::current_player.record_number = 1;
    game::current_player.points = 9000;
    std::strcpy(game::current_player.points_text, "9000");
    saved = game::player_save();
    game::game_unlock(holder, game::PLAYER_LOCK);
    rtl::fclose(holder);
  });
  EXPECT_EQ(added, 1);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(dir().read("KARVUSER.FIL"), file);
}

}  // namespace

namespace {

class PlayerLoginTest : public PlayerFileTest {
 protected:
  void SetUp() override {
    PlayerFileTest::SetUp();
    std::strcpy(door::session.user_full_name, "KIRA VALE");
    std::strcpy(game::game_config.board_name, "Juniper Hollow BBS ");
    std::strcpy(game::game_config.cfg_sysop_name, "Odell Varga ");
  }
  void login() {
    type("\r");
    run([] { game::player_login(); });
  }
};

TEST_F(PlayerLoginTest, TheFirstRunWelcomesANewCadetAfterTheErrorNotice) {
  const uint64_t start = now_ms();
  login();
  EXPECT_GE(now_ms() - start, 2000u);  // the notice stood for two seconds
  EXPECT_EQ(row(12).substr(14), "WELCOME To ZEPHRANE ACADEMY,  KIRA VALE");
  EXPECT_EQ(dir().read("KARVUSER.FIL"), stored(record("KIRA VALE", "1", kToday, "0000", "0   ")));
  EXPECT_EQ(game::visit.tested_today, 0);
  EXPECT_NE(session_.printed().find(
                "KARVUSER.FIL cannot be read (file not found): KIRA VALE is taken for a new cadet"),
            std::string::npos);
}

TEST_F(PlayerLoginTest, ACadetBackTheSameDayIsRefusedEveryRoom) {
  dir().write("KARVUSER.FIL", stored(record("KIRA VALE", "1", kToday, "0000", "0   ")));
  login();
  EXPECT_EQ(row(11).substr(22), "WELCOME Back, KIRA VALE");
  EXPECT_EQ(row(13).substr(20, 33), "Your current point total is: 0000");
  EXPECT_EQ(row(19).substr(17, 40), "SORRY  you have already tested today!!!");
  EXPECT_EQ(row(10).substr(22, 27), "Odell Varga  would like to");
  EXPECT_EQ(row(7).substr(30, 18), "Juniper Hollow BBS");
  EXPECT_EQ(game::visit.trained_today, 1);
  EXPECT_EQ(game::visit.tested_today, 1);
}

TEST_F(PlayerLoginTest, ACadetWhoTestedYesterdayPlaysOn) {
  dir().write("KARVUSER.FIL", stored(record("KIRA VALE", "1", kYesterday, "3000", "3   ")));
  login();
  EXPECT_EQ(row(13).substr(49, 4), "3000");
  EXPECT_EQ(row(19).find("SORRY"), std::string::npos);
  EXPECT_EQ(game::visit.trained_today, 0);
  EXPECT_EQ(game::visit.tested_today, 0);
}

}  // namespace
