// DOOR.SYS, the board's 52-line drop file: the number of each line, which
// the toolkit's reader takes them by, and the writer that the host's local
// play and the board stand-in make theirs with.
#pragma once

#include <cstddef>
#include <string>

namespace door::door_sys {

// The lines, counted from 1.
enum Line : size_t {
  kComPort = 1,   // COMn:, COM0: for a local caller
  kConnectSpeed,  // the caller's speed
  kDataBits,      // read as the parity character
  kNode,
  kDteRate,        // the computer-to-modem speed
  kScreenDisplay,  // Y/N
  kPrinter,        // Y/N
  kPageBell,       // Y/N
  kCallerAlarm,    // Y/N
  kFullName,       // 10
  kCity,
  kHomePhone,
  kDataPhone,
  kPassword,
  kSecurityLevel,
  kTimesOn,
  kLastDateOn,  // MM/DD/YY
  kSecondsLeft,
  kMinutesLeft,
  kGraphics,  // 20: GR for ANSI
  kPageLength,
  kExpertMode,        // Y/N
  kConferences,       // the conferences registered in
  kConferenceNumber,  // the one exited from
  kExpirationDate,
  kRecordNumber,  // the caller's record in the USERS file
  kProtocol,
  kUploads,
  kDownloads,
  kDailyK,  // 30: kilobytes downloaded today
  kDailyKLimit,
  kBirthDate,
  kMainDir,
  kGenDir,
  kSysopName,
  kAlias,
  kEventTime,       // HH:MM
  kErrorCorrected,  // Y/N
  kAnsiSupported,   // Y/N
  kRecordLocking,   // 40: Y/N
  kDefaultColor,
  kCreditMinutes,
  kNewFilesDate,
  kLogonTime,     // HH:MM
  kLastCallTime,  // HH:MM
  kMaxDailyFiles,
  kFilesToday,
  kKUploaded,
  kKDownloaded,
  kComment,  // 50
  kDoorsOpened,
  kMessagesLeft,  // 52
};
constexpr size_t kLineCount = kMessagesLeft;

// What a writer says of one call. Every other line is the same for every
// call the host or the board sets up: 8 data bits, the screen shown and the
// printer off, no password, one call before, ANSI, 23 lines a page, novice
// mode, conference 1, no expiry before 12/31/99, the Z protocol, nothing
// transferred, a 9999 limit, the sysop called SYSOP, no event, ANSI and
// record locking supported, colour 7, no credit.
struct Call {
  std::string com_port;
  std::string connect_speed;
  std::string node;
  std::string dte_rate;
  bool page_bell = false;
  bool caller_alarm = false;
  std::string name;
  std::string city;
  std::string phone;  // the home and the data phone alike
  int security_level = 0;
  std::string date;  // of the call, MM/DD/YY
  std::string time;  // of the call, HH:MM
  int minutes_left = 0;
  int record_number = 0;
  std::string birth_date;
  std::string directory;  // the main and the gen directory alike
  std::string alias;
  bool error_corrected = false;
  std::string comment;
};

// The file's bytes: the 52 lines in order, each ended by CR LF.
std::string text(const Call& call);

}  // namespace door::door_sys
