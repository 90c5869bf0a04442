// What the fault tests share: a scripted caller driving the built door in a
// game folder of its own, the moments of a visit it can be cut at, and the
// checks that the player file, the ranking and the bulletin were never left
// half-written.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/drop_fixture.h"
#include "support/game_files.h"
#include "support/process_harness.h"
#include "support/screen_caller.h"
#include "support/session_harness.h"

namespace faults {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kPlayerRecordBytes = 81;
constexpr const char* kNeverSent = "\x01\x02\x03";

constexpr const char* kPlayerFile = "KARVUSER.FIL";
constexpr const char* kRankingFile = "index.hs";
constexpr const char* kRankingTemp = "INDEX.$$$";
constexpr const char* kBulletinFile = "KAROV.HS";
constexpr const char* kBulletinTemp = "KAROV.$$$";

// The day the seeded cadets last tested, and the day of the visits under test.
constexpr const char* kSeedDay = "--clock=2026-12-21T14:00:00";
constexpr const char* kVisitDay = "--clock=2026-12-22T14:00:00";

constexpr int kExitNormal = 0;
constexpr int kExitSessionOver = 1;

// What the door writes just before the caller's record is saved and the
// ranking and bulletin are rewritten.
constexpr const char* kSaveNotice = "Please wait while I update the High Score Bulletin";

using karov_test::copy_folder;
using karov_test::copy_game_data;
using karov_test::read_file;
using karov_test::shipped_answers;
using karov_test::write_file;

// A small /proc file; empty when the process has gone meanwhile.
inline std::string proc_text(const fs::path& p) {
  char buf[512];
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// The caller's side of one visit: renders what the door sends and types.
// A text that does not show is the test's to judge: the caller stays quiet.
class Caller : public karov_test::ScreenCaller {
 public:
  // The caller's drop file in the game folder, written when missing.
  static std::string drop_name(const std::string& name) {
    return "DOOR-" + std::to_string(std::hash<std::string>{}(name) % 100000) + ".SYS";
  }

  // The drop file lies in the game folder, or in the board's `node` folder
  // (drive D:) when one is given. The door runs as `run_as` when given.
  Caller(const fs::path& dir, const std::string& name, std::vector<std::string> args,
         const fs::path& node = {}, std::optional<karov_test::RunAs> run_as = std::nullopt)
      : ScreenCaller(karov_test::CallerPace{milliseconds(20), false}, KAROV_BINARY,
                     with_drop(node.empty() ? dir : node, name, std::move(args), node),
                     dir.string(), karov_test::CallerWire::kSocketPair, run_as),
        dir_(dir) {}

  // The door's process: this process's child working in the game folder.
  pid_t door_pid() const {
    DIR* proc = ::opendir("/proc");
    if (!proc) return -1;
    pid_t found = -1;
    std::error_code ec;
    const fs::path folder = fs::canonical(dir_, ec);
    while (dirent* e = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      const std::string stat = proc_text(fs::path("/proc") / e->d_name / "stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
      if (ppid != ::getpid()) continue;
      if (fs::read_symlink(fs::path("/proc") / e->d_name / "cwd", ec) == folder) found = pid;
    }
    ::closedir(proc);
    return found;
  }

 private:
  static std::vector<std::string> with_drop(const fs::path& dir, const std::string& name,
                                            std::vector<std::string> args, const fs::path& node) {
    const std::string drop = drop_name(name);
    if (!fs::exists(dir / drop)) write_file(dir / drop, karov_test::door_sys("COM1:", name));
    if (node.empty()) {
      args.push_back(drop);
    } else {
      args.push_back("--drive=D:" + node.string());
      args.push_back("D:\\" + drop);
    }
    return args;
  }
  fs::path dir_;
};

// Stops the door just before each change it makes to a file, by tracing its
// system calls, so that a fault can strike between any two of them. Every
// call on one stepper must come from the thread that made it, and nothing
// else may wait for the door while it is attached.
class ChangeStepper {
 public:
  // Seizes the door; once `release` is set it is let go at its next stop.
  ChangeStepper(pid_t pid, const std::atomic<bool>& release) : pid_(pid), release_(release) {
    attached_ =
        pid > 0 &&
        ::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0 &&
        ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 && stopped();
  }
  ~ChangeStepper() { detach(); }
  ChangeStepper(const ChangeStepper&) = delete;
  ChangeStepper& operator=(const ChangeStepper&) = delete;
  bool attached() const { return attached_; }

  // Lets the door run until it is about to change a file: what it is about
  // to do ("remove index.hs"), or nullopt once the door has ended.
  std::optional<std::string> next_change() {
    while (attached_) {
      if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, pending_signal_) != 0 || !stopped()) break;
      if (release_) {
        detach();
        return std::nullopt;
      }
      if (!at_syscall_) continue;
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) continue;
      if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
      if (auto change = describe(info.entry.nr, info.entry.args)) return change;
    }
    attached_ = false;
    return std::nullopt;
  }
  // Lets the door run on untraced.
  void detach() {
    if (attached_) ::ptrace(PTRACE_DETACH, pid_, nullptr, pending_signal_);
    attached_ = false;
  }
  // Kills the door where it stands: the change it was about to make is not made.
  void kill() {
    ::kill(pid_, SIGKILL);
    attached_ = false;
  }

 private:
  // Waits for the door's next stop; false when it has ended instead.
  bool stopped() {
    int status = 0;
    if (::waitpid(pid_, &status, __WALL) != pid_ || !WIFSTOPPED(status)) return false;
    const int sig = WSTOPSIG(status);
    at_syscall_ = sig == (SIGTRAP | 0x80);
    // A signal meant for the door is handed on; the stops of tracing are not.
    const bool event_stop = (status >> 16) != 0;
    pending_signal_ = (at_syscall_ || event_stop || sig == SIGTRAP) ? 0 : sig;
    return true;
  }
  // The game-folder file an open descriptor of the door names, or "" for
  // anything else (the caller's line, the log, a device).
  std::string fd_file(uint64_t fd) const {
    std::error_code ec;
    const fs::path proc = fs::path("/proc") / std::to_string(pid_);
    const fs::path link = fs::read_symlink(proc / "fd" / std::to_string(fd), ec);
    if (ec || link.parent_path() != fs::read_symlink(proc / "cwd", ec)) return "";
    return link.filename().string();
  }
  // A path the door passes to a call, read from its memory.
  std::string path_at(uint64_t address) const {
    char buf[256] = {};
    const int mem = ::open(("/proc/" + std::to_string(pid_) + "/mem").c_str(), O_RDONLY);
    if (mem < 0) return "?";
    (void)!::pread(mem, buf, sizeof buf - 1, static_cast<off_t>(address));
    ::close(mem);
    return fs::path(buf).filename().string();
  }
  std::optional<std::string> describe(uint64_t nr, const uint64_t* a) const {
    auto on_fd = [&](const char* what) -> std::optional<std::string> {
      std::string file = fd_file(a[0]);
      if (file.empty()) return std::nullopt;
      return std::string(what) + " " + file;
    };
    switch (nr) {
      case SYS_write:
      case SYS_pwrite64:
      case SYS_pwritev:
      case SYS_pwritev2:
        return on_fd("write");
      case SYS_ftruncate:
        return on_fd("truncate");
      case SYS_openat:
        if (a[2] & O_CREAT) return "create " + path_at(a[1]);
        return std::nullopt;
      case SYS_unlink:
        return "remove " + path_at(a[0]);
      case SYS_unlinkat:
        return "remove " + path_at(a[1]);
      case SYS_rename:
        return "rename " + path_at(a[0]) + " " + path_at(a[1]);
      case SYS_renameat:
      case SYS_renameat2:
        return "rename " + path_at(a[1]) + " " + path_at(a[3]);
      default:
        return std::nullopt;
    }
  }

  pid_t pid_;
  const std::atomic<bool>& release_;
  bool attached_ = false;
  bool at_syscall_ = false;
  int pending_signal_ = 0;
};

// The steps of a whole visit by a cadet with a record, up to the scored test.
inline bool log_in(Caller& c) {
  return c.when("Press (Enter) to continue", "\r") &&  // the opening screen
         c.when("Press (Enter) to continue", "\r") &&  // the welcome
         c.wait_for("Your Choice");
}

// From the menu into the normal test, up to its last question: the first
// two answered right.
inline bool start_test(Caller& c) {
  if (!c.when("Your Choice", "K\r") || !c.when("Press (Enter) to continue", "\r")) return false;
  return c.answer() && c.answer() && c.wait_for("Enter your guess");
}

// From the menu: the normal test, its three questions answered right.
inline bool take_test(Caller& c) {
  return start_test(c) && c.answer();
}

// After the last answer: the bulletin is rewritten, then back to the menu
// and out.
inline bool finish_and_quit(Caller& c) {
  return c.when("Press (Enter) to continue", "\r") && c.when("Your Choice", "Q\r");
}

// Whether this system lets the test trace a child of its own (a container
// may forbid it); the tests that stop the door mid-save need it.
inline bool tracing_permitted() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  if (child < 0) return false;
  const bool ok = ::ptrace(PTRACE_SEIZE, child, nullptr, 0) == 0;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return ok;
}

// The normal test taken with the door traced from its last question on
// (tracing slows every system call, so no sooner). `at_change`
// runs in the tracing thread once the last answer is in, with the door
// stopped just before the change number `stop` (1-based) it is about to
// make; with `stop` 0 the door is let go once the test's end shows. Returns
// the changes seen up to the stop.
inline std::vector<std::string> traced_test(Caller& c, size_t stop,
                                            const std::function<void(ChangeStepper&)>& at_change) {
  std::atomic<bool> release{false};
  std::promise<bool> seized;
  std::promise<void> answered;
  std::promise<void> reached;
  std::vector<std::string> changes;
  const bool started = start_test(c);
  const pid_t pid = c.door_pid();
  std::thread tracer([&] {
    ChangeStepper stepper(pid, release);
    seized.set_value(stepper.attached());
    while (auto change = stepper.next_change()) {
      changes.push_back(*change);
      if (changes.size() != stop) continue;
      answered.get_future().wait();
      at_change(stepper);
      reached.set_value();
      return;
    }
  });
  const bool ok = seized.get_future().get() && started && c.answer();
  EXPECT_TRUE(ok) << "the test did not run; the screen:\n" << c.screen_text();
  answered.set_value();
  if (stop == 0) {
    EXPECT_TRUE(ok && c.wait_for("Press (Enter) to continue", seconds(20)));
  } else {
    EXPECT_EQ(reached.get_future().wait_for(seconds(20)), std::future_status::ready)
        << "the door never came to change " << stop;
  }
  release = true;
  ::kill(pid, SIGCONT);  // wakes the tracer should the door sit waiting for a key
  tracer.join();
  return changes;
}

// A whole visit on a door already started: log-in, the normal test, quit.
// The door's exit code.
inline std::optional<int> whole_visit(Caller& c) {
  if (!log_in(c) || !take_test(c) || !finish_and_quit(c)) {
    ADD_FAILURE() << "the visit did not get through; the screen:\n" << c.screen_text();
    return std::nullopt;
  }
  return c.door().wait(seconds(30));
}

inline std::optional<int> whole_visit(const fs::path& dir, const std::string& name,
                                      const std::vector<std::string>& args,
                                      const fs::path& node = {},
                                      std::optional<karov_test::RunAs> run_as = std::nullopt) {
  Caller c(dir, name, args, node, run_as);
  return whole_visit(c);
}

// Runs `drive` on every caller, each in a thread of its own. The doors are
// started before, from this one thread: a process forked while other threads
// run may find the allocator locked by one of them, and hang before its exec.
template <typename Drive>
void drive_all(std::vector<std::unique_ptr<Caller>>& callers, Drive drive) {
  std::vector<std::thread> runs;
  for (size_t i = 0; i < callers.size(); ++i) {
    runs.emplace_back([&, i] { drive(i, *callers[i]); });
  }
  for (auto& t : runs) t.join();
}

// A small tmpfs of its own, mounted for the test when the system lets it;
// unmounted at the end.
class Tmpfs {
 public:
  explicit Tmpfs(const char* size) : where_(home_.path() / "fs") {
    fs::create_directory(where_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return where_; }
  // Makes it read-only, as a read-only mount would be.
  bool make_read_only() {
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  karov_test::TempDir home_;
  fs::path where_;
  bool mounted_ = false;
};

// The user a door runs as where permissions matter: 'nobody' when the
// tests run as root (as CI does), else the user running them.
struct OrdinaryUser {
  std::optional<karov_test::RunAs> run_as;  // set when the test drops root
  bool usable = true;                       // false: root, and no 'nobody'

  // Gives a folder and what it holds to the user.
  void take(const fs::path& dir) const {
    if (!run_as) return;
    auto give = [&](const fs::path& p) {
      if (::chown(p.c_str(), run_as->uid, run_as->gid) != 0) ADD_FAILURE() << "chown " << p;
    };
    give(dir);
    for (const auto& e : fs::recursive_directory_iterator(dir)) give(e.path());
  }
};

inline OrdinaryUser ordinary_user() {
  OrdinaryUser user;
  if (::geteuid() != 0) return user;
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) {
    user.usable = false;
    return user;
  }
  user.run_as = karov_test::RunAs{nobody->pw_uid, nobody->pw_gid};
  return user;
}

// --- the files a visit rewrites

// The three files as a node reading them would find them: a file taken away
// by a rewrite that stopped before its rename counts as the finished
// temporary file that the next rewrite puts in its place.
struct GameFiles {
  std::optional<std::string> players;
  std::optional<std::string> ranking;
  std::optional<std::string> bulletin;
  bool operator==(const GameFiles&) const = default;
};

inline void PrintTo(const GameFiles& f, std::ostream* os) {
  auto one = [&](const char* name, const std::optional<std::string>& bytes) {
    *os << "\n  " << name << ": " << ::testing::PrintToString(bytes.value_or("(missing)"));
  };
  one(kPlayerFile, f.players);
  one(kRankingFile, f.ranking);
  one(kBulletinFile, f.bulletin);
}

inline std::optional<std::string> effective(const fs::path& dir, const char* name,
                                            const char* temp) {
  if (fs::exists(dir / name)) return read_file(dir / name);
  if (temp && fs::exists(dir / temp)) return read_file(dir / temp);
  return std::nullopt;
}

inline GameFiles snapshot(const fs::path& dir) {
  return {effective(dir, kPlayerFile, nullptr), effective(dir, kRankingFile, kRankingTemp),
          effective(dir, kBulletinFile, kBulletinTemp)};
}

// Every record of the player file whole: 81 bytes each, the name NUL padded,
// a date, the points as digits, the end mark and CR LF where they belong.
inline ::testing::AssertionResult players_intact(const std::string& bytes) {
  if (bytes.size() % kPlayerRecordBytes != 0) {
    return ::testing::AssertionFailure()
           << "the player file is " << bytes.size() << " bytes, not whole records";
  }
  for (size_t at = 0; at < bytes.size(); at += kPlayerRecordBytes) {
    const std::string r = bytes.substr(at, kPlayerRecordBytes);
    const size_t name_end = r.find('\0');
    bool ok = name_end > 0 && name_end <= 25 && r[25] == '\0' && r[30] == '\0' && r[39] == ' ' &&
              r[78] == 'Q' && r.substr(79) == "\r\n" && r.find('\n') == 80;
    for (size_t i = name_end; ok && i < 26; ++i) ok = r[i] == '\0';
    for (size_t i = 31; ok && i < 39; ++i) ok = (i == 33 || i == 36) ? r[i] == '/' : isdigit(r[i]);
    size_t p = 40;
    while (ok && p < 65 && isdigit(static_cast<unsigned char>(r[p]))) ++p;
    ok = ok && p > 40 && r[p] == '\0';
    if (!ok) {
      return ::testing::AssertionFailure() << "record " << at / kPlayerRecordBytes + 1
                                           << " is damaged: " << ::testing::PrintToString(r);
    }
  }
  return ::testing::AssertionSuccess();
}

// One ranked line as both files hold it: a score of six digits or more and
// blanks up to column 33, a name, CR LF, and the CR that a line merged in
// this visit carries after it (it then leads the line when read back).
constexpr const char* kRankedLine = "\r?(?=[0-9 ]{33}[^ \r\n])[0-9]{6,} +[^\r\n]+\r\n\r?";

// index.hs: up to ten ranked lines and nothing else.
inline ::testing::AssertionResult ranking_well_formed(const std::string& bytes) {
  static const std::regex whole(std::string("(") + kRankedLine + "){0,10}");
  if (std::regex_match(bytes, whole)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "index.hs is damaged: " << ::testing::PrintToString(bytes);
}

// KAROV.HS: its heading, then ten buffers of the ranking, each indented, an
// empty one as the indent alone.
inline ::testing::AssertionResult bulletin_complete(const std::string& bytes) {
  static const std::regex whole(std::string(" {20}Corvane {24}\r\n"
                                            " {13}\xCD{43} {17}\r\n"
                                            " {25}TOP RANKED CADETS {31}\r\n"
                                            " {13}\xCD{43} {17}\r\n"
                                            "( {14}(") +
                                kRankedLine + ")?){10}");
  if (std::regex_match(bytes, whole)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "KAROV.HS is not complete: " << ::testing::PrintToString(bytes);
}

// Whether KAROV.HS shows exactly the ranking of index.hs: its heading, then
// each stored ranking line after 14 blanks, and 14 blanks for each of the
// ten places the ranking leaves empty.
inline ::testing::AssertionResult bulletin_shows_ranking(const std::string& ranking,
                                                         const std::string& bulletin) {
  static const std::regex line("[^\r\n]*\r\n\r?");
  std::string expected = std::string(20, ' ') + "Corvane" + std::string(24, ' ') + "\r\n";
  const std::string rule = std::string(13, ' ') + std::string(43, '\xCD') + std::string(17, ' ');
  expected += rule + "\r\n" + std::string(25, ' ') + "TOP RANKED CADETS" + std::string(31, ' ') +
              "\r\n" + rule + "\r\n";
  int places = 0;
  for (auto it = std::sregex_iterator(ranking.begin(), ranking.end(), line);
       it != std::sregex_iterator(); ++it, ++places) {
    expected += std::string(14, ' ') + it->str();
  }
  for (; places < 10; ++places) expected += std::string(14, ' ');
  if (bulletin == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "KAROV.HS does not show index.hs " << ::testing::PrintToString(ranking) << ": "
         << ::testing::PrintToString(bulletin);
}

// All three files whole, whatever they hold.
inline ::testing::AssertionResult files_whole(const GameFiles& f) {
  if (f.players) {
    if (auto r = players_intact(*f.players); !r) return r;
  }
  if (f.ranking) {
    if (auto r = ranking_well_formed(*f.ranking); !r) return r;
  }
  if (f.bulletin) {
    if (auto r = bulletin_complete(*f.bulletin); !r) return r;
  }
  return ::testing::AssertionSuccess();
}

// Each file as it was before the visit or as the finished visit leaves it.
inline ::testing::AssertionResult each_before_or_after(const GameFiles& now,
                                                       const GameFiles& before,
                                                       const GameFiles& after) {
  auto one = [](const char* what, const std::optional<std::string>& n,
                const std::optional<std::string>& b,
                const std::optional<std::string>& a) -> ::testing::AssertionResult {
    if (n == b || n == a) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " is neither as before nor as after: "
                                         << ::testing::PrintToString(n.value_or("(missing)"));
  };
  if (auto r = one(kPlayerFile, now.players, before.players, after.players); !r) return r;
  if (auto r = one(kRankingFile, now.ranking, before.ranking, after.ranking); !r) return r;
  return one(kBulletinFile, now.bulletin, before.bulletin, after.bulletin);
}

// The seeded folder every fault starts from: two cadets who tested the day
// before, so both have a record, a place in the ranking and a bulletin.
inline const fs::path& seeded_folder() {
  static karov_test::TempDir* seed = [] {
    auto* dir = new karov_test::TempDir;
    copy_game_data(dir->path());
    for (const char* name : {"AVA ONE", "BRAM TWO"}) {
      EXPECT_EQ(whole_visit(dir->path(), name, {"--time-scale=40", kSeedDay}), kExitNormal);
    }
    return dir;
  }();
  return seed->path();
}

// The tester of the fault visits: a seeded cadet who tests again today.
constexpr const char* kTester = "BRAM TWO";
const std::vector<std::string> kVisitArgs = {"--time-scale=40", kVisitDay};

// The tester's finished visit from the seeded folder: the changes its save
// makes, in order, and the files it leaves.
struct FinishedVisit {
  std::vector<std::string> changes;
  GameFiles before;
  GameFiles after;
};

inline const FinishedVisit& finished_visit() {
  static const FinishedVisit visit = [] {
    FinishedVisit v;
    v.before = snapshot(seeded_folder());
    karov_test::TempDir dir;
    copy_folder(seeded_folder(), dir.path());
    Caller c(dir.path(), kTester, kVisitArgs);
    EXPECT_TRUE(log_in(c));
    if (tracing_permitted()) {
      v.changes = traced_test(c, 0, [](ChangeStepper&) {});
    } else {
      EXPECT_TRUE(take_test(c));
    }
    EXPECT_TRUE(finish_and_quit(c));
    EXPECT_EQ(c.door().wait(seconds(30)), kExitNormal);
    v.after = snapshot(dir.path());
    return v;
  }();
  return visit;
}

// A test's own copy of the seeded folder, with a log file beside it in which
// the door writes the sysop's lines.
class SeededFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { copy_folder(seeded_folder(), dir()); }
  const fs::path& dir() const { return game_.path(); }
  const fs::path& log_dir() const { return logs_.path(); }
  // The arguments of a tester's visit, with the log.
  std::vector<std::string> args() const {
    std::vector<std::string> a = kVisitArgs;
    a.push_back("--log=" + (log_dir() / "door.log").string());
    return a;
  }
  std::string log() const { return read_file(log_dir() / "door.log"); }
  ::testing::AssertionResult logged(const std::string& line) const {
    if (log().find(line) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the log lacks \"" << line << "\":\n" << log();
  }

 private:
  karov_test::TempDir game_;
  karov_test::TempDir logs_;
};

}  // namespace faults
