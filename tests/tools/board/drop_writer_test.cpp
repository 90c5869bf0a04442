// Each drop file the board writes, read back by the door's own readers.
#include "board/drop_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "door/drop_files.h"
#include "door/pcboard_sys.h"
#include "door/session.h"
#include "host/door32_peek.h"

namespace board {
namespace {

// The one call behind these tests. Its three-word name shows where a format splits or shortens it.
CallInfo sample_call() {
  CallInfo call;
  call.node = 3;
  call.name = "JOHN QUINCY ADAMS";
  call.minutes = 45;
  call.start.tm_year = 124;  // 2024
  // Months count from 0, so 4 is May and the date reads back as "240507".
  call.start.tm_mon = 4;
  call.start.tm_mday = 7;
  call.start.tm_hour = 21;
  call.start.tm_min = 5;
  call.line_fd = 3;
  return call;
}

// The session as the door fills it from a line-oriented drop file.
std::unique_ptr<door::DoorSession> read_lines(DropKind kind, door::DropFormat format) {
  auto s = std::make_unique<door::DoorSession>();
  const std::string bytes = render_drop_file(kind, sample_call());
  // Each call parses into a new session, so nothing left by another format can satisfy a check.
  door::parse_line_drop_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), format,
                             "21:05:09", *s);
  return s;
}

size_t line_count(const std::string& bytes) {
  size_t n = 0;
  // Counts finished lines only: the search resumes past each CR LF, and text after the last one
  // adds nothing.
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
    ++n;
  return n;
}

TEST(DropWriterTest, DoorSysReadsBackAsARemoteAnsiCaller) {
  const std::string bytes = render_drop_file(DropKind::kDoorSys, sample_call());
  EXPECT_EQ(line_count(bytes), 52u);
  // Looks at the first line end only. Without any CR or LF it fails too, since npos + 1 wraps to
  // 0.
  EXPECT_EQ(bytes.find('\n'), bytes.find('\r') + 1);  // CR LF line ends
  auto s = read_lines(DropKind::kDoorSys, door::DOOR_SYS);
  EXPECT_EQ(s->drop_line_count, 52);
  EXPECT_EQ(s->com_port, 1);
  EXPECT_STREQ(s->connect_speed, "38400");
  EXPECT_STREQ(s->node_number, "3");
  EXPECT_STREQ(s->user_full_name, "JOHN QUINCY ADAMS");
  EXPECT_STREQ(s->user_first_name, "JOHN");
  EXPECT_STREQ(s->user_password, "");
  EXPECT_EQ(s->minutes_left_at_start, 45);
  EXPECT_EQ(s->ansi_graphics, 1);
  EXPECT_EQ(s->page_length, 23);
  EXPECT_STREQ(s->user.last_date_on, "240507");
  // The 45 minutes in seconds: 45 * 60 = 2700.
  EXPECT_STREQ(s->seconds_left_text, "2700");
  EXPECT_STREQ(s->alias, "JOHN QUINCY ADA");  // fifteen characters kept
  EXPECT_EQ(s->screen_display, 1);
}

TEST(DropWriterTest, DorinfoSplitsTheNameAndCarriesTheNodeInItsFileName) {
  EXPECT_EQ(drop_file_name(DropKind::kDorinfo, 3), "DORINFO3.DEF");
  // select_drop_format fills the global session, not the one read_lines returns. The reset keeps
  // earlier values from passing for its results.
  door::session_reset();
  door::select_drop_format("/NODES/NODE3/DORINFO3.DEF");
  EXPECT_EQ(door::session.drop_format, door::DORINFO_DEF);
  EXPECT_EQ(door::session.node_number[0], '3');
  auto s = read_lines(DropKind::kDorinfo, door::DORINFO_DEF);
  // The first name stands alone, and the reader joins it with the rest to give the full name
  // again.
  EXPECT_STREQ(s->user_first_name, "JOHN");
  EXPECT_STREQ(s->user_full_name, "JOHN QUINCY ADAMS");
  EXPECT_STREQ(s->connect_speed, "38400");
  EXPECT_EQ(s->com_port, 1);
  EXPECT_EQ(s->ansi_graphics, 1);
  EXPECT_EQ(s->minutes_left_at_start, 45);
  EXPECT_EQ(s->user.security_level, 10);
}

TEST(DropWriterTest, CallinfoReadsBackAsARemoteColourCaller) {
  const std::string bytes = render_drop_file(DropKind::kCallinfo, sample_call());
  EXPECT_EQ(line_count(bytes), 38u);
  auto s = read_lines(DropKind::kCallinfo, door::CALLINFO_BBS);
  EXPECT_STREQ(s->user_full_name, "JOHN QUINCY ADAMS");
  // The same call reads as 38400 from DOOR.SYS and DORINFO, so the speed depends on the format.
  EXPECT_STREQ(s->connect_speed, "19200");
  EXPECT_EQ(s->local_mode, 0);
  EXPECT_EQ(s->com_port, 1);
  EXPECT_EQ(s->ansi_graphics, 1);
  EXPECT_EQ(s->minutes_left_at_start, 45);
  EXPECT_STREQ(s->node_number, "3");
  EXPECT_EQ(s->page_length, 23);
}

TEST(DropWriterTest, GenericSysGivesThePortAndTimeButNoName) {
  auto s = read_lines(DropKind::kGenericSys, door::GENERIC_SYS);
  EXPECT_EQ(s->com_port, 1);
  EXPECT_EQ(s->minutes_left_at_start, 45);
  // The name stays empty after reading, so a door given this format must get it some other way.
  EXPECT_STREQ(s->user_full_name, "");
}

TEST(DropWriterTest, PcboardSysIsTheNewerLayoutWithTheCaller) {
  const std::string bytes = render_drop_file(DropKind::kPcboardSys, sample_call());
  // The decoder is given a pointer and no length, so the size has to be right before it runs; a
  // shorter image would be read past its end.
  ASSERT_EQ(bytes.size(), door::kPcboardImageSize);
  auto s = std::make_unique<door::DoorSession>();
  ASSERT_EQ(door::decode_pcboard_image(reinterpret_cast<const uint8_t*>(bytes.data()), *s), 0);
  EXPECT_EQ(s->pcboard_old_layout, 0);
  EXPECT_STREQ(s->user_first_name, "JOHN");
  EXPECT_STREQ(s->user_full_name, "JOHN QUINCY");  // the record keeps two words
  EXPECT_EQ(s->time_allowed, 45);
  EXPECT_EQ(s->minutes_left_at_start, 45);
  EXPECT_STREQ(s->node_number, "3");
  EXPECT_EQ(s->com_port, 1);
  EXPECT_EQ(s->ansi_graphics, 1);
  // Counted from midnight: 21 * 60 + 5 = 1265, the same moment as "21:05" below.
  EXPECT_EQ(s->logon_minute, 21 * 60 + 5);
  EXPECT_STREQ(s->logon_time, "21:05");
  EXPECT_STREQ(s->user_password, "");
}

TEST(DropWriterTest, Door32SysNamesTheInheritedSocket) {
  const std::string bytes = render_drop_file(DropKind::kDoor32Sys, sample_call());
  // The whole text is compared, so any change to a line or its order shows here. The second line
  // is the socket's handle and the last is the node; both are 3 in the sample call.
  EXPECT_EQ(bytes,
            "2\r\n3\r\n38400\r\nkarov-board 1.0.0\r\n0\r\nJOHN QUINCY ADAMS\r\n"
            "JOHN QUINCY ADAMS\r\n10\r\n45\r\n1\r\n3\r\n");
  std::string error;
  auto head = host::parse_door32_head(bytes, &error);
  ASSERT_TRUE(head) << error;
  EXPECT_EQ(head->comm, host::Door32Comm::kSocket);
  EXPECT_EQ(head->handle, 3);
  EXPECT_TRUE(host::is_door32_path("/n/node3/" + drop_file_name(DropKind::kDoor32Sys, 3)));
}

class DropFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/karov-drop-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Removes the directory with all in it, so the tests leave their files where they are.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(DropFileOnDiskTest, PcboardReadBackSeesMinutesLeftAndALogoff) {
  const std::string path = dir_ + "/PCBOARD.SYS";
  std::string bytes = render_drop_file(DropKind::kPcboardSys, sample_call());
  std::string error;
  ASSERT_TRUE(write_drop_file(path, bytes, &error)) << error;
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(read_back_pcboard(path), (PcboardReadBack{false, 45}));
  // The door blanks the caller's area when the caller logs off.
  std::memset(bytes.data() + door::kPcbCallerAreaStart, ' ',
              door::kPcbLogoffBlankEnd - door::kPcbCallerAreaStart);
  // The second write replaces the file from the first, so an existing regular file is no error,
  // unlike the link in the next test.
  ASSERT_TRUE(write_drop_file(path, bytes, &error));
  EXPECT_EQ(read_back_pcboard(path), (PcboardReadBack{true, 0}));
  // A file that cannot be found gives no result at all, which differs from a caller who logged off
  // with 0 minutes.
  EXPECT_EQ(read_back_pcboard(dir_ + "/missing"), std::nullopt);
}

TEST_F(DropFileOnDiskTest, WritingNeverFollowsALink) {
  const std::string target = dir_ + "/elsewhere";
  const std::string path = dir_ + "/DOOR.SYS";
  // The link dangles on purpose: if the write followed it, the target would come into being and
  // the last check would fail.
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  std::string error;
  EXPECT_FALSE(write_drop_file(path, "x", &error));
  EXPECT_NE(error, "");
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace board
