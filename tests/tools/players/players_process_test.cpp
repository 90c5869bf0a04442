// The built karov-players on a game folder while built doors play in it at
// the same moment. A watcher reads the player file, the ranking and the
// bulletin as a node does, under the bulletin lock and the player lock,
// again and again; every sight must find the files whole, the bulletin
// showing the ranking, and every ranked score the one its cadet's record
// holds. The commands' own words are checked too, and that no door lost a
// save and no record moved.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>

#include "faults/fault_visit.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_paths.h"

extern char** environ;

namespace faults {
namespace {

using ::testing::HasSubstr;

// The lock bytes every node takes on the player file (2 GiB less 64 KiB).
constexpr uint32_t kPlayerLockByte = 0x7FFF0000;
constexpr uint32_t kBulletinLockByte = 0x7FFF0001;
constexpr uint8_t kReadCompat = 0x00;
constexpr uint8_t kReadDenyNone = 0x40;
constexpr uint8_t kRemovedMark = 0x7F;

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// The tool's arguments for the game folder `dir`, as an argument vector.
class ToolArgs {
 public:
  ToolArgs(const fs::path& dir, const std::vector<std::string>& args)
      : text_{KAROV_PLAYERS_BINARY, "--dir=" + dir.string()} {
    text_.insert(text_.end(), args.begin(), args.end());
    for (std::string& a : text_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
  }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> argv_;
};

// Starts the built karov-players on `dir`, its output going to files in
// `said`. Without `run_as` it is spawned without a fork, as the doors'
// threads may run meanwhile; with it, forked to drop to that user first.
pid_t start_tool(const fs::path& dir, const std::vector<std::string>& args, const fs::path& said,
                 std::optional<karov_test::RunAs> run_as = std::nullopt) {
  ToolArgs argv(dir, args);
  const std::string out = (said / "out").string(), err = (said / "err").string();
  if (run_as) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::dup2(o, STDOUT_FILENO) < 0 || ::dup2(e, STDERR_FILENO) < 0 ||
        ::setgroups(0, nullptr) != 0 || ::setgid(run_as->gid) != 0 || ::setuid(run_as->uid) != 0) {
      ::_exit(127);
    }
    ::execv(argv.argv()[0], argv.argv());
    ::_exit(127);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT, 0600);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv.argv()[0], &actions, nullptr, argv.argv(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs the built karov-players on `dir` to its end.
ToolRun players_tool(const fs::path& dir, const std::vector<std::string>& args,
                     std::optional<karov_test::RunAs> run_as = std::nullopt) {
  karov_test::TempDir said;
  ToolRun run;
  const pid_t pid = start_tool(dir, args, said.path(), run_as);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.code = WEXITSTATUS(status);
  }
  run.out = read_file(said / "out");
  run.err = read_file(said / "err");
  return run;
}

// The name → record number pairs `karov-players list` printed.
std::map<std::string, int> listed(const std::string& out) {
  static const std::regex row(R"(^ *([0-9]+)  (.*[^ ]) +([0-9]+)  [0-9]{2}/[0-9]{2}/[0-9]{2}$)");
  std::map<std::string, int> records;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) records[m[2]] = std::stoi(m[1]);
  }
  return records;
}

// The points field of each cadet's first record, by name.
std::map<std::string, std::string> points_by_name(const std::string& players) {
  std::map<std::string, std::string> points;
  for (size_t at = 0; at + kPlayerRecordBytes <= players.size(); at += kPlayerRecordBytes) {
    if (static_cast<uint8_t>(players[at]) == kRemovedMark) continue;
    const std::string name = players.substr(at, players.find('\0', at) - at);
    const size_t field = at + 40;
    points.emplace(name, players.substr(field, players.find('\0', field) - field));
  }
  return points;
}

// Where the ranking names a score that the cadet's record does not hold.
std::string ranking_off_records(const std::string& ranking, const std::string& players) {
  const std::map<std::string, std::string> points = points_by_name(players);
  std::string text;
  for (char c : ranking) {
    if (c != '\r') text += c;
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string name = line.substr(std::min<size_t>(33, line.size()));
    const std::string score = line.substr(0, line.find(' '));
    const auto record = points.find(name);
    if (record == points.end()) return name + " is ranked without a record";
    const size_t digits = score.find_first_not_of('0');
    if (score.substr(digits == std::string::npos ? score.size() - 1 : digits) != record->second) {
      return name + " is ranked with " + score + " but holds " + record->second;
    }
  }
  return "";
}

// Reads the three files over and over as a node reads them, each time under
// the bulletin lock and the player lock, and notes the first fault it sees.
class LockedWatch {
 public:
  explicit LockedWatch(const fs::path& dir) : paths_({{'C', dir.string()}}) {
    thread_ = std::thread([this] { watch(); });
  }
  ~LockedWatch() { stop(); }
  LockedWatch(const LockedWatch&) = delete;
  LockedWatch& operator=(const LockedWatch&) = delete;

  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int sights() const { return sights_; }
  std::string fault() {
    std::lock_guard<std::mutex> hold(mutex_);
    return fault_;
  }

 private:
  void watch() {
    pc::DosFiles files(paths_, [](std::string_view, bool) {});
    while (!done_) {
      look(files);
      std::this_thread::sleep_for(milliseconds(3));
    }
  }
  // Takes one lock byte, trying again while a node holds it.
  bool take(pc::DosFiles& files, uint16_t handle, uint32_t byte) {
    while (!done_) {
      if (files.lock(handle, byte, 1).ok()) return true;
      std::this_thread::sleep_for(milliseconds(1));
    }
    return false;
  }
  // The whole file behind `handle`, from its start.
  static std::string read_handle(pc::DosFiles& files, uint16_t handle) {
    std::string bytes;
    char chunk[4096];
    files.seek(handle, 0, 0);
    for (pc::DosResult got; (got = files.read(handle, chunk, sizeof chunk)).ok() && got.value;) {
      bytes.append(chunk, got.value);
    }
    return bytes;
  }
  static std::string read_all(pc::DosFiles& files, const char* path) {
    const pc::DosResult opened = files.open(path, kReadDenyNone);
    if (!opened.ok()) return "(cannot be opened)";
    const std::string bytes = read_handle(files, static_cast<uint16_t>(opened.value));
    files.close(static_cast<uint16_t>(opened.value));
    return bytes;
  }
  void look(pc::DosFiles& files) {
    const pc::DosResult opened = files.open("C:KARVUSER.FIL", kReadCompat);
    if (!opened.ok()) return;
    const auto handle = static_cast<uint16_t>(opened.value);
    if (take(files, handle, kBulletinLockByte)) {
      if (take(files, handle, kPlayerLockByte)) {
        check(read_handle(files, handle), read_all(files, "C:INDEX.HS"),
              read_all(files, "C:KAROV.HS"));
        files.unlock(handle, kPlayerLockByte, 1);
      }
      files.unlock(handle, kBulletinLockByte, 1);
    }
    files.close(handle);
  }
  void check(const std::string& players, const std::string& ranking, const std::string& bulletin) {
    ++sights_;
    std::string fault;
    if (auto r = players_intact(players); !r) fault = r.message();
    if (auto r = ranking_well_formed(ranking); fault.empty() && !r) fault = r.message();
    if (auto r = bulletin_shows_ranking(ranking, bulletin); fault.empty() && !r)
      fault = r.message();
    if (fault.empty()) fault = ranking_off_records(ranking, players);
    std::lock_guard<std::mutex> hold(mutex_);
    if (fault_.empty()) fault_ = fault;
  }

  pc::DosPaths paths_;
  std::atomic<bool> done_{false};
  std::atomic<int> sights_{0};
  std::mutex mutex_;
  std::string fault_;
  std::thread thread_;
};

std::vector<std::string> logged_visit(const fs::path& log) {
  std::vector<std::string> a = kVisitArgs;
  a.push_back("--log=" + log.string());
  return a;
}

// The points field of record `n` (from 1).
std::string points_of_record(const std::string& players, size_t n) {
  const size_t at = (n - 1) * kPlayerRecordBytes + 40;
  return players.substr(at, players.find('\0', at) - at);
}

// Four doors play whole visits (three new cadets, one returning) while the
// tool runs every command over and over, removing a cadet who is not
// playing and resetting the scores once each along the way.
TEST(PlayersUnderDoors, EveryCommandWhileDoorsPlayTearsNoFileAndLosesNoRecord) {
  karov_test::TempDir dir, logs;
  copy_folder(seeded_folder(), dir.path());
  const std::vector<std::string> names = {kTester, "CORA FIVE", "DARIO SIX", "ELKE SEVEN"};
  std::vector<std::unique_ptr<Caller>> doors;
  for (const std::string& name : names) {
    doors.push_back(std::make_unique<Caller>(
        dir.path(), name, logged_visit(logs / (Caller::drop_name(name) + ".log"))));
  }
  LockedWatch watch(dir.path());
  std::atomic<int> playing{static_cast<int>(doors.size())};
  std::map<std::string, int> rounds;
  std::thread tool([&] {
    std::map<std::string, int> records = {{"AVA ONE", 1}, {"BRAM TWO", 2}};
    bool removed = false, reset = false;
    while (playing > 0) {
      const ToolRun list = players_tool(dir.path(), {"list"});
      EXPECT_EQ(list.code, 0) << list.out << list.err;
      const std::map<std::string, int> now = listed(list.out);
      for (const auto& [name, record] : records) {
        EXPECT_EQ(now.count(name) ? now.at(name) : 0, record) << name << " moved or went:\n"
                                                              << list.out;
      }
      records.insert(now.begin(), now.end());
      const ToolRun ranking = players_tool(dir.path(), {"ranking"});
      EXPECT_EQ(ranking.code, 0) << ranking.out << ranking.err;
      const ToolRun rebuild = players_tool(dir.path(), {"rebuild"});
      EXPECT_EQ(rebuild.code, 0) << rebuild.out << rebuild.err;
      rounds["list"]++, rounds["ranking"]++, rounds["rebuild"]++;
      if (!removed) {
        const ToolRun remove = players_tool(dir.path(), {"remove", "AVA ONE"});
        EXPECT_EQ(remove.code, 0) << remove.out << remove.err;
        EXPECT_THAT(remove.out, HasSubstr("removed AVA ONE (record 1)"));
        records.erase("AVA ONE");
        removed = true;
      } else if (!reset) {
        const ToolRun reset_run = players_tool(dir.path(), {"reset"});
        EXPECT_EQ(reset_run.code, 0) << reset_run.out << reset_run.err;
        reset = true;
      }
    }
  });
  drive_all(doors, [&](size_t, Caller& c) {
    EXPECT_EQ(whole_visit(c), kExitNormal);
    --playing;
  });
  tool.join();
  watch.stop();
  EXPECT_GE(rounds["list"], 2);
  EXPECT_GT(watch.sights(), 0);
  EXPECT_EQ(watch.fault(), "");

  const std::string players = read_file(dir.path() / kPlayerFile);
  EXPECT_TRUE(players_intact(players));
  ASSERT_EQ(players.size(), 5 * kPlayerRecordBytes);  // no record lost, none added twice
  EXPECT_EQ(static_cast<uint8_t>(players[0]), kRemovedMark);
  const std::map<std::string, int> last = listed(players_tool(dir.path(), {"list"}).out);
  for (const std::string& name : names) EXPECT_TRUE(last.count(name)) << name;
  EXPECT_EQ(last.at(kTester), 2);
  EXPECT_EQ(players_tool(dir.path(), {"ranking"}).code, 0);
  // No door lost its save or its ranking to the tool.
  for (const std::string& name : names) {
    const std::string log = read_file(logs / (Caller::drop_name(name) + ".log"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("not saved"))) << name;
    EXPECT_THAT(log, ::testing::Not(HasSubstr("not updated"))) << name;
  }
}

// The sysop removes a cadet whose door is in the middle of a test, while
// another cadet's door tests too. The removed cadet's save finds the record
// blanked and writes nothing; the other cadet's record, behind it, stays
// where that door aims its save, and takes the test's points.
TEST(PlayersUnderDoors, ACadetRemovedMidTestSavesNothingAndNoOtherRecordMoves) {
  karov_test::TempDir dir, logs;
  copy_folder(seeded_folder(), dir.path());
  const std::string seeded = read_file(dir.path() / kPlayerFile);
  Caller ava(dir.path(), "AVA ONE", logged_visit(logs / "ava.log"));
  Caller bram(dir.path(), kTester, logged_visit(logs / "bram.log"));
  ASSERT_TRUE(log_in(ava) && start_test(ava)) << ava.screen_text();
  ASSERT_TRUE(log_in(bram) && start_test(bram)) << bram.screen_text();

  const ToolRun remove = players_tool(dir.path(), {"remove", "AVA ONE"});
  EXPECT_EQ(remove.code, 0) << remove.err;
  EXPECT_EQ(remove.out, "removed AVA ONE (record 1)\nindex.hs and KAROV.HS rank 1 cadet now\n");
  for (Caller* c : {&ava, &bram}) {
    ASSERT_TRUE(c->answer() && finish_and_quit(*c)) << c->screen_text();
    EXPECT_EQ(c->door().wait(seconds(30)), kExitNormal);
  }

  const std::string players = read_file(dir.path() / kPlayerFile);
  ASSERT_EQ(players.size(), seeded.size());
  EXPECT_TRUE(players_intact(players));
  EXPECT_EQ(static_cast<uint8_t>(players[0]), kRemovedMark);
  EXPECT_EQ(players.substr(kPlayerRecordBytes, 26), seeded.substr(kPlayerRecordBytes, 26));
  const int seed_points = std::stoi(points_of_record(seeded, 2));
  EXPECT_EQ(std::stoi(points_of_record(players, 2)), 2 * seed_points);
  EXPECT_THAT(read_file(logs / "ava.log"),
              HasSubstr("were not saved: the record is no longer the cadet's whole record"));
  const ToolRun ranking = players_tool(dir.path(), {"ranking"});
  EXPECT_EQ(ranking.code, 0) << ranking.out;
  EXPECT_THAT(ranking.out, HasSubstr("index.hs ranks 1 cadet:"));
  EXPECT_THAT(ranking.out, ::testing::Not(HasSubstr("AVA")));

  // Calling again, the removed cadet starts over as a new one.
  Caller again(dir.path(), "AVA ONE", logged_visit(logs / "again.log"));
  ASSERT_TRUE(again.when("Press (Enter) to continue", "\r"));
  ASSERT_TRUE(again.wait_for("WELCOME To ZEPHRANE ACADEMY")) << again.screen_text();
  EXPECT_EQ(listed(players_tool(dir.path(), {"list"}).out).at("AVA ONE"), 3);
  again.door().hang_up();
  again.door().wait(seconds(30));
}

// The sysop resets the scores while a cadet's door is in the middle of a
// test: the test's end saves and ranks only that test's points, not the
// total the cadet had before the reset.
TEST(PlayersUnderDoors, AResetMidTestLeavesTheCadetOnlyThatTestsPoints) {
  karov_test::TempDir dir, logs;
  copy_folder(seeded_folder(), dir.path());
  const std::string seeded = read_file(dir.path() / kPlayerFile);
  Caller bram(dir.path(), kTester, logged_visit(logs / "bram.log"));
  ASSERT_TRUE(log_in(bram) && start_test(bram)) << bram.screen_text();

  const ToolRun reset = players_tool(dir.path(), {"reset"});
  EXPECT_EQ(reset.code, 0) << reset.err;
  EXPECT_EQ(reset.out,
            "reset the points of 2 cadets to 0000\nindex.hs and KAROV.HS rank nobody now\n");
  ASSERT_TRUE(bram.answer() && finish_and_quit(bram)) << bram.screen_text();
  EXPECT_EQ(bram.door().wait(seconds(30)), kExitNormal);

  const std::string players = read_file(dir.path() / kPlayerFile);
  EXPECT_TRUE(players_intact(players));
  EXPECT_EQ(points_of_record(players, 1), "0000");
  // The seeded cadet scored one whole test from nothing, as this test scores.
  EXPECT_EQ(points_of_record(players, 2), points_of_record(seeded, 2));
  const ToolRun ranking = players_tool(dir.path(), {"ranking"});
  EXPECT_EQ(ranking.code, 0) << ranking.out;
  EXPECT_THAT(ranking.out, HasSubstr("index.hs ranks 1 cadet:"));
  EXPECT_THAT(ranking.out, HasSubstr(kTester));
}

}  // namespace
}  // namespace faults

namespace faults {
namespace {

// The ranked lines KAROV.HS shows, one a line, as index.hs would hold them.
std::string bulletin_ranking(const std::string& bulletin) {
  std::string text;
  for (char c : bulletin) {
    if (c != '\r') text += c;
  }
  size_t at = 0;
  for (int i = 0; i < 4 && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return "";
  std::string lines;
  std::istringstream in(text.substr(at));
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) lines += line.substr(first) + "\n";
  }
  return lines;
}

// Runs the tool on `dir` traced from its start, stopping it with SIGKILL
// just before its change number `stop` (1-based; 0 lets it finish). The
// folder's bulletin lock is held until the tracer has the tool, so that
// nothing can change before. Returns the changes seen.
std::vector<std::string> traced_tool(const fs::path& dir, const std::vector<std::string>& args,
                                     size_t stop) {
  pc::DosPaths paths({{'C', dir.string()}});
  pc::DosFiles files(paths, [](std::string_view, bool) {});
  const pc::DosResult opened = files.open("C:KARVUSER.FIL", kReadCompat);
  const auto handle = static_cast<uint16_t>(opened.value);
  EXPECT_TRUE(opened.ok() && files.lock(handle, kBulletinLockByte, 1).ok());
  karov_test::TempDir said;
  const pid_t pid = start_tool(dir, args, said.path());
  std::atomic<bool> release{false};
  std::promise<bool> seized;
  std::vector<std::string> changes;
  std::thread tracer([&] {
    ChangeStepper stepper(pid, release);
    seized.set_value(stepper.attached());
    while (auto change = stepper.next_change()) {
      changes.push_back(*change);
      if (changes.size() == stop) {
        stepper.kill();
        return;
      }
    }
  });
  EXPECT_TRUE(seized.get_future().get());
  files.unlock(handle, kBulletinLockByte, 1);
  files.close(handle);
  tracer.join();
  ::waitpid(pid, nullptr, 0);  // a tool that ran to its end was reaped by the tracer
  return changes;
}

// The tool killed just before each change a removal or a reset makes:
// every file is whole and as before or after (the player file record by
// record), and no ranking the tool leaves shows a total the player file
// lacks. The sysop's rebuild then makes both bulletins agree again.
TEST(PlayersKilled, BeforeEachChangeNoFileIsTornAndNoRankedTotalIsOffTheRecords) {
  if (!tracing_permitted()) GTEST_SKIP() << "tracing a child process is not permitted here";
  const std::vector<std::vector<std::string>> commands = {{"remove", "AVA ONE"}, {"reset"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    karov_test::TempDir full;
    copy_folder(seeded_folder(), full.path());
    const GameFiles before = snapshot(full.path());
    const std::vector<std::string> changes = traced_tool(full.path(), command, 0);
    const GameFiles after = snapshot(full.path());
    ASSERT_TRUE(before.players && before.ranking && after.players && after.ranking);
    ASSERT_NE(after.players, before.players);
    ASSERT_NE(after.ranking, before.ranking);
    // Each bulletin: its temporary file made, written, the old file taken
    // away and the new one renamed in; then the records.
    ASSERT_GE(changes.size(), 9u) << ::testing::PrintToString(changes);
    for (size_t stop = 1; stop <= changes.size(); ++stop) {
      SCOPED_TRACE("killed before " + changes[stop - 1]);
      karov_test::TempDir dir;
      copy_folder(seeded_folder(), dir.path());
      traced_tool(dir.path(), command, stop);
      const GameFiles now = snapshot(dir.path());
      EXPECT_TRUE(files_whole(now));
      ASSERT_TRUE(now.players && now.ranking && now.bulletin);
      EXPECT_TRUE(now.ranking == before.ranking || now.ranking == after.ranking);
      EXPECT_TRUE(now.bulletin == before.bulletin || now.bulletin == after.bulletin);
      ASSERT_EQ(now.players->size(), before.players->size());
      for (size_t at = 0; at < now.players->size(); at += kPlayerRecordBytes) {
        const std::string r = now.players->substr(at, kPlayerRecordBytes);
        EXPECT_TRUE(r == before.players->substr(at, kPlayerRecordBytes) ||
                    r == after.players->substr(at, kPlayerRecordBytes))
            << "record " << at / kPlayerRecordBytes + 1;
      }
      EXPECT_EQ(ranking_off_records(*now.ranking, *now.players), "");
      EXPECT_EQ(ranking_off_records(bulletin_ranking(*now.bulletin), *now.players), "");
      EXPECT_EQ(players_tool(dir.path(), {"rebuild"}).code, 0);
      EXPECT_EQ(players_tool(dir.path(), {"ranking"}).code, 0);
    }
  }
}

constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr auto kReadOnlyFolder =
    kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// A game folder the tool's user may read and not write (as 'nobody' when
// the tests run as root): it is listed and ranked, and every change is
// refused whole with the reason, the player file first, then a writable
// player file beside bulletins that cannot be rewritten.
TEST(PlayersAsAnotherUser, AFolderTheToolMayNotWriteIsReadAndNeverHalfChanged) {
  const OrdinaryUser user = ordinary_user();
  if (!user.usable) GTEST_SKIP() << "running as root, and there is no user 'nobody' to become";
  karov_test::TempDir dir;
  copy_folder(seeded_folder(), dir.path());
  user.take(dir.path());
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    fs::permissions(entry.path(), kReadOnly);
  }
  fs::permissions(dir.path(), kReadOnlyFolder);
  const GameFiles before = snapshot(dir.path());

  const ToolRun list = players_tool(dir.path(), {"list"}, user.run_as);
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(listed(list.out), (std::map<std::string, int>{{"AVA ONE", 1}, {kTester, 2}}));
  EXPECT_EQ(players_tool(dir.path(), {"ranking"}, user.run_as).code, 0);

  struct Case {
    std::vector<std::string> command;
    const char* says;
  };
  const std::vector<Case> unwritable_players = {
      {{"remove", "AVA ONE"}, "karov-players: KARVUSER.FIL: access denied\n"},
      {{"reset"}, "karov-players: KARVUSER.FIL: access denied\n"},
  };
  for (const Case& c : unwritable_players) {
    const ToolRun run = players_tool(dir.path(), c.command, user.run_as);
    EXPECT_EQ(run.code, 1) << c.command[0];
    EXPECT_EQ(run.err, c.says);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
  fs::permissions(dir.path() / kPlayerFile, fs::perms::owner_write, fs::perm_options::add);
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"remove", "AVA ONE"}, {"reset"}, {"rebuild"}}) {
    const ToolRun run = players_tool(dir.path(), command, user.run_as);
    EXPECT_EQ(run.code, 1) << command[0];
    EXPECT_THAT(run.err, HasSubstr("index.hs cannot be rewritten (access denied)"));
    EXPECT_THAT(run.err, HasSubstr("karov-players: index.hs and KAROV.HS were not rewritten\n"));
    EXPECT_EQ(snapshot(dir.path()), before) << command[0];
  }
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace
}  // namespace faults
