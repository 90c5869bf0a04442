#include "pc/dos/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>

#include "pc/dos/dos_errors.h"
#include "pc/dos/temp_folder.h"

namespace pc {
namespace {

constexpr uint8_t access_byte(ShareMode m, FileAccess a) {
  return static_cast<uint8_t>(static_cast<uint8_t>(m) << kShareShift | static_cast<uint8_t>(a));
}

// One program's DOS files over the scratch folder, mapped as drive C:.
struct Program {
  explicit Program(const testing::TempFolder& dir)
      : paths({{'C', dir.path()}}),
        files(
            paths, [this](std::string_view b, bool) { console.append(b); },
            [this](std::string_view b) { printer.append(b); }) {}
  DosPaths paths;
  std::string console;
  std::string printer;
  DosFiles files;
};

class DosFilesTest : public ::testing::Test {
 protected:
  testing::TempFolder dir_;
};

// The sharing table, per existing open: the accesses a new open in each mode
// gets ("r": reading, only when the file is read-only).
struct ShareRow {
  ShareMode mode;
  FileAccess access;
  std::array<const char*, 5> allowed;  // new compat, deny-all, deny-write, deny-read, deny-none
};
constexpr ShareMode C = ShareMode::kCompat, DA = ShareMode::kDenyAll, DW = ShareMode::kDenyWrite,
                    DR = ShareMode::kDenyRead, DN = ShareMode::kDenyNone;
constexpr FileAccess R = FileAccess::kRead, W = FileAccess::kWrite, RW = FileAccess::kReadWrite;
const ShareRow kShareTable[] = {
    {C, R, {"R W RW", "", "r", "", "r"}},
    {C, W, {"R W RW", "", "", "", ""}},
    {C, RW, {"R W RW", "", "", "", ""}},
    {DA, R, {"", "", "", "", ""}},
    {DA, W, {"", "", "", "", ""}},
    {DA, RW, {"", "", "", "", ""}},
    {DW, R, {"r", "", "R", "", "R"}},
    {DW, W, {"", "", "", "R", "R"}},
    {DW, RW, {"", "", "", "", "R"}},
    {DR, R, {"", "", "W", "", "W"}},
    {DR, W, {"", "", "", "W", "W"}},
    {DR, RW, {"", "", "", "", "W"}},
    {DN, R, {"r", "", "R W RW", "", "R W RW"}},
    {DN, W, {"", "", "", "R W RW", "R W RW"}},
    {DN, RW, {"", "", "", "", "R W RW"}},
};

bool table_allows(const char* cell, FileAccess a, bool read_only) {
  static const char* kNames[] = {"R", "W", "RW"};
  std::istringstream words(cell);
  for (std::string w; words >> w;) {
    if (w == kNames[static_cast<int>(a)]) return true;
    if (w == "r" && a == R && read_only) return true;
  }
  return false;
}

// Every cell of the table, on a real file between two separate opens (two
// programs), on a writable and on a read-only file.
TEST_F(DosFilesTest, SharingFollowsTheTableBetweenTwoPrograms) {
  dir_.put("shared.dat", "data");
  Program first(dir_), second(dir_);
  for (bool read_only : {false, true}) {
    ::chmod((dir_ / "shared.dat").c_str(), read_only ? 0444 : 0644);
    for (const ShareRow& row : kShareTable) {
      if (read_only && row.access != R) continue;  // refused by the attribute alone
      DosResult held = first.files.open("C:\\SHARED.DAT", access_byte(row.mode, row.access));
      ASSERT_TRUE(held.ok());
      for (int m = 0; m < 5; ++m) {
        for (FileAccess a : {R, W, RW}) {
          if (read_only && a != R) continue;
          SCOPED_TRACE(::testing::Message()
                       << "existing " << int(row.mode) << "/" << int(row.access) << " new " << m
                       << "/" << int(a) << (read_only ? " read-only" : ""));
          DosResult second_open =
              second.files.open("C:shared.dat", access_byte(static_cast<ShareMode>(m), a));
          EXPECT_EQ(second_open.ok(), table_allows(row.allowed[m], a, read_only));
          if (second_open.ok()) second.files.close(static_cast<uint16_t>(second_open.value));
        }
      }
      first.files.close(static_cast<uint16_t>(held.value));
    }
  }
}

// Several opens together hold markers in runs with gaps between them: a new
// open is judged by all of them, whichever run the first question finds.
TEST_F(DosFilesTest, SharingSeesEveryOpenThatHoldsTheFile) {
  dir_.put("ranks.dat", "data");
  Program reader(dir_), keeper(dir_), third(dir_);
  ASSERT_TRUE(reader.files.open("C:RANKS.DAT", access_byte(DN, R)).ok());
  ASSERT_TRUE(keeper.files.open("C:RANKS.DAT", access_byte(DW, R)).ok());
  EXPECT_EQ(third.files.open("C:RANKS.DAT", access_byte(DN, W)).error, dos_error::kAccessDenied)
      << "the second open denies writing";
  EXPECT_EQ(third.files.open("C:RANKS.DAT", access_byte(DR, R)).error, dos_error::kAccessDenied);
  EXPECT_TRUE(third.files.open("C:RANKS.DAT", access_byte(DN, R)).ok());
  keeper.files.reset();
  EXPECT_TRUE(third.files.open("C:RANKS.DAT", access_byte(DN, W)).ok());
}

// A compatibility open is judged by the deny-mode opens beside the
// compatibility ones that other nodes hold on a shared file.
TEST_F(DosFilesTest, CompatibilityOpensSeeDenyModeOpensAmongCompatibilityOnes) {
  dir_.put("quiz.dat", "data");
  ::chmod((dir_ / "quiz.dat").c_str(), 0444);
  Program reader(dir_), keeper(dir_), third(dir_);
  ASSERT_TRUE(reader.files.open("C:QUIZ.DAT", access_byte(C, R)).ok());
  ASSERT_TRUE(keeper.files.open("C:QUIZ.DAT", access_byte(DW, R)).ok());
  EXPECT_TRUE(third.files.open("C:QUIZ.DAT", access_byte(C, R)).ok())
      << "the deny-write open shares reading a read-only file";
  keeper.files.reset();
  ASSERT_TRUE(keeper.files.open("C:QUIZ.DAT", access_byte(DN, R)).ok());
  EXPECT_TRUE(third.files.open("C:QUIZ.DAT", access_byte(C, R)).ok());
  ::chmod((dir_ / "quiz.dat").c_str(), 0644);
  Program writer(dir_);
  EXPECT_EQ(writer.files.open("C:QUIZ.DAT", access_byte(C, RW)).error, dos_error::kSharingViolation)
      << "a deny-mode open among the compatibility ones refuses a compatibility writer";
  keeper.files.reset();
  EXPECT_TRUE(writer.files.open("C:QUIZ.DAT", access_byte(C, RW)).ok());
}

TEST_F(DosFilesTest, RefusalCodes) {
  dir_.put("a.dat", "data");
  Program first(dir_), second(dir_);
  // A compatibility open after a deny-mode one: 20h; any other refusal: 05h.
  ASSERT_TRUE(first.files.open("C:A.DAT", access_byte(DN, RW)).ok());
  EXPECT_EQ(second.files.open("C:A.DAT", access_byte(C, R)).error, dos_error::kSharingViolation);
  EXPECT_EQ(second.files.open("C:A.DAT", access_byte(DA, R)).error, dos_error::kAccessDenied);
  first.files.reset();
  ASSERT_TRUE(first.files.open("C:A.DAT", access_byte(C, R)).ok());
  EXPECT_EQ(second.files.open("C:A.DAT", access_byte(DN, R)).error, dos_error::kAccessDenied);
  // Creating (truncating) is a compatibility read/write open: refused while a
  // deny-mode open holds the file, and the data stays.
  first.files.reset();
  ASSERT_TRUE(first.files.open("C:A.DAT", access_byte(DW, R)).ok());
  EXPECT_EQ(second.files.create("C:A.DAT", 0).error, dos_error::kSharingViolation);
  EXPECT_EQ(dir_.read("a.dat"), "data");
}

TEST_F(DosFilesTest, RegionLocksHoldAgainstOtherOpens) {
  dir_.put("users.dat", std::string(64, 'u'));
  Program a(dir_), b(dir_);
  uint16_t ha = static_cast<uint16_t>(a.files.open("C:USERS.DAT", access_byte(DN, RW)).value);
  uint16_t hb = static_cast<uint16_t>(b.files.open("C:USERS.DAT", access_byte(DN, RW)).value);
  char buf[16];
  ASSERT_TRUE(a.files.lock(ha, 10, 10).ok());

  EXPECT_TRUE(b.files.read(hb, buf, 10).ok());  // bytes 0-9: free
  b.files.seek(hb, 0, 5);
  EXPECT_EQ(b.files.read(hb, buf, 10).error, dos_error::kAccessDenied);
  EXPECT_EQ(b.files.write(hb, "xxxxxx", 6).error, dos_error::kAccessDenied);  // 5-10
  EXPECT_EQ(b.files.lock(hb, 19, 5).error, dos_error::kLockViolation);
  EXPECT_EQ(a.files.lock(ha, 15, 2).error, dos_error::kLockViolation);  // own overlap too
  EXPECT_TRUE(b.files.lock(hb, 20, 5).ok());                            // adjacent is fine

  // The holder and its duplicates read and write the region freely.
  a.files.seek(ha, 0, 10);
  EXPECT_TRUE(a.files.write(ha, "0123456789", 10).ok());
  uint16_t dup = static_cast<uint16_t>(a.files.duplicate(ha).value);
  a.files.seek(dup, 0, 10);
  EXPECT_EQ(a.files.read(dup, buf, 10).value, 10u);

  // Unlock names exactly a locked region.
  EXPECT_EQ(a.files.unlock(ha, 10, 5).error, dos_error::kLockViolation);
  EXPECT_TRUE(a.files.unlock(ha, 10, 10).ok());
  b.files.seek(hb, 0, 5);
  EXPECT_EQ(b.files.read(hb, buf, 10).value, 10u);

  // Closing the last handle of an open drops its locks.
  ASSERT_TRUE(a.files.lock(ha, 0, 4).ok());
  a.files.close(ha);
  EXPECT_TRUE(b.files.lock(hb, 0, 4).error) << "duplicate still holds the open";
  a.files.close(dup);
  EXPECT_TRUE(b.files.lock(hb, 0, 4).ok());
}

// Locks and sharing seen from another process, as a second node sees them.
TEST_F(DosFilesTest, LocksAndSharingHoldBetweenProcesses) {
  dir_.put("karvuser.fil", std::string(100, 'p'));
  dir_.put("drop.sys", "drop");
  Program parent(dir_);
  uint16_t h =
      static_cast<uint16_t>(parent.files.open("C:KARVUSER.FIL", access_byte(DN, RW)).value);
  ASSERT_TRUE(parent.files.lock(h, 40, 20).ok());
  ASSERT_TRUE(parent.files.open("C:DROP.SYS", access_byte(DA, RW)).ok());

  pid_t pid = ::fork();
  if (pid == 0) {
    Program child(dir_);
    int failures = 0;
    DosResult o = child.files.open("C:karvuser.fil", access_byte(DN, RW));
    uint16_t ch = static_cast<uint16_t>(o.value);
    char buf[30];
    failures += !o.ok();
    failures += !child.files.read(ch, buf, 30).ok();  // 0-29 free
    failures += child.files.read(ch, buf, 30).error != dos_error::kAccessDenied;
    failures += child.files.lock(ch, 50, 1).error != dos_error::kLockViolation;
    failures += child.files.lock(ch, 60, 1).ok() ? 0 : 1;
    failures +=
        child.files.open("C:DROP.SYS", access_byte(DN, R)).error != dos_error::kAccessDenied;
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "checks that failed in the other process";
}

TEST_F(DosFilesTest, ReadWriteSeekAndTruncate) {
  Program p(dir_);
  DosResult made = p.files.create("C:\\Data.Bin", 0);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.value, 5u) << "first free handle after the standard five";
  uint16_t h = static_cast<uint16_t>(made.value);
  char buf[32] = {};

  EXPECT_EQ(p.files.write(h, "hello world", 11).value, 11u);
  EXPECT_EQ(p.files.seek(h, 0, 0).value, 0u);
  EXPECT_EQ(p.files.read(h, buf, 5).value, 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(p.files.seek(h, 1, 1).value, 6u);
  EXPECT_EQ(p.files.seek(h, 2, -5).value, 6u);
  EXPECT_EQ(p.files.read(h, buf, 32).value, 5u) << "partial read at the end";
  EXPECT_EQ(p.files.read(h, buf, 32).value, 0u);

  // A write of 0 bytes cuts or extends the file at the position.
  p.files.seek(h, 0, 5);
  EXPECT_EQ(p.files.write(h, "", 0).value, 0u);
  EXPECT_EQ(dir_.read("Data.Bin"), "hello");
  p.files.seek(h, 0, 8);
  p.files.write(h, nullptr, 0);
  EXPECT_EQ(dir_.read("Data.Bin"), std::string("hello\0\0\0", 8));
  // Past the end, the next write extends the file.
  p.files.seek(h, 0, 10);
  p.files.write(h, "!", 1);
  EXPECT_EQ(dir_.read("Data.Bin").size(), 11u);

  // Before the start is no error; I/O there moves nothing.
  EXPECT_EQ(p.files.seek(h, 0, -1).value, 0xFFFFFFFFu);
  EXPECT_EQ(p.files.read(h, buf, 4).value, 0u);
  DosResult w = p.files.write(h, "x", 1);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.value, 0u);
  EXPECT_EQ(p.files.seek(h, 3, 0).error, dos_error::kInvalidFunction);
}

TEST_F(DosFilesTest, OpenAndHandleErrors) {
  dir_.put("ro.txt", "r");
  ::chmod((dir_ / "ro.txt").c_str(), 0444);
  dir_.put("rw.txt", "w");
  dir_.mkdir("sub");
  Program p(dir_);
  char buf[4];
  struct Case {
    uint8_t got;
    uint8_t want;
    const char* what;
  };
  uint16_t ro = static_cast<uint16_t>(p.files.open("C:RO.TXT", 0x00).value);
  uint16_t wo = static_cast<uint16_t>(p.files.open("C:RW.TXT", 0x41).value);
  const Case cases[] = {
      {p.files.open("C:MISSING.TXT", 0).error, dos_error::kFileNotFound, "missing file"},
      {p.files.open("C:NODIR\\X.TXT", 0).error, dos_error::kPathNotFound, "missing folder"},
      {p.files.create("C:NODIR\\X.TXT", 0).error, dos_error::kPathNotFound, "create, no folder"},
      {p.files.open("C:RO.TXT", 0x02).error, dos_error::kAccessDenied, "read-only for writing"},
      {p.files.create("C:RO.TXT", 0).error, dos_error::kAccessDenied, "truncate read-only"},
      {p.files.open("C:SUB", 0).error, dos_error::kAccessDenied, "a folder"},
      {p.files.open("C:RW.TXT", 0x03).error, dos_error::kInvalidAccessCode, "access 3"},
      {p.files.open("C:RW.TXT", 0x08).error, dos_error::kInvalidAccessCode, "bit 3"},
      {p.files.open("C:RW.TXT", 0x50).error, dos_error::kInvalidAccessCode, "sharing 5"},
      {p.files.write(ro, "x", 1).error, dos_error::kAccessDenied, "write on read handle"},
      {p.files.read(wo, buf, 1).error, dos_error::kAccessDenied, "read on write handle"},
      {p.files.read(19, buf, 1).error, dos_error::kInvalidHandle, "closed handle"},
      {p.files.close(20).error, dos_error::kInvalidHandle, "beyond the table"},
      {p.files.remove("C:RW.TXT").error, dos_error::kAccessDenied, "delete an open file"},
      {p.files.remove("C:GONE.TXT").error, dos_error::kFileNotFound, "delete missing"},
      {p.files.rename("C:RO.TXT", "C:rw.txt").error, dos_error::kAccessDenied,
       "rename onto a file"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // The table has 20 handles.
  while (p.files.open("C:RW.TXT", 0x40).ok()) {
  }
  EXPECT_EQ(p.files.open("C:RW.TXT", 0x40).error, dos_error::kTooManyOpenFiles);
}

// A device or a FIFO under a file's name is no DOS file: every open, create
// and delete is refused at once, where reading it would never end (the zero
// device) or opening it would wait for good (a FIFO with no writer).
TEST_F(DosFilesTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo.dat").c_str(), 0666), 0);
  std::filesystem::create_symlink("/dev/zero", dir_ / "zero.cfg");
  std::filesystem::create_symlink("/dev/null", dir_ / "null.fil");
  Program p(dir_);
  for (const char* name : {"C:FIFO.DAT", "C:ZERO.CFG", "C:NULL.FIL"}) {
    SCOPED_TRACE(name);
    for (uint8_t access : {0x00, 0x01, 0x02, 0x40, 0x42}) {
      EXPECT_EQ(p.files.open(name, access).error, dos_error::kAccessDenied) << int{access};
    }
    EXPECT_EQ(p.files.create(name, 0).error, dos_error::kAccessDenied);
    EXPECT_EQ(p.files.create_new(name, 0).error, dos_error::kFileExists);
    EXPECT_EQ(p.files.remove(name).error, dos_error::kAccessDenied);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "fifo.dat"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "zero.cfg"));
  // A link to a regular file is that file.
  dir_.put("real.dat", "data");
  std::filesystem::create_symlink(dir_ / "real.dat", dir_ / "link.dat");
  EXPECT_TRUE(p.files.open("C:LINK.DAT", 0x00).ok());
}

TEST_F(DosFilesTest, DeleteRenameAndCreate) {
  dir_.put("old.txt", "o");
  Program p(dir_);
  ASSERT_TRUE(p.files.rename("C:\\OLD.TXT", "C:\\New.Txt").ok());
  EXPECT_EQ(dir_.read("New.Txt"), "o");
  EXPECT_FALSE(dir_.exists("old.txt"));
  ASSERT_TRUE(p.files.remove("C:NEW.TXT").ok());
  EXPECT_FALSE(dir_.exists("New.Txt"));

  // Create truncates an existing file whatever its case, and can make it read-only.
  dir_.put("karov.hs", "old bulletin");
  uint16_t h = static_cast<uint16_t>(p.files.create("C:KAROV.HS", 0).value);
  EXPECT_EQ(dir_.read("karov.hs"), "");
  p.files.close(h);
  ASSERT_TRUE(p.files.create("C:LOCKED.TXT", kAttrReadOnly).ok());
  EXPECT_EQ(p.files.open("C:LOCKED.TXT", 0x01).error, dos_error::kAccessDenied);
}

TEST_F(DosFilesTest, StandardHandlesAndRedirection) {
  dir_.put("out.txt", "");
  Program p(dir_);
  EXPECT_TRUE(p.files.is_console(1));
  EXPECT_EQ(p.files.write(1, "to con", 6).value, 6u);
  EXPECT_EQ(p.console, "to con");

  uint32_t con_info = p.files.device_info(1).value;
  EXPECT_TRUE(con_info & kInfoIsDevice);
  EXPECT_TRUE(con_info & kInfoConsoleIn);
  EXPECT_TRUE(con_info & kInfoConsoleOut);

  uint16_t f = static_cast<uint16_t>(p.files.open("C:OUT.TXT", 0x02).value);
  EXPECT_FALSE(p.files.device_info(f).value & kInfoIsDevice);
  ASSERT_TRUE(p.files.force_duplicate(f, 1).ok());
  EXPECT_FALSE(p.files.is_console(1));
  EXPECT_FALSE(p.files.device_info(1).value & kInfoIsDevice);
  p.files.write(1, "to file", 7);
  EXPECT_EQ(p.console, "to con");
  EXPECT_EQ(dir_.read("out.txt"), "to file");
  EXPECT_TRUE(p.files.is_console(2));

  // PRN on handle 4 reaches the printer; AUX on 3 takes the bytes and drops them.
  EXPECT_EQ(p.files.write(4, "logged\r\n", 8).value, 8u);
  EXPECT_EQ(p.files.write(3, "aux", 3).value, 3u);
  EXPECT_EQ(p.printer, "logged\r\n");
  EXPECT_EQ(p.console, "to con");
}

}  // namespace
}  // namespace pc
