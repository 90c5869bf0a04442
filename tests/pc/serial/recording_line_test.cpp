/*
 * Checks a line that passes a door's bytes on to an inner line and keeps a copy in a file. The
 * tests send through the recorder, then compare what the inner test line got with what the file
 * holds on disk. Bytes reach the file when a batch fills, on a flush, or when the recorder is
 * destroyed, which also adds a closing attribute reset. The last test covers which existing paths
 * may be opened for a recording.
 */
#include "pc/serial/recording_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "pc/machine/clock.h"
#include "pc/machine/machine.h"
#include "pc/serial/test_line.h"
#include "pc/serial/utf8_line.h"
#include "support/session_harness.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// A test caller behind a recording in a fresh folder.
class Recording : public ::testing::Test {
 protected:
  Recording() : machine_(clock_) {}

  // Opens the recording at `name` around `inner`.
  std::unique_ptr<RecordingLine> record(std::unique_ptr<Line> inner,
                                        const std::string& name = "call.ans") {
    // EXPECT is used because ASSERT returns without a value, which a function returning a pointer
    // cannot do.
    std::string error;
    const int fd = open_recording_file(path(name), &error);
    EXPECT_GE(fd, 0) << error;
    return std::make_unique<RecordingLine>(std::move(inner), fd);
  }
  std::unique_ptr<TestLine> caller() { return std::make_unique<TestLine>(machine_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string recorded(const std::string& name = "call.ans") const { return dir_.read(name); }
  static void send(Line& line, const std::string& bytes) {
    for (char b : bytes) line.send(static_cast<uint8_t>(b));
  }

  // The clock must stay declared before the machine, which is constructed from it; members are
  // initialised in this order.
  VirtualClock clock_;
  Machine machine_;
  karov_test::TempDir dir_;
};

TEST_F(Recording, KeepsWhatTheConnectedCallerGotAndEndsInAReset) {
  auto inner = caller();
  // Taken before the move, since the recorder then owns the line; the reference is good only until
  // the recorder is reset.
  TestLine& line = *inner;
  auto rec = record(std::move(inner));
  const std::string screen("\x1B[2J\x1B[1;33m\xC9\xCD\xBB Cadet\r\n\xFF\x00", 17);
  send(*rec, screen);
  EXPECT_EQ(line.output(), screen);
  EXPECT_EQ(recorded(), "") << "batched until a flush";
  rec->flush();
  EXPECT_EQ(recorded(), screen);

  // After the carrier is gone, what the door sends reaches no caller.
  line.set_dcd(false);
  send(*rec, "ATH0\r");
  // Destruction writes the reset without a flush. It follows the screen directly, so "ATH0" was
  // left out.
  rec.reset();
  EXPECT_EQ(recorded(), screen + "\x1B[0m");
}

TEST_F(Recording, RecordsTheDoorsBytesNotTheUtf8OnTheWire) {
  auto inner = caller();
  TestLine& line = *inner;
  // The recorder sits outside the translator and so sees the bytes first: two go to the file,
  // while the caller gets six, three for each block character.
  auto rec = record(std::make_unique<Utf8Line>(std::move(inner)));
  send(*rec, "\xB0\xDB");
  EXPECT_EQ(line.output(), "░█");
  rec.reset();  // the caller's line goes with it
  EXPECT_EQ(recorded(), "\xB0\xDB\x1B[0m");
}

TEST_F(Recording, ALargeScreenIsWrittenOutBeforeTheFlush) {
  auto rec = record(caller());
  // Ten bytes past the limit: the full batch is written at once and the ten wait for the flush.
  const std::string big(kRecordingBatchLimit + 10, 'x');
  send(*rec, big);
  EXPECT_EQ(recorded(), big.substr(0, kRecordingBatchLimit));
  rec->flush();
  EXPECT_EQ(recorded(), big);
}

TEST_F(Recording, OpensAFreshRegularFileOnly) {
  // An old recording is replaced, with the mode a viewer can read.
  dir_.write("old.ans", "an earlier call that was much longer");
  // The umask belongs to the whole process, so it is fixed for a predictable 0644 and then put
  // back.
  const mode_t saved = ::umask(022);
  record(caller(), "old.ans").reset();
  ::umask(saved);
  // An exact match shows that nothing of the longer old text remains.
  EXPECT_EQ(recorded("old.ans"), "\x1B[0m");
  EXPECT_EQ(fs::status(path("old.ans")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  dir_.write("target", "keep me");
  // The link points at a real file, so a refusal that came after truncating it would show in the
  // last check.
  fs::create_symlink(path("target"), path("link.ans"));
  ASSERT_EQ(::mkfifo(path("fifo.ans").c_str(), 0600), 0);
  fs::create_directory(path("folder.ans"));
  const struct {
    const char* name;
    const char* says;
  } refused[] = {
      {"link.ans", "symbolic link"},
      {"fifo.ans", "cannot open"},  // no reader: refused at once, never waited on
      {"folder.ans", "cannot open"},
      {"missing/call.ans", "cannot open"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    std::string error;
    EXPECT_EQ(open_recording_file(path(r.name), &error), -1);
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
  }
  EXPECT_EQ(recorded("target"), "keep me");
}

}  // namespace
}  // namespace pc
