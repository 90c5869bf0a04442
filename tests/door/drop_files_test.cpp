/*
 * Checks how drop files, the small files a bulletin board leaves for a door, turn into fields of
 * the global session. The parsing tests build a file as text lines, join them into bytes and pass
 * them through parse(), which resets the session before the parser fills it, and then compare
 * single fields. The DropFileReading tests go one level higher and run opening, reading, patching
 * and closing against a fake DOS that records opens, writes, screen text and open handles. Since
 * the session is one shared object, a test must reset it before it reads, or values from an
 * earlier parse would pass for values from the file.
 */
#include "door/drop_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/pcboard_sys.h"
#include "door/session.h"
#include "support/fake_dos.h"

namespace door {
namespace {

using Lines = std::vector<std::string>;

// The line end follows the last line too, so a list of n lines gives n counted line ends. Tests
// that need an unfinished last line add text after the result or cut its last two bytes.
std::string join(const Lines& lines, const char* eol = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// Parses into a freshly reset session, as door_init would after choosing the
// format.
void parse(const std::string& bytes, DropFormat format, const char* start = "09:05:07") {
  // The reset has to come first: the parser leaves what a format does not carry at its start
  // value, and several tests check those untouched fields. The default start time is what later
  // shows up as the logon time 09:05.
  session_reset();
  session.drop_format = format;
  parse_line_drop_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), format, start,
                       session);
}

// ------------------------------------------------------------ line splitting

struct SplitCase {
  const char* name;
  std::string bytes;
  Lines lines;
  int count;
};

// The count is the number of line ends, not of texts: "A\r\nB" gives two texts but a count of 1. A
// line feed ends a line and takes one CR or Ctrl-Z before it along, so "A\x1A\nB" splits just as
// CRLF would. A Ctrl-Z elsewhere stays in the text as a CR. A CR in the very last byte is dropped,
// which is why three CRs leave two and still count 0.
TEST(SplitDropLines, LineEndsAndStrayControlBytes) {
  const SplitCase cases[] = {
      {"crlf", "A\r\nB\r\n", {"A", "B", ""}, 2},
      {"bare lf", "A\nB\n", {"A", "B", ""}, 2},
      {"lone cr stays", "A\rB\r\nC", {"A\rB", "C"}, 1},
      {"ctrl-z before lf ends a line", "A\x1A\nB", {"A", "B"}, 1},
      {"lone ctrl-z stays as cr",
       "A\x1A"
       "B",
       {"A\rB"},
       0},
      {"cr in last byte dropped", "A\r", {"A"}, 0},
      {"only crs", "\r\r\r", {"\r\r"}, 0},
      {"empty line kept", "A\r\n\r\nB", {"A", "", "B"}, 2},
      {"no final line end", "A\r\nB", {"A", "B"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropLines out;
    split_drop_lines(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out);
    EXPECT_EQ(out.count, c.count);
    // Lines are numbered from 1, as in the formats' own line numbers, so expected text i sits in
    // slot i + 1. The slot after the last expected text must read as an empty string, because the
    // parsers look at later lines even when the file ended early.
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(std::string(out[i + 1]), c.lines[i]);
    EXPECT_STREQ(out[c.lines.size() + 1], "");
  }
}

// The count wraps like a byte: 300 line ends are reported as 300 - 256 = 44. It can therefore be
// smaller than the number of lines really met, and the slot past the highest line number must
// still hold an empty string.
TEST(SplitDropLines, CountsManyLineEndsModulo256) {
  const std::string lfs(300, '\n');
  DropLines out;
  split_drop_lines(reinterpret_cast<const uint8_t*>(lfs.data()), lfs.size(), out);
  EXPECT_EQ(out.count, 300 % 256);
  EXPECT_STREQ(out[kMaxDropLines + 1], "");
}

// ------------------------------------------------------------ DOOR.SYS

Lines door_sys_short() {
  return {"COM2:",
          "14400",
          "8",
          "1",
          "38400",
          "Y",
          "N",
          "Y",
          "N",
          "JOHN QUINCY ADAMS",
          "DALLAS, TX",
          "214-555-0101",
          "214-555-0102",
          "SECRET",
          "110",
          "42",
          "12/31/93",
          "3600",
          "60",
          "GR",
          "24",
          "Y",
          "1,2,3,4",
          "3",
          "06/30/99",
          "17",
          "Zmodem",
          "12",
          "34",
          "56",
          "1024"};
}

Lines door_sys_full() {
  Lines l = door_sys_short();
  const Lines rest = {"01/02/70",
                      "C:\\PCB\\MAIN",
                      "C:\\PCB\\GEN",
                      "ORLA VESK",
                      "WANDERER",
                      "14:30",
                      "Y",
                      "Y",
                      "N",
                      "07",
                      "15",
                      "11/20/93",
                      "09:15",
                      "08:00",
                      "50",
                      "3",
                      "1200",
                      "3400",
                      "LIKES TRIVIA",
                      "7",
                      "99"};
  l.insert(l.end(), rest.begin(), rest.end());
  return l;
}

TEST(DoorSys, ShortFormFillsFirst31LinesAndStopsThere) {
  // A 32nd line without a line end follows the 31 counted ones.
  parse(join(door_sys_short()) + "01/02/70", DOOR_SYS);
  EXPECT_EQ(session.drop_line_count, 31);
  EXPECT_EQ(session.com_port, 2);
  EXPECT_STREQ(session.com_port_text, "2");
  EXPECT_STREQ(session.connect_speed, "14400");
  EXPECT_EQ(session.parity_char, '8');
  EXPECT_STREQ(session.node_number, "1");
  EXPECT_STREQ(session.dte_rate, "38400");
  EXPECT_EQ(session.screen_display, 1);
  EXPECT_EQ(session.printer_on, 0);
  EXPECT_EQ(session.page_bell, 1);
  EXPECT_EQ(session.caller_alarm, 0);
  EXPECT_STREQ(session.user_full_name, "JOHN QUINCY ADAMS");
  EXPECT_STREQ(session.user_first_name, "JOHN");
  EXPECT_STREQ(session.user.city, "DALLAS, TX");
  EXPECT_STREQ(session.user.home_phone, "214-555-0101");
  EXPECT_STREQ(session.user.business_phone, "214-555-0102");
  EXPECT_STREQ(session.user_password, "SECRET");
  EXPECT_EQ(session.user.security_level, 110);
  EXPECT_STREQ(session.security_level_text, "110");
  EXPECT_EQ(session.user.times_on, 42);
  // Dates are turned round from month/day/year to year, month, day without separators: 12/31/93
  // becomes 931231. In that order a plain text comparison also orders dates of the same century.
  EXPECT_STREQ(session.user.last_date_on, "931231");
  EXPECT_STREQ(session.seconds_left_text, "3600");
  EXPECT_EQ(session.minutes_left_at_start, 60);
  EXPECT_EQ(session.ansi_graphics, 1);
  EXPECT_EQ(session.page_length, 24);
  EXPECT_EQ(session.user.page_length, 24);
  EXPECT_EQ(session.expert_mode, 1);
  EXPECT_EQ(session.user.expert_flag, 'Y');
  EXPECT_STREQ(session.conference_list, "1,2,3,4");
  EXPECT_EQ(session.conference_number, 3);
  EXPECT_EQ(session.user.last_conference, 3);
  EXPECT_STREQ(session.user.expiration_date, "990630");
  EXPECT_EQ(session.user_record_number, 17);
  EXPECT_EQ(session.user.protocol, 'Z');
  EXPECT_STREQ(session.default_protocol, "Zmodem");
  EXPECT_STREQ(session.daily_k_text, "56");
  EXPECT_EQ(session.download_k_allowed, 1024);
  EXPECT_STREQ(session.birth_date, "");
  EXPECT_STREQ(session.event_time, "");
  EXPECT_STREQ(session.sysop_name, "");
  // The door's start time replaces the logon time.
  EXPECT_STREQ(session.session_start_time, "09:05:07");
  // Only the hours and minutes of the start time are kept, so 09:05:07 gives 09:05.
  EXPECT_STREQ(session.logon_time, "09:05");
  EXPECT_EQ(session.text_drop_file, 1);
}

TEST(DoorSys, FullFormFillsTheLaterLines) {
  parse(join(door_sys_full()), DOOR_SYS);
  EXPECT_STREQ(session.birth_date, "01/02/70");
  EXPECT_STREQ(session.main_dir, "C:\\PCB\\MAIN");
  EXPECT_STREQ(session.gen_dir, "C:\\PCB\\GEN");
  EXPECT_STREQ(session.sysop_name, "ORLA VESK");
  EXPECT_STREQ(session.alias, "WANDERER");
  EXPECT_STREQ(session.event_time, "14:30");
  EXPECT_EQ(session.error_corrected, 1);
  EXPECT_EQ(session.ansi_supported, 1);
  EXPECT_EQ(session.record_locking, 0);
  EXPECT_STREQ(session.default_color, "07");
  EXPECT_EQ(session.credit_minutes, 15);
  EXPECT_STREQ(session.last_newfiles_date, "11/20/93");
  EXPECT_STREQ(session.logon_time, "09:05");
  EXPECT_STREQ(session.last_call_time, "08:00");
  EXPECT_STREQ(session.files_today, "3");
  EXPECT_STREQ(session.total_k_downloaded, "3400");
  EXPECT_STREQ(session.user.comment1, "LIKES TRIVIA");
  EXPECT_STREQ(session.messages_left, "99");
}

// Comparing the whole session byte by byte also catches a difference in fields that no other test
// names. It works because both parses begin with the same reset and use the same start time; a
// different start time alone would make the two sessions differ.
TEST(DoorSys, BareLfFileReadsExactlyLikeCrLf) {
  parse(join(door_sys_full(), "\n"), DOOR_SYS);
  static DoorSession lf;
  lf = session;
  parse(join(door_sys_full()), DOOR_SYS);
  EXPECT_EQ(std::memcmp(&lf, &session, sizeof session), 0);
  EXPECT_EQ(lf.drop_line_count, 52);
}

TEST(DoorSys, Com0IsLocalAndIgnoresTheSpeedLine) {
  Lines l = door_sys_short();
  l[0] = "COM0:";
  l[1] = "9600";
  parse(join(l), DOOR_SYS);
  EXPECT_EQ(session.com_port, 0);
  EXPECT_STREQ(session.connect_speed, "Local");
}

// Each case replaces one line, counted from 1, in an otherwise good file. For graphics the low bit
// of the second character less G decides: GR gives 82 - 71 = 11, odd, so 1, while NG gives 71 - 71
// = 0. For names the full name is held to 25 characters and the first name to 14; the first name
// ends at the first space or at that limit, whichever comes first.
TEST(DoorSys, LineConversions) {
  struct Case {
    size_t line;
    const char* text;
    const char* full_name;   // expected, or null
    const char* first_name;  // expected, or null
    int ansi;                // expected, or -1
  };
  const Case cases[] = {
      {20, "GR", nullptr, nullptr, 1},
      {20, "NG", nullptr, nullptr, 0},
      {20, "7E", nullptr, nullptr, 0},
      {20, "", nullptr, nullptr, 0},
      {20, "G", nullptr, nullptr, 1},  // its NUL is the second character: 0 - G is odd
      {10, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMN", -1},
      {10, "ABCDEFGHIJKLMN OPQ", "ABCDEFGHIJKLMN OPQ", "ABCDEFGHIJKLMN", -1},
      {10, "A NAME FAR LONGER THAN TWENTY-FIVE", "A NAME FAR LONGER THAN TW", "A", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Lines l = door_sys_short();
    l[c.line - 1] = c.text;
    parse(join(l), DOOR_SYS);
    if (c.full_name) {
      EXPECT_STREQ(session.user_full_name, c.full_name);
    }
    if (c.first_name) {
      EXPECT_STREQ(session.user_first_name, c.first_name);
    }
    if (c.ansi >= 0) {
      EXPECT_EQ(session.ansi_graphics, c.ansi);
    }
  }
}

// Numbers keep their low 16 bits: 70000 becomes 4464, and 99999 becomes 34463, which as a signed
// 16-bit value is -31073. A caller's minutes can thus come out negative. The date is compared as
// six raw bytes with an explicit length, because its zero bytes would end an ordinary string
// comparison early.
TEST(DoorSys, NumbersWrapAt16BitsAndShortDatesStayInTheLine) {
  Lines l = door_sys_short();
  l[15] = "70000";  // times on
  l[18] = "99999";  // minutes left
  l[25] = "-4000";  // record number
  l[16] = "1/2";    // a date too short for its positions
  parse(join(l), DOOR_SYS);
  EXPECT_EQ(session.user.times_on, 70000 - 65536);
  EXPECT_EQ(session.minutes_left_at_start, static_cast<int16_t>(99999 - 65536));
  EXPECT_EQ(session.user_record_number, -4000);
  EXPECT_EQ(std::string(session.user.last_date_on, 6), std::string("/2\0\0\0\0", 6));
}

// ------------------------------------------------------------ CALLINFO.BBS

Lines callinfo() {
  Lines l(38, "");
  l[0] = "ORLA VESK";
  l[1] = "3";
  l[2] = "AUSTIN";
  l[3] = "20";
  l[4] = "45";
  l[5] = "COLOR";
  l[6] = "HUSH";
  l[7] = "12";
  l[8] = "5";
  l[9] = "13:10";
  l[11] = "1,2";
  l[15] = "700";
  l[16] = "512-555-0199";
  l[18] = "N";
  l[19] = "Kermit";
  l[21] = "9";
  l[22] = "20";
  l[26] = "E";
  l[29] = "COM1";
  l[31] = "19200";
  l[32] = "F";
  l[33] = "Y";
  l[36] = "4";
  return l;
}

// The users option must be set after the reset and before the parse. parse() does both in one step
// and leaves no room for that, so the parser is called directly here. The option has to be 0
// afterwards, which shows that reading this format switches it off.
TEST(CallinfoBbs, ReadsItsLinesAndDropsTheUsersOption) {
  session_reset();
  session.use_users_file = 1;
  const std::string bytes = join(callinfo());
  parse_line_drop_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), CALLINFO_BBS,
                       "23:59:00", session);
  EXPECT_EQ(session.use_users_file, 0);
  EXPECT_STREQ(session.user_full_name, "ORLA VESK");
  EXPECT_STREQ(session.user_first_name, "ORLA");
  EXPECT_STREQ(session.connect_speed, "9600");
  EXPECT_STREQ(session.user.city, "AUSTIN");
  EXPECT_EQ(session.user.security_level, 20);
  EXPECT_EQ(session.minutes_left_at_start, 45);
  EXPECT_EQ(session.ansi_graphics, 1);
  EXPECT_STREQ(session.graphics_text, "COLOR");
  EXPECT_STREQ(session.user_password, "HUSH");
  EXPECT_EQ(session.user_record_number, 12);
  EXPECT_EQ(session.user.times_on, 9);  // line 22 replaces line 9
  EXPECT_EQ(session.download_k_allowed, 700);
  EXPECT_STREQ(session.default_protocol, "Kermit");
  EXPECT_EQ(session.page_length, 20);
  EXPECT_EQ(session.parity_char, 'E');
  EXPECT_EQ(session.com_port, 1);
  EXPECT_STREQ(session.dte_rate, "19200");
  EXPECT_EQ(session.callinfo_flag33, 0);
  EXPECT_EQ(session.error_corrected, 1);
  EXPECT_STREQ(session.node_number, "4");
  EXPECT_STREQ(session.logon_time, "23:59");
}

TEST(CallinfoBbs, SpeedCodes) {
  const struct {
    const char* code;
    const char* speed;
    int local;
  } cases[] = {{"0", "2400", 0},  {"1", "300", 0},   {"2", "1200", 0}, {"3", "9600", 0},
               {"4", "19200", 0}, {"5", "Local", 1}, {"9", "", 0},     {"", "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Lines l = callinfo();
    l[1] = c.code;
    l[29] = "COM0";
    parse(join(l), CALLINFO_BBS);
    EXPECT_STREQ(session.connect_speed, c.speed);
    EXPECT_EQ(session.local_mode, c.local);
  }
}

TEST(CallinfoBbs, GraphicsFlagAndLocalLines) {
  // Graphics: bit 1 of (first character - M), so COLOR gives 1, MONO 0, and
  // an empty line's NUL 1; the flag is 1 unless the line starts with F.
  const struct {
    const char* graphics;
    const char* flag;
    int ansi;
    int flag33;
  } cases[] = {{"MONO", "F", 0, 0}, {"", "", 1, 1}, {"COLOR", "Y", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graphics);
    Lines l = callinfo();
    l[5] = c.graphics;
    l[32] = c.flag;
    l[28] = 'L';  // a local caller
    parse(join(l), CALLINFO_BBS);
    EXPECT_EQ(session.ansi_graphics, c.ansi);
    EXPECT_STREQ(session.graphics_text, c.graphics);
    EXPECT_EQ(session.callinfo_flag33, c.flag33);
    EXPECT_STREQ(session.connect_speed, "Local");
  }
}

TEST(ComPortLine, TheFourthCharacterIsThePortDigit) {
  // Every format reads its port line the same way; DOOR.SYS stands for them.
  const struct {
    const char* line;
    int port;
    const char* text;
    const char* speed;
  } cases[] = {
      {"COM2:", 2, "2", "14400"},
      {"COM0:", 0, "0", "Local"},
      {"COM9", 9, "9", "14400"},
      // Shorter than four characters: the NUL is the digit, port -48, a
      // remote caller on no port.
      {"COM", -48, "", "14400"},
      {"C", -48, "", "14400"},
      {"", -48, "", "14400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Lines l = door_sys_short();
    l[0] = c.line;
    parse(join(l), DOOR_SYS);
    EXPECT_EQ(session.com_port, c.port);
    EXPECT_STREQ(session.com_port_text, c.text);
    EXPECT_STREQ(session.connect_speed, c.speed);
  }
}

// ------------------------------------------------------------ DORINFOn.DEF

Lines dorinfo() {
  return {"THE SILVER RELAY", "ORLA", "VESK", "COM1", "2400 BAUD,N,8,1", "x", "JOHN", "SMITH",
          "DALLAS",           "2",    "50",   "45"};
}

TEST(DorinfoDef, ReadsItsTwelveLines) {
  session_reset();
  session.use_users_file = 1;
  const std::string bytes = join(dorinfo());
  parse_line_drop_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), DORINFO_DEF,
                       "10:00:00", session);
  EXPECT_EQ(session.use_users_file, 0);
  EXPECT_STREQ(session.bbs_name, "THE SILVER RELAY");
  EXPECT_STREQ(session.sysop_name, "ORLA VESK");
  EXPECT_EQ(session.com_port, 1);
  // The speed text holds five characters, so "2400 BAUD,N,8,1" is cut right after the space, and
  // that space stays in the field.
  EXPECT_STREQ(session.connect_speed, "2400 ");
  EXPECT_STREQ(session.user_first_name, "JOHN");
  EXPECT_STREQ(session.user_full_name, "JOHN SMITH");
  EXPECT_STREQ(session.user.city, "DALLAS");
  EXPECT_EQ(session.ansi_graphics, 1);
  EXPECT_EQ(session.user.security_level, 50);
  EXPECT_EQ(session.minutes_left_at_start, 45);
}

// Bit 1 of the number decides: 0 and 1 have it clear, 2 and 3 have it set. The thirty-digit line
// does not fit an integer but must still give 1, while a plain 1 gives 0, so its first digit alone
// cannot be what is looked at.
TEST(DorinfoDef, GraphicsNumberAndLocalPort) {
  const struct {
    const char* graphics;
    int ansi;
  } cases[] = {{"0", 0}, {"1", 0}, {"2", 1}, {"3", 1}, {"123456789012345678901234567890", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graphics);
    Lines l = dorinfo();
    l[9] = c.graphics;
    parse(join(l), DORINFO_DEF);
    EXPECT_EQ(session.ansi_graphics, c.ansi);
  }
  Lines l = dorinfo();
  l[3] = "COM0";
  parse(join(l), DORINFO_DEF);
  EXPECT_STREQ(session.connect_speed, "Local");
}

TEST(DropFormatSelection, ByTheFilesOwnName) {
  const struct {
    const char* path;
    DropFormat format;
    const char* node;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", PCBOARD_SYS, "  "},
      {"C:\\DOORS\\DORINFO3.DEF", DORINFO_DEF, "3 "},
      {"C:\\BBS\\CALLINFO.BBS", CALLINFO_BBS, "  "},
      {"GENERIC.SYS", GENERIC_SYS, "  "},
      {"DOOR.SYS", DOOR_SYS, "  "},
      {"C:\\BBS\\NODE1.DAT", DOOR_SYS, "  "},
      {"C:\\CALLINFO.BBS\\PCBOARD.SYS", PCBOARD_SYS, "  "},
      {"C:\\DORINFO", DORINFO_DEF, "  "},
      {"C:DORINFO2.DEF", DORINFO_DEF, "2 "},
      {"C:\\BBS\\NODE3\\DOOR32.SYS", DOOR32_SYS, "  "},
      {"C:\\DORINFO1\\DOOR32.SYS", DOOR32_SYS, "  "},
      // A folder's name never changes the format, with either separator.
      {"C:\\DOOR32.SYS\\DOOR.SYS", DOOR_SYS, "  "},
      {"C:\\DOOR32.SYS\\PCBOARD.SYS", PCBOARD_SYS, "  "},
      {"/SRV/DORINFO_NODES/NODE1/DOOR.SYS", DOOR_SYS, "  "},
      {"/SRV/PCBOARD.SYS.D/GENERIC.SYS", GENERIC_SYS, "  "},
      {"/SRV/DORINFO9/DORINFO1.DEF", DORINFO_DEF, "1 "},
      {"C:\\CALLINFO.BBS\\", DOOR_SYS, "  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Without the reset, a node digit taken from one path could still be there when the next path,
    // which has none, is checked.
    session_reset();
    select_drop_format(c.path);
    EXPECT_EQ(session.drop_format, c.format);
    EXPECT_STREQ(session.node_number, c.node);
  }
}

// ------------------------------------------------------------ DOOR32.SYS

// A socket caller (comm type 2) as a board writes the eleven lines.
Lines door32_sys(const std::string& comm = "2") {
  return {comm, "5", "38400", "STARLANE BBS 2.0", "17", "ORLA VESK", "WANDERER", "110",
          "60", "1", "3"};
}

TEST(Door32Sys, ReadsTheCallerTheBoardAndTheNode) {
  parse(join(door32_sys()), DOOR32_SYS);
  EXPECT_STREQ(session.bbs_name, "STARLANE BBS 2.0");
  EXPECT_EQ(session.user_record_number, 17);
  EXPECT_STREQ(session.user_full_name, "ORLA VESK");
  EXPECT_STREQ(session.user_first_name, "ORLA");
  EXPECT_STREQ(session.alias, "WANDERER");
  EXPECT_EQ(session.user.security_level, 110);
  EXPECT_STREQ(session.security_level_text, "110");
  EXPECT_EQ(session.minutes_left_at_start, 60);
  EXPECT_STREQ(session.minutes_left_text, "60");
  EXPECT_EQ(session.ansi_graphics, 1);
  EXPECT_STREQ(session.node_number, "3");
  EXPECT_EQ(session.drop_line_count, 11);
  EXPECT_EQ(session.text_drop_file, 1);
  EXPECT_EQ(session.screen_display, 1);
  EXPECT_STREQ(session.logon_time, "09:05");
  // What the file does not carry keeps its start value, as after a short
  // DOOR.SYS.
  EXPECT_EQ(session.page_length, 23);
  EXPECT_STREQ(session.user.city, "");
  EXPECT_STREQ(session.user_password, "");
}

// Comm types 1 and 2 are remote callers and both are put on port 1; 0, an unknown type and an
// empty line are local, whatever the rate says. Unlike a port line, a rate of 0 does not make the
// caller local. The speed text takes five characters, so 115200 is stored as 11520.
TEST(Door32Sys, CommTypeDecidesLocalOrCom1) {
  const struct {
    const char* comm;
    const char* baud;
    int com_port;
    const char* speed;
  } cases[] = {
      {"0", "0", 0, "Local"},      {"0", "38400", 0, "Local"}, {"1", "19200", 1, "19200"},
      {"2", "38400", 1, "38400"},  {"2", "0", 1, "0"},  // a socket at rate 0 is still remote
      {"2", "115200", 1, "11520"}, {"7", "38400", 0, "Local"}, {"", "38400", 0, "Local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.comm) + " at " + c.baud);
    Lines l = door32_sys(c.comm);
    l[2] = c.baud;
    parse(join(l), DOOR32_SYS);
    EXPECT_EQ(session.com_port, c.com_port);
    EXPECT_STREQ(session.com_port_text, c.com_port ? "1" : "");
    EXPECT_STREQ(session.connect_speed, c.speed);
    EXPECT_EQ(session.use_users_file, 0);
  }
}

TEST(Door32Sys, LineEndsAndAnEmptyTwelfthLineReadTheSame) {
  // Folds the compared fields into one string, so a single comparison covers them and a failure
  // shows which one differs.
  auto snapshot = [] {
    return std::string(session.user_full_name) + "|" + session.alias + "|" +
           session.security_level_text + "|" + session.minutes_left_text + "|" +
           session.node_number + "|" + session.connect_speed + "|" + session.bbs_name;
  };
  parse(join(door32_sys()), DOOR32_SYS);
  const std::string crlf = snapshot();
  EXPECT_EQ(crlf, "ORLA VESK|WANDERER|110|60|3|38400|STARLANE BBS 2.0");
  Lines twelve = door32_sys();
  twelve.push_back("");
  const struct {
    const char* name;
    std::string bytes;
    int count;
  } files[] = {
      {"bare lf", join(door32_sys(), "\n"), 11},
      {"twelfth empty line", join(twelve), 12},
      {"twelve lines with bare lf", join(twelve, "\n"), 12},
      {"no final line end", join(door32_sys()).substr(0, join(door32_sys()).size() - 2), 10},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    parse(f.bytes, DOOR32_SYS);
    EXPECT_EQ(snapshot(), crlf);
    EXPECT_EQ(session.drop_line_count, f.count);
  }
}

// Up to 1440, the minutes of one day, the number is taken as minutes; above that it is divided by
// 60 as seconds. So 1440 stays 1440, but 1441 gives 24 and 5400 gives 90. Negative values stay as
// they are. The result is held at 32767, the most a signed 16-bit field can take. The text is
// written anew from the number, so "  45" becomes 45 and an empty line becomes 0.
TEST(Door32Sys, TimeLeftTooLargeForMinutesIsSeconds) {
  const struct {
    const char* line;
    int minutes;
    const char* text;
  } cases[] = {
      {"60", 60, "60"},
      {"1440", 1440, "1440"},
      {"1441", 24, "24"},
      {"5400", 90, "90"},
      {"86400", 1440, "1440"},
      {"  45", 45, "45"},
      {"0", 0, "0"},
      {"", 0, "0"},
      {"-5", -5, "-5"},
      {"99999999999999", 32767, "32767"},  // held at the most; never wraps to a negative
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Lines l = door32_sys();
    l[8] = c.line;
    parse(join(l), DOOR32_SYS);
    EXPECT_EQ(session.minutes_left_at_start, c.minutes);
    EXPECT_STREQ(session.minutes_left_text, c.text);
  }
}

// Only the numbers 1 to 4 switch colour on. A number beyond them, an empty line or a letter is
// read as plain text.
TEST(Door32Sys, EmulationZeroIsPlainTextAndTheAnsiKindsAreColour) {
  const struct {
    const char* line;
    int ansi;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}, {"5", 0}, {"", 0}, {"X", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Lines l = door32_sys();
    l[9] = c.line;
    parse(join(l), DOOR32_SYS);
    EXPECT_EQ(session.ansi_graphics, c.ansi);
  }
}

TEST(Door32Sys, NamesOfOneWordAndOverlongLines) {
  Lines l = door32_sys();
  l[5] = "KESTREL";
  parse(join(l), DOOR32_SYS);
  EXPECT_STREQ(session.user_full_name, "KESTREL");
  EXPECT_STREQ(session.user_first_name, "KESTREL");

  // Each long line is cut to what its field holds: 63 characters for the board, 25 for the full
  // name, 14 for the first name, 15 for the alias, 5 for the level text and 2 for the node. The
  // level is converted after the cut and kept in one byte: 1234567 becomes 12345, and 12345 & 0xFF
  // is 57. Converting the uncut text would give 135 instead.
  l[3] = std::string(100, 'B');
  l[5] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 LAST";
  l[6] = std::string(40, 'H');
  l[7] = "1234567";
  l[10] = "123";
  parse(join(l), DOOR32_SYS);
  EXPECT_EQ(std::string(session.bbs_name), std::string(63, 'B'));
  EXPECT_STREQ(session.user_full_name, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_STREQ(session.user_first_name, "ABCDEFGHIJKLMN");
  EXPECT_EQ(std::string(session.alias), std::string(15, 'H'));
  EXPECT_STREQ(session.security_level_text, "12345");
  EXPECT_EQ(session.user.security_level, 12345 & 0xFF);
  EXPECT_STREQ(session.node_number, "12");
}

// ------------------------------------------------------------ GENERIC.SYS

TEST(GenericSys, SysopPortAndMinutes) {
  parse(join({"ORLA VESK", "COM0:", "30"}), GENERIC_SYS);
  EXPECT_STREQ(session.sysop_name, "ORLA VESK");
  EXPECT_EQ(session.com_port, 0);
  EXPECT_STREQ(session.connect_speed, "Local");
  EXPECT_EQ(session.minutes_left_at_start, 30);  // line 3 is read even for a local port
  EXPECT_STREQ(session.user_full_name, "");
}

// ------------------------------------------------------------ hostile files

#define EXPECT_TERMINATED(field) EXPECT_LT(strnlen(field, sizeof field), sizeof field) << #field

// strnlen stops at the field's size, so a text without its NUL yields exactly that size and fails
// the check instead of being read past its end. The macro takes sizeof of the name it is given, so
// it needs the array itself; given a pointer it would measure the pointer.
void expect_every_text_terminated() {
  EXPECT_TERMINATED(session.user_full_name);
  EXPECT_TERMINATED(session.user_first_name);
  EXPECT_TERMINATED(session.user_password);
  EXPECT_TERMINATED(session.connect_speed);
  EXPECT_TERMINATED(session.dte_rate);
  EXPECT_TERMINATED(session.node_number);
  EXPECT_TERMINATED(session.com_port_text);
  EXPECT_TERMINATED(session.sysop_name);
  EXPECT_TERMINATED(session.bbs_name);
  EXPECT_TERMINATED(session.default_protocol);
  EXPECT_TERMINATED(session.security_level_text);
  EXPECT_TERMINATED(session.logon_time);
  EXPECT_TERMINATED(session.event_time);
  EXPECT_TERMINATED(session.user.city);
  EXPECT_TERMINATED(session.user.comment1);
  EXPECT_TERMINATED(session.user.last_date_on);
  EXPECT_TERMINATED(session.user.expiration_date);
  EXPECT_TERMINATED(session.conference_list);
  EXPECT_TERMINATED(session.birth_date);
  EXPECT_TERMINATED(session.total_k_downloaded);
  EXPECT_TERMINATED(session.callinfo_text24);
  EXPECT_TERMINATED(session.minutes_left_text);
  EXPECT_TERMINATED(session.alias);
}

TEST(HostileDropFiles, NoFieldGrowsPastItsCapacity) {
  // Runs through all 256 byte values again and again, so line feeds, CRs, Ctrl-Zs and NULs turn up
  // at many positions within one file.
  std::string binary;
  for (size_t i = 0; binary.size() < kDropImageSize; ++i) binary += static_cast<char>(i & 0xFF);
  std::string long_lines;
  while (long_lines.size() < kDropImageSize) long_lines += std::string(75, 'X') + "\r\n";
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"overlong lines", long_lines},
      {"one line filling the buffer", std::string(kDropImageSize, '7')},
      {"binary bytes", binary},
      {"only crs", std::string(kDropImageSize, '\r')},
      {"only lfs", std::string(kDropImageSize, '\n')},
      {"only ctrl-z", std::string(kDropImageSize, '\x1A')},
      {"nothing", ""},
  };
  for (const auto& f : files) {
    // Every content goes through all five line formats, 35 parses in all, because each format
    // copies different lines into different fields. PCBOARD.SYS is left out: it is a binary image
    // with its own reader.
    for (DropFormat format : {DOOR_SYS, CALLINFO_BBS, DORINFO_DEF, GENERIC_SYS, DOOR32_SYS}) {
      SCOPED_TRACE(std::string(f.name) + " as format " + std::to_string(format));
      parse(f.bytes, format);
      expect_every_text_terminated();
    }
  }
}

// A name from a drop file reaches other callers' screens and the game's
// files: its control characters are taken out (code page 437 letters stay),
// so an escape sequence, a bell or a lone CR never travels with it.
TEST(HostileDropFiles, NamesLoseTheirControlCharacters) {
  // Only the control bytes themselves go, not the sequences they start: the ESC is removed and
  // "[2J" stays behind as harmless letters. The first name then ends at the first space, so it is
  // "[2J".
  const std::string hostile = "\x1b[2J \x1b[5;31mOWNED\x1b]0;x\x07";
  // The bytes 0x82 and 0x84 are code page 437 letters and must stay, while 0x01, 0x7F and the CR
  // go. The CR is followed by Z, not by a line feed, so line splitting leaves it in the name and
  // only the name cleaning removes it.
  const std::string latin = "Jos\x82 \x01M\x7f\x84X\rZ";
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
    const char* full;
    const char* first;
  };
  Lines door = door_sys_short();
  door[9] = hostile;
  Lines door_latin = door_sys_short();
  door_latin[9] = latin;
  Lines door32 = door32_sys();
  door32[5] = latin;
  const Case cases[] = {
      {"DOOR.SYS", DOOR_SYS, join(door), "[2J [5;31mOWNED]0;x", "[2J"},
      {"DOOR.SYS, code page 437", DOOR_SYS, join(door_latin), "Jos\x82 M\x84XZ", "Jos\x82"},
      {"DOOR32.SYS", DOOR32_SYS, join(door32), "Jos\x82 M\x84XZ", "Jos\x82"},
      {"a Ctrl-Z in DOOR.SYS", DOOR_SYS,
       join({"COM1:", "2400", "8", "1", "2400", "Y", "N", "Y", "Y", "ANN\x1a BELL"}), "ANN BELL",
       "ANN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    parse(c.bytes, c.format);
    EXPECT_STREQ(session.user_full_name, c.full);
    EXPECT_STREQ(session.user_first_name, c.first);
  }
  // The bell and the tab sit at the end of a first name, just before the space that joins it to
  // the last name. They have to vanish without a trace, leaving exactly one space in ORLA VESK and
  // ANN BELL.
  parse(join({"THE \x1b[1mBOARD", "ORLA\x07", "VESK", "COM1", "2400", "", "ANN\t", "BELL"}),
        DORINFO_DEF);
  EXPECT_STREQ(session.bbs_name, "THE [1mBOARD");
  EXPECT_STREQ(session.sysop_name, "ORLA VESK");
  EXPECT_STREQ(session.user_full_name, "ANN BELL");
}

// ------------------------------------------------------------ reading from DOS

class DropFileReading : public ::testing::Test {
 protected:
  void SetUp() override {
    session_reset();
    // The reader takes the start time from the DOS clock, so a set clock makes the 09:05:07
    // expected below repeatable.
    dos.set_time(9, 5, 7);
  }
  // Must be declared before the reference below it: members are initialised in the order of
  // declaration, and the reference is bound to a part of this machine.
  karov_test::FakeDosMachine machine;
  karov_test::FakeDos& dos = machine.dos();
};

TEST_F(DropFileReading, LineFileIsReadSharedAndKeptOpenThenClosedUnchanged) {
  const std::string text = join(door_sys_short());
  const std::string path = dos.put("DOOR.SYS", text);
  select_drop_format("DOOR.SYS");
  ASSERT_EQ(read_line_drop_file(path.c_str()), 0);
  ASSERT_EQ(dos.opens.size(), 1u);
  EXPECT_EQ(dos.opens[0].access, 0x40);  // read only, shared: it is never written back
  EXPECT_NE(session.drop_handle, 0);
  EXPECT_EQ(dos.open_handles(), 1u);
  EXPECT_STREQ(session.session_start_time, "09:05:07");
  EXPECT_STREQ(session.user_first_name, "JOHN");

  // Logging off is the exit that blanks the caller's data in PCBOARD.SYS. A text drop file must
  // come through the same exit without a single write.
  session.exit_reason = EXIT_LOGOFF;
  drop_file_close_at_exit();
  EXPECT_TRUE(dos.writes.empty());
  EXPECT_EQ(dos.open_handles(), 0u);
  EXPECT_EQ(dos.file(path), text);
}

TEST_F(DropFileReading, Door32SysIsKeptOpenAndClosedUnchanged) {
  const std::string text = join(door32_sys(), "\n");
  const std::string path = dos.put("DOOR32.SYS", text);
  // The format has to be chosen before reading, because the reader is given only the path and goes
  // by the format already in the session. Only the file's own name matters for the choice, so the
  // folder here need not be the one the file is read from.
  select_drop_format("C:\\NODE3\\DOOR32.SYS");
  ASSERT_EQ(session.drop_format, DOOR32_SYS);
  ASSERT_EQ(read_line_drop_file(path.c_str()), 0);
  EXPECT_EQ(dos.opens.at(0).access, 0x40);
  EXPECT_EQ(dos.open_handles(), 1u);
  EXPECT_STREQ(session.user_first_name, "ORLA");

  drop_file_close_at_exit();
  EXPECT_TRUE(dos.writes.empty());
  EXPECT_EQ(dos.open_handles(), 0u);
  EXPECT_EQ(dos.file(path), text);
}

// An empty file does open and fails only on reading, so it gets another message than a missing
// one, and its handle must be closed again. The third file has nine bytes of flags followed by
// blanks, the same shape a logoff leaves behind: with no caller in it, it is refused as
// unreadable.
TEST_F(DropFileReading, FailuresReportOnTheLocalScreenAndLeaveNothingOpen) {
  const std::string empty = dos.put("DOOR.SYS", "");
  EXPECT_EQ(read_line_drop_file(empty.c_str()), 1);
  EXPECT_EQ(dos.screen, "\a\r\nError reading: " + empty);
  EXPECT_EQ(dos.open_handles(), 0u);

  dos.screen.clear();
  const std::string missing = std::string("PCBOARD.SYS");
  EXPECT_EQ(read_pcboard_sys(missing.c_str()), 1);
  EXPECT_EQ(dos.screen, "\a\r\nERROR: Unable to open: " + missing);

  dos.screen.clear();
  const std::string no_caller = dos.put("PCBOARD.SYS", std::string(9, '-') + std::string(135, ' '));
  EXPECT_EQ(read_pcboard_sys(no_caller.c_str()), 1);
  EXPECT_EQ(dos.screen, "\a\r\nError reading: " + no_caller);
  EXPECT_EQ(dos.open_handles(), 0u);
  EXPECT_EQ(session.drop_handle, 0);
}

// A newer-layout image from the encoder, for the file round trips.
std::string pcboard_file(bool old_layout, size_t length) {
  // Builds the image out of the global session and so overwrites it. Callers must reset the
  // session before they read the file back, or the values set here would pass for values read from
  // disk. The length must not exceed kPcboardImageSize, since that many bytes are copied out of
  // the image.
  session_reset();
  session.screen_display = 1;
  std::strcpy(session.user_first_name, "JOHN");
  std::strcpy(session.user_full_name, "JOHN SMITH");
  std::strcpy(session.connect_speed, "2400");
  std::strcpy(session.event_time, "14:30");
  session.com_port = 1;
  session.credit_minutes = 4;
  session.minutes_left_at_start = 50;
  uint8_t image[kPcboardImageSize];
  encode_pcboard_image(session, old_layout, image);
  return std::string(reinterpret_cast<char*>(image), length);
}

TEST_F(DropFileReading, PcboardIsWrittenBackWithTheLengthItHad) {
  const std::string original = pcboard_file(false, 128);
  const std::string path = dos.put("PCBOARD.SYS", original);
  session_reset();
  ASSERT_EQ(read_pcboard_sys(path.c_str()), 0);
  // In a DOS open mode the low digit 2 means read and write, and the 1 above it denies other
  // programs access meanwhile. The text formats use 0x40 instead, since they are never written
  // back.
  EXPECT_EQ(dos.opens[0].access, 0x12);
  EXPECT_EQ(session.drop_image_length, 128);
  EXPECT_EQ(session.credit_minutes, 4);

  session.credit_minutes_saved = session.credit_minutes;  // start-up moves the credit
  session.credit_minutes = 3;                             // earned in this session
  // Changes only the image held in memory. The file is written once, from offset 0, when it is
  // closed, and with the 128 bytes it had when read, so a short file does not grow.
  patch_drop_word(41, kPcbMinutesLeftOffset);
  drop_file_close_at_exit();

  const std::string written = dos.file(path);
  ASSERT_EQ(written.size(), 128u);
  ASSERT_EQ(dos.writes.size(), 1u);
  EXPECT_EQ(dos.writes[0].offset, 0);
  // The credit on disk is the sum of both parts: the 4 minutes saved at start-up and the 3 earned
  // since. Writing back only the current value would lose the caller's earlier credit.
  EXPECT_EQ(written[kPcbCreditOffset], 7);
  EXPECT_EQ(written[kPcbMinutesLeftOffset], 41);
  EXPECT_EQ(written.substr(0, 78), original.substr(0, 78));
  EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(DropFileReading, LogoffBlanksTheCallerAreaOnDisk) {
  const std::string original = pcboard_file(true, kPcboardImageSize);
  const std::string path = dos.put("PCBOARD.SYS", original);
  session_reset();
  ASSERT_EQ(read_pcboard_sys(path.c_str()), 0);
  ASSERT_EQ(session.pcboard_old_layout, 1);
  // The exit reason has to be set before closing, as it decides whether the caller's data is
  // blanked. Bytes 9 to 127 turn into blanks, 119 of them; the nine before and everything from 128
  // on stay as they were.
  session.exit_reason = EXIT_LOGOFF;
  drop_file_close_at_exit();

  const std::string written = dos.file(path);
  ASSERT_EQ(written.size(), kPcboardImageSize);
  EXPECT_EQ(written.substr(0, 9), original.substr(0, 9));
  EXPECT_EQ(written.substr(9, 119), std::string(119, ' '));
  EXPECT_EQ(written.substr(128), original.substr(128));
}

}  // namespace
}  // namespace door
