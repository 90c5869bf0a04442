/*
 * Builds the whole text of a drop file in memory from one Call, without touching the disk. Values
 * are first placed in a table indexed by line number, then joined in that order, so the
 * assignments may stand in any order.
 */
#include "door/door_sys.h"

#include <array>
#include <string_view>

namespace door::door_sys {

namespace {

constexpr int kSecondsPerMinute = 60;

// Returns string literals, which live for the whole program, so the table's views of them stay
// valid.
const char* yes_no(bool on) {
  return on ? "Y" : "N";
}

}  // namespace

std::string text(const Call& c) {
  // The number texts are named locals because the table holds only views; a temporary would be
  // gone before the loop reads it.
  const std::string security_level = std::to_string(c.security_level);
  const std::string seconds_left = std::to_string(c.minutes_left * kSecondsPerMinute);
  const std::string minutes_left = std::to_string(c.minutes_left);
  const std::string record_number = std::to_string(c.record_number);
  std::array<std::string_view, kLineCount + 1> line{};  // line[0] is not written
  line[kComPort] = c.com_port;
  line[kConnectSpeed] = c.connect_speed;
  line[kDataBits] = "8";
  line[kNode] = c.node;
  line[kDteRate] = c.dte_rate;
  line[kScreenDisplay] = "Y";
  line[kPrinter] = "N";
  line[kPageBell] = yes_no(c.page_bell);
  line[kCallerAlarm] = yes_no(c.caller_alarm);
  line[kFullName] = c.name;
  line[kCity] = c.city;
  line[kHomePhone] = c.phone;
  line[kDataPhone] = c.phone;
  line[kPassword] = "";
  line[kSecurityLevel] = security_level;
  line[kTimesOn] = "1";
  line[kLastDateOn] = c.date;
  line[kSecondsLeft] = seconds_left;
  line[kMinutesLeft] = minutes_left;
  // The reader tests the second letter: R - G is 11, which is odd, so ANSI is on.
  line[kGraphics] = "GR";
  line[kPageLength] = "23";
  line[kExpertMode] = "N";
  line[kConferences] = "1";
  line[kConferenceNumber] = "1";
  line[kExpirationDate] = "12/31/99";
  line[kRecordNumber] = record_number;
  line[kProtocol] = "Z";
  line[kUploads] = "0";
  line[kDownloads] = "0";
  line[kDailyK] = "0";
  line[kDailyKLimit] = "9999";
  line[kBirthDate] = c.birth_date;
  line[kMainDir] = c.directory;
  line[kGenDir] = c.directory;
  line[kSysopName] = "SYSOP";
  line[kAlias] = c.alias;
  line[kEventTime] = "00:00";
  line[kErrorCorrected] = yes_no(c.error_corrected);
  line[kAnsiSupported] = "Y";
  line[kRecordLocking] = "Y";
  line[kDefaultColor] = "7";
  line[kCreditMinutes] = "0";
  line[kNewFilesDate] = c.date;
  line[kLogonTime] = c.time;
  line[kLastCallTime] = c.time;
  line[kMaxDailyFiles] = "9999";
  line[kFilesToday] = "0";
  line[kKUploaded] = "0";
  line[kKDownloaded] = "0";
  line[kComment] = c.comment;
  line[kDoorsOpened] = "0";
  line[kMessagesLeft] = "0";
  std::string out;
  for (size_t n = kComPort; n <= kLineCount; ++n) {
    // An unset or empty entry adds nothing here but still gets its line end, so later lines keep
    // their numbers.
    out.append(line[n]);
    out.append("\r\n");
  }
  return out;
}

}  // namespace door::door_sys
