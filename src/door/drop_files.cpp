#include "door/drop_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "door/caller_names.h"
#include "door/door_sys.h"
#include "door/local_message.h"
#include "door/pcboard_sys.h"
#include "door/sysop_log.h"
#include "door/time_keeping.h"

namespace door {

namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kCtrlZ = 0x1A;
constexpr size_t kWholeLine = std::numeric_limits<size_t>::max();
constexpr uint8_t kGraphicsBit = 0x02;
constexpr size_t kComDigitIndex = 3;  // COMn: the n
// The short form of DOOR.SYS ends with the daily download limit.
constexpr size_t kShortDoorSysLines = door_sys::kDailyKLimit;
static_assert(door_sys::kLineCount <= kMaxDropLines, "every line of DOOR.SYS is read");
constexpr char kLocalSpeed[] = "Local";
constexpr char kEmptyLine[] = "";

// ---------------------------------------------------------------- conversions

// Text of width w: at most w characters of the line, never more than the
// field holds.
template <size_t N>
void take_text(char (&dst)[N], const char* line, size_t width) {
  const size_t n = strnlen(line, std::min(width, N - 1));
  std::memcpy(dst, line, n);
  dst[n] = 0;
}

bool is_c_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Number of width w: leading blanks, a sign, then digits up to the first
// other character. The value is kept modulo 2^16 as it grows, so an overlong
// digit string wraps the way a 16-bit int does, never overflowing.
int16_t take_number(const char* line, size_t width) {
  size_t i = 0;
  while (i < width && line[i] && is_c_space(line[i])) ++i;
  bool negative = false;
  if (i < width && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  uint16_t value = 0;
  constexpr uint16_t kBase = 10;
  while (i < width && line[i] >= '0' && line[i] <= '9')
    value = static_cast<uint16_t>(value * kBase + (line[i++] - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

// The first character, as an unsigned code; 0 for an empty line.
uint8_t first_char(const char* line) {
  return static_cast<uint8_t>(line[0]);
}

// Y/N: bit 0 of (first character - N), so Y gives 1 and N gives 0. An empty
// line gives 0.
uint16_t take_yes_no(const char* line) {
  if (!line[0]) return 0;
  return static_cast<uint8_t>(first_char(line) - 'N') & 1;
}

// COMn or COMn: — the fourth character is the port digit. A line too short
// to have one gives its NUL as the digit: port -48, a remote caller on no
// port at all, whose session then ends at once for want of a carrier.
void take_com_port(const char* line, DoorSession& s) {
  const bool has_digit = strnlen(line, kComDigitIndex + 1) > kComDigitIndex;
  const uint8_t digit = has_digit ? static_cast<uint8_t>(line[kComDigitIndex]) : 0;
  s.com_port_text[0] = static_cast<char>(digit);
  s.com_port_text[1] = 0;
  s.com_port = static_cast<int16_t>(digit - '0');
}

// MM/DD/YY to YYMMDD, counted from the end of the line. Positions before the
// start of a short line read as NUL, so a missing line gives an empty date.
template <size_t N>
void take_date(char (&dst)[N], const char* line) {
  static_assert(N >= 7);
  const long len = static_cast<long>(std::strlen(line));
  auto at = [&](long k) { return k >= 0 && k < len ? line[k] : '\0'; };
  const long pick[6] = {len - 2, len - 1, len - 8, len - 7, len - 5, len - 4};
  for (int i = 0; i < 6; ++i) dst[i] = at(pick[i]);
  dst[6] = 0;
}

void set_local_speed(DoorSession& s) {
  std::memcpy(s.connect_speed, kLocalSpeed, sizeof kLocalSpeed);
}

// The first name is the full name up to its first blank, at most 14
// characters.
void derive_first_name(DoorSession& s) {
  constexpr size_t kFirstNameFromFull = 14;
  size_t n = 0;
  while (n < kFirstNameFromFull && s.user_full_name[n] && s.user_full_name[n] != ' ') ++n;
  std::memcpy(s.user_first_name, s.user_full_name, n);
  s.user_first_name[n] = 0;
}

// Two lines joined by one blank, as much as the field holds.
template <size_t N>
void take_joined(char (&dst)[N], const char* first, const char* second) {
  size_t n = 0;
  for (const char* part : {first, " ", second}) {
    for (; *part && n < N - 1; ++part) dst[n++] = *part;
  }
  dst[n] = 0;
}

// ---------------------------------------------------------------- formats

namespace ds = door_sys;

void parse_door_sys(const DropLines& l, DoorSession& s) {
  take_com_port(l[ds::kComPort], s);
  if (s.com_port == 0) {
    set_local_speed(s);
  } else {
    take_text(s.connect_speed, l[ds::kConnectSpeed], 5);
  }
  s.parity_char = first_char(l[ds::kDataBits]);
  take_text(s.node_number, l[ds::kNode], 2);
  take_text(s.dte_rate, l[ds::kDteRate], 5);
  s.minutes_used_before = 0;
  s.screen_display = take_yes_no(l[ds::kScreenDisplay]);
  s.printer_on = take_yes_no(l[ds::kPrinter]);
  s.page_bell = take_yes_no(l[ds::kPageBell]);
  s.caller_alarm = take_yes_no(l[ds::kCallerAlarm]);
  take_text(s.user_full_name, l[ds::kFullName], 25);
  derive_first_name(s);
  take_text(s.user.city, l[ds::kCity], 24);
  take_text(s.user.home_phone, l[ds::kHomePhone], 13);
  take_text(s.user.business_phone, l[ds::kDataPhone], 13);
  take_text(s.user_password, l[ds::kPassword], 12);
  s.user.security_level = static_cast<uint8_t>(take_number(l[ds::kSecurityLevel], 5));
  take_text(s.security_level_text, l[ds::kSecurityLevel], 5);
  s.user.times_on = take_number(l[ds::kTimesOn], 5);
  take_date(s.user.last_date_on, l[ds::kLastDateOn]);
  take_text(s.seconds_left_text, l[ds::kSecondsLeft], 5);
  s.minutes_left_at_start = take_number(l[ds::kMinutesLeft], 5);
  take_text(s.minutes_left_text, l[ds::kMinutesLeft], 5);
  // GR gives 1; NG and 7E give 0. A line of one character gives its NUL as
  // the second: 0 - G is odd, so ANSI is on. An empty line has no second
  // character to take and gives 0.
  s.ansi_graphics = l[ds::kGraphics][0] ? static_cast<uint8_t>(l[ds::kGraphics][1] - 'G') & 1 : 0;
  s.page_length = static_cast<uint8_t>(take_number(l[ds::kPageLength], 3));
  s.user.page_length = s.page_length;
  s.expert_mode = take_yes_no(l[ds::kExpertMode]);
  s.user.expert_flag = l[ds::kExpertMode][0];
  take_text(s.conference_list, l[ds::kConferences], kWholeLine);
  s.conference_number = take_number(l[ds::kConferenceNumber], 3);
  s.user.last_conference = static_cast<uint8_t>(s.conference_number);
  take_date(s.user.expiration_date, l[ds::kExpirationDate]);
  s.user_record_number = take_number(l[ds::kRecordNumber], 5);
  s.user.protocol = l[ds::kProtocol][0];
  take_text(s.default_protocol, l[ds::kProtocol], 15);
  take_text(s.total_uploads_text, l[ds::kUploads], 5);
  take_text(s.total_downloads_text, l[ds::kDownloads], 5);
  take_text(s.daily_k_text, l[ds::kDailyK], 5);
  s.download_k_allowed = take_number(l[ds::kDailyKLimit], 5);
  if (l.count == kShortDoorSysLines) return;
  take_text(s.birth_date, l[ds::kBirthDate], 8);
  take_text(s.main_dir, l[ds::kMainDir], 15);
  take_text(s.gen_dir, l[ds::kGenDir], 15);
  take_text(s.sysop_name, l[ds::kSysopName], 15);
  take_text(s.alias, l[ds::kAlias], 15);
  take_text(s.event_time, l[ds::kEventTime], 5);
  s.error_corrected = take_yes_no(l[ds::kErrorCorrected]);
  s.ansi_supported = take_yes_no(l[ds::kAnsiSupported]);
  s.record_locking = take_yes_no(l[ds::kRecordLocking]);
  take_text(s.default_color, l[ds::kDefaultColor], 2);
  s.credit_minutes = take_number(l[ds::kCreditMinutes], 5);
  take_text(s.last_newfiles_date, l[ds::kNewFilesDate], 8);
  take_text(s.logon_time, l[ds::kLogonTime], 5);
  take_text(s.last_call_time, l[ds::kLastCallTime], 5);
  take_text(s.max_daily_files, l[ds::kMaxDailyFiles], 5);
  take_text(s.files_today, l[ds::kFilesToday], 4);
  take_text(s.total_k_uploaded, l[ds::kKUploaded], 10);
  take_text(s.total_k_downloaded, l[ds::kKDownloaded], 10);
  take_text(s.user.comment1, l[ds::kComment], 30);
  take_text(s.doors_opened, l[ds::kDoorsOpened], 5);
  take_text(s.messages_left, l[ds::kMessagesLeft], 5);
}

// CALLINFO.BBS gives the speed as a code. A code outside the table leaves
// the speed empty, which counts as a remote caller.
void take_callinfo_speed(const char* line, DoorSession& s) {
  static constexpr const char* kSpeeds[] = {"2400", "300", "1200", "9600", "19200", "Local"};
  constexpr uint8_t kLocalCode = 5;
  const uint8_t code = static_cast<uint8_t>(first_char(line) - '0');
  if (code > kLocalCode) {
    s.connect_speed[0] = 0;
    return;
  }
  take_text(s.connect_speed, kSpeeds[code], 5);
  if (code == kLocalCode) {
    s.local_mode = 1;
    s.com_port = 0;
  }
}

void parse_callinfo_bbs(const DropLines& l, DoorSession& s) {
  take_text(s.user_full_name, l[1], 25);
  derive_first_name(s);
  take_callinfo_speed(l[2], s);
  take_text(s.user.city, l[3], 24);
  s.user.security_level = static_cast<uint8_t>(take_number(l[4], 5));
  take_text(s.security_level_text, l[4], 5);
  s.minutes_left_at_start = take_number(l[5], 5);
  take_text(s.minutes_left_text, l[5], 5);
  // COLOR gives 1 and MONO 0: bit 1 of (first character - M). An empty
  // line's NUL gives 0 - M, whose bit 1 is set: ANSI on.
  s.ansi_graphics = (static_cast<uint8_t>(first_char(l[6]) - 'M') & kGraphicsBit) >> 1;
  take_text(s.graphics_text, l[6], 5);
  take_text(s.user_password, l[7], 12);
  s.user_record_number = take_number(l[8], 5);
  s.user.times_on = take_number(l[9], 5);
  take_text(s.logon_time, l[10], 5);
  take_text(s.conference_list, l[12], kWholeLine);
  take_text(s.max_daily_files, l[13], 5);
  take_text(s.callinfo_text14, l[14], 5);
  take_text(s.daily_k_text, l[15], 5);
  s.download_k_allowed = take_number(l[16], 5);
  take_text(s.user.home_phone, l[17], 13);
  s.expert_mode = take_yes_no(l[19]);
  take_text(s.default_protocol, l[20], 15);
  take_text(s.last_newfiles_date, l[21], 8);
  s.user.times_on = take_number(l[22], 5);
  s.page_length = static_cast<uint8_t>(take_number(l[23], 3));
  s.user.page_length = s.page_length;
  take_text(s.callinfo_text24, l[24], 10);
  take_text(s.total_uploads_text, l[25], 5);
  take_text(s.total_downloads_text, l[26], 5);
  s.parity_char = first_char(l[27]);
  if (first_char(l[29]) == 'L') set_local_speed(s);
  take_com_port(l[30], s);
  take_text(s.birth_date, l[31], 8);
  take_text(s.dte_rate, l[32], 5);
  s.callinfo_flag33 = l[33][0] != 'F' ? 1 : 0;  // an empty line too
  s.error_corrected = take_yes_no(l[34]);
  take_text(s.node_number, l[37], 2);
  take_text(s.callinfo_text38, l[38], 5);
}

void parse_dorinfo_def(const DropLines& l, DoorSession& s) {
  take_text(s.bbs_name, l[1], 63);
  take_joined(s.sysop_name, l[2], l[3]);
  take_com_port(l[4], s);
  if (s.com_port == 0) {
    set_local_speed(s);
  } else {
    take_text(s.connect_speed, l[5], 5);
  }
  take_text(s.user_first_name, l[7], 15);
  take_joined(s.user_full_name, l[7], l[8]);
  take_text(s.user.city, l[9], 24);
  s.ansi_graphics = (static_cast<uint16_t>(take_number(l[10], kWholeLine)) & kGraphicsBit) >> 1;
  s.user.security_level = static_cast<uint8_t>(take_number(l[11], 5));
  take_text(s.security_level_text, l[11], 5);
  s.minutes_left_at_start = take_number(l[12], 5);
  take_text(s.minutes_left_text, l[12], 5);
}

void parse_generic_sys(const DropLines& l, DoorSession& s) {
  take_text(s.sysop_name, l[1], 15);
  take_com_port(l[2], s);
  if (s.com_port == 0) set_local_speed(s);
  s.minutes_left_at_start = take_number(l[3], 5);
  take_text(s.minutes_left_text, l[3], 5);
}

// --- DOOR32.SYS

constexpr int kDoor32CommSerial = 1;
constexpr int kDoor32CommSocket = 2;
constexpr int kDoor32LastAnsiEmulation = 4;  // ANSI, then the ANSI-like ones
// More time left than a day can only be seconds, from a board that writes
// seconds on the minutes line.
constexpr long kMostMinutesLeft = 24 * 60;
constexpr long kSecondsPerMinute = 60;
constexpr long kNumberCeiling = 1000000000L;
constexpr char kDoor32ComPortText[] = "1";

// A whole number as a board writes it: leading blanks, a sign, digits up to
// the first other character. Held within +-kNumberCeiling, never overflowing.
long take_long(const char* line) {
  size_t i = 0;
  while (line[i] && is_c_space(line[i])) ++i;
  bool negative = false;
  if (line[i] == '-' || line[i] == '+') negative = line[i++] == '-';
  long value = 0;
  constexpr long kBase = 10;
  for (; line[i] >= '0' && line[i] <= '9'; ++i)
    value = std::min(value * kBase + (line[i] - '0'), kNumberCeiling);
  return negative ? -value : value;
}

// Line 9: minutes left, or seconds when the number is too large for minutes.
void take_door32_minutes(const char* line, DoorSession& s) {
  long minutes = take_long(line);
  if (minutes > kMostMinutesLeft) minutes /= kSecondsPerMinute;
  minutes = std::clamp(minutes, static_cast<long>(std::numeric_limits<int16_t>::min()),
                       static_cast<long>(std::numeric_limits<int16_t>::max()));
  s.minutes_left_at_start = static_cast<int16_t>(minutes);
  // The text field holds five characters; "-32768" would not fit, so the
  // text is cut as every other field of the readers is.
  char text[24];
  std::snprintf(text, sizeof text, "%ld", minutes);
  const size_t len = strnlen(text, sizeof s.minutes_left_text - 1);
  std::memcpy(s.minutes_left_text, text, len);
  s.minutes_left_text[len] = '\0';
}

// Line 1, the comm type, with line 3's rate: a serial or socket caller is on
// COM1 (the host puts the caller's line behind the first UART); anything
// else is a local session.
void take_door32_connection(const DropLines& l, DoorSession& s) {
  const long comm = take_long(l[1]);
  if (comm != kDoor32CommSerial && comm != kDoor32CommSocket) {
    s.com_port = 0;
    s.com_port_text[0] = 0;
    set_local_speed(s);
    take_text(s.dte_rate, l[3], 5);
    return;
  }
  s.com_port = 1;
  std::memcpy(s.com_port_text, kDoor32ComPortText, sizeof kDoor32ComPortText);
  take_text(s.connect_speed, l[3], 5);
  take_text(s.dte_rate, l[3], 5);
}

void parse_door32_sys(const DropLines& l, DoorSession& s) {
  take_door32_connection(l, s);
  take_text(s.bbs_name, l[4], kBbsNameLen);
  s.user_record_number = take_number(l[5], 5);
  take_text(s.user_full_name, l[6], 25);
  derive_first_name(s);
  take_text(s.alias, l[7], 15);
  s.user.security_level = static_cast<uint8_t>(take_number(l[8], 5));
  take_text(s.security_level_text, l[8], 5);
  take_door32_minutes(l[9], s);
  const long emulation = take_long(l[10]);
  s.ansi_graphics = emulation >= 1 && emulation <= kDoor32LastAnsiEmulation ? 1 : 0;
  take_text(s.node_number, l[11], 2);
}

// ---------------------------------------------------------------- messages

// The local screen gets the toolkit's own words; the sysop's log says what
// went wrong with which file, for a sysop who was not watching the screen.
void report(const char* what, const char* path) {
  local_message("\a\r\n");
  local_message(what);
  local_message(path);
}

void report_open_failure(const char* path, uint16_t dos_error) {
  report("ERROR: Unable to open: ", path);
  sysop_log("cannot open the drop file %s: %s", path, dos_error_reason(dos_error));
}
void report_read_failure(const char* path, const char* why) {
  report("Error reading: ", path);
  sysop_log("cannot read the drop file %s: %s", path, why);
}

// Opens a drop file and reads up to `capacity` bytes of it into drop_image.
// Returns the handle, or 0 after a message (the file is closed again).
uint16_t open_and_read(const char* path, uint8_t access, size_t capacity, bool seek_first) {
  const int handle = rtl::dos_open(path, access);
  if (handle < 0) {
    report_open_failure(path, rtl::last_dos_error());
    return 0;
  }
  std::memset(session.drop_image, 0, sizeof session.drop_image);
  if (seek_first) rtl::dos_seek(handle, 0, rtl::kSeekSet);
  const long got = rtl::dos_read(handle, session.drop_image, capacity);
  if (got <= 0) {
    report_read_failure(path, got == 0 ? "it is empty" : "DOS could not read it");
    rtl::dos_close(handle);
    return 0;
  }
  rtl::dos_seek(handle, 0, rtl::kSeekSet);
  session.drop_image_length = static_cast<uint16_t>(got);
  return static_cast<uint16_t>(handle);
}

}  // namespace

// ---------------------------------------------------------------- lines

const char* DropLines::operator[](size_t n) const {
  return n >= 1 && n <= kMaxDropLines ? line[n - 1] : kEmptyLine;
}

void split_drop_lines(const uint8_t* data, size_t len, DropLines& out) {
  len = std::min(len, kDropImageSize);
  std::memcpy(out.text, data, len);
  out.text[len] = static_cast<char>(kCtrlZ);  // the end of the data ends the last line
  out.text[len + 1] = 0;
  std::fill(std::begin(out.line), std::end(out.line), kEmptyLine);
  out.line[0] = out.text;
  out.count = 0;
  size_t lines = 1;
  auto start_next = [&](size_t at) {
    if (lines < kMaxDropLines) out.line[lines] = out.text + at;
    ++lines;
  };
  const size_t last = len;  // index of the end mark
  for (size_t i = 0; i <= last; ++i) {
    uint8_t c = static_cast<uint8_t>(out.text[i]);
    if (c == kCtrlZ) c = kCr;
    if (c == kCr && i + 1 <= last && out.text[i + 1] == kLf) {
      out.text[i] = 0;
      ++out.count;
      ++i;
      start_next(i + 1);
    } else if (c == kLf) {
      // Boards on Linux write bare LF line ends; they count like CR LF.
      out.text[i] = 0;
      ++out.count;
      start_next(i + 1);
    } else if (c == kCr && (i == last || i + 1 == last)) {
      out.text[i] = 0;  // a CR at the very end of the file is dropped
    } else if (c == kCr) {
      out.text[i] = static_cast<char>(kCr);  // a lone CR (or Ctrl-Z) stays in its line
    }
  }
}

void parse_line_drop_file(const uint8_t* data, size_t len, DropFormat format,
                          const char* start_time, DoorSession& s) {
  DropLines lines;
  split_drop_lines(data, len, lines);
  s.drop_line_count = lines.count;
  s.screen_display = 1;
  s.pcboard_old_layout = 0;
  switch (format) {
    case CALLINFO_BBS:
      s.use_users_file = 0;
      parse_callinfo_bbs(lines, s);
      break;
    case DORINFO_DEF:
      s.use_users_file = 0;
      parse_dorinfo_def(lines, s);
      break;
    case GENERIC_SYS:
      s.use_users_file = 0;
      parse_generic_sys(lines, s);
      break;
    case DOOR32_SYS:
      s.use_users_file = 0;
      parse_door32_sys(lines, s);
      break;
    default:
      parse_door_sys(lines, s);
      break;
  }
  clean_drop_names(s);
  // The door's own start time stands for the logon time.
  take_text(s.session_start_time, start_time, kClockTextLen);
  take_text(s.logon_time, s.session_start_time, kShortTextLen);
  s.text_drop_file = 1;
}

// ---------------------------------------------------------------- readers

const char* drop_file_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  return name;
}

void select_drop_format(const char* upper_path) {
  // Only the file's own name tells the format: a folder called DORINFO or
  // PCBOARD.SYS on the way to a DOOR.SYS changes nothing.
  const char* name = drop_file_name(upper_path);
  if (std::strstr(name, "DOOR32.SYS")) {
    session.drop_format = DOOR32_SYS;
  } else if (std::strstr(name, "PCBOARD.SYS")) {
    session.drop_format = PCBOARD_SYS;
  } else if (std::strstr(name, "CALLINFO.BBS")) {
    session.drop_format = CALLINFO_BBS;
  } else if (const char* at = std::strstr(name, "DORINFO")) {
    session.drop_format = DORINFO_DEF;
    const char node = at[std::strlen("DORINFO")];
    if (node) session.node_number[0] = node;
  } else if (std::strstr(name, "GENERIC.SYS")) {
    session.drop_format = GENERIC_SYS;
  } else {
    session.drop_format = DOOR_SYS;
  }
}

int read_pcboard_sys(const char* path) {
  const uint16_t handle = open_and_read(path, kPcboardOpenAccess, kPcboardImageSize, true);
  if (!handle) return 1;
  if (decode_pcboard_image(session.drop_image, session) != 0) {
    report_read_failure(path, "it names no caller");
    rtl::dos_close(handle);
    return 1;
  }
  session.drop_handle = handle;
  return 0;
}

int read_line_drop_file(const char* path) {
  const uint16_t handle = open_and_read(path, kTextDropReadAccess, kDropImageSize, false);
  if (!handle) return 1;
  session.drop_handle = handle;
  char start_time[kClockTextLen + 1];
  read_clock_time(start_time);
  parse_line_drop_file(session.drop_image, session.drop_image_length, session.drop_format,
                       start_time, session);
  return 0;
}

void drop_file_close_at_exit() {
  if (!session.drop_handle) return;
  if (!session.text_drop_file) {
    pcboard_finish_image(session);
    rtl::dos_seek(session.drop_handle, 0, rtl::kSeekSet);
    rtl::dos_write(session.drop_handle, session.drop_image, session.drop_image_length);
  }
  rtl::dos_close(session.drop_handle);
  session.drop_handle = 0;
}

}  // namespace door
