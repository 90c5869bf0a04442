/*
 * Turns what the board knows of a call into the bytes of the chosen drop file, writes them to
 * disk, and after the door reads PCBOARD.SYS back. A DropKind picks the file name in one switch
 * and the renderer in another, so the two must stay in step. The renderers share the constants
 * below, so the formats agree on speed, security level and port. In the line-oriented formats a
 * value's meaning is its position, so an entry can't be dropped or moved. PCBOARD.SYS is a binary
 * image, encoded from a DoorSession and decoded into one again.
 */
#include "board/drop_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "door/door_sys.h"
#include "door/pcboard_sys.h"
#include "door/session.h"

namespace board {

namespace {

// What the board says of every call: the line runs at this speed, the board
// keeps no user file (record 0, no password), callers get ANSI colour.
constexpr const char* kLineSpeed = "38400";
// With the colon, for DOOR.SYS and GENERIC.SYS; DORINFOn.DEF and CALLINFO.BBS write COM1 without
// it.
constexpr const char* kComPortLine = "COM1:";
constexpr const char* kSysopName = "SYSOP";
constexpr const char* kSysopFirst = "THE";
constexpr const char* kSysopLast = "SYSOP";
constexpr const char* kBbsName = "KAROV BOARD";
constexpr const char* kCity = "TELNET";
constexpr int kSecurityLevel = 10;
constexpr int kPageLength = 23;  // CALLINFO.BBS; DOOR.SYS says the same
constexpr int kUserRecord = 0;
constexpr int kComPort = 1;
constexpr const char* kDoor32CommSocket = "2";
constexpr const char* kDoor32EmulationAnsi = "1";
// The door reads bit 1 of DORINFOn.DEF's graphics line as colour.
constexpr const char* kDorinfoGraphicsAnsi = "2";
// CALLINFO.BBS gives the speed as a code; 4 is 19200 and up.
constexpr const char* kCallinfoFastSpeed = "4";
constexpr int kMinutesPerHour = 60;
constexpr int kYearBase = 1900;
constexpr int kCenturyYears = 100;
// Owner only. The mode counts when open creates the file; a file already there keeps the mode it
// has.
constexpr mode_t kDropFileMode = 0600;

// The last line gets its CR LF too, and an empty string becomes a blank line. That blank line
// holds a place, so the lines after it keep their numbers.
std::string join_lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The remainder keeps a larger number to its last two digits, so 7 gives "07" and 124 gives "24",
// well within the buffer.
std::string two_digits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n % kCenturyYears);
  return text;
}

// MM/DD/YY.
std::string date_text(const std::tm& t) {
  // tm_mon counts from 0 and tm_year from 1900: a tm_year of 126 is 2026, written as 26.
  return two_digits(t.tm_mon + 1) + "/" + two_digits(t.tm_mday) + "/" +
         two_digits((t.tm_year + kYearBase) % kCenturyYears);
}

// HH:MM.
std::string time_text(const std::tm& t) {
  return two_digits(t.tm_hour) + ":" + two_digits(t.tm_min);
}

// Without a blank, find gives npos and substr returns the whole name.
std::string first_word(const std::string& name) {
  return name.substr(0, name.find(' '));
}

// Everything after the first word: the last name, and any middle names.
std::string after_first_word(const std::string& name) {
  // "FIRST MIDDLE LAST" gives "MIDDLE LAST"; a single word gives an empty string.
  const size_t blank = name.find(' ');
  return blank == std::string::npos ? std::string() : name.substr(blank + 1);
}

std::string door_sys(const CallInfo& c) {
  // Designated initializers must follow the order in which Call declares its members; a member not
  // named here gets its default.
  const door::door_sys::Call call{
      .com_port = kComPortLine,
      .connect_speed = kLineSpeed,
      .node = std::to_string(c.node),
      .dte_rate = kLineSpeed,
      .page_bell = false,
      .caller_alarm = false,
      .name = c.name,
      .city = kCity,
      .phone = "",
      .security_level = kSecurityLevel,
      .date = date_text(c.start),
      .time = time_text(c.start),
      .minutes_left = c.minutes,
      .record_number = kUserRecord,  // and no password: the board keeps none
      .birth_date = "01/01/70",
      .directory = "",
      .alias = c.name,
      .error_corrected = true,
      .comment = "",
  };
  return door::door_sys::text(call);
}

// The second line tells the door which descriptor to use, so line_fd must be the number the door
// really gets its line on (kDoorLineFd when it is launched). The board knows one name per caller,
// so it fills both name lines.
std::string door32_sys(const CallInfo& c) {
  return join_lines({
      kDoor32CommSocket,
      std::to_string(c.line_fd),
      kLineSpeed,
      std::string(kBoardName) + " " + kBoardVersion,
      std::to_string(kUserRecord),
      c.name,
      c.name,
      std::to_string(kSecurityLevel),
      std::to_string(c.minutes),
      kDoor32EmulationAnsi,
      std::to_string(c.node),
  });
}

// The name is split over two lines here. A name of one word would leave the second one blank, but
// the line count stays the same.
std::string dorinfo_def(const CallInfo& c) {
  return join_lines({
      kBbsName,
      kSysopFirst,
      kSysopLast,
      "COM1",
      std::string(kLineSpeed) + " BAUD,N,8,1",
      "0",
      first_word(c.name),
      after_first_word(c.name),
      kCity,
      kDorinfoGraphicsAnsi,
      std::to_string(kSecurityLevel),
      std::to_string(c.minutes),
  });
}

// The literals and blank strings are placeholders for things the board does not track; each still
// takes up its line.
std::string callinfo_bbs(const CallInfo& c) {
  const std::string now = time_text(c.start);
  const std::string today = date_text(c.start);
  return join_lines({
      c.name,
      kCallinfoFastSpeed,
      kCity,
      std::to_string(kSecurityLevel),
      std::to_string(c.minutes),
      "COLOR",
      "",  // password: the board keeps none
      std::to_string(kUserRecord),
      "1",
      now,
      "",
      "1",
      "9999",
      "0",
      "0",
      "9999",
      "",
      "",
      "N",  // expert mode
      "Zmodem",
      today,
      "1",
      std::to_string(kPageLength),
      "",
      "0",
      "0",
      "8",
      "",
      "R",  // remote (L is a local caller)
      "COM1",
      "01/01/70",
      kLineSpeed,
      "T",  // the line is set up for the door
      "Y",  // error-corrected
      "",
      "",
      std::to_string(c.node),
      "",
  });
}

std::string generic_sys(const CallInfo& c) {
  return join_lines({kSysopName, kComPortLine, std::to_string(c.minutes)});
}

// Copies a text into a session field, cut to what the field holds.
template <size_t N>
void put_field(char (&field)[N], const std::string& text) {
  // The "%s" keeps a percent sign in the text from being read as a format. At most N - 1
  // characters are copied, and a null always ends them.
  std::snprintf(field, N, "%s", text.c_str());
}

std::string pcboard_sys(const CallInfo& c) {
  // make_unique value-initializes the session, so a field not set below holds zero or its own
  // default, not leftover memory.
  auto s = std::make_unique<door::DoorSession>();
  s->screen_display = 1;
  s->error_corrected = 1;
  s->ansi_graphics = 1;
  s->node_chat_status = ' ';
  put_field(s->dte_rate, kLineSpeed);
  put_field(s->connect_speed, kLineSpeed);
  s->user_record_number = kUserRecord;
  put_field(s->user_first_name, first_word(c.name));
  put_field(s->user_full_name, c.name);
  // Minutes since midnight: 23:59 is 23 * 60 + 59 = 1439, which fits in 16 bits.
  s->logon_minute = static_cast<int16_t>(c.start.tm_hour * kMinutesPerHour + c.start.tm_min);
  put_field(s->logon_time, time_text(c.start));
  s->time_allowed = static_cast<int16_t>(c.minutes);
  // The same as the time allowed, as the door has used none yet. This is the field
  // read_back_pcboard looks at afterwards.
  s->minutes_left_at_start = static_cast<int16_t>(c.minutes);
  put_field(s->node_number, std::to_string(c.node));
  put_field(s->event_time, "00:00");
  s->com_port = kComPort;
  uint8_t image[door::kPcboardImageSize];
  door::encode_pcboard_image(*s, false, image);
  // The length is given because the image may hold zero bytes, at which a plain C string would
  // end.
  return std::string(reinterpret_cast<const char*>(image), sizeof image);
}

}  // namespace

// Only DORINFOn.DEF differs by node (node 2 gives DORINFO2.DEF). The other names are the same for
// each node, so nodes need separate folders.
std::string drop_file_name(DropKind kind, int node) {
  switch (kind) {
    case DropKind::kDoorSys:
      return "DOOR.SYS";
    case DropKind::kDoor32Sys:
      return "DOOR32.SYS";
    case DropKind::kPcboardSys:
      return "PCBOARD.SYS";
    case DropKind::kDorinfo:
      return "DORINFO" + std::to_string(node) + ".DEF";
    case DropKind::kCallinfo:
      return "CALLINFO.BBS";
    case DropKind::kGenericSys:
      return "GENERIC.SYS";
  }
  // Reached only by a value that matches no case; render_drop_file falls back to DOOR.SYS as well,
  // so name and contents still match.
  return "DOOR.SYS";
}

std::string render_drop_file(DropKind kind, const CallInfo& call) {
  switch (kind) {
    case DropKind::kDoorSys:
      return door_sys(call);
    case DropKind::kDoor32Sys:
      return door32_sys(call);
    case DropKind::kPcboardSys:
      return pcboard_sys(call);
    case DropKind::kDorinfo:
      return dorinfo_def(call);
    case DropKind::kCallinfo:
      return callinfo_bbs(call);
    case DropKind::kGenericSys:
      return generic_sys(call);
  }
  return door_sys(call);
}

bool write_drop_file(const std::string& path, const std::string& bytes, std::string* error) {
  // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link. O_TRUNC empties
  // an existing file at once, so a write that fails later leaves a partial file, not the old one.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kDropFileMode);
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than asked: if 1000 of 3000 go out, the next round starts at offset
  // 1000. A call broken off by a signal is simply repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also ends the loop, which would otherwise spin. The message is made before
    // close, since close can change errno.
    if (n <= 0) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<PcboardReadBack> read_back_pcboard(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Zeroed first, so that a file shorter than the image leaves zeros in the tail for the decoder.
  uint8_t image[door::kPcboardImageSize] = {};
  const ssize_t n = ::read(fd, image, sizeof image);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  auto s = std::make_unique<door::DoorSession>();
  PcboardReadBack back;
  back.logged_off = door::decode_pcboard_image(image, *s) != 0;
  // After a logoff minutes_left stays 0, whatever the decoded session holds.
  if (!back.logged_off) back.minutes_left = s->minutes_left_at_start;
  return back;
}

}  // namespace board
